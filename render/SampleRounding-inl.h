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

// SampleTraits<T>::RoundToSample(double(v)) for every lane: v + 0.5 truncated and held to
// [0, unit], NaN to 0. The sum is never formed in float (it would round): the value is held
// first, then its whole part is raised by one where the fraction is at least one half, which is
// exact for every float in [0, unit].
template <class DF, class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> RoundToSamples(DF df, VF v, float unit)
{
    const hn::RebindToSigned<DF> di;
    v = hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), v);
    v = hn::Min(v, hn::Set(df, unit));
    const auto whole = hn::ConvertTo(di, v);
    const auto fraction = hn::Sub(v, hn::ConvertTo(df, whole));
    const auto up = hn::RebindMask(di, hn::Ge(fraction, hn::Set(df, 0.5f)));
    return hn::Sub(whole, hn::VecFromMask(di, up));
}

} // namespace HWY_NAMESPACE
} // namespace sample_rounding
HWY_AFTER_NAMESPACE();

#endif
