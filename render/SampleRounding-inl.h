// Rounding of float lanes to integer samples, shared by the run-time dispatched row kernels.
// Included by each kernel file once per instruction set, after <hwy/highway.h>.
#if defined(TOLVAN_RENDER_SAMPLE_ROUNDING_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TOLVAN_RENDER_SAMPLE_ROUNDING_INL_H_
#undef TOLVAN_RENDER_SAMPLE_ROUNDING_INL_H_
#else
#define TOLVAN_RENDER_SAMPLE_ROUNDING_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace sample_rounding {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The x86 vector targets, whose lanes wrap the processor's own registers.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
#define TOLVAN_SAMPLE_ROUNDING_X86 1
#else
#define TOLVAN_SAMPLE_ROUNDING_X86 0
#endif

// Every lane truncated toward zero, for lanes known to lie inside the int32 range: the plain
// conversion, without the fix-up ConvertTo adds for lanes beyond it.
template <class DI, class VF> HWY_INLINE hn::Vec<DI> TruncateInRange(DI di, VF v)
{
#if TOLVAN_SAMPLE_ROUNDING_X86
    if constexpr (sizeof(v.raw) == 16) {
        return hn::Vec<DI>{ _mm_cvttps_epi32(v.raw) };
    }
#if HWY_TARGET <= HWY_AVX2
    else if constexpr (sizeof(v.raw) == 32) {
        return hn::Vec<DI>{ _mm256_cvttps_epi32(v.raw) };
    }
#endif
#if HWY_TARGET <= HWY_AVX3
    else if constexpr (sizeof(v.raw) == 64) {
        return hn::Vec<DI>{ _mm512_cvttps_epi32(v.raw) };
    }
#endif
    else
#endif
    {
        return hn::ConvertTo(di, v);
    }
}

// v where it is above zero, else zero (NaN included).
template <class DF, class VF> HWY_INLINE VF PositivePart(DF df, VF v)
{
#if TOLVAN_SAMPLE_ROUNDING_X86
    // The processor's maximum gives its second operand where either is NaN.
    if constexpr (sizeof(v.raw) == 16) {
        return VF{ _mm_max_ps(v.raw, hn::Zero(df).raw) };
    }
#if HWY_TARGET <= HWY_AVX2
    else if constexpr (sizeof(v.raw) == 32) {
        return VF{ _mm256_max_ps(v.raw, hn::Zero(df).raw) };
    }
#endif
#if HWY_TARGET <= HWY_AVX3
    else if constexpr (sizeof(v.raw) == 64) {
        return VF{ _mm512_max_ps(v.raw, hn::Zero(df).raw) };
    }
#endif
    else
#endif
    {
        return hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), v);
    }
}

// SampleTraits<T>::RoundToSample(double(v)) for every lane: v + 0.5 truncated and held to
// [0, unit], NaN to 0. The sum is never formed in float (it would round): the value is held
// first, then its whole part is raised by one where the fraction is at least one half, which is
// exact for every float in [0, unit].
template <class DF, class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> RoundToSamples(DF df, VF v, float unit)
{
    const hn::RebindToSigned<DF> di;
    v = hn::Min(PositivePart(df, v), hn::Set(df, unit));
    const auto whole = TruncateInRange(di, v);
    const auto fraction = hn::Sub(v, hn::ConvertTo(df, whole));
    const auto up = hn::RebindMask(di, hn::Ge(fraction, hn::Set(df, 0.5f)));
    return hn::Sub(whole, hn::VecFromMask(di, up));
}

#undef TOLVAN_SAMPLE_ROUNDING_X86

} // namespace HWY_NAMESPACE
} // namespace sample_rounding
HWY_AFTER_NAMESPACE();

#endif
