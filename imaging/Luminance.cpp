// Luminance and alpha premultiplication passes of the resize task.
//
// The row kernel of straight RGB is compiled once per instruction set and chosen at run time
// (this file is included again by foreach_target.h for each one); everything else is compiled
// once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/Luminance.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

// The scalar formula, defined once however many times this file is included.
#ifndef TOLVAN_RENDER_LUMINANCE_REC601
#define TOLVAN_RENDER_LUMINANCE_REC601
namespace {
// Rec. 601 luminance, (9798 r + 19234 g + 3736 b + 16384) >> 15.
inline uint32_t Rec601(uint32_t r, uint32_t g, uint32_t b)
{
    return (9798u * r + 19234u * g + 3736u * b + 16384u) >> 15;
}
} // namespace
#endif

HWY_BEFORE_NAMESPACE();
namespace luminance_kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// (9798 r + 19234 g + 3736 b + 16384) >> 15 in 32-bit lanes. Every term is exact: the sum is
// below 2^31 for any 16-bit samples, so the lanes may be signed.
template <class D32, class V32>
HWY_INLINE V32 Rec601Lanes(D32 d32, V32 r, V32 g, V32 b)
{
    const V32 sum = hn::Add(hn::Add(hn::Mul(r, hn::Set(d32, 9798)), hn::Mul(g, hn::Set(d32, 19234))),
        hn::Mul(b, hn::Set(d32, 3736)));
    return hn::ShiftRight<15>(hn::Add(sum, hn::Set(d32, 16384)));
}

// The same for one pixel, colour first.
template <typename T> HWY_INLINE T Rec601Pixel(const T* pixel)
{
    return static_cast<T>(Rec601(pixel[0], pixel[1], pixel[2]));
}

// One vector of pixels' three colours, split at the sample type's lanes.
template <int kStep, class D, typename T>
HWY_INLINE void LoadColours(D d, const T* HWY_RESTRICT in, hn::Vec<D>& r, hn::Vec<D>& g, hn::Vec<D>& b)
{
    if constexpr (kStep == 3) {
        hn::LoadInterleaved3(d, in, r, g, b);
    } else {
        hn::Vec<D> fourth;
        hn::LoadInterleaved4(d, in, r, g, b, fourth);
    }
}

#if HWY_TARGET == HWY_AVX2
// The luminance of eight 8-bit pixels of kStep samples each in 32-bit lanes, in pixel order.
// Each 128-bit half takes four pixels, whose samples a byte shuffle spreads into 16-bit pairs
// (r, g) and (b, 0) for two pairwise multiply-adds; every product and sum is exact (below 2^23).
template <int kStep> HWY_INLINE __m256i Rec601Eight(const uint8_t* in)
{
    __m256i pixels;
    if constexpr (kStep == 3) {
        // Bytes 0..15 and 12..27: four pixels in each half, four bytes past the eight pixels.
        pixels = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    } else {
        pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    }
    // -1 clears the byte.
    constexpr int s = kStep;
    const __m256i rgPick = _mm256_setr_epi8(0, -1, 1, -1, s, -1, s + 1, -1, 2 * s, -1, 2 * s + 1, -1, 3 * s, -1,
        3 * s + 1, -1, 0, -1, 1, -1, s, -1, s + 1, -1, 2 * s, -1, 2 * s + 1, -1, 3 * s, -1, 3 * s + 1, -1);
    const __m256i bPick = _mm256_setr_epi8(2, -1, -1, -1, s + 2, -1, -1, -1, 2 * s + 2, -1, -1, -1, 3 * s + 2, -1,
        -1, -1, 2, -1, -1, -1, s + 2, -1, -1, -1, 2 * s + 2, -1, -1, -1, 3 * s + 2, -1, -1, -1);
    const __m256i rg = _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, rgPick), _mm256_set1_epi32(9798 | (19234 << 16)));
    const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, bPick), _mm256_set1_epi32(3736));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(rg, b), _mm256_set1_epi32(16384)), 15);
}

// Thirty-two pixels at a time while the loads stay inside the row; returns the pixels done.
template <int kStep> HWY_INLINE size_t RgbRowPairwise(const uint8_t* HWY_RESTRICT in, uint8_t* HWY_RESTRICT out, size_t count)
{
    // Three samples a pixel: the last load reads four bytes past the pixels, inside the next two.
    constexpr size_t kSpare = kStep == 3 ? 2 : 0;
    // The packs work within 128-bit halves; the permute puts the 4-pixel groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t x = 0;
    for (; x + 32 + kSpare <= count; x += 32) {
        const uint8_t* p = in + x * kStep;
        const __m256i a = Rec601Eight<kStep>(p);
        const __m256i b = Rec601Eight<kStep>(p + 8 * kStep);
        const __m256i c = Rec601Eight<kStep>(p + 16 * kStep);
        const __m256i d = Rec601Eight<kStep>(p + 24 * kStep);
        // Every value is at most 255, so the saturating packs are the plain narrowing.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return x;
}
#endif

// Luminance of count pixels of kStep samples each, colour first.
template <int kStep> void RgbRow(const uint8_t* HWY_RESTRICT in, uint8_t* HWY_RESTRICT out, size_t count)
{
    size_t x = 0;
#if HWY_TARGET == HWY_AVX2
    x = RgbRowPairwise<kStep>(in, out, count);
#endif
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint8_t> d8;
    const hn::Half<decltype(d8)> d8h;
    const hn::Rebind<int16_t, decltype(d8h)> d16;
    const hn::Half<decltype(d16)> d16h;
    const hn::Rebind<int32_t, decltype(d16h)> d32;
    const hn::Rebind<uint8_t, decltype(d32)> d8q;
    const size_t N = hn::Lanes(d8);
    const size_t quarter = hn::Lanes(d32);
    for (; x + N <= count; x += N) {
        hn::Vec<decltype(d8)> r, g, b;
        LoadColours<kStep>(d8, in + x * kStep, r, g, b);
        const auto r16l = hn::PromoteTo(d16, hn::LowerHalf(d8h, r));
        const auto g16l = hn::PromoteTo(d16, hn::LowerHalf(d8h, g));
        const auto b16l = hn::PromoteTo(d16, hn::LowerHalf(d8h, b));
        const auto r16u = hn::PromoteTo(d16, hn::UpperHalf(d8h, r));
        const auto g16u = hn::PromoteTo(d16, hn::UpperHalf(d8h, g));
        const auto b16u = hn::PromoteTo(d16, hn::UpperHalf(d8h, b));
        const auto y0 = Rec601Lanes(d32, hn::PromoteTo(d32, hn::LowerHalf(d16h, r16l)),
            hn::PromoteTo(d32, hn::LowerHalf(d16h, g16l)), hn::PromoteTo(d32, hn::LowerHalf(d16h, b16l)));
        const auto y1 = Rec601Lanes(d32, hn::PromoteTo(d32, hn::UpperHalf(d16h, r16l)),
            hn::PromoteTo(d32, hn::UpperHalf(d16h, g16l)), hn::PromoteTo(d32, hn::UpperHalf(d16h, b16l)));
        const auto y2 = Rec601Lanes(d32, hn::PromoteTo(d32, hn::LowerHalf(d16h, r16u)),
            hn::PromoteTo(d32, hn::LowerHalf(d16h, g16u)), hn::PromoteTo(d32, hn::LowerHalf(d16h, b16u)));
        const auto y3 = Rec601Lanes(d32, hn::PromoteTo(d32, hn::UpperHalf(d16h, r16u)),
            hn::PromoteTo(d32, hn::UpperHalf(d16h, g16u)), hn::PromoteTo(d32, hn::UpperHalf(d16h, b16u)));
        // Every result is at most 255, so the saturating narrowing is the plain one.
        hn::StoreU(hn::DemoteTo(d8q, y0), d8q, out + x);
        hn::StoreU(hn::DemoteTo(d8q, y1), d8q, out + x + quarter);
        hn::StoreU(hn::DemoteTo(d8q, y2), d8q, out + x + 2 * quarter);
        hn::StoreU(hn::DemoteTo(d8q, y3), d8q, out + x + 3 * quarter);
    }
#endif
    for (; x < count; ++x)
        out[x] = Rec601Pixel(in + x * kStep);
}

#if HWY_TARGET == HWY_AVX2
// The luminance of eight 16-bit pixels of three samples each in 32-bit lanes, in pixel order.
// Each 128-bit half takes four pixels from two loads of two pixels each, which byte shuffles
// spread into (r, g) and (b, 0) pairs. The samples less 32768 (their top bit flipped) are exact
// signed 16-bit values for the pairwise multiply-adds; the 32768 · (9798 + 19234 + 3736) = 2^30
// taken off comes back with the rounding term. Every sum stays inside 32 bits: below 2^30 in
// magnitude before that term, at most 65535 · 32768 + 16384 after it.
HWY_INLINE __m256i Rec601EightWide(const uint16_t* in)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    // Pixels 0 and 1 (and 4, 5) from the first load, 2 and 3 (6, 7) from the second; each
    // load reads 4 bytes past its two pixels.
    const __m256i first = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 24)), 1);
    const __m256i second = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 12))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 36)), 1);
    // -1 clears the byte.
    const __m256i rgFirst = _mm256_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 6,
        7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i rgSecond = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 6, 7, 8, 9, -1, -1, -1, -1,
        -1, -1, -1, -1, 0, 1, 2, 3, 6, 7, 8, 9);
    const __m256i bFirst = _mm256_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, -1,
        -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i bSecond = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1, 10, 11, -1, -1, -1, -1,
        -1, -1, -1, -1, -1, -1, 4, 5, -1, -1, 10, 11, -1, -1);
    const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    const __m256i rg = _mm256_xor_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(first, rgFirst), _mm256_shuffle_epi8(second, rgSecond)), flip);
    // The cleared halves of the (b, 0) pairs flip to -32768 too; their weight is 0.
    const __m256i b = _mm256_xor_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(first, bFirst), _mm256_shuffle_epi8(second, bSecond)), flip);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32(9798 | (19234 << 16))),
        _mm256_madd_epi16(b, _mm256_set1_epi32(3736)));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((1 << 30) + 16384)), 15);
}

// Sixteen three-sample pixels at a time while the loads stay inside the row; returns the
// pixels done.
HWY_INLINE size_t RgbRowPairwise(const uint16_t* HWY_RESTRICT in, uint16_t* HWY_RESTRICT out, size_t count)
{
    size_t x = 0;
    // The last load reads 4 bytes past the pixels, inside the next one.
    for (; x + 16 + 1 <= count; x += 16) {
        const uint16_t* p = in + x * 3;
        // Every value is at most 65535, so the saturating pack is the plain narrowing; the
        // permute puts the halves' 4-pixel groups back in order.
        const __m256i packed = _mm256_packus_epi32(Rec601EightWide(p), Rec601EightWide(p + 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return x;
}
#endif

template <int kStep> void RgbRow(const uint16_t* HWY_RESTRICT in, uint16_t* HWY_RESTRICT out, size_t count)
{
    size_t x = 0;
#if HWY_TARGET == HWY_AVX2
    if constexpr (kStep == 3)
        x = RgbRowPairwise(in, out, count);
#endif
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> d16;
    const hn::Half<decltype(d16)> d16h;
    const hn::Rebind<int32_t, decltype(d16h)> d32;
    const hn::Rebind<uint16_t, decltype(d32)> d16q;
    const size_t N = hn::Lanes(d16);
    const size_t half = hn::Lanes(d32);
    for (; x + N <= count; x += N) {
        hn::Vec<decltype(d16)> r, g, b;
        LoadColours<kStep>(d16, in + x * kStep, r, g, b);
        const auto y0 = Rec601Lanes(d32, hn::PromoteTo(d32, hn::LowerHalf(d16h, r)),
            hn::PromoteTo(d32, hn::LowerHalf(d16h, g)), hn::PromoteTo(d32, hn::LowerHalf(d16h, b)));
        const auto y1 = Rec601Lanes(d32, hn::PromoteTo(d32, hn::UpperHalf(d16h, r)),
            hn::PromoteTo(d32, hn::UpperHalf(d16h, g)), hn::PromoteTo(d32, hn::UpperHalf(d16h, b)));
        // Every result is below 65536, so the saturating narrowing is the plain one.
        hn::StoreU(hn::DemoteTo(d16q, y0), d16q, out + x);
        hn::StoreU(hn::DemoteTo(d16q, y1), d16q, out + x + half);
    }
#endif
    for (; x < count; ++x)
        out[x] = Rec601Pixel(in + x * kStep);
}

void RgbRow3U8(const uint8_t* in, uint8_t* out, size_t count) { RgbRow<3>(in, out, count); }
void RgbRow4U8(const uint8_t* in, uint8_t* out, size_t count) { RgbRow<4>(in, out, count); }
void RgbRow3U16(const uint16_t* in, uint16_t* out, size_t count) { RgbRow<3>(in, out, count); }
void RgbRow4U16(const uint16_t* in, uint16_t* out, size_t count) { RgbRow<4>(in, out, count); }

} // namespace HWY_NAMESPACE
} // namespace luminance_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "imaging/Luminance.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"

#include <algorithm>

namespace luminance_kernels {
HWY_EXPORT(RgbRow3U8);
HWY_EXPORT(RgbRow4U8);
HWY_EXPORT(RgbRow3U16);
HWY_EXPORT(RgbRow4U16);

// The Rec. 601 luminance of a row of RGB pixels of `step` (3 or 4) samples each, colour first:
// the common case, several pixels at a time.
void RgbRowLuminance(const uint8_t* color, int step, uint8_t* out, int count)
{
    if (count <= 0)
        return;
    if (step == 3)
        HWY_DYNAMIC_DISPATCH(RgbRow3U8)(color, out, static_cast<size_t>(count));
    else
        HWY_DYNAMIC_DISPATCH(RgbRow4U8)(color, out, static_cast<size_t>(count));
}
void RgbRowLuminance(const uint16_t* color, int step, uint16_t* out, int count)
{
    if (count <= 0)
        return;
    if (step == 3)
        HWY_DYNAMIC_DISPATCH(RgbRow3U16)(color, out, static_cast<size_t>(count));
    else
        HWY_DYNAMIC_DISPATCH(RgbRow4U16)(color, out, static_cast<size_t>(count));
}
} // namespace luminance_kernels

namespace {

template <class T>
constexpr uint32_t kFullScale = static_cast<uint32_t>(SampleTraits<T>::unit);

template <class T, class Visit>
void ForEachPixel(Image<T>& image, Visit visit)
{
    const IntRect& bounds = image.buffer.bounds;
    T* data = reinterpret_cast<T*>(image.buffer.data);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        T* pixel = data + ptrdiff_t(y - bounds.top) * image.rowStep;
        for (int x = bounds.left; x < bounds.right; ++x, pixel += image.pixelStep)
            visit(pixel);
    }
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
        const T* in = sourceData + ptrdiff_t(y - sourceBounds.top) * source.rowStep
            + ptrdiff_t(bounds.left - sourceBounds.left) * source.pixelStep;
        T* out = outData + ptrdiff_t(y - bounds.top) * luminance.rowStep;
        if (plainRgb) {
            luminance_kernels::RgbRowLuminance(in, static_cast<int>(source.pixelStep), out, width);
            continue;
        }
        for (int x = bounds.left; x < bounds.right; ++x, in += source.pixelStep, ++out) {
            T value = GetPixelLuminance(format, in);
            if (premultiplied) {
                float alpha = static_cast<float>(in[alphaIndex]) * alphaScale;
                double v = alpha == 0.0f ? double(value) : double(static_cast<float>(value) / alpha);
                value = static_cast<T>(std::min(full, v + 0.5));
            }
            *out = value;
        }
    }
    abortTester.ThrowIfAborted();
}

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
        if (alpha == 0)
            return;
        for (int c = 0; c < colorChannels; ++c) {
            uint32_t s = pixel[colorOffset + c];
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

#define TOLVAN_INSTANTIATE_LUMINANCE(T)                                                                   \
    template T GetPixelLuminance<T>(const PixelOrganization&, const T*);                                 \
    template void ComputeLuminanceImage<T>(const Image<T>&, SingleChannelImage<T>&, AbortTester&);       \
    template void PremultiplyAlpha<T>(Image<T>&);                                                         \
    template void UnpremultiplyAlpha<T>(Image<T>&);

TOLVAN_INSTANTIATE_LUMINANCE(uint8_t)
TOLVAN_INSTANTIATE_LUMINANCE(uint16_t)

#endif // HWY_ONCE
