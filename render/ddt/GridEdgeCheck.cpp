// The sweeps' check on the grid, outside the sweep loop: the tables of grid cases, the paired
// flips of a flat quad judged from grid positions, and the debug check against the records.
#include "render/ddt/GridEdgeCheck-inl.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <type_traits>

namespace ddt_detail {

// Far corners on the grid, for the cells' diagonals that anti(i, j) gives: of the triangle
// across vertical edge E(i, j) seen from its right (the triangle of cell (i − 1, j) that holds
// it) and from its left, across horizontal edge H(i, j) seen from below and from above, and of
// cell (i, j)'s upper and lower triangle.
template <typename Anti> struct GridCorners {
    const Anti& anti;
    GridPoint LeftOf(int i, int j) const { return anti(i - 1, j) ? GridPoint(i - 1, j + 1) : GridPoint(i - 1, j); }
    GridPoint RightOf(int i, int j) const { return anti(i, j) ? GridPoint(i + 1, j) : GridPoint(i + 1, j + 1); }
    GridPoint Above(int i, int j) const { return anti(i, j - 1) ? GridPoint(i + 1, j - 1) : GridPoint(i, j - 1); }
    GridPoint Below(int i, int j) const { return anti(i, j) ? GridPoint(i, j + 1) : GridPoint(i + 1, j + 1); }
    GridPoint Upper(int i, int j) const { return anti(i, j) ? GridPoint(i, j) : GridPoint(i + 1, j); }
    GridPoint Lower(int i, int j) const { return anti(i, j) ? GridPoint(i + 1, j + 1) : GridPoint(i, j + 1); }
};

// The quad P0, P1, P2, P3 of edge (x, y) of the kind given, and the far corners beyond its sides
// P0–P1 (a0), P2–P1 (b0), P2–P3 (b1) and P0–P3 (a1), in that order, for the cells' diagonals
// that anti(x, y) gives: the positions the records hold where no flip has touched those cells.
template <typename Anti> std::array<GridPoint, 8> GridQuad(GridEdgeKind kind, int32_t x, int32_t y, const Anti& anti)
{
    const GridCorners<Anti> grid { anti };
    switch (kind) {
    case kHorizontalEdge: {
        const bool antiAbove = anti(x, y - 1), antiBelow = anti(x, y);
        return { grid.Above(x, y), GridPoint(x, y), grid.Below(x, y), GridPoint(x + 1, y),
            antiAbove ? grid.Upper(x, y - 1) : grid.LeftOf(x, y - 1), antiBelow ? grid.LeftOf(x, y) : grid.Lower(x, y),
            antiBelow ? grid.Lower(x, y) : grid.RightOf(x + 1, y),
            antiAbove ? grid.RightOf(x + 1, y - 1) : grid.Upper(x, y - 1) };
    }
    case kVerticalEdge: {
        const bool antiLeft = anti(x - 1, y), antiRight = anti(x, y);
        return { grid.LeftOf(x, y), GridPoint(x, y), grid.RightOf(x, y), GridPoint(x, y + 1),
            antiLeft ? grid.Upper(x - 1, y) : grid.Above(x - 1, y), antiRight ? grid.Above(x, y) : grid.Upper(x, y),
            antiRight ? grid.Lower(x, y) : grid.Below(x, y + 1),
            antiLeft ? grid.Below(x - 1, y + 1) : grid.Lower(x - 1, y) };
    }
    default:
        if (anti(x, y))
            return { grid.Upper(x, y), GridPoint(x + 1, y), grid.Lower(x, y), GridPoint(x, y + 1), grid.Above(x, y),
                grid.RightOf(x + 1, y), grid.Below(x, y + 1), grid.LeftOf(x, y) };
        return { grid.Upper(x, y), GridPoint(x, y), grid.Lower(x, y), GridPoint(x + 1, y + 1), grid.Above(x, y),
            grid.LeftOf(x, y), grid.Below(x, y + 1), grid.RightOf(x + 1, y) };
    }
}

template <size_t N> void FillGridCases(GridEdgeKind kind, const CellOffset (&cells)[N], GridCase* cases)
{
    // Any place does; this one keeps every position at or above 0.
    const int32_t x = 2, y = 2;
    for (uint32_t bits = 0; bits < (1u << N); ++bits) {
        auto anti = [&](int32_t i, int32_t j) {
            for (size_t k = 0; k < N; ++k)
                if (cells[k].dx == i - x && cells[k].dy == j - y)
                    return ((bits >> k) & 1u) != 0;
            throw std::logic_error("grid quad reads a cell outside its neighbourhood");
        };
        const std::array<GridPoint, 8> p = GridQuad(kind, x, y, anti);
        struct Side {
            int32_t outer;
            GridPoint X;
        };
        const Side a0 { 0, p[4] }, b0 { 0, p[5] }, b1 { 0, p[6] }, a1 { 0, p[7] };
        GridCase& c = cases[bits];
        c.convex = ConvexQuad(p[0], p[1], p[2], p[3]);
        // Grid cases span at most 3 pixels, well inside either sample size's span.
        c.surelyNonNegative = NewCostsSurelyNonNegative<uint16_t>(p[0], p[1], p[2], p[3], a0, b0, b1, a1);
        // FlipEdge's paired flips in its order: the quad edge flipped, the far corner beyond
        // it, and the quad after the single flip.
        c.pairConvex = static_cast<uint8_t>((ConvexQuad(p[0], p[4], p[1], p[2]) ? 1 : 0)
            | (ConvexQuad(p[0], p[1], p[5], p[2]) ? 2 : 0) | (ConvexQuad(p[0], p[2], p[3], p[7]) ? 4 : 0)
            | (ConvexQuad(p[0], p[2], p[6], p[3]) ? 8 : 0));
        for (size_t k = 0; k < 8; ++k)
            c.offset[k] = GridPoint(p[k].x - x, p[k].y - y);
    }
}

const GridCaseTables kGridCases = [] {
    GridCaseTables t {};
    FillGridCases(kHorizontalEdge, kHorizontalCells, t.horizontal);
    FillGridCases(kVerticalEdge, kVerticalCells, t.vertical);
    FillGridCases(kDiagonalEdge, kDiagonalCells, t.diagonal);
    return t;
}();

void GridVerdictTable(GridEdgeKind kind, bool integral, bool useSecondRing, uint8_t table[16])
{
    const GridCase* cases = kind == kHorizontalEdge ? kGridCases.horizontal
        : kind == kVerticalEdge                     ? kGridCases.vertical
                                                    : kGridCases.diagonal;
    for (unsigned hi = 0; hi < 16; ++hi) {
        table[hi] = 0;
        const bool flat = (hi >> 3) != 0;
        for (unsigned lo = 0; lo < 8; ++lo) {
            const unsigned index = lo | (hi & (kind == kDiagonalEdge ? 3u : 7u)) << 3;
            const GridCase& c = cases[index];
            const bool stays = !c.convex
                || (integral && flat && c.surelyNonNegative && (!useSecondRing || c.pairConvex == 0));
            table[hi] |= static_cast<uint8_t>(stays ? 1u << lo : 0u);
        }
    }
}

} // namespace ddt_detail

using namespace ddt_detail;

template <typename T> bool DataDependentTriangulation<T>::GridEdgeSurelyStays(int32_t edge) const
{
    // The edge's (x, y) from its index: edges of one kind are numbered row by row, vertical
    // ones as the vertices are, horizontal ones and diagonals as the cells are.
    auto cellPlace = [this](int32_t index) {
        const int32_t y = static_cast<int32_t>(
            (static_cast<unsigned __int128>(static_cast<uint32_t>(index)) * cellRowMagic) >> 63);
        return GridPoint(index - y * cellColumns, y);
    };
    if (edge < verticalEdgeStart) {
        const GridPoint p = cellPlace(edge);
        return GridEdgeStaysAt(kHorizontalEdge, edge, p.x, p.y);
    }
    if (edge < diagonalEdgeStart) {
        const GridPoint p = VertexPoint(edge - verticalEdgeStart);
        return GridEdgeStaysAt(kVerticalEdge, edge, p.x, p.y);
    }
    const GridPoint p = cellPlace(edge - diagonalEdgeStart);
    return GridEdgeStaysAt(kDiagonalEdge, edge, p.x, p.y);
}

template <typename T>
__attribute__((always_inline)) inline bool DataDependentTriangulation<T>::GridEdgeStaysAt(
    int kind, int32_t edge, int32_t x, int32_t y) const
{
    if (kind == kHorizontalEdge)
        return GridEdgeStays<kHorizontalEdge>(edge, x, y);
    if (kind == kVerticalEdge)
        return GridEdgeStays<kVerticalEdge>(edge, x, y);
    return GridEdgeStays<kDiagonalEdge>(edge, x, y);
}

// The far corner of the grid triangle across the grid edge a–b from the triangle that holds side:
// kNone where the strip has no triangle there, kTouched where that triangle's cell was touched by
// a flip (its corner is then in the records only).
enum GridAcross { kNone, kFound, kTouched };
template <typename Flags>
__attribute__((always_inline)) inline GridAcross FarAcross(const Flags& flags, int32_t cw, int32_t ch,
    uint8_t antiBit, uint8_t touchedBit, const GridPoint& a, const GridPoint& b, const GridPoint& side, GridPoint& far)
{
    auto anti = [&](int32_t x, int32_t y) { return (flags(x, y) & antiBit) != 0; };
    const GridCorners<decltype(anti)> grid { anti };
    const int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    int32_t cx = left, cy = top;
    if (a.y == b.y) {
        cy = side.y > top ? top - 1 : top;
        if (cy < 0 || cy >= ch)
            return kNone;
        far = side.y > top ? grid.Above(left, top) : grid.Below(left, top);
    } else if (a.x == b.x) {
        cx = side.x > left ? left - 1 : left;
        if (cx < 0 || cx >= cw)
            return kNone;
        far = side.x > left ? grid.LeftOf(left, top) : grid.RightOf(left, top);
    } else {
        // The cell's other half.
        const GridPoint upper = grid.Upper(cx, cy);
        far = side == upper ? grid.Lower(cx, cy) : upper;
    }
    return (flags(cx, cy) & touchedBit) ? kTouched : kFound;
}

// FlipEdge's paired flips for a quad on the grid whose single flip does not win, worked out as
// FlipEdge does, cost by cost and in its order, from grid positions: true when none of the pairs
// whose quads are convex lowers the total. False as well when a triangle it would read beyond the quad's outer edges lies in
// a cell that a flip has touched, which only the records can answer.
template <typename T>
bool DataDependentTriangulation<T>::GridPairsStay(
    const std::array<GridPoint, 8>& p, uint32_t convexPairs, double oldSum, const GridSingleCosts& single) const
{
    const int32_t cw = cellColumns;
    const int32_t ch = cellRows;
    auto flags = [&](int32_t x, int32_t y) { return cellFlags[static_cast<size_t>(y) * cw + x]; };
    auto edgeBetween = [&](const GridPoint& a, const GridPoint& b) { return GridEdgeBetween(a, b); };
    auto farAcross = [&](const GridPoint& a, const GridPoint& b, const GridPoint& side, GridPoint& far) {
        return FarAcross(flags, cw, ch, kAntiDiagonal, kFlipped, a, b, side, far);
    };

    const LuminanceSurface surface = Surface();
    const bool stripWithinSpan = width <= kExactCostSpan<T> && height <= kExactCostSpan<T>;
    const GridPoint &P0 = p[0], &P1 = p[1], &P2 = p[2], &P3 = p[3];
    // The sides a0, b0, b1, a1: their ends among P0/P2 and P1/P3, and the far corners beyond.
    const GridPoint endA[4] = { P0, P2, P2, P0 };
    const GridPoint endB[4] = { P1, P1, P3, P3 };
    const GridPoint X[4] = { p[4], p[5], p[6], p[7] };
    // The stored costs of each side's two outer edges, the one reaching endA and the one reaching
    // endB: a pair replaces those of its side.
    double outerA[4], outerB[4];
    double outerSum = 0;
    for (int k = 0; k < 4; ++k) {
        outerA[k] = edgeCosts[static_cast<size_t>(edgeBetween(endA[k], X[k]))];
        outerB[k] = edgeCosts[static_cast<size_t>(edgeBetween(endB[k], X[k]))];
        outerSum += outerA[k] + outerB[k];
    }
    const double oldTotal = oldSum + outerSum;
    // The single flip's new costs of the sides a pair leaves alone, worked out when a pair needs them.
    double newA0 = single.a0, newB0 = single.b0, newB1 = single.b1, newA1 = single.a1;
    bool aboveKnown = single.known, belowKnown = single.known;
    // FlipEdge's candidates in its order: the side flipped, the other side of its triangle,
    // and the points A, B (the side's ends), C and F.
    struct Pair {
        int side, other;
        GridPoint A, B, C, F;
    };
    // Put together only for the pairs whose quads are convex.
    auto pair = [&](int which) __attribute__((always_inline)) {
        switch (which) {
        case 0:
            return Pair { 0, 1, P0, P1, P2, P3 };
        case 1:
            return Pair { 1, 0, P2, P1, P0, P3 };
        case 2:
            return Pair { 3, 2, P0, P3, P2, P1 };
        default:
            return Pair { 2, 3, P2, P3, P0, P1 };
        }
    };
    for (int which = 0; which < 4; ++which) {
        if (!((convexPairs >> which) & 1u))
            continue;
        const Pair c = pair(which);
        const GridPoint& x = X[c.side];
        // c.A and c.B are the side's endA and endB.
        const double replaced = outerA[c.side] + outerB[c.side];
        // The corners beyond the outer edges: the grid's, or the attempt needs the records.
        GridPoint farA, farB;
        GridAcross acrossA = kNone, acrossB = kNone;
        auto farCornersOnTheGrid = [&] {
            acrossA = farAcross(c.A, x, c.B, farA);
            acrossB = farAcross(c.B, x, c.A, farB);
            return acrossA != kTouched && acrossB != kTouched;
        };
        // Both flips' quads are convex, so the pair leaves a valid triangulation: every edge's
        // far corners lie on opposite sides of it, and with integer samples and every point
        // within kExactCostSpan of the others each of the five costs below is at least 0 (see
        // NewCostsSurelyNonNegative). The grid's points are; a corner past a touched cell may lie
        // anywhere in the strip, so unless the whole strip is within the span those corners are
        // found first. Rounding keeps order, so the new total is at least the same sum with any
        // of the five left out: a pair that cannot win with them left out is passed over before
        // they are worked out.
        // The untouched sides' costs are at least 0 as well (the single flip's five new costs
        // are), so the test comes once before they are worked out too, and again after each of
        // the five, over the sum as it grows.
        if (!stripWithinSpan && !farCornersOnTheGrid())
            return false;
        const bool integral = std::is_integral<T>::value;
        if (integral && !(oldTotal > outerSum - replaced))
            continue;
        if (which < 2 && !belowKnown) {
            newB1 = surface.Cost(P0, P3, X[2], P2);
            newA1 = surface.Cost(P2, P3, X[3], P0);
            belowKnown = true;
        } else if (which >= 2 && !aboveKnown) {
            newA0 = surface.Cost(P2, P1, X[0], P0);
            newB0 = surface.Cost(P0, P1, X[1], P2);
            aboveKnown = true;
        }
        const double untouched = which < 2 ? newB1 + newA1 : newA0 + newB0;
        auto cannotWin = [&](double partial) {
            return integral && !(oldTotal > partial + untouched + outerSum - replaced);
        };
        if (cannotWin(0.0))
            continue;
        const double costK = surface.Cost(c.A, x, c.B, c.C);
        if (cannotWin(costK))
            continue;
        const double costE = surface.Cost(x, c.A, c.F, c.C);
        if (cannotWin(costK + costE))
            continue;
        const double costOther = surface.Cost(x, c.B, X[c.other], c.C);
        if (cannotWin(costK + costE + costOther))
            continue;
        if (stripWithinSpan && !farCornersOnTheGrid())
            return false;
        const double costOuterA = acrossA == kFound ? surface.Cost(c.C, c.A, farA, x) : 0.0;
        if (cannotWin(costK + costE + costOther + costOuterA))
            continue;
        const double costOuterB = acrossB == kFound ? surface.Cost(c.C, c.B, farB, x) : 0.0;
        const double newTotal
            = (costK + costE + costOther + costOuterA + costOuterB) + untouched + outerSum - replaced;
        if (oldTotal > newTotal)
            return false;
    }
    return true;
}

// FlipEdge's attempt on a convex quad of the untouched grid, from grid positions: every side has
// its outer triangle there, and every edge it reads is a grid edge between neighbouring points.
// The sums and costs are FlipEdge's, in its order; only whether the mesh stays is worked out, so
// an attempt whose flip wins (or that the grid cannot settle) is left to FlipEdge.
template <typename T>
bool DataDependentTriangulation<T>::GridFlipStays(const std::array<GridPoint, 8>& p, int32_t edge, bool flatQuad,
    bool surelyNonNegative, uint32_t convexPairs) const
{
    const GridPoint &P0 = p[0], &P1 = p[1], &P2 = p[2], &P3 = p[3];
    auto cost = [this](const GridPoint& a, const GridPoint& b) {
        return edgeCosts[static_cast<size_t>(GridEdgeBetween(a, b))];
    };
    const double oldSum = flatQuad ? 0.0
                                   : edgeCosts[static_cast<size_t>(edge)] + cost(P0, P1) + cost(P2, P1) + cost(P2, P3)
            + cost(P0, P3);
    const LuminanceSurface surface = Surface();
    bool singleMayWin = true;
    if constexpr (std::is_integral<T>::value) {
        if (!(oldSum > 0))
            singleMayWin = !(surelyNonNegative
                || (surface.CostIsNonNegative(P1, P0, P3, P2) && surface.CostIsNonNegative(P2, P1, p[4], P0)
                    && surface.CostIsNonNegative(P0, P1, p[5], P2) && surface.CostIsNonNegative(P0, P3, p[6], P2)
                    && surface.CostIsNonNegative(P2, P3, p[7], P0)));
    }
    GridSingleCosts single {};
    if (singleMayWin) {
        const double newEdge = surface.Cost(P1, P0, P3, P2);
        // With the four side costs sure to be at least 0, the sum is at least the new edge's
        // (rounding keeps order): a flip that cannot win with them left out is passed over
        // before they are worked out.
        if (!(std::is_integral<T>::value && surelyNonNegative && !(oldSum > newEdge))) {
            single.a0 = surface.Cost(P2, P1, p[4], P0);
            single.b0 = surface.Cost(P0, P1, p[5], P2);
            single.b1 = surface.Cost(P0, P3, p[6], P2);
            single.a1 = surface.Cost(P2, P3, p[7], P0);
            single.known = true;
            if (oldSum > single.a0 + single.a1 + newEdge + single.b0 + single.b1)
                return false;
        }
    }
    return !useSecondRing || convexPairs == 0 || GridPairsStay(p, convexPairs, oldSum, single);
}

template <typename T> void DataDependentTriangulation<T>::PlanOpenEdgeGathers(OpenEdgeWork& work) const
{
    const ptrdiff_t rowStep = Surface().rowStep;
    const GridCase* all[3] = { kGridCases.horizontal, kGridCases.vertical, kGridCases.diagonal };
    const int counts[3] = { 64, 64, 32 };
    // Any place does for the offsets; this one keeps every cell read at or above 0.
    const int32_t x = 4, y = 4;
    const int32_t baseC = y * cellColumns + x;
    auto edgeOffset = [&](const GridPoint& a, const GridPoint& b, int32_t& vertical) {
        const int32_t index = GridEdgeBetween(a, b);
        const bool isVertical = a.x == b.x;
        vertical = isVertical ? -1 : 0;
        return index - baseC - (isVertical ? y : 0);
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (int index = 0; index < counts[kind]; ++index) {
            const GridCase& c = all[kind][index];
            GridCasePlan& plan = work.plans[kind][index];
            plan = GridCasePlan {};
            GridPoint p[8];
            for (int k = 0; k < 8; ++k) {
                p[k] = GridPoint(x + c.offset[k].x, y + c.offset[k].y);
                plan.sample[k] = c.offset[k].y * rowStep + c.offset[k].x;
            }
            const GridPoint endA[4] = { p[0], p[2], p[2], p[0] };
            const GridPoint endB[4] = { p[1], p[1], p[3], p[3] };
            for (int k = 0; k < 4; ++k) {
                plan.innerEdge[k] = edgeOffset(endA[k], endB[k], plan.innerVertical[k]);
                plan.outerEdge[2 * k] = edgeOffset(endA[k], p[4 + k], plan.outerVertical[2 * k]);
                plan.outerEdge[2 * k + 1] = edgeOffset(endB[k], p[4 + k], plan.outerVertical[2 * k + 1]);
            }
            // The cell FarAcross reads, and its corner for either diagonal there.
            for (int j = 0; j < 8; ++j) {
                const int k = j / 2;
                const GridPoint& a = j % 2 == 0 ? endA[k] : endB[k];
                const GridPoint& side = j % 2 == 0 ? endB[k] : endA[k];
                GridPoint cell(-1, -1);
                for (uint8_t anti : { uint8_t(0), uint8_t(1) }) {
                    auto flags = [&](int32_t cx, int32_t cy) {
                        cell = GridPoint(cx, cy);
                        return anti;
                    };
                    GridPoint far;
                    if (FarAcross(flags, 1 << 20, 1 << 20, 1, 2, a, p[4 + k], side, far) != kFound)
                        throw std::logic_error("a grid case's outer edge without a cell across it");
                    plan.acrossX[anti][j] = static_cast<int8_t>(far.x - x);
                    plan.acrossY[anti][j] = static_cast<int8_t>(far.y - y);
                    plan.acrossSample[anti][j] = (far.y - y) * rowStep + (far.x - x);
                }
                plan.acrossCellX[j] = static_cast<int8_t>(cell.x - x);
                plan.acrossCellY[j] = static_cast<int8_t>(cell.y - y);
                plan.acrossCell[j] = (cell.y - y) * cellColumns + (cell.x - x);
            }
        }
    }
}

template <typename T>
template <int kind>
__attribute__((always_inline)) inline int DataDependentTriangulation<T>::PrepareOpenGridEdge(
    int32_t edge, int32_t x, int32_t y, OpenEdgeWork& work, size_t lane) const
{
    const GridCaseTables& tables = kGridCases;
    const GridCase* cases = kind == kHorizontalEdge ? tables.horizontal
        : kind == kVerticalEdge                     ? tables.vertical
                                                    : tables.diagonal;
    const int32_t cw = cellColumns;
    // GridEdgeStays' steps up to its costs, with the same answers. The edge is not off the grid,
    // so its cells lie in the strip and none was touched.
    assert(x >= 1 && y >= 1 && x <= (kind == kVerticalEdge ? cw - 1 : cw - 2)
        && y <= (kind == kHorizontalEdge ? cellRows - 1 : cellRows - 2));
    const uint8_t* here = cellFlags.data() + static_cast<size_t>(y) * cw + x;
    uint32_t touched = 0;
    const uint32_t index = ReadKindCells<kind>(here, cw, touched);
    assert(!(touched & kFlipped));
    const GridCase& c = cases[index];
    if (!c.convex)
        return 1;
    const int32_t vertex = y * width + x;
    auto flat = [&](int k) { return IsFlatCorner(vertex + c.offset[k].y * width + c.offset[k].x); };
    const bool flatQuad = IsFlatBlock(vertex) || (flat(0) && flat(1) && flat(2) && flat(3));
    if (flatQuad && c.surelyNonNegative && (!useSecondRing || c.pairConvex == 0))
        return 1;

    // GridFlipStays' points and stored costs, and GridPairsStay's outer costs, into the lane.
    grid_verdict_kernels::OpenQuadLanes& quads = work.quads;
    const GridCasePlan& plan = work.plans[kind][index];
    const LuminanceSurface surface = Surface();
    const T* at = surface.origin + y * surface.rowStep + x;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        quads.x[k][lane] = c.offset[k].x;
        quads.y[k][lane] = c.offset[k].y;
        quads.sample[k][lane] = static_cast<double>(at[plan.sample[k]]);
    }
    // The costs of horizontal edges and diagonals at their offsets from here, of vertical ones
    // from here plus y (their rows are a vertex longer), without a branch.
    const double* costs = edgeCosts.data() + static_cast<size_t>(y) * cw + x;
    if (flatQuad) {
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k)
            quads.inner[k][lane] = 0.0;
    } else {
        quads.inner[0][lane] = edgeCosts[static_cast<size_t>(edge)];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
            quads.inner[1 + k][lane] = costs[plan.innerEdge[k] + (y & plan.innerVertical[k])];
    }
    if (kind == kDiagonalEdge && useSecondRing) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            quads.outer[j][lane] = costs[plan.outerEdge[j] + (y & plan.outerVertical[j])];
        quads.pairConvex[lane] = c.pairConvex;
    }
    work.quadEdge[lane] = edge;
    work.quadX[lane] = x;
    work.quadY[lane] = y;
    work.quadCase[lane] = static_cast<uint8_t>(index);
    return 2;
}

template <typename T> uint64_t DataDependentTriangulation<T>::JudgeOpenDiagonals(OpenEdgeWork& work, size_t count)
{
    using grid_verdict_kernels::kPairPoints;
    using Q = grid_verdict_kernels::OpenQuadLanes;
    using P = grid_verdict_kernels::PairLanes;
    const grid_verdict_kernels::OpenQuadLanes& quads = work.quads;
    grid_verdict_kernels::OpenQuadSums& sums = work.sums;
    grid_verdict_kernels::PairLanes& pairs = work.pairs;
    const int32_t cw = cellColumns;
    const int32_t ch = cellRows;
    const LuminanceSurface surface = Surface();
    // Beyond the exact cost span a corner past a touched cell may lie anywhere, so no pair is
    // left out on its stored costs before its corners are known to be the grid's (GridPairsStay).
    const bool stripWithinSpan = width <= kExactCostSpan<T> && height <= kExactCostSpan<T>;
    size_t pairCount = 0;
    auto judgePairs = [&] {
        uint8_t wins[P::kLanes];
        grid_verdict_kernels::PairedFlipWins(pairs, pairCount, wins);
        for (size_t j = 0; j < pairCount; ++j)
            sums.stays[work.pairQuad[j]] &= static_cast<uint8_t>(wins[j] ^ 1u);
        pairCount = 0;
    };
    for (size_t lane = 0; lane < count; ++lane) {
        work.quadUnsettled[lane] = 0;
        // Within the span a lane with no open pair stays on its single flip's sums alone.
        if (!sums.stays[lane] || (sums.pairsOpen[lane] == 0 && stripWithinSpan))
            continue;
        const GridCase& c = kGridCases.diagonal[work.quadCase[lane]];
        const GridCasePlan& plan = work.plans[kDiagonalEdge][work.quadCase[lane]];
        const int32_t x = work.quadX[lane], y = work.quadY[lane];
        const int32_t cell = y * cw + x;
        const T* at = surface.origin + y * surface.rowStep + x;
        const double oldTotal = sums.oldTotal[lane], outerSum = sums.outerSum[lane];
        // The far corners across side k's outer edges: false where one lies past a touched cell.
        int8_t farX[8], farY[8];
        double farSample[8];
        uint8_t found[8];
        auto across = [&](int j) __attribute__((always_inline)) {
            const int32_t cx = x + plan.acrossCellX[j], cy = y + plan.acrossCellY[j];
            found[j] = static_cast<uint32_t>(cx) < static_cast<uint32_t>(cw)
                && static_cast<uint32_t>(cy) < static_cast<uint32_t>(ch);
            if (!found[j]) {
                farX[j] = farY[j] = 0;
                farSample[j] = 0;
                return true;
            }
            const uint8_t flags = cellFlags[static_cast<size_t>(cell + plan.acrossCell[j])];
            const int anti = flags & kAntiDiagonal;
            farX[j] = plan.acrossX[anti][j];
            farY[j] = plan.acrossY[anti][j];
            farSample[j] = static_cast<double>(at[plan.acrossSample[anti][j]]);
            return (flags & kFlipped) == 0;
        };
        uint32_t acrossKnown = 0;
        if (!stripWithinSpan) {
            for (int which = 0; which < 4; ++which) {
                if (!((c.pairConvex >> which) & 1u))
                    continue;
                const int side = kPairPoints[which].side;
                if (!across(2 * side) || !across(2 * side + 1)) {
                    work.quadUnsettled[lane] = 1;
                    break;
                }
                acrossKnown |= 3u << (2 * side);
            }
            if (work.quadUnsettled[lane])
                continue;
        }
        // The pairs that may win, their five new costs left out (every one is at least 0, see
        // GridPairsStay).
        for (uint32_t open = sums.pairsOpen[lane]; open != 0; open &= open - 1) {
            const int which = __builtin_ctz(open);
            const grid_verdict_kernels::PairPoints& points = kPairPoints[which];
            const int side = points.side;
            const double untouched = sums.untouched[which < 2 ? 0 : 1][lane];
            const double replaced = quads.outer[2 * side][lane] + quads.outer[2 * side + 1][lane];
            if (!((acrossKnown >> (2 * side)) & 1u)) {
                if (!across(2 * side) || !across(2 * side + 1)) {
                    work.quadUnsettled[lane] = 1;
                    break;
                }
            }
            if (pairCount == P::kLanes)
                judgePairs();
            const size_t j = pairCount++;
            auto copy = [&](int to, int from) __attribute__((always_inline)) {
                pairs.x[to][j] = quads.x[from][lane];
                pairs.y[to][j] = quads.y[from][lane];
                pairs.sample[to][j] = quads.sample[from][lane];
            };
            copy(P::kA, points.A);
            copy(P::kX, Q::kBeyond + side);
            copy(P::kB, points.B);
            copy(P::kC, points.C);
            copy(P::kF, points.F);
            copy(P::kOther, Q::kBeyond + points.other);
            for (int end = 0; end < 2; ++end) {
                const int from = 2 * side + end;
                pairs.x[P::kFarA + end][j] = farX[from];
                pairs.y[P::kFarA + end][j] = farY[from];
                pairs.sample[P::kFarA + end][j] = farSample[from];
                pairs.farFound[end][j] = found[from];
            }
            pairs.oldTotal[j] = oldTotal;
            pairs.untouched[j] = untouched;
            pairs.outerSum[j] = outerSum;
            pairs.replaced[j] = replaced;
            work.pairQuad[j] = static_cast<uint8_t>(lane);
        }
    }
    if (pairCount > 0)
        judgePairs();
    uint64_t flips = 0;
    for (size_t lane = 0; lane < count; ++lane) {
        const int32_t edge = work.quadEdge[lane];
        if (!sums.stays[lane])
            flips |= uint64_t(1) << (edge & 63);
        else if (!work.quadUnsettled[lane])
            gridStays[static_cast<size_t>(edge) >> 6] |= uint64_t(1) << (edge & 63);
    }
    return flips;
}

template <typename T>
uint64_t DataDependentTriangulation<T>::JudgeOpenGridEdges(size_t word, uint64_t candidates, OpenEdgeWork& work)
{
    if constexpr (!std::is_integral<T>::value) {
        // Float meshes judge every convex quad through its attempt.
        return 0;
    } else {
        using Q = grid_verdict_kernels::OpenQuadLanes;
        static_assert(Q::kLanes >= 64, "a word's edges fit one batch");
        size_t count = 0;
        int laneKind = kHorizontalEdge;
        uint64_t flips = 0;
        auto setStays = [this](int32_t edge) { gridStays[static_cast<size_t>(edge) >> 6] |= uint64_t(1) << (edge & 63); };
        auto judgeBatch = [&] {
            if (count == 0)
                return;
            const bool withPairs = useSecondRing && laneKind == kDiagonalEdge;
            grid_verdict_kernels::SingleFlipSums(work.quads, count, withPairs, work.sums);
            if (withPairs) {
                flips |= JudgeOpenDiagonals(work, count);
            } else {
                for (size_t i = 0; i < count; ++i) {
                    if (work.sums.stays[i])
                        setStays(work.quadEdge[i]);
                    else
                        flips |= uint64_t(1) << (work.quadEdge[i] & 63);
                }
            }
            count = 0;
        };
        // The place of the last edge seen: the next one of its kind is found from it.
        int32_t last = -1, x = 0, y = 0, rowLength = 1;
        while (candidates != 0) {
            const int32_t edge = static_cast<int32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(candidates)));
            candidates &= candidates - 1;
            const int kind = edge < verticalEdgeStart ? kHorizontalEdge
                : edge < diagonalEdgeStart            ? kVerticalEdge
                                                      : kDiagonalEdge;
            if (kind != laneKind || last < 0) {
                judgeBatch();
                laneKind = kind;
                rowLength = kind == kVerticalEdge ? width : cellColumns;
                const EdgePlace place = EdgePlaceOf(edge);
                x = place.X();
                y = place.Y();
            } else {
                x += edge - last;
                while (x >= rowLength) {
                    x -= rowLength;
                    ++y;
                }
            }
            last = edge;
            const int verdict = kind == kHorizontalEdge ? PrepareOpenGridEdge<kHorizontalEdge>(edge, x, y, work, count)
                : kind == kVerticalEdge                 ? PrepareOpenGridEdge<kVerticalEdge>(edge, x, y, work, count)
                                                        : PrepareOpenGridEdge<kDiagonalEdge>(edge, x, y, work, count);
            if (verdict == 1)
                setStays(edge);
            else if (verdict == 2)
                ++count;
        }
        judgeBatch();
        return flips;
    }
}

template <typename T>
bool DataDependentTriangulation<T>::GridPositionsMatchTheRecords(int32_t edge, const std::array<GridPoint, 8>& grid) const
{
    auto otherTriangle = [this](int32_t of, int32_t triangle) {
        const EdgePair sides = edgeTriangles[of];
        return sides.v[0] == triangle ? sides.v[1] : sides.v[0];
    };
    auto farCorner = [this](int32_t triangle, int32_t endA, int32_t endB) {
        const TriangleRecord corners = TriangleCorners(triangle);
        for (int32_t c : corners.v)
            if (c != endA && c != endB)
                return c;
        return -1;
    };
    auto hasEnd = [this](int32_t of, int32_t vertex) {
        const EdgePair ends = edgeVertices[of];
        return ends.v[0] == vertex || ends.v[1] == vertex;
    };
    const int32_t t0 = edgeTriangles[edge].v[0], t1 = edgeTriangles[edge].v[1];
    if (t1 < 0)
        return false;
    const int32_t v1 = edgeVertices[edge].v[0], v3 = edgeVertices[edge].v[1];
    const int32_t v0 = farCorner(t0, v1, v3), v2 = farCorner(t1, v1, v3);
    if (!(VertexPoint(v0) == grid[0] && VertexPoint(v1) == grid[1] && VertexPoint(v2) == grid[2]
            && VertexPoint(v3) == grid[3]))
        return false;
    // The side of triangle inner from end to end2, and the far corner beyond it.
    auto beyond = [&](int32_t inner, int32_t end, int32_t end2) {
        const TriangleRecord innerEdges = triangleEdges[inner];
        for (int32_t e : innerEdges.v) {
            if (e != edge && hasEnd(e, end) && hasEnd(e, end2)) {
                const int32_t outer = otherTriangle(e, inner);
                return outer < 0 ? GridPoint(-1, -1) : VertexPoint(farCorner(outer, end, end2));
            }
        }
        return GridPoint(-1, -1);
    };
    return beyond(t0, v0, v1) == grid[4] && beyond(t1, v2, v1) == grid[5] && beyond(t1, v2, v3) == grid[6]
        && beyond(t0, v0, v3) == grid[7];
}

template bool DataDependentTriangulation<uint8_t>::GridEdgeSurelyStays(int32_t) const;
template bool DataDependentTriangulation<uint8_t>::GridPositionsMatchTheRecords(
    int32_t, const std::array<GridPoint, 8>&) const;
template bool DataDependentTriangulation<uint16_t>::GridEdgeSurelyStays(int32_t) const;
template bool DataDependentTriangulation<uint16_t>::GridPositionsMatchTheRecords(
    int32_t, const std::array<GridPoint, 8>&) const;
template bool DataDependentTriangulation<float>::GridEdgeSurelyStays(int32_t) const;
template bool DataDependentTriangulation<float>::GridPositionsMatchTheRecords(
    int32_t, const std::array<GridPoint, 8>&) const;
template bool DataDependentTriangulation<uint8_t>::GridPairsStay(
    const std::array<GridPoint, 8>&, uint32_t, double, const GridSingleCosts&) const;
template bool DataDependentTriangulation<uint16_t>::GridPairsStay(
    const std::array<GridPoint, 8>&, uint32_t, double, const GridSingleCosts&) const;
template bool DataDependentTriangulation<float>::GridPairsStay(
    const std::array<GridPoint, 8>&, uint32_t, double, const GridSingleCosts&) const;
template bool DataDependentTriangulation<uint8_t>::GridFlipStays(
    const std::array<GridPoint, 8>&, int32_t, bool, bool, uint32_t) const;
template bool DataDependentTriangulation<uint16_t>::GridFlipStays(
    const std::array<GridPoint, 8>&, int32_t, bool, bool, uint32_t) const;
template bool DataDependentTriangulation<float>::GridFlipStays(
    const std::array<GridPoint, 8>&, int32_t, bool, bool, uint32_t) const;
template uint64_t DataDependentTriangulation<uint8_t>::JudgeOpenGridEdges(size_t, uint64_t, OpenEdgeWork&);
template uint64_t DataDependentTriangulation<uint16_t>::JudgeOpenGridEdges(size_t, uint64_t, OpenEdgeWork&);
template uint64_t DataDependentTriangulation<float>::JudgeOpenGridEdges(size_t, uint64_t, OpenEdgeWork&);
template uint64_t DataDependentTriangulation<uint8_t>::JudgeOpenDiagonals(OpenEdgeWork&, size_t);
template uint64_t DataDependentTriangulation<uint16_t>::JudgeOpenDiagonals(OpenEdgeWork&, size_t);
template uint64_t DataDependentTriangulation<float>::JudgeOpenDiagonals(OpenEdgeWork&, size_t);
template void DataDependentTriangulation<uint8_t>::PlanOpenEdgeGathers(OpenEdgeWork&) const;
template void DataDependentTriangulation<uint16_t>::PlanOpenEdgeGathers(OpenEdgeWork&) const;
template void DataDependentTriangulation<float>::PlanOpenEdgeGathers(OpenEdgeWork&) const;
template bool DataDependentTriangulation<uint8_t>::GridEdgeStaysAt(int, int32_t, int32_t, int32_t) const;
template bool DataDependentTriangulation<uint16_t>::GridEdgeStaysAt(int, int32_t, int32_t, int32_t) const;
template bool DataDependentTriangulation<float>::GridEdgeStaysAt(int, int32_t, int32_t, int32_t) const;
