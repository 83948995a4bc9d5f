// Brighten, scalar plane operations, colour lerp and the quick grey copy.
#include "imaging/PixelArithmetic.h"

#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

// Changes or combines images sample by sample, computing in double and converting back to the
// sample type at the end. Brightening and the grey copy store through one helper that limits and
// truncates, so a caller that wants rounding adds 0.5 first. The plane operations share one loop
// that stores without limits, and the lerp clamps through SampleTraits. Nothing is kept between
// calls.
uint8_t Round255(double v)
{
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(v >= 0))
        return 0;
    if (v > 255)
        return 255;
    return static_cast<uint8_t>(v);
}

template <typename T, typename Operation>
void ForEachSample(SingleChannelImage<T>& image, Operation operation)
{
    if (image.IsEmpty())
        return;
    const IntRect& bounds = image.Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        // The row pointer already stands at bounds.left, so x counts from 0 wherever the bounds
        // start.
        T* row = image.PixelAddress(bounds.left, y);
        for (int x = 0; x < bounds.Width(); ++x)
            row[x] = static_cast<T>(operation(static_cast<double>(row[x])));
    }
}

} // namespace

namespace QVImageUtils {

void Brighten(Image<uint8_t>& image, double factor)
{
    if (image.IsEmpty())
        return;
    const int first = image.format.ColorOffset();
    const int count = image.format.colorChannels;
    Image<uint8_t>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(); it.Iterating(); it++) {
        // Starting at the colour offset leaves alpha alone. With factor 1.5 a sample of 200 gives
        // 300 and is held to 255, while 101 gives 151.5 and is stored as 151.
        for (int c = first; c < first + count; ++c)
            it[c] = Round255(std::min(it[c] * factor, 255.0));
    }
}

template <typename T> void ImageScalarMultiply(SingleChannelImage<T>& image, double k)
{
    ForEachSample(image, [k](double s) { return s * k; });
}

template <typename T> void ImageScalarAdd(SingleChannelImage<T>& image, double k)
{
    ForEachSample(image, [k](double s) { return s + k; });
}

template <typename T> void LerpColors(double t, const Image<T>& a, const Image<T>& b, Image<T>& destination)
{
    // A NaN or infinite t leaves destination as it was; the integer cast below has no defined
    // result for it.
    if (a.IsEmpty() || b.IsEmpty() || destination.IsEmpty() || !std::isfinite(t))
        return;
    const int count
        = std::min({ a.format.colorChannels, b.format.colorChannels, destination.format.colorChannels });
    const int aFirst = a.format.ColorOffset(), bFirst = b.format.ColorOffset();
    const int destinationFirst = destination.format.ColorOffset();
    const IntRect area = a.Bounds().Intersection(b.Bounds()).Intersection(destination.Bounds());
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const T* pa = a.PixelAddress(x, y) + aFirst;
            const T* pb = b.PixelAddress(x, y) + bFirst;
            T* out = destination.PixelAddress(x, y) + destinationFirst;
            for (int c = 0; c < count; ++c) {
                // The signed difference is cut toward zero before a is added: a = 10, b = 5, t =
                // 0.5 gives -2.5, then -2, then 8, where cutting the sum 7.5 would give 7.
                const double difference = static_cast<double>(int64_t(pb[c]) - int64_t(pa[c])) * t;
                const double value = double(pa[c]) + static_cast<double>(static_cast<int64_t>(difference));
                // A t outside 0..1 extrapolates beyond a or b, so the sum can leave the sample
                // range.
                out[c] = SampleTraits<T>::ClampToSample(value);
            }
        }
    }
}

std::shared_ptr<Image<uint8_t>> QuickRGBToGray(const Image<uint8_t>& image)
{
    if (image.format.colorChannels < 3)
        return nullptr;
    std::shared_ptr<Image<uint8_t>> gray;
    try {
        gray = Image<uint8_t>::Create(image.Bounds(), PixelOrganization::MakeGray(image.format.hasAlpha));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // An empty source gives a grey image without pixels, not null, which callers read as failure.
    if (image.IsEmpty())
        return gray;
    const int first = image.format.ColorOffset();
    const int alpha = image.format.AlphaOffset();
    const int grayAlpha = gray->format.AlphaOffset();
    Image<uint8_t>::LeftToRightTopToBottomConstIterator it(image);
    for (it.Start(); it.Iterating(); it++) {
        const uint8_t* p = it.Samples();
        uint8_t* out = gray->PixelAddress(it.X(), it.Y());
        // The added 0.5 turns the helper's truncation into rounding: 10, 10, 12 average 10.67,
        // become 11.17 and are stored as 11.
        out[0] = Round255((int(p[first]) + int(p[first + 1]) + int(p[first + 2])) / 3.0 + 0.5);
        if (alpha >= 0)
            out[grayAlpha] = p[alpha];
    }
    return gray;
}

// The template bodies exist only here, so a sample type not listed below fails at link time.
template void ImageScalarMultiply(SingleChannelImage<float>&, double);
template void ImageScalarMultiply(SingleChannelImage<double>&, double);
template void ImageScalarAdd(SingleChannelImage<float>&, double);
template void ImageScalarAdd(SingleChannelImage<double>&, double);
template void LerpColors(double, const Image<uint8_t>&, const Image<uint8_t>&, Image<uint8_t>&);
template void LerpColors(double, const Image<uint16_t>&, const Image<uint16_t>&, Image<uint16_t>&);

} // namespace QVImageUtils
