// Kernels of the sweeps' verdicts on the grid, compiled once per instruction set and chosen at run
// time. VerdictRow: bytes per lane, the table index in two halves, each half looked up in a
// 16-byte table (the verdict row of the upper half, and the bit of the lower one).
// SingleFlipSums and PairedFlipWins: doubles per lane, every cost and sum of the plain form with
// its operations in its order (a multiply and an add are never fused: the build keeps them apart).
#include "render/ddt/GridVerdictKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/ddt/GridVerdictKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace grid_verdict_kernels {
namespace HWY_NAMESPACE {

    namespace hn = hwy::HWY_NAMESPACE;

    // Works N edges at a time: the low bits of seven byte rows are packed into two small indices,
    // one picks a byte of table and the other a bit mask, and their And is the answer. With cells
    // 0, 2 and 4 and flat set, lo = 5 and hi = 2 + 8 = 10, so the result is bit 5 of table[10].
    // out must not overlap the inputs.
    void VerdictRowImpl(const uint8_t* const cells[6], const uint8_t* HWY_RESTRICT flat, const uint8_t* table,
        size_t count, uint8_t* HWY_RESTRICT out)
    {
#if HWY_TARGET == HWY_SCALAR
        // One lane holds no 16-byte table: the plain form.
        for (size_t i = 0; i < count; ++i)
            out[i] = VerdictAt(cells, flat, table, i);
#else
        const hn::ScalableTag<uint8_t> d;
        const size_t N = hn::Lanes(d);
        // 1 << lo as a lookup. lo is at most 7, so the upper eight entries are there only to fill
        // the 16-byte block.
        alignas(16) static constexpr uint8_t kBitOf[16] = { 1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0 };
        // TableLookupBytes looks up within each 16-byte block by itself, so both tables are
        // repeated in every block of the vector.
        const auto rows = hn::LoadDup128(d, table);
        const auto bitOf = hn::LoadDup128(d, kBitOf);
        const auto one = hn::Set(d, 1);
        const uint8_t *c0 = cells[0], *c1 = cells[1], *c2 = cells[2], *c3 = cells[3], *c4 = cells[4], *c5 = cells[5];
        // The mask does more than drop the ignored bits: it keeps lo within 0..7 and hi within
        // 0..15, the range the byte lookup is defined for.
        auto bit = [&](const uint8_t* p, size_t i) { return hn::And(hn::LoadU(d, p + i), one); };
        size_t i = 0;
        for (; i + N <= count; i += N) {
            const auto lo = hn::Or(bit(c0, i), hn::Or(hn::ShiftLeft<1>(bit(c1, i)), hn::ShiftLeft<2>(bit(c2, i))));
            const auto hi = hn::Or(hn::Or(bit(c3, i), hn::ShiftLeft<1>(bit(c4, i))),
                hn::Or(hn::ShiftLeft<2>(bit(c5, i)), hn::ShiftLeft<3>(bit(flat, i))));
            const auto verdict = hn::And(hn::TableLookupBytes(rows, hi), hn::TableLookupBytes(bitOf, lo));
            // The And leaves 0 or one bit, anything up to 128; the unsigned minimum with 1 turns
            // that into 0 or 1.
            hn::StoreU(hn::Min(verdict, one), d, out + i);
        }
        // Fewer than N edges are left. The plain form finishes them, so nothing is read or written
        // past count.
        for (; i < count; ++i)
            out[i] = VerdictAt(cells, flat, table, i);
#endif
    }

#if HWY_TARGET != HWY_SCALAR
    using D = hn::ScalableTag<double>;
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;

    // A group's points as doubles (their differences are exact there, as the plain form's 32-bit
    // differences are) and their samples.
    template <int kPoints> struct GroupPoints {
        V x[kPoints];
        V y[kPoints];
        V s[kPoints];
    };

    // Serves both batch types, which share the names x, y and sample. di has as many lanes as d at
    // half the width, so one load of 32-bit offsets fills one vector of doubles.
    template <int kPoints, typename Lanes> HWY_INLINE GroupPoints<kPoints> LoadPoints(D d, const Lanes& lanes, size_t i)
    {
        const hn::Rebind<int32_t, D> di;
        GroupPoints<kPoints> p;
        for (int k = 0; k < kPoints; ++k) {
            p.x[k] = hn::PromoteTo(d, hn::LoadU(di, lanes.x[k] + i));
            p.y[k] = hn::PromoteTo(d, hn::LoadU(di, lanes.y[k] + i));
            p.s[k] = hn::LoadU(d, lanes.sample[k] + i);
        }
        return p;
    }

    // QuadCostPlain of the quad a, b, c, e in each lane.
    template <int kPoints> HWY_INLINE V Cost(D d, const GroupPoints<kPoints>& p, int a, int b, int c, int e)
    {
        // b is the origin of all differences: p, q and r run from it to a, e and c. The edge being
        // costed is b–e, shared by the triangles with a and with c.
        const V s1 = p.s[b];
        const V pz = hn::Sub(p.s[a], s1);
        const V qz = hn::Sub(p.s[e], s1);
        const V rz = hn::Sub(p.s[c], s1);
        const V px = hn::Sub(p.x[a], p.x[b]), py = hn::Sub(p.y[a], p.y[b]);
        const V qx = hn::Sub(p.x[e], p.x[b]), qy = hn::Sub(p.y[e], p.y[b]);
        const V rx = hn::Sub(p.x[c], p.x[b]), ry = hn::Sub(p.y[c], p.y[b]);
        // n = p × q and m = q × r are the two triangles' normals; the order of the factors gives
        // both the same sign when a and c lie on opposite sides of b–e.
        const V nx = hn::Sub(hn::Mul(py, qz), hn::Mul(pz, qy));
        const V ny = hn::Sub(hn::Mul(pz, qx), hn::Mul(px, qz));
        const V nz = hn::Sub(hn::Mul(px, qy), hn::Mul(py, qx));
        const V mx = hn::Sub(hn::Mul(qy, rz), hn::Mul(qz, ry));
        const V my = hn::Sub(hn::Mul(qz, rx), hn::Mul(qx, rz));
        const V mz = hn::Sub(hn::Mul(qx, ry), hn::Mul(qy, rx));
        // The product of the squared lengths of the normals' x, y parts, so one square root serves
        // both. Example: b (0, 0), e (1, 1), a (1, 0), c (0, 1) with samples 0, 0, 1, 1 give n =
        // (-1, 1, 1) and m = (1, -1, 1); product 4, numerator 2 + 1 + 1 = 4, cost 4.
        const V product = hn::Mul(hn::Add(hn::Mul(nx, nx), hn::Mul(ny, ny)), hn::Add(hn::Mul(mx, mx), hn::Mul(my, my)));
        const V numerator = hn::Sub(hn::Sub(hn::Sqrt(product), hn::Mul(nx, mx)), hn::Mul(ny, my));
        const V cost = hn::Div(numerator, hn::Mul(nz, mz));
        const V zero = hn::Zero(d);
        // The division has run in every lane by now; where all four samples are equal, the mask
        // puts +0 over its result, even over the NaN of 0 / 0.
        const M flat = hn::And(hn::And(hn::Eq(pz, zero), hn::Eq(qz, zero)), hn::Eq(rz, zero));
        return hn::IfThenZeroElse(flat, cost);
    }

    // Lanes whose byte is not 0.
    HWY_INLINE M Set(D d, const uint8_t* HWY_RESTRICT bytes)
    {
        // Bytes are widened in two steps, through int32_t, because the mask has to be one of
        // double lanes to select among costs.
        const hn::Rebind<int32_t, D> di;
        const hn::Rebind<uint8_t, D> du;
        return hn::Gt(hn::PromoteTo(d, hn::PromoteTo(di, hn::LoadU(du, bytes))), hn::Zero(d));
    }

    // The lanes' 0 or 1 as bytes.
    HWY_INLINE void StoreBytes(D d, M set, uint8_t* HWY_RESTRICT out)
    {
        const hn::Rebind<int32_t, D> di;
        const hn::Rebind<uint8_t, D> du;
        hn::StoreU(hn::DemoteTo(du, hn::DemoteTo(di, hn::IfThenElseZero(set, hn::Set(d, 1.0)))), du, out);
    }
#endif

    // Each group of lanes goes from points to the five costs after the flip, then to the sums,
    // then to the stays byte and the pair bits. The steps mirror SingleFlipSumsAt, which the
    // one-lane target runs directly, so a change to either must be made in both.
    void SingleFlipSumsImpl(const OpenQuadLanes& lanes, size_t count, bool withOuter, OpenQuadSums& sums)
    {
#if HWY_TARGET == HWY_SCALAR
        // One lane: the plain form.
        for (size_t i = 0; i < count; ++i)
            SingleFlipSumsAt(lanes, i, withOuter, sums);
#else
        using L = OpenQuadLanes;
        const D d;
        const size_t N = hn::Lanes(d);
        // The arrays hold kLanes lanes, so a last group past count reads and writes lanes that
        // exist and are not used.
        static_assert(L::kLanes % 16 == 0, "whole groups of the widest vectors");
        const hn::Rebind<int32_t, D> di32;
        const hn::Rebind<uint8_t, D> du8;
        // With count 10 and N = 4 the groups start at 0, 4 and 8, and the last one also overwrites
        // lanes 10 and 11 of sums. count must not exceed kLanes.
        for (size_t i = 0; i < count; i += N) {
            const GroupPoints<L::kPoints> p = LoadPoints<L::kPoints>(d, lanes, i);
            auto load = [&](const double* row) HWY_ATTR { return hn::LoadU(d, row + i); };
            // Added strictly left to right as in the plain form: double addition is not
            // associative, and another grouping could change the last bit and with it a verdict.
            const V oldSum = hn::Add(hn::Add(hn::Add(hn::Add(load(lanes.inner[0]), load(lanes.inner[1])), load(lanes.inner[2])),
                                         load(lanes.inner[3])),
                load(lanes.inner[4]));
            // The second and fourth points are the ends of the costed edge, here P0–P2, the edge
            // after the flip.
            const V newEdge = Cost(d, p, L::kP1, L::kP0, L::kP3, L::kP2);
            // Each side now has the other end of the new edge as its inner corner: P0–P1 faced P3
            // before the flip and faces P2 after it.
            const V a0 = Cost(d, p, L::kP2, L::kP1, L::kBeyond + 0, L::kP0);
            const V b0 = Cost(d, p, L::kP0, L::kP1, L::kBeyond + 1, L::kP2);
            const V b1 = Cost(d, p, L::kP0, L::kP3, L::kBeyond + 2, L::kP2);
            const V a1 = Cost(d, p, L::kP2, L::kP3, L::kBeyond + 3, L::kP0);
            const V singleSum = hn::Add(hn::Add(hn::Add(hn::Add(a0, a1), newEdge), b0), b1);
            // Without withOuter this stays +0, the outer rows are not read, and oldTotal equals
            // oldSum.
            V outerSum = hn::Zero(d);
            if (withOuter)
                for (int k = 0; k < 4; ++k)
                    outerSum = hn::Add(outerSum, hn::Add(load(lanes.outer[2 * k]), load(lanes.outer[2 * k + 1])));
            const V oldTotal = hn::Add(oldSum, outerSum);
            const V untouched[2] = { hn::Add(b1, a1), hn::Add(a0, b0) };
            hn::StoreU(oldSum, d, sums.oldSum + i);
            hn::StoreU(singleSum, d, sums.singleSum + i);
            hn::StoreU(outerSum, d, sums.outerSum + i);
            hn::StoreU(oldTotal, d, sums.oldTotal + i);
            hn::StoreU(untouched[0], d, sums.untouched[0] + i);
            hn::StoreU(untouched[1], d, sums.untouched[1] + i);
            // Not of greater, rather than less-or-equal: a tie stays, and so does a lane with a
            // NaN sum, just as in the plain form.
            StoreBytes(d, hn::Not(hn::Gt(oldSum, singleSum)), sums.stays + i);
            // The open pairs' bits, summed as whole numbers in double lanes.
            V open = hn::Zero(d);
            if (withOuter) {
                const hn::Rebind<int32_t, D> di;
                const hn::Rebind<uint8_t, D> du;
                const auto convex = hn::PromoteTo(di, hn::LoadU(du, lanes.pairConvex + i));
                for (int which = 0; which < 4; ++which) {
                    // The pair's number is not its side: pair 2 flips side 3 and pair 3 flips side
                    // 2.
                    const int side = kPairPoints[which].side;
                    const V replaced = hn::Add(load(lanes.outer[2 * side]), load(lanes.outer[2 * side + 1]));
                    // With untouched 5, outerSum 12 and replaced 4, start is 13, so an old total
                    // of 20 leaves a convex pair open and one of 13 does not.
                    const V start = hn::Sub(hn::Add(hn::Add(hn::Zero(d), untouched[which < 2 ? 0 : 1]), outerSum), replaced);
                    const M isConvex = hn::Gt(
                        hn::PromoteTo(d, hn::And(convex, hn::Set(di, 1 << which))), hn::Zero(d));
                    // Each pair adds its own power of two, so the sum acts as an or: pairs 0 and 3
                    // open give 1 + 8 = 9. The most is 15, which narrows to a byte exactly.
                    open = hn::Add(open,
                        hn::IfThenElseZero(hn::And(isConvex, hn::Gt(oldTotal, start)), hn::Set(d, double(1 << which))));
                }
            }
            hn::StoreU(hn::DemoteTo(du8, hn::DemoteTo(di32, open)), du8, sums.pairsOpen + i);
        }
#endif
    }

    // Works out each pair's five new costs, adds the parts of the total that the pair keeps and
    // compares with the old total. The additions follow PairedFlipWinsAt term by term, and the two
    // must change together.
    void PairedFlipWinsImpl(const PairLanes& lanes, size_t count, uint8_t* HWY_RESTRICT wins, double* newTotals)
    {
#if HWY_TARGET == HWY_SCALAR
        for (size_t i = 0; i < count; ++i) {
            // A local total, since the plain form always writes one while newTotals may be null.
            double newTotal;
            wins[i] = PairedFlipWinsAt(lanes, i, newTotal) ? 1 : 0;
            if (newTotals != nullptr)
                newTotals[i] = newTotal;
        }
#else
        using L = PairLanes;
        const D d;
        const size_t N = hn::Lanes(d);
        static_assert(L::kLanes % 16 == 0, "whole groups of the widest vectors");
        // Whole groups may run past count, while wins and newTotals need only hold count entries,
        // so results land here first and just the first count are copied out.
        alignas(64) uint8_t won[L::kLanes];
        alignas(64) double totals[L::kLanes];
        for (size_t i = 0; i < count; i += N) {
            const GroupPoints<L::kPoints> p = LoadPoints<L::kPoints>(d, lanes, i);
            // The costed edges are X–C, the flipped side's new edge, then A–C and B–C, and below
            // them the outer edges A–X and B–X.
            const V k = Cost(d, p, L::kA, L::kX, L::kB, L::kC);
            const V e = Cost(d, p, L::kX, L::kA, L::kF, L::kC);
            const V other = Cost(d, p, L::kX, L::kB, L::kOther, L::kC);
            // The cost is computed even in lanes without a far corner, from whatever their point
            // holds; the mask then makes it +0, so such a value never reaches the total.
            const V outerA = hn::IfThenElseZero(Set(d, lanes.farFound[0] + i), Cost(d, p, L::kC, L::kA, L::kFarA, L::kX));
            const V outerB = hn::IfThenElseZero(Set(d, lanes.farFound[1] + i), Cost(d, p, L::kC, L::kB, L::kFarB, L::kX));
            const V newTotal = hn::Sub(hn::Add(hn::Add(hn::Add(hn::Add(hn::Add(hn::Add(k, e), other), outerA), outerB),
                                                   hn::LoadU(d, lanes.untouched + i)),
                                           hn::LoadU(d, lanes.outerSum + i)),
                hn::LoadU(d, lanes.replaced + i));
            hn::Store(newTotal, d, totals + i);
            // Strictly greater: a pair that only equals the old total does not win, nor does one
            // whose total is NaN.
            StoreBytes(d, hn::Gt(hn::LoadU(d, lanes.oldTotal + i), newTotal), won + i);
        }
        for (size_t i = 0; i < count; ++i)
            wins[i] = won[i];
        if (newTotals != nullptr)
            for (size_t i = 0; i < count; ++i)
                newTotals[i] = totals[i];
#endif
    }

} // namespace HWY_NAMESPACE
} // namespace grid_verdict_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grid_verdict_kernels {

// One table of per-target versions for each kernel, read by the wrappers below. A new kernel needs
// its own export here besides its wrapper.
HWY_EXPORT(VerdictRowImpl);
HWY_EXPORT(SingleFlipSumsImpl);
HWY_EXPORT(PairedFlipWinsImpl);

void VerdictRow(const uint8_t* const cells[6], const uint8_t* flat, const uint8_t table[16], size_t count,
    uint8_t* out)
{
    HWY_DYNAMIC_DISPATCH(VerdictRowImpl)(cells, flat, table, count, out);
}

void SingleFlipSums(const OpenQuadLanes& lanes, size_t count, bool withOuter, OpenQuadSums& sums)
{
    // The processor's version is chosen per call, so a whole batch pays for one indirect call.
    HWY_DYNAMIC_DISPATCH(SingleFlipSumsImpl)(lanes, count, withOuter, sums);
}

void PairedFlipWins(const PairLanes& lanes, size_t count, uint8_t* wins, double* newTotals)
{
    HWY_DYNAMIC_DISPATCH(PairedFlipWinsImpl)(lanes, count, wins, newTotals);
}

} // namespace grid_verdict_kernels
#endif // HWY_ONCE
