// Straight-alpha over compositing of pixels and image rectangles, with the 8-bit weight table.
#include "imaging/Compositing.h"

#include "base/SampleTraits.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace {

// Entry [ta][ba]: the bottom's effective weight and the resulting alpha (128 KiB).
struct CompositeTable {
    QVImageUtils::CompositeWeights entries[256][256];
};

// The table is filled inside call_once, so threads arriving during the first call wait until all
// entries are written. After that it is only read, which is why callers need no lock.
const CompositeTable& Table()
{
    static CompositeTable table;
    static std::once_flag built;
    std::call_once(built, [] {
        for (uint32_t ta = 0; ta < 256; ++ta) {
            for (uint32_t ba = 0; ba < 256; ++ba) {
                // Since ba is at most 255, w is at most 255 - ta, so ta + w fits in a byte. With
                // ta = 128 and ba = 200, w = 200 * 127 / 255 = 99 and the resulting alpha is 227.
                const uint32_t w = ba * (255 - ta) / 255;
                table.entries[ta][ba] = { static_cast<uint8_t>(w), static_cast<uint8_t>(ta + w) };
            }
        }
    });
    return table;
}

// (w, out) of the over rule; 8-bit samples read the table, others compute it.
template <typename T> void OverWeights(uint32_t ta, uint32_t ba, uint32_t& w, uint32_t& out)
{
    // Both alphas index the table directly, which works only because 8-bit samples cannot exceed
    // 255. A table for 16-bit pairs would need 2^32 entries, so the wider type takes the
    // arithmetic branch.
    if constexpr (sizeof(T) == 1) {
        const QVImageUtils::CompositeWeights entry = Table().entries[ta][ba];
        w = entry.bottomWeight;
        out = entry.alpha;
    } else {
        constexpr uint64_t max = SampleTraits<T>::unit;
        // 64-bit so that samples outside the range cannot overflow.
        w = static_cast<uint32_t>((max - std::min<uint64_t>(ta, max)) * ba / max);
        // A top alpha above full opacity gives w = 0 because of the clamp, yet it is still passed
        // on unclamped as out.
        out = ta + w;
    }
}

} // namespace

namespace QVImageUtils {

CompositeWeights CompositeTableEntry(uint8_t topAlpha, uint8_t bottomAlpha)
{
    return Table().entries[topAlpha][bottomAlpha];
}

// The alphas are read before anything is written, and each colour sample is read before the same
// index is stored. Keep that order: it is what lets destination refer to the bottom pixel.
template <typename T>
void CompositeFramebuffer(Pixel<T>& destination, const Pixel<T>& top, const Pixel<T>& bottom)
{
    constexpr int64_t max = SampleTraits<T>::unit;
    const int colours = destination.format.colorChannels;
    const uint32_t ta = top.Alpha();
    if (bottom.format.hasAlpha) {
        const uint32_t ba = bottom.Alpha();
        uint32_t w = 0;
        uint32_t out = 0;
        OverWeights<T>(ta, ba, w, out);
        // out is 0 only when both alphas are 0, because a top alpha of 0 makes w equal to ba. The
        // test guards the division below.
        if (out != 0) {
            for (int i = 0; i < colours; ++i) {
                // Two products of 16-bit samples can exceed 32 bits, hence the 64-bit sum. At 8
                // bits, top 200 with ta = 128 over bottom 100 with w = 99 gives 35500 / 227 = 156.
                const uint64_t sum
                    = static_cast<uint64_t>(top.Color(i)) * ta + static_cast<uint64_t>(bottom.Color(i)) * w;
                destination.Color(i) = static_cast<T>(sum / out);
            }
        }
        if (destination.format.hasAlpha)
            destination.Alpha() = static_cast<T>(out);
    } else {
        for (int i = 0; i < colours; ++i) {
            const int64_t b = bottom.Color(i);
            // The difference must be signed, as the top may be darker than the bottom. With top
            // 100, bottom 200 and ta = 128 at 8 bits, -100 * 128 / 255 truncates to -50 and the
            // result is 150.
            const int64_t difference = static_cast<int64_t>(top.Color(i)) - b;
            // Truncation toward zero keeps the result between the two samples.
            destination.Color(i) = static_cast<T>(b + difference * static_cast<int64_t>(ta) / max);
        }
    }
}

template <typename T>
void CompositeFramebuffer(
    const IntRect& rect, const Image<T>& top, const Image<T>& bottom, Image<T>& destination)
{
    const IntRect region
        = rect.Intersection(top.Bounds()).Intersection(bottom.Bounds()).Intersection(destination.Bounds());
    if (region.IsEmpty() || top.Data() == nullptr || bottom.Data() == nullptr
        || destination.Data() == nullptr)
        return;
    const int colours = destination.format.colorChannels;
    // This check comes after the early return, so an empty region or an image without data returns
    // quietly even when the formats do not match.
    if (!top.format.hasAlpha || (bottom.format.hasAlpha && !destination.format.hasAlpha)
        || top.format.colorChannels < colours || bottom.format.colorChannels < colours)
        throw std::invalid_argument("compositing needs a top with alpha and matching colour samples");

    // The three views are created once without samples and pointed at each pixel in turn, so the
    // loop only has to move pointers.
    Pixel<T> topPixel(top.format, nullptr);
    Pixel<T> bottomPixel(bottom.format, nullptr);
    Pixel<T> destinationPixel(destination.format, nullptr);
    for (int y = region.top; y < region.bottom; ++y) {
        T* topSamples = const_cast<T*>(top.PixelAddress(region.left, y));
        T* bottomSamples = const_cast<T*>(bottom.PixelAddress(region.left, y));
        T* destinationSamples = destination.PixelAddress(region.left, y);
        for (int x = region.left; x < region.right; ++x) {
            // Pixel views only read through top and bottom.
            topPixel.samples = topSamples;
            bottomPixel.samples = bottomSamples;
            destinationPixel.samples = destinationSamples;
            CompositeFramebuffer(destinationPixel, topPixel, bottomPixel);
            // Each image advances by its own pixelStep, so the three may differ in the number of
            // samples per pixel.
            topSamples += top.pixelStep;
            bottomSamples += bottom.pixelStep;
            destinationSamples += destination.pixelStep;
        }
    }
}

template void CompositeFramebuffer<uint8_t>(Pixel<uint8_t>&, const Pixel<uint8_t>&, const Pixel<uint8_t>&);
template void CompositeFramebuffer<uint16_t>(
    Pixel<uint16_t>&, const Pixel<uint16_t>&, const Pixel<uint16_t>&);
template void CompositeFramebuffer<uint8_t>(
    const IntRect&, const Image<uint8_t>&, const Image<uint8_t>&, Image<uint8_t>&);
template void CompositeFramebuffer<uint16_t>(
    const IntRect&, const Image<uint16_t>&, const Image<uint16_t>&, Image<uint16_t>&);

} // namespace QVImageUtils
