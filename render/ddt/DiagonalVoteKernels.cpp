// Row kernels of the diagonal vote, compiled once per instruction set and chosen at run time.
// Every lane works in 32-bit integers as the plain forms in DiagonalVoteKernels.h do (sums of
// steps below 2^20 cannot overflow), and compares a step with the threshold in float as they do.
#include "render/ddt/DiagonalVoteKernels.h"

#undef HWY_TARGET_INCLUDE
// Turns two neighbouring luminance rows into per-cell step differences and flags, then three such
// rows into one vote byte per cell. foreach_target.h includes the path named here again for each
// instruction set, so it must stay the path of this source, and the code above HWY_ONCE compiles
// under several namespaces. Vote reads what the fill kernels write, so the rows above, at and
// below a cell must be filled before it runs.
#define HWY_TARGET_INCLUDE "render/ddt/DiagonalVoteKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace diagonal_vote_kernels {
namespace HWY_NAMESPACE {

    namespace hn = hwy::HWY_NAMESPACE;

    using D = hn::ScalableTag<int32_t>;
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;

    template <typename U> HWY_INLINE V Load(D d, const U* HWY_RESTRICT p)
    {
        // Rebind keeps the lane count of D, so this reads just N samples, not a full vector of
        // them, and p needs no alignment.
        const hn::Rebind<U, D> du;
        return hn::PromoteTo(d, hn::LoadU(du, p));
    }

    // Both rows must hold count + 1 samples, as a cell uses columns x and x + 1. With upper 10,
    // 50, lower 20, 12 and threshold 25, m = |10 − 12| = 2 and s = |50 − 20| = 30, giving
    // difference 28 and flags 1 + 2 + 4 = 7.
    template <typename T>
    HWY_INLINE void FillT(const T* HWY_RESTRICT upper, const T* HWY_RESTRICT lower, size_t count, float threshold,
        int32_t* HWY_RESTRICT difference, int32_t* HWY_RESTRICT flags)
    {
        const D d;
        const hn::Rebind<float, D> df;
        const size_t N = hn::Lanes(d);
        const auto limit = hn::Set(df, threshold);
        const V above = hn::Set(d, kAntiAbove);
        const V high = hn::Set(d, kAntiHigh);
        const V larger = hn::Set(d, kLargerHigh);
        size_t x = 0;
        for (; x + N <= count; x += N) {
            const V m = hn::Abs(hn::Sub(Load(d, upper + x), Load(d, lower + x + 1)));
            const V s = hn::Abs(hn::Sub(Load(d, upper + x + 1), Load(d, lower + x)));
            hn::StoreU(hn::Sub(s, m), d, difference + x);
            // Equal steps leave both high flags clear however large they are: s = m = 200 gives
            // flags 0.
            const M differ = hn::Ne(s, m);
            // The comparison is strict, so a step equal to the threshold is not high.
            const M sHigh = hn::And(differ, hn::RebindMask(d, hn::Gt(hn::ConvertTo(df, s), limit)));
            const M maxHigh = hn::And(differ, hn::RebindMask(d, hn::Gt(hn::ConvertTo(df, hn::Max(s, m)), limit)));
            const V f = hn::Or(hn::Or(hn::IfThenElseZero(hn::Gt(s, m), above), hn::IfThenElseZero(sHigh, high)),
                hn::IfThenElseZero(maxHigh, larger));
            hn::StoreU(f, d, flags + x);
        }
        // x carries on where the vectors stopped: with 8 lanes and count 19 they fill cells 0 to
        // 15 and this loop 16 to 18.
        for (; x < count; ++x)
            StepsOfCell(upper, lower, threshold, static_cast<ptrdiff_t>(x), difference, flags);
    }

    void Fill8(const uint8_t* upper, const uint8_t* lower, size_t count, float threshold, int32_t* difference,
        int32_t* flags)
    {
        FillT(upper, lower, count, threshold, difference, flags);
    }
    void Fill16(const uint16_t* upper, const uint16_t* lower, size_t count, float threshold, int32_t* difference,
        int32_t* flags)
    {
        FillT(upper, lower, count, threshold, difference, flags);
    }

    void Vote(const int32_t* HWY_RESTRICT dU, const int32_t* HWY_RESTRICT dC, const int32_t* HWY_RESTRICT dD,
        const int32_t* HWY_RESTRICT fU, const int32_t* HWY_RESTRICT fC, const int32_t* HWY_RESTRICT fD,
        bool zeroAboveThreshold, size_t count, uint8_t* HWY_RESTRICT votes)
    {
        const D d;
        const hn::Rebind<uint8_t, D> d8;
        const size_t N = hn::Lanes(d);
        const V above = hn::Set(d, kAntiAbove);
        const V high = hn::Set(d, kAntiHigh);
        const V larger = hn::Set(d, kLargerHigh);
        const V five = hn::Set(d, 5);
        const V one = hn::Set(d, 1);
        const V zero = hn::Zero(d);
        // All lanes set or none, so the option joins the other tests as a mask instead of a
        // branch.
        const M always = hn::RebindMask(d, hn::Ne(hn::Set(d, zeroAboveThreshold ? 1 : 0), zero));
        size_t i = 0;
        for (; i + N <= count; i += N) {
            const ptrdiff_t x = static_cast<ptrdiff_t>(i);
            // In the first pass this load starts at index −1, and the last right-hand load can
            // reach index count, so the rows need a readable element at both ends.
            const V cL = hn::LoadU(d, dC + x - 1);
            const V c = hn::LoadU(d, dC + x);
            const V cR = hn::LoadU(d, dC + x + 1);
            // Up 3, down −4, left 1, right 2 and centre −1 give 3 − 4 + 1 + 2 − 2 = 0, which is no
            // vote, as the sum must be above zero.
            const V sum = hn::Add(hn::Add(hn::Add(hn::Add(hn::LoadU(d, dU + x), hn::LoadU(d, dD + x)), cL), cR),
                hn::Add(c, c));
            const V uL = hn::LoadU(d, fU + x - 1), u = hn::LoadU(d, fU + x), uR = hn::LoadU(d, fU + x + 1);
            const V mL = hn::LoadU(d, fC + x - 1), m = hn::LoadU(d, fC + x), mR = hn::LoadU(d, fC + x + 1);
            const V lL = hn::LoadU(d, fD + x - 1), l = hn::LoadU(d, fD + x), lR = hn::LoadU(d, fD + x + 1);
            // The masked flags add up to a count only because kAntiAbove is 1; with another bit
            // the comparison with five would break.
            const V aboveSum = hn::Add(hn::Add(hn::Add(hn::Add(hn::And(uL, above), hn::And(u, above)),
                                                   hn::Add(hn::And(uR, above), hn::And(mL, above))),
                                           hn::Add(hn::Add(hn::And(m, above), hn::And(mR, above)),
                                               hn::Add(hn::And(lL, above), hn::And(l, above)))),
                hn::And(lR, above));
            const V highAny = hn::And(hn::Or(hn::Or(hn::Or(uL, u), hn::Or(mL, m)), hn::Or(hn::Or(mR, l), lR)), high);
            const M pass = hn::Or(hn::Or(hn::Ne(hn::And(m, larger), zero), hn::Ne(highAny, zero)),
                hn::Or(hn::Gt(aboveSum, five), always));
            const M vote = hn::And(hn::Gt(sum, zero), pass);
            // Lanes hold 1 or 0, so narrowing to bytes loses nothing, and just N bytes are
            // written.
            hn::StoreU(hn::DemoteTo(d8, hn::IfThenElseZero(vote, one)), d8, votes + i);
        }
        for (; i < count; ++i)
            votes[i] = VoteOfCell(dU, dC, dD, fU, fC, fD, zeroAboveThreshold, static_cast<ptrdiff_t>(i));
    }

} // namespace HWY_NAMESPACE
} // namespace diagonal_vote_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace diagonal_vote_kernels {

// The table of per-target functions must be defined once, hence HWY_ONCE around it. It takes plain
// function names, which is why the template has a wrapper for each sample type.
HWY_EXPORT(Fill8);
HWY_EXPORT(Fill16);
HWY_EXPORT(Vote);

void FillStepRow(const uint8_t* upper, const uint8_t* lower, size_t count, float threshold, int32_t* difference,
    int32_t* flags)
{
    HWY_DYNAMIC_DISPATCH(Fill8)(upper, lower, count, threshold, difference, flags);
}
void FillStepRow(const uint16_t* upper, const uint16_t* lower, size_t count, float threshold,
    int32_t* difference, int32_t* flags)
{
    HWY_DYNAMIC_DISPATCH(Fill16)(upper, lower, count, threshold, difference, flags);
}
void VoteRow(const int32_t* dU, const int32_t* dC, const int32_t* dD, const int32_t* fU, const int32_t* fC,
    const int32_t* fD, bool zeroAboveThreshold, size_t count, uint8_t* votes)
{
    HWY_DYNAMIC_DISPATCH(Vote)(dU, dC, dD, fU, fC, fD, zeroAboveThreshold, count, votes);
}

} // namespace diagonal_vote_kernels
#endif // HWY_ONCE
