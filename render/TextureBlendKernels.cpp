// The texture blend's row kernel, compiled once per instruction set (this file is included again
// by foreach_target.h for each one) and chosen at run time.
//
// Each lane works out the plain form's quotient exactly. The difference times the coverage is a
// whole number that 8-bit samples keep below 2^24, exact in float; its rounded quotient by 255
// cannot reach the next whole number, since a quotient that is not whole lies at least 1 / 255
// from one and the rounding error is far smaller, so converting it toward zero gives the plain
// form's truncated division. Any 16-bit samples keep it below 2^32, exact in double, where the
// division by the unit, a power of two, is exact. On AVX2 the quotient is worked out in whole
// numbers instead, the samples left interleaved (RgbRowU8Whole, RgbRowU16Whole); the rest of a
// row goes through the floating-point lanes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/TextureBlendKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "render/TextureBlendKernels.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace texture_blend {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Lanes of the quotient's floating-point type (float for 8-bit samples, double for 16-bit), with
// the samples and their whole-number differences at as many lanes.
template <typename T> struct BlendLanes {
    using Real = std::conditional_t<sizeof(T) == 1, float, double>;
    hn::ScalableTag<Real> real;
    hn::Rebind<int32_t, decltype(real)> whole;
    hn::Rebind<T, decltype(real)> samples;

    HWY_INLINE hn::Vec<decltype(real)> ToReal(hn::Vec<decltype(whole)> v) const
    {
        if constexpr (sizeof(T) == 1)
            return hn::ConvertTo(real, v);
        else
            return hn::PromoteTo(real, v);
    }
    // Toward zero, as the plain form's integer division rounds.
    HWY_INLINE hn::Vec<decltype(whole)> Truncate(hn::Vec<decltype(real)> v) const
    {
        if constexpr (sizeof(T) == 1)
            return hn::ConvertTo(whole, v);
        else
            return hn::DemoteTo(whole, v);
    }
};

#if HWY_TARGET == HWY_AVX2
// 8-bit rows on AVX2, thirty-two pixels at a time and the samples left interleaved, 32 at a time
// with each sample's coverage beside it. |difference| is the larger sample less the smaller,
// in bytes; |difference| x coverage is at most 255 x 255 in 16-bit lanes, and for every 16-bit
// x, x / 255 is (x x 0x8081) >> 23, the high half of the product shifted by 7. The share is
// then added to the working sample where the source's is larger and taken off where it is
// smaller (where they are equal it is 0), which truncates toward zero. Returns the pixels done.
HWY_INLINE size_t RgbRowU8Whole(
    uint8_t* HWY_RESTRICT bottom, const uint8_t* HWY_RESTRICT top, const uint8_t* HWY_RESTRICT coverage, size_t count)
{
    // Sample i of each 32 takes pixel (32 k + i) / 3; each 128-bit half picks from the 16
    // coverage bytes it holds: pixels 0..15 in both halves for the first 32 samples, 0..15 and
    // 16..31 for the next, 16..31 in both for the last.
    alignas(32) static constexpr uint8_t kPixelOfSample[3][32] = {
        { 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10 },
        { 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4,
            4, 5 },
        { 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15,
            15, 15 },
    };
    const __m256i spread0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPixelOfSample[0]));
    const __m256i spread1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPixelOfSample[1]));
    const __m256i spread2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPixelOfSample[2]));
    const __m256i reciprocal = _mm256_set1_epi16(static_cast<int16_t>(0x8081));
    const __m256i zero = _mm256_setzero_si256();
    const auto blend = [&](uint8_t* b8, const uint8_t* t8, __m256i t) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b8));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t8));
        const __m256i high = _mm256_max_epu8(b, s);
        const __m256i difference = _mm256_sub_epi8(high, _mm256_min_epu8(b, s));
        // The unpacks and the pack work within 128-bit halves alike, so the shares come back in
        // sample order.
        const auto share16 = [&](__m256i d, __m256i c) {
            return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(d, c), reciprocal), 7);
        };
        const __m256i share = _mm256_packus_epi16(
            share16(_mm256_unpacklo_epi8(difference, zero), _mm256_unpacklo_epi8(t, zero)),
            share16(_mm256_unpackhi_epi8(difference, zero), _mm256_unpackhi_epi8(t, zero)));
        // The result lies between the two samples, so neither byte sum wraps.
        const __m256i down = _mm256_cmpeq_epi8(high, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b8),
            _mm256_blendv_epi8(_mm256_add_epi8(b, share), _mm256_sub_epi8(b, share), down));
    };
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m128i* c = reinterpret_cast<const __m128i*>(coverage + x);
        const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coverage + x));
        uint8_t* b8 = bottom + 3 * x;
        const uint8_t* t8 = top + 3 * x;
        blend(b8, t8, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(c)), spread0));
        blend(b8 + 32, t8 + 32, _mm256_shuffle_epi8(both, spread1));
        blend(b8 + 64, t8 + 64, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(c + 1)), spread2));
    }
    return x;
}

// 16-bit rows on AVX2, eight pixels at a time, the samples left interleaved in 32-bit lanes:
// |difference| x coverage is below 2^31 for coverage up to the unit, 2^15, so the share is the
// product shifted by 15 with the difference's sign. Returns the pixels done.
HWY_INLINE size_t RgbRowU16Whole(uint16_t* HWY_RESTRICT bottom, const uint16_t* HWY_RESTRICT top,
    const uint16_t* HWY_RESTRICT coverage, size_t count)
{
    const hn::Full128<uint16_t> d16;
    const hn::Full256<int32_t> di;
    // Sample i of each third of the 24 takes coverage (8 k + i) / 3.
    alignas(32) static constexpr int32_t kPixelOfSample[3][8] = {
        { 0, 0, 0, 1, 1, 1, 2, 2 },
        { 2, 3, 3, 3, 4, 4, 4, 5 },
        { 5, 5, 6, 6, 6, 7, 7, 7 },
    };
    const auto spread0 = hn::SetTableIndices(di, kPixelOfSample[0]);
    const auto spread1 = hn::SetTableIndices(di, kPixelOfSample[1]);
    const auto spread2 = hn::SetTableIndices(di, kPixelOfSample[2]);
    const auto blend = [&](uint16_t* b16, const uint16_t* t16, hn::Vec256<int32_t> t) {
        const auto b = hn::PromoteTo(di, hn::LoadU(d16, b16));
        const auto difference = hn::Sub(hn::PromoteTo(di, hn::LoadU(d16, t16)), b);
        const auto quotient = hn::ShiftRight<15>(hn::Mul(hn::Abs(difference), t));
        const hn::Vec256<int32_t> share { _mm256_sign_epi32(quotient.raw, difference.raw) };
        hn::StoreU(hn::DemoteTo(d16, hn::Add(b, share)), d16, b16);
    };
    size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const auto t = hn::PromoteTo(di, hn::LoadU(d16, coverage + x));
        uint16_t* b16 = bottom + 3 * x;
        const uint16_t* t16 = top + 3 * x;
        blend(b16, t16, hn::TableLookupLanes(t, spread0));
        blend(b16 + 8, t16 + 8, hn::TableLookupLanes(t, spread1));
        blend(b16 + 16, t16 + 16, hn::TableLookupLanes(t, spread2));
    }
    return x;
}
#endif

template <typename T>
void RgbRow(T* HWY_RESTRICT bottom, const T* HWY_RESTRICT top, const T* HWY_RESTRICT coverage, size_t count)
{
    size_t x = 0;
#if HWY_TARGET == HWY_AVX2
    if constexpr (sizeof(T) == 1)
        x = RgbRowU8Whole(bottom, top, coverage, count);
    else
        x = RgbRowU16Whole(bottom, top, coverage, count);
#endif
#if HWY_TARGET != HWY_SCALAR
    if constexpr (sizeof(T) == 1 || HWY_HAVE_FLOAT64) {
        const BlendLanes<T> d;
        using Samples = hn::Vec<decltype(d.samples)>;
        const size_t N = hn::Lanes(d.real);
        const auto unit = hn::Set(d.real, static_cast<typename BlendLanes<T>::Real>(SampleTraits<T>::unit));
        // The rest of the row (or all of it on other instruction sets), N pixels at a time.
        for (; x + N <= count; x += N) {
            Samples b0, b1, b2, t0, t1, t2;
            hn::LoadInterleaved3(d.samples, bottom + 3 * x, b0, b1, b2);
            hn::LoadInterleaved3(d.samples, top + 3 * x, t0, t1, t2);
            const auto t = d.ToReal(hn::PromoteTo(d.whole, hn::LoadU(d.samples, coverage + x)));
            const auto blend = [&](Samples bs, Samples ts) {
                const auto b = hn::PromoteTo(d.whole, bs);
                const auto difference = d.ToReal(hn::Sub(hn::PromoteTo(d.whole, ts), b));
                const auto share = d.Truncate(hn::Div(hn::Mul(difference, t), unit));
                // The result lies between the two samples: the saturating narrowing is the plain one.
                return hn::DemoteTo(d.samples, hn::Add(b, share));
            };
            hn::StoreInterleaved3(blend(b0, t0), blend(b1, t1), blend(b2, t2), d.samples, bottom + 3 * x);
        }
    }
#endif
    for (; x < count; ++x)
        for (int k = 0; k < 3; ++k)
            bottom[3 * x + k] = BlendSample(bottom[3 * x + k], top[3 * x + k], coverage[x]);
}

void RgbRowU8(uint8_t* bottom, const uint8_t* top, const uint8_t* coverage, size_t count)
{
    RgbRow(bottom, top, coverage, count);
}
void RgbRowU16(uint16_t* bottom, const uint16_t* top, const uint16_t* coverage, size_t count)
{
    RgbRow(bottom, top, coverage, count);
}

} // namespace HWY_NAMESPACE
} // namespace texture_blend
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace texture_blend {
HWY_EXPORT(RgbRowU8);
HWY_EXPORT(RgbRowU16);

void BlendRgbRow(uint8_t* bottom, const uint8_t* top, const uint8_t* coverage, int count)
{
    if (count > 0)
        HWY_DYNAMIC_DISPATCH(RgbRowU8)(bottom, top, coverage, static_cast<size_t>(count));
}
void BlendRgbRow(uint16_t* bottom, const uint16_t* top, const uint16_t* coverage, int count)
{
    if (count > 0)
        HWY_DYNAMIC_DISPATCH(RgbRowU16)(bottom, top, coverage, static_cast<size_t>(count));
}
} // namespace texture_blend
#endif
