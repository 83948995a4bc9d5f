// The stand-in host's document.
#include "testing/hostkit/FakeDocument.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Modes not listed count as three planes, so a new mode with another number of planes needs its
// own case.
int ColourPlanesOfMode(int imageMode)
{
    switch (imageMode) {
    case kImageModeGrayScale:
    case kImageModeGray16:
    case kImageModeGray32:
    case kImageModeDuotone:
    case kImageModeDuotone16:
        return 1;
    case kImageModeCMYKColor:
    case kImageModeCMYK64:
        return 4;
    default:
        return 3;
    }
}

} // namespace

FakeDocument::FakeDocument(int documentWidth, int documentHeight, int sampleDepth, int mode, Layer layerKind)
    : width(documentWidth)
    , height(documentHeight)
    , depth(sampleDepth)
    , imageMode(mode)
    , layer(layerKind)
    , colourPlanes(ColourPlanesOfMode(mode))
{
    // Zero is allowed and gives planes without bytes. The checks must precede AllocatePlanes,
    // which converts the sizes to unsigned numbers.
    if (width < 0 || height < 0)
        throw std::invalid_argument("A document needs a size of at least 0 x 0");
    if (depth != 8 && depth != 16 && depth != 32)
        throw std::invalid_argument("A document's depth is 8, 16 or 32 bits");
    AllocatePlanes();
}

void FakeDocument::AllocatePlanes()
{
    // Colour planes plus one each for transparency and mask: four colour planes with both make 6.
    // The assign discards earlier samples. Colour starts at 0, while transparency and mask start
    // at full scale, that is fully opaque and fully revealing.
    const int count = colourPlanes + (layer == Layer::Transparent ? 1 : 0) + (userMask ? 1 : 0);
    planes.assign(static_cast<size_t>(count), std::vector<uint8_t>(PlaneBytes(), 0));
    if (layer == Layer::Transparent)
        FillPlane(TransparencyPlane(), FullScale());
    if (userMask)
        FillPlane(UserMaskPlane(), FullScale());
}

void FakeDocument::SetColourPlanes(int count)
{
    if (count < 1 || count > 16)
        throw std::invalid_argument("A document has 1 to 16 colour planes");
    // Reallocation resets each plane, so set the count before writing samples. The image mode
    // stays as it was, even if it implies another count.
    colourPlanes = count;
    AllocatePlanes();
}

void FakeDocument::AddUserMask()
{
    if (userMask)
        return;
    userMask = true;
    // Appending keeps the samples of the existing planes, which AllocatePlanes would wipe. A
    // second call returns early, so an edited mask survives.
    planes.emplace_back(PlaneBytes(), 0);
    FillPlane(UserMaskPlane(), FullScale());
}

double FakeDocument::FullScale() const
{
    // 16-bit samples run to 32768, not 65535, so half coverage is 16384.
    return depth == 8 ? 255.0 : depth == 16 ? 32768.0 : 1.0;
}

size_t FakeDocument::PlaneBytes() const
{
    // Computed in 64 bits because the product can exceed an int: 30000 x 30000 at four bytes a
    // sample is 3,600,000,000.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t bytes = pixels * uint64_t(BytesPerSample());
    if (bytes > uint64_t(std::numeric_limits<ptrdiff_t>::max()))
        throw std::length_error("The document is too large to hold");
    return static_cast<size_t>(bytes);
}

size_t FakeDocument::Offset(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::out_of_range("A document position outside the document");
    // Rows are stored without padding. At width 10 and two bytes a sample, position (2, 1) gives
    // (10 + 2) * 2 = 24.
    return (size_t(y) * size_t(width) + size_t(x)) * size_t(BytesPerSample());
}

double FakeDocument::Sample(int plane, int x, int y) const
{
    // Both the plane and the position are checked and throw when out of range. The copies below
    // avoid reading a wider type through a byte pointer.
    const uint8_t* at = planes.at(plane).data() + Offset(x, y);
    switch (depth) {
    case 8:
        return *at;
    case 16: {
        uint16_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    default: {
        float v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    }
}

void FakeDocument::SetSample(int plane, int x, int y, double value)
{
    uint8_t* at = planes.at(plane).data() + Offset(x, y);
    // Integer depths clamp before the cast, since converting an out-of-range double is undefined,
    // and then drop the fraction: 127.9 becomes 127. The 16-bit limit is that of the storage, so
    // values above 32768 are kept. Floats are not clamped.
    switch (depth) {
    case 8:
        *at = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
        break;
    case 16: {
        const uint16_t v = static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
        std::memcpy(at, &v, sizeof v);
        break;
    }
    default: {
        const float v = static_cast<float>(value);
        std::memcpy(at, &v, sizeof v);
        break;
    }
    }
}

void FakeDocument::FillPlane(int plane, double value)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetSample(plane, x, y, value);
}

void FakeDocument::SelectRect(const IntRect& rect, uint8_t value)
{
    // Replaces any earlier selection, so two calls do not add up; pixels outside the rectangle
    // become 0.
    selection.emplace(size_t(width) * size_t(height), uint8_t(0));
    const IntRect r = rect.Intersection(Bounds());
    for (int y = r.top; y < r.bottom; ++y)
        std::fill_n(selection->data() + size_t(y) * size_t(width) + size_t(r.left), size_t(r.Width()), value);
}

void FakeDocument::SetSelectionValue(int x, int y, uint8_t value)
{
    // The first value set creates a selection of zeros, so the other pixels change from 255 to 0.
    if (!selection)
        selection.emplace(size_t(width) * size_t(height), uint8_t(0));
    (*selection)[Offset(x, y) / size_t(BytesPerSample())] = value;
}

uint8_t FakeDocument::SelectionValue(int x, int y) const
{
    // No selection means everything is selected. This returns before the position check, so
    // positions outside the document also read 255.
    if (!selection)
        return 255;
    // The selection has one byte per pixel, so the byte offset is divided back to a pixel index:
    // 24 / 2 = 12.
    return (*selection)[Offset(x, y) / size_t(BytesPerSample())];
}

IntRect FakeDocument::SelectionBounds() const
{
    if (!selection)
        return IntRect();
    // Starts inverted so that the first selected pixel sets all four edges. Right and bottom are
    // exclusive: a lone pixel at (3, 2) gives 3, 2, 4, 3. If nothing is selected, right stays 0
    // and the result is empty.
    int left = width, top = height, right = 0, bottom = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = selection->data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            if (row[x] == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    return right > left ? IntRect(left, top, right, bottom) : IntRect();
}
