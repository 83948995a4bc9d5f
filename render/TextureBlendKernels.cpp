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

template <typename T>
void RgbRow(T* HWY_RESTRICT bottom, const T* HWY_RESTRICT top, const T* HWY_RESTRICT coverage, size_t count)
{
    size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    if constexpr (sizeof(T) == 1 || HWY_HAVE_FLOAT64) {
        const BlendLanes<T> d;
        using Samples = hn::Vec<decltype(d.samples)>;
        const size_t N = hn::Lanes(d.real);
        const auto unit = hn::Set(d.real, static_cast<typename BlendLanes<T>::Real>(SampleTraits<T>::unit));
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
