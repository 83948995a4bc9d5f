// Luminance and alpha premultiplication passes of the resize task.
#include "render/Luminance.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"

#include <algorithm>

namespace {

// Reduces pixels of several colour spaces to one luminance sample each, and converts whole images
// in place between straight and premultiplied alpha. ComputeLuminanceImage walks the area of its
// output, takes whole rows through RgbRowLuminance or single pixels through GetPixelLuminance, and
// divides by alpha where the source is premultiplied. Both alpha conversions run over ForEachPixel
// and end by setting straightAlpha, the flag that decides on that division. The float
// specialisations neither round nor clip.
template <class T>
constexpr uint32_t kFullScale = static_cast<uint32_t>(SampleTraits<T>::unit);

// The weights add up to 32768, so the shift divides by their sum and 16384 rounds to nearest.
// Equal inputs come back unchanged: three samples of 200 give (6553600 + 16384) >> 15 = 200. Even
// three samples of 65535 fit in 32 bits.
inline uint32_t Rec601(uint32_t r, uint32_t g, uint32_t b)
{
    return (9798u * r + 19234u * g + 3736u * b + 16384u) >> 15;
}

template <class T, class Visit>
void ForEachPixel(Image<T>& image, Visit visit)
{
    const IntRect& bounds = image.buffer.bounds;
    T* data = reinterpret_cast<T*>(image.buffer.data);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        // Steps count samples, not bytes. The row offset is widened before the multiplication, so
        // a large image does not overflow int.
        T* pixel = data + ptrdiff_t(y - bounds.top) * image.rowStep;
        for (int x = bounds.left; x < bounds.right; ++x, pixel += image.pixelStep)
            visit(pixel);
    }
}

// The Rec. 601 luminance of a row of RGB pixels of `step` samples each: the common case, in a
// loop of fixed stride that the compiler vectorises.
template <class T, int step>
void RgbRowLuminance(const T* color, T* out, int count)
{
    for (int x = 0; x < count; ++x, color += step)
        out[x] = static_cast<T>(Rec601(color[0], color[1], color[2]));
}

} // namespace

template <class T>
T GetPixelLuminance(const PixelOrganization& format, const T* samples)
{
    const T* color = samples + (format.hasAlpha && !format.alphaLast ? 1 : 0);
    switch (format.colorSpace) {
    case ColorSpace::RGB:
        return static_cast<T>(Rec601(color[0], color[1], color[2]));
    case ColorSpace::HSB:
        return color[2];
    case ColorSpace::CMYK: {
        const uint32_t full = kFullScale<T>;
        uint32_t k = color[3];
        // The fourth sample scales the others: at full scale it leaves them alone, at 0 the result
        // is 0. Multiplying comes first because k / full alone would be 0 for every k below full
        // scale.
        return static_cast<T>(Rec601(color[0] * k / full, color[1] * k / full, color[2] * k / full));
    }
    case ColorSpace::Lab:
        return color[0];
    case ColorSpace::Gray:
    case ColorSpace::Duotone:
        return samples[0];
    default:
        return 0;
    }
}

template <class T>
void ComputeLuminanceImage(const Image<T>& source, SingleChannelImage<T>& luminance, AbortTester& abortTester)
{
    const IntRect& bounds = luminance.buffer.bounds;
    const IntRect& sourceBounds = source.buffer.bounds;
    const PixelOrganization& format = source.format;
    const bool premultiplied = format.hasAlpha && format.straightAlpha == 0;
    const int alphaIndex = format.alphaLast ? format.colorChannels : 0;
    const float alphaScale = 1.0f / static_cast<float>(SampleTraits<T>::unit);
    const double full = double(kFullScale<T>);
    const T* sourceData = reinterpret_cast<const T*>(source.buffer.data);
    T* outData = reinterpret_cast<T*>(luminance.buffer.data);

    // Straight RGB of three or four samples a pixel, colour first: whole rows at once.
    const bool plainRgb = format.colorSpace == ColorSpace::RGB && !premultiplied
        && !(format.hasAlpha && !format.alphaLast) && (source.pixelStep == 3 || source.pixelStep == 4);
    const int width = bounds.right - bounds.left;

    for (int y = bounds.top; y < bounds.bottom; ++y) {
        abortTester.ThrowIfAborted();
        // The output bounds choose the area and the source is addressed relative to its own
        // bounds, so the two may start at different coordinates. Nothing clips here: the output
        // area must lie within the source.
        const T* in = sourceData + ptrdiff_t(y - sourceBounds.top) * source.rowStep
            + ptrdiff_t(bounds.left - sourceBounds.left) * source.pixelStep;
        T* out = outData + ptrdiff_t(y - bounds.top) * luminance.rowStep;
        if (plainRgb) {
            if (source.pixelStep == 3)
                RgbRowLuminance<T, 3>(in, out, width);
            else
                RgbRowLuminance<T, 4>(in, out, width);
            continue;
        }
        for (int x = bounds.left; x < bounds.right; ++x, in += source.pixelStep, ++out) {
            T value = GetPixelLuminance(format, in);
            if (premultiplied) {
                float alpha = static_cast<float>(in[alphaIndex]) * alphaScale;
                // Undoes the premultiplication once, on the luminance. With a full scale of 255,
                // value 100 and alpha 128 give 199.2, stored as 199. At alpha 0 the value is kept,
                // as there is nothing to divide by.
                double v = alpha == 0.0f ? double(value) : double(static_cast<float>(value) / alpha);
                // A colour larger than its alpha would exceed full scale, so it is capped before
                // the cast; adding 0.5 makes the cast round.
                value = static_cast<T>(std::min(full, v + 0.5));
            }
            *out = value;
        }
    }
    // Catches an abort raised during the last row.
    abortTester.ThrowIfAborted();
}

// Does not look at straightAlpha: an image that is already premultiplied would be multiplied by
// alpha twice, so callers must check the flag first.
template <class T>
void PremultiplyAlpha(Image<T>& image)
{
    const PixelOrganization& format = image.format;
    if (!format.hasAlpha)
        return;
    const int colorOffset = format.alphaLast ? 0 : 1;
    const int alphaIndex = format.alphaLast ? format.colorChannels : 0;
    const int colorChannels = format.colorChannels;
    ForEachPixel(image, [&](T* pixel) {
        uint32_t alpha = pixel[alphaIndex];
        for (int c = 0; c < colorChannels; ++c) {
            // Both branches round to nearest. In 8 bits, 200 at alpha 128 gives (25600 + 127) /
            // 255 = 100; in 16 bits, alpha 32768 leaves the sample unchanged.
            uint32_t s = pixel[colorOffset + c];
            if constexpr (sizeof(T) == 1)
                pixel[colorOffset + c] = static_cast<T>((s * alpha + 127u) / 255u);
            else
                pixel[colorOffset + c] = static_cast<T>((s * alpha + 16384u) >> 15);
        }
    });
    image.format.straightAlpha = 0;
}

template <class T>
void UnpremultiplyAlpha(Image<T>& image)
{
    const PixelOrganization& format = image.format;
    if (!format.hasAlpha)
        return;
    const int colorOffset = format.alphaLast ? 0 : 1;
    const int alphaIndex = format.alphaLast ? format.colorChannels : 0;
    const int colorChannels = format.colorChannels;
    const uint32_t full = kFullScale<T>;
    ForEachPixel(image, [&](T* pixel) {
        uint32_t alpha = pixel[alphaIndex];
        // A fully transparent pixel keeps its samples; dividing by its alpha is impossible.
        if (alpha == 0)
            return;
        for (int c = 0; c < colorChannels; ++c) {
            uint32_t s = pixel[colorOffset + c];
            // Adding half of alpha rounds to nearest. At full scale 255, 100 with alpha 128
            // becomes (25500 + 64) / 128 = 199, so a 200 that was premultiplied to 100 does not
            // come back exactly.
            pixel[colorOffset + c] = static_cast<T>(std::min(full, (s * full + alpha / 2) / alpha));
        }
    });
    image.format.straightAlpha = 1;
}

template <> float GetPixelLuminance<float>(const PixelOrganization& format, const float* samples)
{
    const float* color = samples + (format.hasAlpha && !format.alphaLast ? 1 : 0);
    switch (format.colorSpace) {
    case ColorSpace::RGB:
        return 0.299f * color[0] + 0.587f * color[1] + 0.114f * color[2];
    case ColorSpace::HSB:
        return color[2];
    case ColorSpace::CMYK:
        return (0.299f * color[0] + 0.587f * color[1] + 0.114f * color[2]) * color[3];
    case ColorSpace::Lab:
        return color[0];
    case ColorSpace::Gray:
    case ColorSpace::Duotone:
        return samples[0];
    default:
        return 0;
    }
}

template <>
void ComputeLuminanceImage<float>(
    const Image<float>& source, SingleChannelImage<float>& luminance, AbortTester& abortTester)
{
    const IntRect& bounds = luminance.buffer.bounds;
    const PixelOrganization& format = source.format;
    const bool premultiplied = format.hasAlpha && format.straightAlpha == 0;
    const int alphaIndex = format.alphaLast ? format.colorChannels : 0;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        abortTester.ThrowIfAborted();
        const float* in = source.PixelAddress(bounds.left, y);
        float* out = luminance.PixelAddress(bounds.left, y);
        for (int x = bounds.left; x < bounds.right; ++x, in += source.pixelStep, ++out) {
            const float value = GetPixelLuminance(format, in);
            // Only a pixel with alpha has an alpha sample to read.
            const float alpha = premultiplied ? in[alphaIndex] : 0.0f;
            *out = alpha != 0.0f ? value / alpha : value;
        }
    }
    abortTester.ThrowIfAborted();
}

// The templates are defined in this source file, so every integer sample type used elsewhere must
// be instantiated here.
#define TOLVAN_INSTANTIATE_LUMINANCE(T)                                                                   \
    template T GetPixelLuminance<T>(const PixelOrganization&, const T*);                                 \
    template void ComputeLuminanceImage<T>(const Image<T>&, SingleChannelImage<T>&, AbortTester&);       \
    template void PremultiplyAlpha<T>(Image<T>&);                                                         \
    template void UnpremultiplyAlpha<T>(Image<T>&);

TOLVAN_INSTANTIATE_LUMINANCE(uint8_t)
TOLVAN_INSTANTIATE_LUMINANCE(uint16_t)
