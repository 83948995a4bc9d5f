// Row-by-row region copies with per-sample depth conversion.
#include "base/RegionCopy.h"

#include <cstring>
#include <stdexcept>

namespace {

// Converts the part of rect inside both images, row by row; pixels are packed n samples apart
// in both images, n being the source's samples per pixel.
template <typename S, typename D, typename Convert>
void ConvertRegion(const Image<S>& source, Image<D>& destination, const IntRect& rect, Convert convert)
{
    // Clipping to both images lets callers pass a rectangle that reaches past either one, and
    // keeps every address computed below inside both.
    const IntRect region = rect.Intersection(source.Bounds()).Intersection(destination.Bounds());
    // Having nothing to copy is no error. This return comes before the layout check, so images
    // with different samples per pixel throw only when they share pixels.
    if (region.IsEmpty() || source.Data() == nullptr || destination.Data() == nullptr)
        return;
    // Samples are paired purely by position, so a 3-sample source and a 4-sample destination would
    // drift apart after the first pixel.
    if (source.pixelStep != destination.pixelStep)
        throw std::invalid_argument("region copy needs images with the same samples per pixel");
    // Ten pixels of four samples make 40 conversions per row; samples beyond the region are left
    // alone.
    const size_t rowSamples = static_cast<size_t>(region.Width()) * static_cast<size_t>(source.pixelStep);
    for (int y = region.top; y < region.bottom; ++y) {
        // Addresses are taken afresh for each row because the two images may differ in bounds and
        // row stride.
        const S* in = source.PixelAddress(region.left, y);
        D* out = destination.PixelAddress(region.left, y);
        for (size_t i = 0; i < rowSamples; ++i)
            out[i] = convert(in[i]);
    }
}

// Clips and checks like ConvertRegion, but moves whole rows of bytes, so sample values pass
// through unchanged, even those outside the nominal range.
template <typename T> void CopySameDepth(const Image<T>& source, Image<T>& destination, const IntRect& rect)
{
    const IntRect region = rect.Intersection(source.Bounds()).Intersection(destination.Bounds());
    if (region.IsEmpty() || source.Data() == nullptr || destination.Data() == nullptr)
        return;
    if (source.pixelStep != destination.pixelStep)
        throw std::invalid_argument("region copy needs images with the same samples per pixel");
    // memmove counts bytes, not samples: ten pixels of four 16-bit samples are 80 bytes.
    const size_t rowBytes
        = static_cast<size_t>(region.Width()) * static_cast<size_t>(source.pixelStep) * sizeof(T);
    for (int y = region.top; y < region.bottom; ++y)
        std::memmove(destination.PixelAddress(region.left, y), source.PixelAddress(region.left, y), rowBytes);
}

// Supplies the rectangle for the forms without one. The copy clips it again, which leaves it as it
// is.
template <typename S, typename D> IntRect Overlap(const Image<S>& source, const Image<D>& destination)
{
    return source.Bounds().Intersection(destination.Bounds());
}

} // namespace

namespace QVImageUtils {

void CopyRegionToByte(const Image<uint8_t>& source, Image<uint8_t>& destination, const IntRect& rect)
{
    CopySameDepth(source, destination, rect);
}

void CopyRegionToByte(const Image<uint16_t>& source, Image<uint8_t>& destination, const IntRect& rect)
{
    // A sample of 16384 is exactly half scale, 127.5, and rounds up to 128.
    ConvertRegion(source, destination, rect, SixteenBitToByte);
}

void CopyRegionToByte(const Image<float>& source, Image<uint8_t>& destination, const IntRect& rect)
{
    // A sample of 0.5 becomes 128; -0.2 is held to 0 and 1.7 to 255.
    ConvertRegion(source, destination, rect, FloatToByte);
}

void CopyRegionToByte(const Image<uint8_t>& source, Image<uint8_t>& destination)
{
    CopyRegionToByte(source, destination, Overlap(source, destination));
}

void CopyRegionToByte(const Image<uint16_t>& source, Image<uint8_t>& destination)
{
    CopyRegionToByte(source, destination, Overlap(source, destination));
}

void CopyRegionToByte(const Image<float>& source, Image<uint8_t>& destination)
{
    CopyRegionToByte(source, destination, Overlap(source, destination));
}

void CopyFromByteImage(const Image<uint8_t>& source, Image<uint8_t>& destination, const IntRect& rect)
{
    CopySameDepth(source, destination, rect);
}

void CopyFromByteImage(const Image<uint8_t>& source, Image<uint16_t>& destination, const IntRect& rect)
{
    // A byte of 128 becomes 16448, and SixteenBitToByte turns that back into 128.
    ConvertRegion(source, destination, rect, ByteToSixteenBit);
}

void CopyFromByteImage(const Image<uint8_t>& source, Image<float>& destination, const IntRect& rect)
{
    // The division maps 0 to 0, 51 to about 0.2 and 255 to exactly 1.
    ConvertRegion(source, destination, rect, ByteToFloat);
}

void CopyFromByteImage(const Image<uint8_t>& source, Image<uint8_t>& destination)
{
    CopyFromByteImage(source, destination, Overlap(source, destination));
}

// The type of the destination picks the overload, and with it the conversion; the source is 8-bit
// in all of these forms.
void CopyFromByteImage(const Image<uint8_t>& source, Image<uint16_t>& destination)
{
    CopyFromByteImage(source, destination, Overlap(source, destination));
}

void CopyFromByteImage(const Image<uint8_t>& source, Image<float>& destination)
{
    CopyFromByteImage(source, destination, Overlap(source, destination));
}

void CopyRegion(const Image<uint8_t>& source, Image<uint8_t>& destination, const IntRect& rect)
{
    CopySameDepth(source, destination, rect);
}

// No conversion takes place, so a 16-bit sample above 32768 is kept, whereas CopyRegionToByte
// would turn it into 255.
void CopyRegion(const Image<uint16_t>& source, Image<uint16_t>& destination, const IntRect& rect)
{
    CopySameDepth(source, destination, rect);
}

} // namespace QVImageUtils
