// Display colour correction with Little CMS and its cache of transforms.
#include "app/DisplayColorTransforms.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <lcms2.h>

#include <vector>

// Turns 8-bit RGB pixels from their source profile into the display's, either in place or into a
// separate buffer of four bytes per pixel. For each block the display profile is taken from the
// settings, a transform for the pair of profiles is found or built, and the rows go through it one
// by one. Profile bytes and transforms stay in the object between calls. An empty byte array
// stands for sRGB on both sides.
const char* const kDisplayProfilePreference = "Display Profile";

namespace {

// Profiles larger than this are not display or image profiles worth reading.
constexpr qint64 kMaxProfileBytes = 16 * 1024 * 1024;

struct ProfileCloser {
    void operator()(void* profile) const
    {
        if (profile)
            cmsCloseProfile(profile);
    }
};
using ProfilePointer = std::unique_ptr<void, ProfileCloser>;

// The profile of the ICC bytes, sRGB for none; null when the bytes are not an RGB profile.
ProfilePointer OpenRgbProfile(const QByteArray& bytes)
{
    ProfilePointer profile(bytes.isEmpty()
            ? cmsCreate_sRGBProfile()
            : cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size())));
    // A grey or CMYK profile is closed here, because the transforms read and write three channels
    // on both sides.
    if (profile && cmsGetColorSpace(profile.get()) != cmsSigRgbData)
        profile.reset();
    return profile;
}

bool IsRgbBlock(const Image<uint8_t>& block)
{
    return block.format.colorSpace == ColorSpace::RGB && block.format.colorChannels == 3;
}

} // namespace

struct DisplayColorTransforms::TransformHandle {
    explicit TransformHandle(cmsHTRANSFORM handle)
        : transform(handle)
    {
    }
    ~TransformHandle() { cmsDeleteTransform(transform); }
    cmsHTRANSFORM transform;
};

DisplayColorTransforms::DisplayColorTransforms() = default;
// Defaulted where TransformHandle is complete, which destroying the cached handles requires.
DisplayColorTransforms::~DisplayColorTransforms() = default;

QByteArray DisplayColorTransforms::DisplayProfile()
{
    const QString path = QSettings().value(QLatin1String(kDisplayProfilePreference)).toString();
    if (path.isEmpty()) {
        displayPath.clear();
        displayBytes.clear();
        return displayBytes;
    }
    const QFileInfo info(path);
    // The setting is looked up on each call, but the file is read again only when its path, time
    // or size differs. The three are recorded before reading, so a file that was refused is not
    // retried until one changes.
    if (path == displayPath && info.lastModified() == displayModified && info.size() == displaySize)
        return displayBytes;

    displayPath = path;
    displayModified = info.lastModified();
    displaySize = info.size();
    displayBytes.clear();
    QFile file(path);
    if (info.isFile() && info.size() <= kMaxProfileBytes && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Anything that is not a readable RGB profile leaves the display at sRGB.
        if (!bytes.isEmpty() && OpenRgbProfile(bytes))
            displayBytes = bytes;
    }
    return displayBytes;
}

DisplayColorTransforms::TransformHandle* DisplayColorTransforms::TransformFor(
    const QByteArray& sourceProfile, const QByteArray& displayProfile)
{
    auto key = std::make_pair(sourceProfile, displayProfile);
    const auto found = transforms.find(key);
    if (found != transforms.end())
        return found->second.get();

    std::unique_ptr<TransformHandle> handle;
    // Both profiles close on return; a Little CMS transform does not need them once it is created.
    const ProfilePointer source = OpenRgbProfile(sourceProfile);
    const ProfilePointer display = OpenRgbProfile(displayProfile);
    if (source && display) {
        // No one-pixel cache: the transform holds no state between calls.
        const cmsHTRANSFORM transform = cmsCreateTransform(
            source.get(), TYPE_RGB_8, display.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        if (transform)
            handle = std::make_unique<TransformHandle>(transform);
    }
    TransformHandle* const result = handle.get();
    // A null handle is stored too, so a pair that gives no transform is not tried again for each
    // block.
    transforms.emplace(std::move(key), std::move(handle));
    return result;
}

void DisplayColorTransforms::Correct(
    Image<uint8_t>& block, const QByteArray& sourceProfile, unsigned char* out)
{
    if (block.IsEmpty())
        return;
    TransformHandle* handle = nullptr;
    if (IsRgbBlock(block)) {
        const QByteArray displayProfile = DisplayProfile();
        // Identical bytes need no conversion; this also covers two empty arrays, sRGB to sRGB.
        if (sourceProfile != displayProfile)
            handle = TransformFor(sourceProfile, displayProfile);
    }
    if (!handle) {
        if (out)
            WriteUncorrectedPixels(block, out);
        return;
    }

    const int width = block.Width();
    const int colour = block.format.ColorOffset();
    // The transform wants packed triples while the block's pixels lie pixelStep bytes apart, so
    // each row is gathered first: 100 pixels take 300 bytes.
    std::vector<uint8_t> source(static_cast<size_t>(width) * 3);
    std::vector<uint8_t> corrected(source.size());
    const IntRect& bounds = block.Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        uint8_t* pixel = block.PixelAddress(bounds.left, y) + colour;
        for (int x = 0; x < width; ++x, pixel += block.pixelStep) {
            source[3 * x] = pixel[0];
            source[3 * x + 1] = pixel[1];
            source[3 * x + 2] = pixel[2];
        }
        cmsDoTransform(
            handle->transform, source.data(), corrected.data(), static_cast<cmsUInt32Number>(width));
        if (out) {
            // Output rows have no padding and start at the block's top: with top 10, y 12 and
            // width 100 the row begins at byte 800.
            unsigned char* row = out + static_cast<ptrdiff_t>(y - bounds.top) * width * 4;
            for (int x = 0; x < width; ++x) {
                // The output order is blue, green, red, the reverse of the transform's.
                row[4 * x] = corrected[3 * x + 2];
                row[4 * x + 1] = corrected[3 * x + 1];
                row[4 * x + 2] = corrected[3 * x];
                row[4 * x + 3] = 255;
            }
        } else {
            // The gathering loop left pixel past the row's end, so it starts over; bytes outside
            // the three colour channels keep their values.
            pixel = block.PixelAddress(bounds.left, y) + colour;
            for (int x = 0; x < width; ++x, pixel += block.pixelStep) {
                pixel[0] = corrected[3 * x];
                pixel[1] = corrected[3 * x + 1];
                pixel[2] = corrected[3 * x + 2];
            }
        }
    }
}

void WriteUncorrectedPixels(const Image<uint8_t>& block, unsigned char* out)
{
    if (block.IsEmpty() || block.format.colorChannels < 1)
        return;
    const int width = block.Width();
    const int colour = block.format.ColorOffset();
    // With one or two colour channels the first is repeated as blue, green and red.
    const bool grey = block.format.colorChannels < 3;
    const IntRect& bounds = block.Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        const uint8_t* pixel = block.PixelAddress(bounds.left, y) + colour;
        unsigned char* row = out + static_cast<ptrdiff_t>(y - bounds.top) * width * 4;
        for (int x = 0; x < width; ++x, pixel += block.pixelStep) {
            row[4 * x] = grey ? pixel[0] : pixel[2];
            row[4 * x + 1] = grey ? pixel[0] : pixel[1];
            row[4 * x + 2] = pixel[0];
            row[4 * x + 3] = 255;
        }
    }
}
