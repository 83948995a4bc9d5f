// Row kernels of the edge cost pass, compiled once per instruction set and chosen at run time.
// Samples and the diagonal flags widen to double lanes; every lane does the operations of the
// scalar forms in EdgeCostKernels.h, in their order, and the last lanes of a row that fill no
// vector use those forms themselves.
#include "render/ddt/EdgeCostKernels.h"

#undef HWY_TARGET_INCLUDE
// Computes one cost per mesh edge for a row of horizontal, vertical or diagonal edges. Each kernel
// uses the diagonal flags to pick the far corners beside an edge, takes heights relative to the
// edge's base, forms the x and y parts of the two normals and hands them to QuadCost.
// foreach_target.h compiles the section above HWY_ONCE again for each instruction set through the
// path named here, and the overloads at the end dispatch to the build that suits the processor.
#define HWY_TARGET_INCLUDE "render/ddt/EdgeCostKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace edge_cost_kernels {
namespace HWY_NAMESPACE {

    namespace hn = hwy::HWY_NAMESPACE;

    using D = hn::ScalableTag<double>;
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;

    // Samples (or flags) of type U at p, as double lanes.
    template <typename U> HWY_INLINE V Load(D d, const U* HWY_RESTRICT p)
    {
        // Widening goes through int32, which holds each 8- or 16-bit value exactly. Both Rebinds
        // keep the lane count of D, so with 4 double lanes only 4 samples are read.
        const hn::Rebind<int32_t, D> di;
        const hn::Rebind<U, D> du;
        return hn::PromoteTo(d, hn::PromoteTo(di, hn::LoadU(du, p)));
    }

    // Lanes whose cell has its anti-diagonal.
    HWY_INLINE M AntiAt(D d, const uint8_t* HWY_RESTRICT flags)
    {
        // Flags are unsigned, so above zero means the same as the scalar test for nonzero.
        return hn::Gt(Load(d, flags), hn::Zero(d));
    }

    // Parts pointing the same way cost nothing: (1, 2) and (2, 4) give √(5·20) − 2 − 8 = 0, while
    // (1, 2) and (−2, −4) give 10 + 2 + 8 = 20. The two subtractions round, so they must stay
    // separate and in this order; subtracting the sum of the products could change the last bit.
    HWY_INLINE V QuadCost(V nx, V ny, V mx, V my)
    {
        const V n = hn::Add(hn::Mul(nx, nx), hn::Mul(ny, ny));
        const V m = hn::Add(hn::Mul(mx, mx), hn::Mul(my, my));
        return hn::Sub(hn::Sub(hn::Sqrt(hn::Mul(n, m)), hn::Mul(nx, mx)), hn::Mul(ny, my));
    }

    // The luminance rows need count + 1 samples and the flag rows count entries. With row 10, 14,
    // above 10, 16 under an anti-diagonal and below 10, 14 under a main one, qz = 4, pz = 6 and rz
    // = 4, so nx = −4, ny = 2, my = 0 and the cost is √(20·16) − 16, about 1.89.
    template <typename T>
    HWY_INLINE void HorizontalT(const T* HWY_RESTRICT above, const T* HWY_RESTRICT row,
        const T* HWY_RESTRICT below, const uint8_t* HWY_RESTRICT antiAbove,
        const uint8_t* HWY_RESTRICT antiBelow, size_t count, double* HWY_RESTRICT out)
    {
        const D d;
        const size_t N = hn::Lanes(d);
        size_t i = 0;
        for (; i + N <= count; i += N) {
            const V l1 = Load(d, row + i);
            const V qz = hn::Sub(Load(d, row + i + 1), l1);
            const M antiUp = AntiAt(d, antiAbove + i);
            const M antiDown = AntiAt(d, antiBelow + i);
            // Both candidate corners are loaded and the mask picks one per lane, so the row must
            // be readable at either column whatever the flags say.
            const V pz = hn::Sub(hn::IfThenElse(antiUp, Load(d, above + i + 1), Load(d, above + i)), l1);
            const V rz = hn::Sub(hn::IfThenElse(antiDown, Load(d, below + i), Load(d, below + i + 1)), l1);
            // Both triangles contain the edge, which runs along x, so they share this part and it
            // is passed as nx and mx alike.
            const V nx = hn::Neg(qz);
            const V ny = hn::IfThenElse(antiUp, hn::Sub(pz, qz), pz);
            const V my = hn::IfThenElse(antiDown, hn::Neg(rz), hn::Sub(qz, rz));
            hn::StoreU(QuadCost(nx, ny, nx, my), d, out + i);
        }
        for (; i < count; ++i)
            out[i] = HorizontalEdgeCost(above, row, below, antiAbove, antiBelow, static_cast<ptrdiff_t>(i));
    }

    // Index −1 of all three rows is read, and index count of the luminance rows. For a row of 6
    // pixels the caller can pass pointers to element 1 with count 4, which covers pixels 0 to 5
    // and cells 0 to 4.
    template <typename T>
    HWY_INLINE void VerticalT(const T* HWY_RESTRICT row, const T* HWY_RESTRICT below,
        const uint8_t* HWY_RESTRICT anti, size_t count, double* HWY_RESTRICT out)
    {
        const D d;
        const size_t N = hn::Lanes(d);
        size_t i = 0;
        for (; i + N <= count; i += N) {
            const V l1 = Load(d, row + i);
            const V qz = hn::Sub(Load(d, below + i), l1);
            // The two flag loads overlap by all but one cell, since the cell right of one edge is
            // the cell left of the next.
            const M antiLeft = AntiAt(d, anti + i - 1);
            const M antiRight = AntiAt(d, anti + i);
            const V pz = hn::Sub(hn::IfThenElse(antiLeft, Load(d, below + i - 1), Load(d, row + i - 1)), l1);
            const V rz = hn::Sub(hn::IfThenElse(antiRight, Load(d, row + i + 1), Load(d, below + i + 1)), l1);
            const V nx = hn::IfThenElse(antiLeft, hn::Sub(qz, pz), hn::Neg(pz));
            const V mx = hn::IfThenElse(antiRight, rz, hn::Sub(rz, qz));
            // The shared edge runs along y here, so qz is the y part of both normals.
            hn::StoreU(QuadCost(nx, qz, mx, qz), d, out + i);
        }
        for (; i < count; ++i)
            out[i] = VerticalEdgeCost(row, below, anti, static_cast<ptrdiff_t>(i));
    }

    // Reads columns i and i + 1 of both rows but only flag i, as the quad is the cell itself. For
    // corners 10, 10 above 10, 14 the main diagonal has qz = 4 and pz = rz = 0, costing √(16·16) =
    // 16; the anti-diagonal has qz = pz = 0 and rz = 4, costing 0.
    template <typename T>
    HWY_INLINE void DiagonalT(const T* HWY_RESTRICT row, const T* HWY_RESTRICT below,
        const uint8_t* HWY_RESTRICT anti, size_t count, double* HWY_RESTRICT out)
    {
        const D d;
        const size_t N = hn::Lanes(d);
        size_t i = 0;
        for (; i + N <= count; i += N) {
            const M isAnti = AntiAt(d, anti + i);
            const V a = Load(d, row + i);
            const V b = Load(d, row + i + 1);
            const V c = Load(d, below + i);
            const V e = Load(d, below + i + 1);
            // The base is the diagonal's upper end: the right corner for an anti-diagonal, the
            // left one for a main. The later picks must use the same mask, or the steps would mix
            // the two layouts.
            const V l1 = hn::IfThenElse(isAnti, b, a);
            const V qz = hn::Sub(hn::IfThenElse(isAnti, c, e), l1);
            const V pz = hn::Sub(hn::IfThenElse(isAnti, a, b), l1);
            const V rz = hn::Sub(hn::IfThenElse(isAnti, e, c), l1);
            hn::StoreU(QuadCost(hn::Neg(pz), hn::Sub(qz, pz), hn::Sub(rz, qz), rz), d, out + i);
        }
        // Also handles a whole row shorter than one vector; a count of zero writes nothing.
        for (; i < count; ++i)
            out[i] = DiagonalEdgeCost(row, below, anti, static_cast<ptrdiff_t>(i));
    }

    void Horizontal8(const uint8_t* above, const uint8_t* row, const uint8_t* below, const uint8_t* antiAbove,
        const uint8_t* antiBelow, size_t count, double* out)
    {
        HorizontalT(above, row, below, antiAbove, antiBelow, count, out);
    }
    void Horizontal16(const uint16_t* above, const uint16_t* row, const uint16_t* below,
        const uint8_t* antiAbove, const uint8_t* antiBelow, size_t count, double* out)
    {
        HorizontalT(above, row, below, antiAbove, antiBelow, count, out);
    }
    void Vertical8(const uint8_t* row, const uint8_t* below, const uint8_t* anti, size_t count, double* out)
    {
        VerticalT(row, below, anti, count, out);
    }
    void Vertical16(
        const uint16_t* row, const uint16_t* below, const uint8_t* anti, size_t count, double* out)
    {
        VerticalT(row, below, anti, count, out);
    }
    void Diagonal8(const uint8_t* row, const uint8_t* below, const uint8_t* anti, size_t count, double* out)
    {
        DiagonalT(row, below, anti, count, out);
    }
    void Diagonal16(
        const uint16_t* row, const uint16_t* below, const uint8_t* anti, size_t count, double* out)
    {
        DiagonalT(row, below, anti, count, out);
    }

} // namespace HWY_NAMESPACE
} // namespace edge_cost_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace edge_cost_kernels {

// Each name exported here must exist in every target's namespace, so a new sample type needs its
// wrapper above as well as its line here.
HWY_EXPORT(Horizontal8);
HWY_EXPORT(Horizontal16);
HWY_EXPORT(Vertical8);
HWY_EXPORT(Vertical16);
HWY_EXPORT(Diagonal8);
HWY_EXPORT(Diagonal16);

void HorizontalEdgeCosts(const uint8_t* above, const uint8_t* row, const uint8_t* below,
    const uint8_t* antiAbove, const uint8_t* antiBelow, size_t count, double* out)
{
    HWY_DYNAMIC_DISPATCH(Horizontal8)(above, row, below, antiAbove, antiBelow, count, out);
}
void HorizontalEdgeCosts(const uint16_t* above, const uint16_t* row, const uint16_t* below,
    const uint8_t* antiAbove, const uint8_t* antiBelow, size_t count, double* out)
{
    HWY_DYNAMIC_DISPATCH(Horizontal16)(above, row, below, antiAbove, antiBelow, count, out);
}
// Passes the pointers on unshifted, so the element before each of them must already be readable.
void VerticalEdgeCosts(
    const uint8_t* row, const uint8_t* below, const uint8_t* anti, size_t count, double* out)
{
    HWY_DYNAMIC_DISPATCH(Vertical8)(row, below, anti, count, out);
}
void VerticalEdgeCosts(
    const uint16_t* row, const uint16_t* below, const uint8_t* anti, size_t count, double* out)
{
    HWY_DYNAMIC_DISPATCH(Vertical16)(row, below, anti, count, out);
}
void DiagonalEdgeCosts(
    const uint8_t* row, const uint8_t* below, const uint8_t* anti, size_t count, double* out)
{
    HWY_DYNAMIC_DISPATCH(Diagonal8)(row, below, anti, count, out);
}
void DiagonalEdgeCosts(
    const uint16_t* row, const uint16_t* below, const uint8_t* anti, size_t count, double* out)
{
    HWY_DYNAMIC_DISPATCH(Diagonal16)(row, below, anti, count, out);
}

} // namespace edge_cost_kernels
#endif // HWY_ONCE
