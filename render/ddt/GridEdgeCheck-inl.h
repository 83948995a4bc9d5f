// The sweeps' check on the part of the mesh that is still the grid: what the flip's tests on
// positions decide for each arrangement of the cells' diagonals around an edge (tables built in
// GridEdgeCheck.cpp), and GridEdgeStays, inlined into the sweep loop.
#pragma once

#include "render/ddt/DataDependentTriangulation.h"
#include "render/ddt/GridVerdictKernels.h"
#include "render/ddt/QuadGeometry.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ddt_detail {

// The grid as the vote leaves it: cell C(x, y) holds its upper triangle 2C and its lower one
// 2C + 1; with the anti-diagonal they are the upper-left and lower-right halves, with the main
// diagonal the upper-right and lower-left ones. An edge's first triangle is the one above (or
// left of) it, or the upper one for a diagonal; P1 is its smaller vertex. (GridEdgeKind names
// the three kinds of edge.)

// The cells an edge's quad and the triangles beyond its four sides lie in, as offsets from the
// edge's (x, y): for H(x, y) and E(x, y) the cells on both sides and their neighbours along
// the edge's row or column, for D(x, y) its own cell and the four beside it.
struct CellOffset {
    int8_t dx, dy;
};
inline constexpr CellOffset kHorizontalCells[] = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 }, { 0, 0 }, { 1, 0 } };
inline constexpr CellOffset kVerticalCells[] = { { -1, -1 }, { 0, -1 }, { -1, 0 }, { 0, 0 }, { -1, 1 }, { 0, 1 } };
inline constexpr CellOffset kDiagonalCells[] = { { 0, -1 }, { -1, 0 }, { 0, 0 }, { 1, 0 }, { 0, 1 } };

// What FlipEdge's tests on positions alone decide for one arrangement of the cells' diagonals
// around an edge, and the positions themselves as offsets from the edge's (x, y). Every test
// is exact in integers and depends on differences of positions only, so one table serves
// every place in every mesh.
struct GridCase {
    bool convex; // the quad P0..P3 is strictly convex
    bool surelyNonNegative; // NewCostsSurelyNonNegative holds
    uint8_t pairConvex; // bit k: the quad of FlipEdge's paired flip k is strictly convex
    GridPoint offset[8]; // the points' offsets from the edge's (x, y)
};

struct GridCaseTables {
    GridCase horizontal[64];
    GridCase vertical[64];
    GridCase diagonal[32];
};

// Built once as the program starts, so the sweeps read them without a guard.
extern const GridCaseTables kGridCases;

// The verdict table of grid_verdict_kernels::VerdictRow for edges of the kind given, with the
// kind's cells in the order of its CellOffset list (a diagonal's five cells leave bit 2 of the
// table's row index unread): set where GridEdgeStays holds without the paired flips' costs for
// every flat block (the mark, for integer samples) or for any block (quads that are not convex).
void GridVerdictTable(GridEdgeKind kind, bool integral, bool useSecondRing, uint8_t table[16]);

// Where JudgeOpenGridEdges finds what a grid case's attempt reads, for one mesh's layout: the
// luminance offsets of the case's points from its edge's vertex; the index offsets of its sides
// a0, b0, b1, a1 and of each side k's outer edges reaching its ends among P0/P2 (2k) and P1/P3
// (2k + 1), from y·cellColumns + x, plus y where the edge is vertical (its *Vertical mask all
// ones, else 0); and
// per outer edge the cell across it (offsets, and as a cell index offset) with the far corner of
// the triangle there when that cell has its main diagonal (0) and its anti-diagonal (1), as
// offsets and as luminance offsets.
struct GridCasePlan {
    ptrdiff_t sample[8];
    int32_t innerEdge[4];
    int32_t outerEdge[8];
    int32_t innerVertical[4], outerVertical[8];
    int8_t acrossCellX[8], acrossCellY[8];
    int32_t acrossCell[8];
    int8_t acrossX[2][8], acrossY[2][8];
    ptrdiff_t acrossSample[2][8];
};

// JudgeOpenGridEdges' batches and tables (GridVerdictKernels.h), made once per sweep run.
struct OpenEdgeWork {
    grid_verdict_kernels::OpenQuadLanes quads;
    grid_verdict_kernels::OpenQuadSums sums;
    grid_verdict_kernels::PairLanes pairs;
    int32_t quadEdge[grid_verdict_kernels::OpenQuadLanes::kLanes];
    // Per quad lane: its (x, y), case, and whether an across corner left it to its attempt or a
    // pair won.
    int32_t quadX[grid_verdict_kernels::OpenQuadLanes::kLanes];
    int32_t quadY[grid_verdict_kernels::OpenQuadLanes::kLanes];
    uint8_t quadCase[grid_verdict_kernels::OpenQuadLanes::kLanes];
    uint8_t quadUnsettled[grid_verdict_kernels::OpenQuadLanes::kLanes];
    // Per pair lane, its quad lane.
    uint8_t pairQuad[grid_verdict_kernels::PairLanes::kLanes];
    GridCasePlan plans[3][64];
};

// The diagonal flags of the cells given, around here, as the bits of a table index, and
// whether any of them was touched by a flip.
template <size_t N>
__attribute__((always_inline)) inline uint32_t ReadCells(
    const uint8_t* here, int32_t cellColumns, const CellOffset (&cells)[N], uint32_t& touched)
{
    uint32_t index = 0;
#pragma GCC unroll 8
    for (size_t k = 0; k < N; ++k) {
        const uint32_t flags = here[cells[k].dy * cellColumns + cells[k].dx];
        touched |= flags;
        index |= (flags & 1u) << k;
    }
    return index;
}

// ReadCells over the cells an edge of kind's table reads.
template <int kind>
__attribute__((always_inline)) inline uint32_t ReadKindCells(
    const uint8_t* here, int32_t cellColumns, uint32_t& touched)
{
    if constexpr (kind == kHorizontalEdge)
        return ReadCells(here, cellColumns, kHorizontalCells, touched);
    else if constexpr (kind == kVerticalEdge)
        return ReadCells(here, cellColumns, kVerticalCells, touched);
    else
        return ReadCells(here, cellColumns, kDiagonalCells, touched);
}

} // namespace ddt_detail

template <typename T>
template <int kind>
__attribute__((always_inline)) inline bool DataDependentTriangulation<T>::GridEdgeStays(
    int32_t edge, int32_t x, int32_t y) const
{
    using namespace ddt_detail;
    const GridCaseTables& tables = kGridCases;
    const GridCase* cases = kind == kHorizontalEdge ? tables.horizontal
        : kind == kVerticalEdge                     ? tables.vertical
                                                    : tables.diagonal;
    const int32_t cw = cellColumns;
    // Every cell the kind's table reads must lie inside the grid.
    const int32_t ch = cellRows;
    if (!(x >= 1 && y >= 1 && x <= (kind == kVerticalEdge ? cw - 1 : cw - 2)
            && y <= (kind == kHorizontalEdge ? ch - 1 : ch - 2)))
        return false;
    const uint8_t* here = cellFlags.data() + static_cast<size_t>(y) * cw + x;
    static_assert(kAntiDiagonal == 1, "ReadCells takes the diagonal flag from bit 0");
    uint32_t touched = 0;
    const uint32_t index = ReadKindCells<kind>(here, cw, touched);
    if (touched & kFlipped)
        return false;
    const GridCase& c = cases[index];
    [[maybe_unused]] auto point = [&](int k) { return GridPoint(x + c.offset[k].x, y + c.offset[k].y); };
    assert(GridPositionsMatchTheRecords(
        edge, { point(0), point(1), point(2), point(3), point(4), point(5), point(6), point(7) }));
    if (!c.convex)
        return true;
    // A quad flat at all four corners (its old sum 0) whose five new costs are sure not to drop
    // below 0, with no paired flip to try, changes nothing; any other is judged in full.
    if constexpr (!std::is_integral<T>::value) {
        return false;
    } else {
        const int32_t vertex = y * width + x;
        // Every corner of the quad lies in the 3 x 3 block of vertices around (x, y), inside the
        // strip: a flat block answers for all four.
        auto flat = [&](int k) { return IsFlatCorner(vertex + c.offset[k].y * width + c.offset[k].x); };
        const bool flatQuad = IsFlatBlock(vertex) || (flat(0) && flat(1) && flat(2) && flat(3));
        if (flatQuad && c.surelyNonNegative && (!useSecondRing || c.pairConvex == 0))
            return true;
        std::array<GridPoint, 8> p;
#if defined(__SSE2__)
        // The eight points, two at a time: the offsets plus (x, y).
        static_assert(sizeof(GridPoint) == 8 && sizeof(p) == 64, "x then y, 32 bits each");
        const __m128i at = _mm_set_epi32(y, x, y, x);
        for (int k = 0; k < 8; k += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&p[k]),
                _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.offset[k])), at));
#else
        for (int k = 0; k < 8; ++k)
            p[k] = point(k);
#endif
        return GridFlipStays(p, edge, flatQuad, c.surelyNonNegative, c.pairConvex);
    }
}
