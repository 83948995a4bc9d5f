// The texture blend's row kernel, compiled once per instruction set (this file is included again
// by foreach_target.h for each one) and chosen at run time.
//
// Each lane works out the plain form's quotient exactly. The difference times the coverage is a
// whole number that 8-bit samples keep below 2^24, exact in float; its rounded quotient by 255
// cannot reach the next whole number, since a quotient that is not whole lies at least 1 / 255
// from one and the rounding error is far smaller, so converting it toward zero gives the plain
// form's truncated division. Any 16-bit samples keep it below 2^32, exact in double, where the
// division by the unit, a power of two, is exact.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/TextureBlendKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "render/TextureBlendKernels.h"

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace texture_blend {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void RgbRowU8(uint8_t* HWY_RESTRICT bottom, const uint8_t* HWY_RESTRICT top, const uint8_t* HWY_RESTRICT coverage,
    size_t count)
{
    size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<float> df;
    const hn::Rebind<int32_t, decltype(df)> di;
    const hn::Rebind<uint8_t, decltype(df)> d8;
    const size_t N = hn::Lanes(df);
    const auto unit = hn::Set(df, float(SampleTraits<uint8_t>::unit));
    for (; x + N <= count; x += N) {
        hn::Vec<decltype(d8)> b0, b1, b2, t0, t1, t2;
        hn::LoadInterleaved3(d8, bottom + 3 * x, b0, b1, b2);
        hn::LoadInterleaved3(d8, top + 3 * x, t0, t1, t2);
        const auto t = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, coverage + x)));
        const auto blend = [&](hn::Vec<decltype(d8)> b8, hn::Vec<decltype(d8)> t8) {
            const auto b = hn::PromoteTo(di, b8);
            const auto difference = hn::ConvertTo(df, hn::Sub(hn::PromoteTo(di, t8), b));
            const auto share = hn::ConvertTo(di, hn::Div(hn::Mul(difference, t), unit));
            // The result lies between the two samples, so the saturating narrowing is the plain one.
            return hn::DemoteTo(d8, hn::Add(b, share));
        };
        hn::StoreInterleaved3(blend(b0, t0), blend(b1, t1), blend(b2, t2), d8, bottom + 3 * x);
    }
#endif
    for (; x < count; ++x)
        for (int k = 0; k < 3; ++k)
            bottom[3 * x + k] = BlendSample(bottom[3 * x + k], top[3 * x + k], coverage[x]);
}

void RgbRowU16(uint16_t* HWY_RESTRICT bottom, const uint16_t* HWY_RESTRICT top,
    const uint16_t* HWY_RESTRICT coverage, size_t count)
{
    size_t x = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_HAVE_FLOAT64
    const hn::ScalableTag<double> dd;
    const hn::Rebind<int32_t, decltype(dd)> di;
    const hn::Rebind<uint16_t, decltype(dd)> d16;
    const size_t N = hn::Lanes(dd);
    const auto unit = hn::Set(dd, double(SampleTraits<uint16_t>::unit));
    for (; x + N <= count; x += N) {
        hn::Vec<decltype(d16)> b0, b1, b2, t0, t1, t2;
        hn::LoadInterleaved3(d16, bottom + 3 * x, b0, b1, b2);
        hn::LoadInterleaved3(d16, top + 3 * x, t0, t1, t2);
        const auto t = hn::PromoteTo(dd, hn::PromoteTo(di, hn::LoadU(d16, coverage + x)));
        const auto blend = [&](hn::Vec<decltype(d16)> b16, hn::Vec<decltype(d16)> t16) {
            const auto b = hn::PromoteTo(di, b16);
            const auto difference = hn::PromoteTo(dd, hn::Sub(hn::PromoteTo(di, t16), b));
            const auto share = hn::DemoteTo(di, hn::Div(hn::Mul(difference, t), unit));
            return hn::DemoteTo(d16, hn::Add(b, share));
        };
        hn::StoreInterleaved3(blend(b0, t0), blend(b1, t1), blend(b2, t2), d16, bottom + 3 * x);
    }
#endif
    for (; x < count; ++x)
        for (int k = 0; k < 3; ++k)
            bottom[3 * x + k] = BlendSample(bottom[3 * x + k], top[3 * x + k], coverage[x]);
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
