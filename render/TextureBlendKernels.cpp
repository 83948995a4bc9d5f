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
// 8-bit rows on AVX2, sixteen pixels at a time and the samples left interleaved: sixteen
// samples in 16-bit lanes, each with its pixel's coverage, the share worked out in whole numbers.
// |difference| x coverage is at most 255 x 255, and for every 16-bit x, x / 255 is
// (x x 0x8081) >> 23, the high half of the product shifted by 7; the difference's sign then
// gives the truncation toward zero. Returns the pixels done.
HWY_INLINE size_t RgbRowU8Whole(
    uint8_t* HWY_RESTRICT bottom, const uint8_t* HWY_RESTRICT top, const uint8_t* HWY_RESTRICT coverage, size_t count)
{
    const hn::Full128<uint8_t> d8;
    const hn::Full256<uint16_t> du;
    const hn::Full256<int16_t> di;
    // Sample i of each third of the 48 takes coverage byte (16 k + i) / 3.
    alignas(16) static constexpr uint8_t kPixelOfSample[3][16] = {
        { 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5 },
        { 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10 },
        { 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15 },
    };
    const auto spread0 = hn::Load(d8, kPixelOfSample[0]);
    const auto spread1 = hn::Load(d8, kPixelOfSample[1]);
    const auto spread2 = hn::Load(d8, kPixelOfSample[2]);
    const auto reciprocal = hn::Set(du, uint16_t { 0x8081 });
    const auto blend = [&](uint8_t* b8, const uint8_t* t8, hn::Vec128<uint8_t> t) {
        const auto b = hn::PromoteTo(di, hn::LoadU(d8, b8));
        const auto difference = hn::Sub(hn::PromoteTo(di, hn::LoadU(d8, t8)), b);
        const auto product = hn::Mul(hn::BitCast(du, hn::Abs(difference)), hn::PromoteTo(du, t));
        const auto quotient = hn::BitCast(di, hn::ShiftRight<7>(hn::MulHigh(product, reciprocal)));
        const hn::Vec256<int16_t> share { _mm256_sign_epi16(quotient.raw, difference.raw) };
        // The result lies between the two samples: the saturating narrowing is the plain one.
        hn::StoreU(hn::DemoteTo(d8, hn::Add(b, share)), d8, b8);
    };
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const auto t = hn::LoadU(d8, coverage + x);
        uint8_t* b8 = bottom + 3 * x;
        const uint8_t* t8 = top + 3 * x;
        blend(b8, t8, hn::TableLookupBytes(t, spread0));
        blend(b8 + 16, t8 + 16, hn::TableLookupBytes(t, spread1));
        blend(b8 + 32, t8 + 32, hn::TableLookupBytes(t, spread2));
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
