// Whole quotients of the mesh drawing's plane set-ups, trunc(n × factor ÷ area), by one product
// with a ratio in place of a division: shared by its run-time dispatched kernels. Included by
// each kernel file once per instruction set, after <hwy/highway.h>.
#if defined(TOLVAN_RENDER_DDT_WHOLE_QUOTIENTS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TOLVAN_RENDER_DDT_WHOLE_QUOTIENTS_INL_H_
#undef TOLVAN_RENDER_DDT_WHOLE_QUOTIENTS_INL_H_
#else
#define TOLVAN_RENDER_DDT_WHOLE_QUOTIENTS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace whole_quotients {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_MAX_BYTES >= 32

using DD = hn::FixedTag<double, 4>;
using VD = hn::Vec<DD>;

// The ratio by which TruncatedQuotient gives trunc(n × factor ÷ area) for a whole factor below
// 2^53 and a whole area of at least 1 in magnitude: factor ÷ area, both rounded, enlarged by
// 2^-50.
HWY_INLINE VD QuotientRatio(double factor, int64_t area)
{
    return hn::Set(DD(), factor / static_cast<double>(area) * (1.0 + 0x1p-50));
}

// trunc(n × factor ÷ area) for whole lanes n with |n × factor| < 2^49, by one product with the
// ratio of QuotientRatio. With u = 2^-53, the ratio's three roundings and the product's leave the
// product p between (1 + 4u) |q| and (1 + 12u) |q| in magnitude, q the true quotient: a whole q
// truncates to itself, and any other, at least 1 ÷ |area| below the next whole number in
// magnitude (|q| |area| = |n × factor| is a whole number), stays below it, as 12u |q| < 1 ÷ |area|
// for |n × factor| < 2^49.
HWY_INLINE VD TruncatedQuotient(VD n, VD ratio)
{
    return hn::Trunc(hn::Mul(n, ratio));
}

#endif

} // namespace HWY_NAMESPACE
} // namespace whole_quotients
HWY_AFTER_NAMESPACE();

#endif
