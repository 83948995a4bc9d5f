// Average colours and content bounds.
#include "base/ImageMeasurement.h"

#include "base/QVMath.h"

#include <algorithm>
#include <cstdint>

namespace {

// 0 below 0 (and for NaN), 255 above 255, else truncated.
uint8_t Round255(double v)
{
    // The negated test also catches NaN. A plain v < 0 is false for NaN, which would then reach
    // the cast below, where converting it is undefined.
    if (!(v >= 0))
        return 0;
    if (v > 255)
        return 255;
    return static_cast<uint8_t>(v);
}

void ClearResult(const Image<uint8_t>& image, Pixel<uint8_t>& result)
{
    std::fill(result.samples, result.samples + image.format.channels, uint8_t(0));
}

// Accumulates one pixel: alpha and alpha-weighted colour, or every sample without alpha.
template <typename Accumulator>
void AddPixel(const PixelOrganization& format, const uint8_t* pixel, Accumulator* sums, Accumulator& alphaSum)
{
    // Weighting by alpha keeps the stored colour of transparent pixels out of the mean. Each
    // product is at most 255 * 255 = 65025, so int holds it before it is added to the wider sum.
    if (format.hasAlpha) {
        const int alpha = pixel[format.AlphaOffset()];
        alphaSum += alpha;
        const int first = format.ColorOffset();
        for (int c = 0; c < format.colorChannels; ++c)
            sums[first + c] += alpha * pixel[first + c];
    } else {
        for (int c = 0; c < format.channels; ++c)
            sums[c] += pixel[c];
    }
}

// Divides by count, so callers must not pass 0. They must also have cleared result, because the
// colours are left unwritten when alphaSum is 0.
template <typename Accumulator>
void WriteAverage(const PixelOrganization& format, const Accumulator* sums, Accumulator alphaSum,
    double count, Pixel<uint8_t>& result)
{
    if (format.hasAlpha) {
        // Adding 0.5 before the truncation in Round255 rounds to nearest: alphas 255 and 0 give
        // 127.5 + 0.5 = 128.
        result.samples[format.AlphaOffset()] = Round255(double(alphaSum) / count + 0.5);
        if (alphaSum > 0) {
            const int first = format.ColorOffset();
            // The divisor is the summed alpha, not the pixel count. Colour 100 at alpha 255 and
            // colour 200 at alpha 85 give (25500 + 17000) / 340 = 125.
            for (int c = 0; c < format.colorChannels; ++c)
                result.samples[first + c] = Round255(double(sums[first + c]) / double(alphaSum) + 0.5);
        }
    } else {
        for (int c = 0; c < format.channels; ++c)
            result.samples[c] = Round255(double(sums[c]) / count + 0.5);
    }
}

} // namespace

namespace QVImageUtils {

void GetAverageColor(const Image<uint8_t>& image, const IntRect& rect, Pixel<uint8_t>& result)
{
    ClearResult(image, result);
    if (image.IsEmpty() || image.format.channels > Pixel<uint8_t>::kMaxChannels)
        return;
    // Cutting rect first keeps the iterator on pixels the image holds. Positions outside add
    // nothing and are not counted, so they do not darken the mean.
    const IntRect area = rect.Intersection(image.Bounds());
    double sums[Pixel<uint8_t>::kMaxChannels] = {};
    double alphaSum = 0;
    double count = 0;
    Image<uint8_t>::LeftToRightTopToBottomConstIterator it(image);
    for (it.Start(area); it.Iterating(); it++) {
        AddPixel(image.format, it.Samples(), sums, alphaSum);
        count += 1;
    }
    // When rect misses the image, count stays 0. Skipping the call avoids 0 / 0 and leaves the
    // cleared result.
    if (count > 0)
        WriteAverage(image.format, sums, alphaSum, count, result);
}

void GetAverageColorTile(
    const Image<uint8_t>& image, const IntRect& tile, const IntRect& sample, Pixel<uint8_t>& result)
{
    ClearResult(image, result);
    const IntRect wrap = tile.Intersection(image.Bounds());
    // An empty wrap would make the modulus below 0, and an empty sample would make the divisor 0,
    // so both stop here with zeros.
    if (image.IsEmpty() || wrap.IsEmpty() || sample.IsEmpty()
        || image.format.channels > Pixel<uint8_t>::kMaxChannels)
        return;
    // 64-bit sums: the same results as 32-bit ones within their limits, and no overflow beyond.
    int64_t sums[Pixel<uint8_t>::kMaxChannels] = {};
    int64_t alphaSum = 0;
    const int width = wrap.Width(), height = wrap.Height();
    for (int y = sample.top; y < sample.bottom; ++y) {
        // Folding is relative to the tile's own corner. With wrap.top = 10 and height = 4, y = 9
        // gives -1, which folds to 3 and so reads row 13.
        const int foldedY = wrap.top + Positive_iMod(y - wrap.top, height);
        for (int x = sample.left; x < sample.right; ++x) {
            const int foldedX = wrap.left + Positive_iMod(x - wrap.left, width);
            AddPixel(image.format, image.PixelAddress(foldedX, foldedY), sums, alphaSum);
        }
    }
    // The loops add one pixel for each position of sample, so its area is the count, even where a
    // tile pixel is read several times. Multiplying as double avoids int overflow.
    const double area = double(sample.Width()) * double(sample.Height());
    WriteAverage(image.format, sums, alphaSum, area, result);
}

IntRect OpaqueArea(const Image<uint8_t>& image)
{
    if (image.IsEmpty())
        return IntRect(0, 0, 0, 0);
    if (!image.format.hasAlpha)
        return image.Bounds();
    const IntRect& bounds = image.Bounds();
    // Starts inside out, with left at the right edge and right at the left edge, so the first hit
    // replaces all four edges through min and max.
    IntRect found(bounds.right, bounds.bottom, bounds.left, bounds.top);
    bool any = false;
    const int alpha = image.format.AlphaOffset();
    Image<uint8_t>::LeftToRightTopToBottomConstIterator it(image);
    for (it.Start(); it.Iterating(); it++) {
        if (it[alpha] != 0) {
            any = true;
            found.left = std::min(found.left, it.X());
            found.top = std::min(found.top, it.Y());
            // The + 1 makes the edge exclusive: a single hit at (3, 5) gives (3, 5, 4, 6).
            found.right = std::max(found.right, it.X() + 1);
            found.bottom = std::max(found.bottom, it.Y() + 1);
        }
    }
    // Without a hit, found is still inside out and must not be returned.
    return any ? found : IntRect(0, 0, 0, 0);
}

// Runs the same inside-out search as OpaqueArea, but tests the sample value instead of an alpha
// channel.
template <typename T> IntRect NonzeroArea(const SingleChannelImage<T>& image)
{
    if (image.IsEmpty())
        return IntRect(0, 0, 0, 0);
    const IntRect& bounds = image.Bounds();
    IntRect found(bounds.right, bounds.bottom, bounds.left, bounds.top);
    bool any = false;
    typename SingleChannelImage<T>::LeftToRightTopToBottomConstIterator it(image);
    for (it.Start(); it.Iterating(); it++) {
        const T v = it.Value();
        if (v > T(0)) { // unsigned: non-zero; floating: positive, never NaN
            any = true;
            found.left = std::min(found.left, it.X());
            found.top = std::min(found.top, it.Y());
            found.right = std::max(found.right, it.X() + 1);
            found.bottom = std::max(found.bottom, it.Y() + 1);
        }
    }
    return any ? found : IntRect(0, 0, 0, 0);
}

// The template body is visible only in this source file, so other files can link only to the types
// instantiated here. A new sample type needs its own line.
template IntRect NonzeroArea(const SingleChannelImage<uint8_t>&);
template IntRect NonzeroArea(const SingleChannelImage<uint16_t>&);
template IntRect NonzeroArea(const SingleChannelImage<float>&);
template IntRect NonzeroArea(const SingleChannelImage<double>&);

} // namespace QVImageUtils
