// The edge flip: replaces an edge by the other diagonal of its quad when that lowers the summed
// bending cost around it, alone or paired with a flip of one quad edge (look-ahead).
#include "render/ddt/DataDependentTriangulation.h"

#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Flip attempts on this thread. It only paces the abort polling (one poll per 1000
// calls). One counter per thread: a shared one was a cache line that every pool thread wrote
// on every flip attempt, which cost a quarter of the CPU time on eight threads.
thread_local uint32_t flipCallCounter = 0;

// The turn at each corner, (Pk − Pk−1) × (Pk+1 − Pk): all non-zero and of one sign, so either
// the smallest is above 0 or the largest below it.
__attribute__((always_inline)) inline bool ConvexQuad(
    const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3)
{
    auto turn = [](const GridPoint& previous, const GridPoint& current, const GridPoint& next) {
        return static_cast<int64_t>(current.x - previous.x) * (next.y - current.y)
            - static_cast<int64_t>(current.y - previous.y) * (next.x - current.x);
    };
    const int64_t t1 = turn(p0, p1, p2);
    const int64_t t2 = turn(p1, p2, p3);
    const int64_t t3 = turn(p2, p3, p0);
    const int64_t t0 = turn(p3, p0, p1);
    const int64_t smallest = std::min(std::min(t0, t1), std::min(t2, t3));
    const int64_t largest = std::max(std::max(t0, t1), std::max(t2, t3));
    return (smallest > 0) | (largest < 0);
}

// Points of a quad within this many pixels of each other, in x and in y, keep every part of its
// normals a whole number below 2^25 in magnitude: each part is a sum of two products of a sample
// step (at most 255 for 8-bit samples, 65535 for 16-bit ones) and a coordinate difference.
template <typename T> constexpr int64_t kExactCostSpan = sizeof(T) == 1 ? 65536 : 256;
static_assert(2 * 255 * kExactCostSpan<uint8_t> < (int64_t(1) << 25)
        && 2 * 65535 * kExactCostSpan<uint16_t> < (int64_t(1) << 25),
    "parts below 2^25");

// For integer samples: true when the five costs after the single flip of the quad p0, p1, p2, p3
// (its new diagonal and the four quad edges, each with the far corner x of its side's outer
// triangle) are all sure to be +0 or more, found from the points alone.
//
// Why the z parts' signs settle it: with whole-number parts below 2^25 in magnitude, the squares,
// the sums |N|² and |M|², the products nx·mx and ny·my and their sum P are all exact doubles
// (below 2^51). P² ≤ |N|²·|M|² (Cauchy–Schwarz), rounding and the root keep order, and in binary
// floating point the rounded root of the rounded square of a double is its magnitude, so the
// rounded root S of the rounded product is at least |P| ≥ P, however large the product. Then
// S − nx·mx ≥ ny·my, a double, so the first rounded difference is at least ny·my as well and the
// second is +0 or more. Divided by nz·mz > 0 the cost stays there.
template <typename T, typename Side>
__attribute__((always_inline)) inline bool NewCostsSurelyNonNegative(const GridPoint& p0, const GridPoint& p1,
    const GridPoint& p2, const GridPoint& p3, const Side& a0, const Side& b0, const Side& b1, const Side& a1)
{
    int32_t left = std::min(std::min(p0.x, p1.x), std::min(p2.x, p3.x));
    int32_t right = std::max(std::max(p0.x, p1.x), std::max(p2.x, p3.x));
    int32_t top = std::min(std::min(p0.y, p1.y), std::min(p2.y, p3.y));
    int32_t bottom = std::max(std::max(p0.y, p1.y), std::max(p2.y, p3.y));
    for (const Side* side : { &a0, &b0, &b1, &a1 }) {
        if (side->outer < 0)
            continue;
        left = std::min(left, side->X.x);
        right = std::max(right, side->X.x);
        top = std::min(top, side->X.y);
        bottom = std::max(bottom, side->X.y);
    }
    if (int64_t(right) - left > kExactCostSpan<T> || int64_t(bottom) - top > kExactCostSpan<T>)
        return false;
    // The z parts of the normals of the quad a, b, c, d (diagonal b–d), as the cost forms them;
    // whole numbers far below 2^24 here, so exact in 32 bits and in double alike.
    auto sameSign = [](const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d) {
        const int32_t qx = d.x - b.x, qy = d.y - b.y;
        const int32_t nz = (a.x - b.x) * qy - (a.y - b.y) * qx;
        const int32_t mz = qx * (c.y - b.y) - qy * (c.x - b.x);
        return (nz > 0 && mz > 0) || (nz < 0 && mz < 0);
    };
    auto sideSameSign = [&](const Side& side, const GridPoint& far, const GridPoint& end1, const GridPoint& end2) {
        return side.outer < 0 || sameSign(far, end1, side.X, end2);
    };
    return sameSign(p1, p0, p3, p2) && sideSameSign(a0, p2, p1, p0) && sideSameSign(b0, p0, p1, p2)
        && sideSameSign(b1, p0, p3, p2) && sideSameSign(a1, p2, p3, p0);
}

// Coordinates below this bound (and not below 0) make every turn of ConvexQuadNarrow exact.
constexpr int32_t kNarrowCoordinateLimit = 1 << 14;

// ConvexQuad for points with coordinates in [0, kNarrowCoordinateLimit): each edge fits 16 bits
// and each turn, a sum of two products below 2^28, fits 32 bits, so one multiply-add of 16-bit
// parts forms all four turns exactly.
__attribute__((always_inline)) inline bool ConvexQuadNarrow(
    const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3)
{
#if defined(__SSE2__)
    const __m128i first = _mm_set_epi32(p1.y, p1.x, p0.y, p0.x);
    const __m128i second = _mm_set_epi32(p3.y, p3.x, p2.y, p2.x);
    // P1, P2 and P3, P0: each point's successor round the quad.
    const __m128i firstNext = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second), _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i secondNext = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(second), _mm_castsi128_ps(first), _MM_SHUFFLE(1, 0, 3, 2)));
    // Edges e0..e3 = P(k+1) − P(k) as 16-bit x, y pairs.
    const __m128i edges = _mm_packs_epi32(_mm_sub_epi32(firstNext, first), _mm_sub_epi32(secondNext, second));
    // e(k+1) as (y, −x) pairs: rotate by one edge, swap the halves of each pair, negate the x's.
    __m128i following = _mm_shuffle_epi32(edges, _MM_SHUFFLE(0, 3, 2, 1));
    following = _mm_shufflehi_epi16(_mm_shufflelo_epi16(following, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i oddLanes = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
    following = _mm_sub_epi16(_mm_xor_si128(following, oddLanes), oddLanes);
    // e(k)·x · e(k+1)·y − e(k)·y · e(k+1)·x: the turns at P1, P2, P3, P0.
    const __m128i turns = _mm_madd_epi16(edges, following);
    const int positive = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(turns, _mm_setzero_si128())));
    const int negative = _mm_movemask_ps(_mm_castsi128_ps(turns));
    return (positive == 15) | (negative == 15);
#else
    return ConvexQuad(p0, p1, p2, p3);
#endif
}

} // namespace

template <typename T>
bool DataDependentTriangulation<T>::IsConvexQuad(
    const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3)
{
    auto narrow = [](const GridPoint& p) {
        return static_cast<uint32_t>(p.x) < uint32_t(kNarrowCoordinateLimit)
            && static_cast<uint32_t>(p.y) < uint32_t(kNarrowCoordinateLimit);
    };
    if (narrow(p0) && narrow(p1) && narrow(p2) && narrow(p3))
        return ConvexQuadNarrow(p0, p1, p2, p3);
    return ConvexQuad(p0, p1, p2, p3);
}

template <typename T> void DataDependentTriangulation<T>::MarkFlipped(int32_t triangle)
{
    cellFlags[static_cast<size_t>(triangle) / 2] |= kFlipped;
}

namespace {

// The grid as the vote leaves it: cell C(x, y) holds its upper triangle 2C and its lower one
// 2C + 1; with the anti-diagonal they are the upper-left and lower-right halves, with the main
// diagonal the upper-right and lower-left ones. An edge's first triangle is the one above (or
// left of) it, or the upper one for a diagonal; P1 is its smaller vertex.
enum GridEdgeKind { kHorizontalEdge, kVerticalEdge, kDiagonalEdge };

// The cells an edge's quad and the triangles beyond its four sides lie in, as offsets from the
// edge's (x, y): for H(x, y) and E(x, y) the cells on both sides and their neighbours along
// the edge's row or column, for D(x, y) its own cell and the four beside it.
struct CellOffset {
    int8_t dx, dy;
};
constexpr CellOffset kHorizontalCells[] = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 }, { 0, 0 }, { 1, 0 } };
constexpr CellOffset kVerticalCells[] = { { -1, -1 }, { 0, -1 }, { -1, 0 }, { 0, 0 }, { -1, 1 }, { 0, 1 } };
constexpr CellOffset kDiagonalCells[] = { { 0, -1 }, { -1, 0 }, { 0, 0 }, { 1, 0 }, { 0, 1 } };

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

// What FlipEdge's tests on positions alone decide for one arrangement of the cells' diagonals
// around an edge, and the positions themselves as offsets from the edge's (x, y). Every test
// is exact in integers and depends on differences of positions only, so one table serves
// every place in every mesh.
struct GridCase {
    bool convex; // the quad P0..P3 is strictly convex
    bool surelyNonNegative; // NewCostsSurelyNonNegative holds
    uint8_t pairConvex; // bit k: the quad of FlipEdge's paired flip k is strictly convex
    int8_t dx[8];
    int8_t dy[8];
};

struct GridCaseTables {
    GridCase horizontal[64];
    GridCase vertical[64];
    GridCase diagonal[32];
};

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
        for (size_t k = 0; k < 8; ++k) {
            c.dx[k] = static_cast<int8_t>(p[k].x - x);
            c.dy[k] = static_cast<int8_t>(p[k].y - y);
        }
    }
}

// Built once as the program starts, so the sweeps read them without a guard.
const GridCaseTables kGridCases = [] {
    GridCaseTables t {};
    FillGridCases(kHorizontalEdge, kHorizontalCells, t.horizontal);
    FillGridCases(kVerticalEdge, kVerticalCells, t.vertical);
    FillGridCases(kDiagonalEdge, kDiagonalCells, t.diagonal);
    return t;
}();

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

} // namespace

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

template <typename T>
template <int kind>
__attribute__((always_inline)) inline bool DataDependentTriangulation<T>::GridEdgeStays(
    int32_t edge, int32_t x, int32_t y) const
{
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
    uint32_t index;
    if constexpr (kind == kHorizontalEdge)
        index = ReadCells(here, cw, kHorizontalCells, touched);
    else if constexpr (kind == kVerticalEdge)
        index = ReadCells(here, cw, kVerticalCells, touched);
    else
        index = ReadCells(here, cw, kDiagonalCells, touched);
    if (touched & kFlipped)
        return false;
    const GridCase& c = cases[index];
    auto point = [&](int k) { return GridPoint(x + c.dx[k], y + c.dy[k]); };
    assert(GridPositionsMatchTheRecords(
        edge, { point(0), point(1), point(2), point(3), point(4), point(5), point(6), point(7) }));
    (void)edge;
    if (!c.convex)
        return true;
    // Past here the attempt changes nothing only for a quad flat at all four corners (its old
    // sum 0) whose five new costs are sure not to drop below 0, with no paired flip to try.
    if constexpr (!std::is_integral<T>::value) {
        return false;
    } else {
        const int32_t vertex = y * width + x;
        // Every corner of the quad lies in the 3 x 3 block of vertices around (x, y), inside the
        // strip: a flat block answers for all four.
        auto flat = [&](int k) { return IsFlatCorner(vertex + c.dy[k] * width + c.dx[k]); };
        if (!(IsFlatBlock(vertex) || (flat(0) && flat(1) && flat(2) && flat(3))))
            return false;
        const bool settled = c.surelyNonNegative;
        if (settled && (!useSecondRing || c.pairConvex == 0))
            return true;
        const std::array<GridPoint, 8> p { point(0), point(1), point(2), point(3), point(4), point(5), point(6), point(7) };
        if (!settled) {
            const LuminanceSurface surface = Surface();
            if (!(surface.CostIsNonNegative(p[1], p[0], p[3], p[2]) && surface.CostIsNonNegative(p[2], p[1], p[4], p[0])
                    && surface.CostIsNonNegative(p[0], p[1], p[5], p[2])
                    && surface.CostIsNonNegative(p[0], p[3], p[6], p[2])
                    && surface.CostIsNonNegative(p[2], p[3], p[7], p[0])))
                return false;
        }
        return !useSecondRing || c.pairConvex == 0 || GridPairsStay(p, c.pairConvex);
    }
}

// FlipEdge's paired flips for a flat quad on the grid whose single flip cannot win (its old sum
// is 0 and its five new costs are at least 0), worked out as FlipEdge does, cost by cost and in
// its order, from grid positions: true when none of the pairs whose quads are convex lowers
// the total. False as well when a triangle it would read beyond the quad's outer edges lies in
// a cell that a flip has touched, which only the records can answer.
template <typename T>
bool DataDependentTriangulation<T>::GridPairsStay(const std::array<GridPoint, 8>& p, uint32_t convexPairs) const
{
    const int32_t cw = cellColumns;
    const int32_t ch = cellRows;
    auto flags = [&](int32_t x, int32_t y) { return cellFlags[static_cast<size_t>(y) * cw + x]; };
    auto anti = [&](int32_t x, int32_t y) { return (flags(x, y) & kAntiDiagonal) != 0; };
    // The index of the grid edge between two neighbouring grid points.
    auto edgeBetween = [&](const GridPoint& a, const GridPoint& b) {
        const int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
        if (a.y == b.y)
            return top * cw + left;
        if (a.x == b.x)
            return verticalEdgeStart + top * width + left;
        return diagonalEdgeStart + top * cw + left;
    };
    // The far corner of the triangle across the grid edge a–b from the one that holds side, if
    // the strip has one there; kTouched when that triangle's cell was touched by a flip.
    enum Across { kNone, kFound, kTouched };
    const GridCorners<decltype(anti)> grid { anti };
    auto farAcross = [&](const GridPoint& a, const GridPoint& b, const GridPoint& side, GridPoint& far) {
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
        return (flags(cx, cy) & kFlipped) ? kTouched : kFound;
    };

    const LuminanceSurface surface = Surface();
    const bool stripWithinSpan = width <= kExactCostSpan<T> && height <= kExactCostSpan<T>;
    const GridPoint &P0 = p[0], &P1 = p[1], &P2 = p[2], &P3 = p[3];
    // The sides a0, b0, b1, a1: their ends among P0/P2 and P1/P3, and the far corners beyond.
    const GridPoint endA[4] = { P0, P2, P2, P0 };
    const GridPoint endB[4] = { P1, P1, P3, P3 };
    const GridPoint X[4] = { p[4], p[5], p[6], p[7] };
    double outerSum = 0;
    for (int k = 0; k < 4; ++k)
        outerSum += edgeCosts[static_cast<size_t>(edgeBetween(endA[k], X[k]))]
            + edgeCosts[static_cast<size_t>(edgeBetween(endB[k], X[k]))];
    const double oldSum = 0;
    const double oldTotal = oldSum + outerSum;
    // The single flip's new costs of the sides a pair leaves alone, worked out when a pair needs them.
    double newA0 = 0, newB0 = 0, newB1 = 0, newA1 = 0;
    bool aboveKnown = false, belowKnown = false;
    // FlipEdge's candidates in its order: the side flipped, the other side of its triangle,
    // and the points A, B (the side's ends), C and F.
    struct Pair {
        int side, other;
        GridPoint A, B, C, F;
    };
    const Pair pairs[4] = { { 0, 1, P0, P1, P2, P3 }, { 1, 0, P2, P1, P0, P3 }, { 3, 2, P0, P3, P2, P1 },
        { 2, 3, P2, P3, P0, P1 } };
    for (int which = 0; which < 4; ++which) {
        if (!((convexPairs >> which) & 1u))
            continue;
        const Pair& c = pairs[which];
        const GridPoint& x = X[c.side];
        const double replaced = edgeCosts[static_cast<size_t>(edgeBetween(c.A, x))]
            + edgeCosts[static_cast<size_t>(edgeBetween(c.B, x))];
        // The corners beyond the outer edges: the grid's, or the attempt needs the records.
        GridPoint farA, farB;
        Across acrossA = kNone, acrossB = kNone;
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

template <typename T>
bool DataDependentTriangulation<T>::GridPositionsMatchTheRecords(int32_t edge, const std::array<GridPoint, 8>& grid) const
{
    auto otherTriangle = [this](int32_t of, int32_t triangle) {
        const EdgePair& sides = edgeTriangles[of];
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
        return edgeVertices[of].v[0] == vertex || edgeVertices[of].v[1] == vertex;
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
        for (int32_t e : triangleEdges[inner].v) {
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

template <typename T> void DataDependentTriangulation<T>::TryFlipEdge(int edge, AbortTester& abortTester)
{
    if (flipCallCounter++ % 1000 == 0)
        abortTester.ThrowIfAborted();
    // A flip made here is not marked in the cells' flags.
    if (cellFlagsHeld)
        DropCellFlags();
    FlipEdge<false>(edge);
}

template <typename T>
void DataDependentTriangulation<T>::SweepDirtyEdges(
    const std::vector<uint64_t>& visit, ProgressUpdateSink& progress, double from, double to, AbortTester& abortTester)
{
    size_t n = 0;
    for (uint64_t word : visit)
        n += static_cast<size_t>(__builtin_popcountll(word));
    const int32_t cw = cellColumns;
    const int32_t ch = cellRows;
    // The row of the visited edge among the edges of its kind, kept as the sweep moves on.
    int32_t kind = kHorizontalEdge, row = 0, rowStart = 0, rowEnd = 0, lastBlock = -1;
    auto enterRow = [&](int32_t edge) {
        kind = edge < verticalEdgeStart ? kHorizontalEdge : edge < diagonalEdgeStart ? kVerticalEdge : kDiagonalEdge;
        const int32_t base = kind == kHorizontalEdge ? 0 : kind == kVerticalEdge ? verticalEdgeStart : diagonalEdgeStart;
        const int32_t length = kind == kVerticalEdge ? width : cw;
        const int32_t kindEnd = kind == kHorizontalEdge ? verticalEdgeStart
            : kind == kVerticalEdge                     ? diagonalEdgeStart
                                                        : edgeCount;
        row = (edge - base) / length;
        rowStart = base + row * length;
        rowEnd = std::min(rowStart + length, kindEnd);
        lastBlock = -1;
    };
    // Most attempts are judged on the grid without the records, so the few that need them would
    // find them cold: the records two cell rows below the visited edge's are fetched ahead,
    // eight columns at a time, as the sweep moves along its row.
    auto fetchAhead = [&](int32_t x) __attribute__((always_inline)) {
        const int32_t block = x >> 3;
        const int32_t ahead = row + 2;
        if (block == lastBlock || ahead >= ch || cw < 1)
            return;
        lastBlock = block;
        const int32_t column = std::min(block * 8, cw - 1);
        const int32_t cell = ahead * cw + column;
        // Eight cells' triangles span three cache lines (fewer at the end of the array).
        const TriangleRecord* triangles = triangleEdges.data() + 2 * static_cast<size_t>(cell);
        const size_t left = triangleEdges.size() - 2 * static_cast<size_t>(cell);
        for (size_t k = 0; k < std::min<size_t>(left, 16); k += 5)
            __builtin_prefetch(triangles + k);
        for (const int32_t e : { cell, verticalEdgeStart + ahead * width + column, diagonalEdgeStart + cell }) {
            __builtin_prefetch(edgeTriangles.data() + e);
            __builtin_prefetch(edgeVertices.data() + e);
            __builtin_prefetch(edgeCosts.data() + e);
        }
    };
    size_t i = 0;
    for (size_t w = 0; w < visit.size(); ++w) {
        uint64_t bits = visit[w];
        while (bits != 0) {
            const int32_t edge = static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
            bits &= bits - 1;
            if (i % 1000 == 0)
                progress.UpdateProgress(from + (static_cast<double>(i) / n) * (to - from));
            ++i;
            if (edge >= rowEnd)
                enterRow(edge);
            const int32_t x = edge - rowStart;
            fetchAhead(x);
            // SweepFlipEdge, with the edge's place known.
            if (flipCallCounter++ % 1000 == 0)
                abortTester.ThrowIfAborted();
            // GridEdgeStaysAt, written out here so that the grid check needs no call.
            const bool stays = kind == kHorizontalEdge ? GridEdgeStays<kHorizontalEdge>(edge, x, row)
                : kind == kVerticalEdge                ? GridEdgeStays<kVerticalEdge>(edge, x, row)
                                                       : GridEdgeStays<kDiagonalEdge>(edge, x, row);
            if (!stays)
                FlipEdge<true>(edge);
        }
    }
}

template <typename T> void DataDependentTriangulation<T>::SweepFlipEdge(int32_t edge, AbortTester& abortTester)
{
    if (flipCallCounter++ % 1000 == 0)
        abortTester.ThrowIfAborted();
    if (GridEdgeSurelyStays(edge))
        return;
    FlipEdge<true>(edge);
}

template <typename T>
template <bool withFlatCorners>
void DataDependentTriangulation<T>::FlipEdge(int edge)
{
    const int32_t t0 = edgeTriangles[edge].v[0];
    const int32_t t1 = edgeTriangles[edge].v[1];
    if (t1 < 0)
        return;

    // The one corner of the triangle other than endA and endB (two of its corners). Its edges 0
    // and 1 share corner 1, so the XOR of their four ends and the shared one is the XOR of the
    // three corners; removing endA and endB leaves the third, without a branch.
    auto farCorner = [this](int32_t triangle, int32_t endA, int32_t endB) __attribute__((always_inline)) {
        const TriangleRecord& sides = triangleEdges[triangle];
        const EdgePair& first = edgeVertices[sides.v[0]];
        const EdgePair& second = edgeVertices[sides.v[1]];
        const int32_t shared
            = first.v[0] == second.v[0] || first.v[0] == second.v[1] ? first.v[0] : first.v[1];
        return first.v[0] ^ first.v[1] ^ second.v[0] ^ second.v[1] ^ shared ^ endA ^ endB;
    };
    auto otherTriangle = [this](int32_t of, int32_t triangle) {
        const EdgePair& sides = edgeTriangles[of];
        return sides.v[0] == triangle ? sides.v[1] : sides.v[0];
    };
    auto hasEnd = [this](int32_t of, int32_t vertex) {
        return edgeVertices[of].v[0] == vertex || edgeVertices[of].v[1] == vertex;
    };
    auto replaceTriangle = [this](int32_t of, int32_t oldTriangle, int32_t newTriangle) {
        EdgePair& sides = edgeTriangles[of];
        sides.v[sides.v[0] == oldTriangle ? 0 : 1] = newTriangle;
    };
    auto ordered = [](int32_t a, int32_t b) { return a < b ? EdgePair { { a, b } } : EdgePair { { b, a } }; };

    const LuminanceSurface surface = Surface();
    const int32_t v1 = edgeVertices[edge].v[0];
    const int32_t v3 = edgeVertices[edge].v[1];
    const int32_t v0 = farCorner(t0, v1, v3);
    const int32_t v2 = farCorner(t1, v1, v3);
    const GridPoint P0 = VertexPoint(v0), P1 = VertexPoint(v1), P2 = VertexPoint(v2), P3 = VertexPoint(v3);
    // Every vertex lies in the strip, so a strip within the narrow limit takes the narrow test.
    const bool narrowStrip = width <= kNarrowCoordinateLimit && height <= kNarrowCoordinateLimit;
    auto convexQuad = [narrowStrip](const GridPoint& a, const GridPoint& b, const GridPoint& c,
                          const GridPoint& d) __attribute__((always_inline)) {
        return narrowStrip ? ConvexQuadNarrow(a, b, c, d) : ConvexQuad(a, b, c, d);
    };
    if (!convexQuad(P0, P1, P2, P3))
        return;
    const bool stripWithinSpan = width <= kExactCostSpan<T> && height <= kExactCostSpan<T>;

    // The four quad edges and what lies beyond each: its outer triangle O, that triangle's far
    // corner X, and O's two other edges, the one reaching k's end among P0/P2 (outerA) and
    // the one reaching k's end among P1/P3 (outerB). Most attempts end on the quad's points
    // alone, so the outer edges are looked up (by FindOuterEdges) only once a flip is judged
    // over them or made.
    struct Side {
        int32_t edge;
        int32_t outer;
        int32_t x;
        GridPoint X;
        int32_t endA;
        int32_t outerA;
        int32_t outerB;
    };
    auto makeSide = [&](int32_t k, int32_t inner, int32_t endA, int32_t endB) __attribute__((always_inline)) {
        Side side { k, otherTriangle(k, inner), -1, GridPoint(), endA, -1, -1 };
        if (side.outer >= 0) {
            side.x = farCorner(side.outer, endA, endB);
            side.X = VertexPoint(side.x);
        }
        return side;
    };
    int32_t a0 = -1, a1 = -1, b0 = -1, b1 = -1;
    for (int32_t e : triangleEdges[t0].v) {
        if (e != edge)
            (hasEnd(e, v3) ? a1 : a0) = e;
    }
    for (int32_t e : triangleEdges[t1].v) {
        if (e != edge)
            (hasEnd(e, v3) ? b1 : b0) = e;
    }
    Side A0 = makeSide(a0, t0, v0, v1);
    Side A1 = makeSide(a1, t0, v0, v3);
    Side B0 = makeSide(b0, t1, v2, v1);
    Side B1 = makeSide(b1, t1, v2, v3);
    Side* const sides[4] = { &A0, &B0, &B1, &A1 };
    bool outerEdgesFound = false;
    auto findOuterEdges = [&] {
        if (outerEdgesFound)
            return;
        outerEdgesFound = true;
        for (Side* side : sides) {
            if (side->outer < 0)
                continue;
            for (int32_t e : triangleEdges[side->outer].v) {
                if (e == side->edge)
                    continue;
                if (hasEnd(e, side->endA))
                    side->outerA = e;
                else
                    side->outerB = e;
            }
        }
    };

    // Texture gate: a quad lying at least one pixel inside the strip whose texture luminance is
    // flat at all four corners keeps its edge (its old sum counts as 0). The sweeps read each
    // vertex's verdict from flatCorners, worked out once by MarkFlatCorners.
    double oldSum = 0;
    if constexpr (withFlatCorners) {
        if (!(IsFlatCorner(v0) && IsFlatCorner(v1) && IsFlatCorner(v2) && IsFlatCorner(v3)))
            oldSum = edgeCosts[edge] + edgeCosts[a0] + edgeCosts[b0] + edgeCosts[b1] + edgeCosts[a1];
    } else {
        oldSum = edgeCosts[edge] + edgeCosts[a0] + edgeCosts[b0] + edgeCosts[b1] + edgeCosts[a1];
        const IntRect& bounds = textureLuminance->Bounds();
        const IntRect inner(bounds.left + 1, bounds.top + 1, bounds.right - 1, bounds.bottom - 1);
        const GridPoint* corners[4] = { &P0, &P1, &P2, &P3 };
        bool inside = true;
        for (const GridPoint* p : corners)
            inside = inside && inner.Contains(rect.left + p->x, rect.top + p->y);
        if (inside) {
            const ptrdiff_t row = textureLuminance->rowStep;
            double largest = 0;
            for (const GridPoint* p : corners) {
                const T* s = textureLuminance->PixelAddress(rect.left + p->x, rect.top + p->y);
                const auto dx = s[1] - s[-1];
                const auto dy = s[row] - s[-row];
                const double step = static_cast<double>(std::abs(dx)) + static_cast<double>(std::abs(dy));
                largest = std::max(largest, step);
            }
            if (largest < static_cast<double>(flipThreshold))
                oldSum = 0;
        }
    }

    // Costs after the single flip, where the edge joins P0 and P2.
    auto sideCost = [&surface](const Side& side, const GridPoint& far, const GridPoint& end1,
                        const GridPoint& end2) __attribute__((always_inline)) {
              return side.outer >= 0 ? surface.Cost(far, end1, side.X, end2) : 0.0;
          };
    double newEdge = 0, newA0 = 0, newB0 = 0, newB1 = 0, newA1 = 0;
    bool newCostsKnown = false;
    auto computeNewCosts = [&] {
        newEdge = surface.Cost(P1, P0, P3, P2);
        newA0 = sideCost(A0, P2, P1, P0);
        newB0 = sideCost(B0, P0, P1, P2);
        newB1 = sideCost(B1, P0, P3, P2);
        newA1 = sideCost(A1, P2, P3, P0);
        newCostsKnown = true;
    };
    // With integer samples and an old sum of at most 0 (a flat texture), the flip needs a new
    // cost below 0; when all five are sure to be at least 0 they are worked out only if a
    // look-ahead candidate reads them.
    bool singleMayWin = true;
    if constexpr (std::is_integral<T>::value) {
        auto sideNonNegative = [&surface](const Side& side, const GridPoint& far, const GridPoint& end1,
                                   const GridPoint& end2) __attribute__((always_inline)) {
            return side.outer < 0 || surface.CostIsNonNegative(far, end1, side.X, end2);
        };
        if (!(oldSum > 0)) {
            const bool settled = NewCostsSurelyNonNegative<T>(P0, P1, P2, P3, A0, B0, B1, A1);
            singleMayWin = !(settled
                || (surface.CostIsNonNegative(P1, P0, P3, P2) && sideNonNegative(A0, P2, P1, P0)
                    && sideNonNegative(B0, P0, P1, P2) && sideNonNegative(B1, P0, P3, P2)
                    && sideNonNegative(A1, P2, P3, P0)));
        }
    }
    if (singleMayWin)
        computeNewCosts();
    const double newSum = newA0 + newA1 + newEdge + newB0 + newB1;

    // Marks the two edges of the triangle beyond x (seen from triangle from) other than x.
    auto markBeyond = [&](int32_t x, int32_t from) {
        const int32_t beyond = otherTriangle(x, from);
        if (beyond < 0)
            return beyond;
        for (int32_t e : triangleEdges[beyond].v) {
            if (e != x)
                SetDirty(e);
        }
        return beyond;
    };
    if (singleMayWin && oldSum > newSum) {
        if constexpr (withFlatCorners) {
            MarkFlipped(t0);
            MarkFlipped(t1);
        }
        findOuterEdges();
        for (const Side* side : sides) {
            SetDirty(side->edge);
            if (side->outer < 0)
                continue;
            SetDirty(side->outerA);
            SetDirty(side->outerB);
            if (useSecondRing) {
                markBeyond(side->outerA, side->outer);
                markBeyond(side->outerB, side->outer);
            }
        }
        edgeVertices[edge] = ordered(v0, v2);
        triangleEdges[t0] = { { a0, b0, edge } };
        triangleEdges[t1] = { { edge, b1, a1 } };
        replaceTriangle(a1, t0, t1);
        replaceTriangle(b0, t1, t0);
        edgeCosts[edge] = newEdge;
        edgeCosts[a0] = newA0;
        edgeCosts[b0] = newB0;
        edgeCosts[b1] = newB1;
        edgeCosts[a1] = newA1;
        return;
    }
    if (!useSecondRing)
        return;

    // Look-ahead: the single flip followed by a flip of one quad edge k, judged over the ring of
    // outer edges (outerSum, the stored cost of all eight, worked out at the first candidate
    // whose quad is convex).
    double outerSum = 0;
    double oldTotal = 0;

    // The far corner of the triangle beyond edge x seen from triangle from, if any.
    auto farBeyond = [&](int32_t x, int32_t from, GridPoint& far) {
        const int32_t beyond = otherTriangle(x, from);
        if (beyond < 0)
            return false;
        far = VertexPoint(farCorner(beyond, edgeVertices[x].v[0], edgeVertices[x].v[1]));
        return true;
    };

    // For k with ends A (among P0/P2) and B (among P1/P3), C the corner opposite k in its
    // single-flip triangle, and F the far corner beyond e on the other side: after both flips k
    // joins X and C, e (= A–C) lies between (X, C, A) and F, and the other quad edge B–C lies
    // between (X, B, C) and what lay beyond it.
    struct Candidate {
        const Side* side;
        const Side* other;
        GridPoint A, B, C, F;
    };
    const Candidate candidates[4] = {
        { &A0, &B0, P0, P1, P2, P3 },
        { &B0, &A0, P2, P1, P0, P3 },
        { &A1, &B1, P0, P3, P2, P1 },
        { &B1, &A1, P2, P3, P0, P1 },
    };
    for (int which = 0; which < 4; ++which) {
        const Candidate& c = candidates[which];
        const Side& k = *c.side;
        if (k.outer < 0)
            continue;
        const GridPoint& X = k.X;
        bool convex = false;
        switch (which) {
        case 0:
            convex = convexQuad(P0, X, P1, P2);
            break;
        case 1:
            convex = convexQuad(P0, P1, X, P2);
            break;
        case 2:
            convex = convexQuad(P0, P2, P3, X);
            break;
        default:
            convex = convexQuad(P0, P2, X, P3);
            break;
        }
        if (!convex)
            continue;
        if (!outerEdgesFound) {
            findOuterEdges();
            for (const Side* side : sides) {
                if (side->outer >= 0)
                    outerSum += edgeCosts[side->outerA] + edgeCosts[side->outerB];
            }
            oldTotal = oldSum + outerSum;
        }
        if (!newCostsKnown)
            computeNewCosts();
        const double untouched = which < 2 ? newB1 + newA1 : newA0 + newB0;
        const double replaced = edgeCosts[k.outerA] + edgeCosts[k.outerB];

        // As in GridPairsStay: both flips' quads are convex, so with integer samples each of the
        // five costs below is at least 0 where their points lie within kExactCostSpan of each
        // other (always so in a strip no larger), and a pair that cannot win with the rest of
        // them left out is passed over.
        GridPoint farA, farB;
        bool farAFound = false, farBFound = false, farKnown = false;
        bool bounded = false;
        if constexpr (std::is_integral<T>::value) {
            bounded = stripWithinSpan;
            if (!bounded) {
                farAFound = farBeyond(k.outerA, k.outer, farA);
                farBFound = farBeyond(k.outerB, k.outer, farB);
                farKnown = true;
                int32_t left = std::min(std::min(P0.x, P1.x), std::min(P2.x, P3.x));
                int32_t right = std::max(std::max(P0.x, P1.x), std::max(P2.x, P3.x));
                int32_t top = std::min(std::min(P0.y, P1.y), std::min(P2.y, P3.y));
                int32_t bottom = std::max(std::max(P0.y, P1.y), std::max(P2.y, P3.y));
                auto include = [&](bool present, const GridPoint& p) {
                    if (!present)
                        return;
                    left = std::min(left, p.x);
                    right = std::max(right, p.x);
                    top = std::min(top, p.y);
                    bottom = std::max(bottom, p.y);
                };
                include(true, X);
                include(c.other->outer >= 0, c.other->X);
                include(farAFound, farA);
                include(farBFound, farB);
                bounded = int64_t(right) - left <= kExactCostSpan<T> && int64_t(bottom) - top <= kExactCostSpan<T>;
            }
        }
        auto cannotWin = [&](double partial) __attribute__((always_inline)) {
            return bounded && !(oldTotal > partial + untouched + outerSum - replaced);
        };
        if (cannotWin(0.0))
            continue;
        const double costK = surface.Cost(c.A, X, c.B, c.C);
        if (cannotWin(costK))
            continue;
        const double costE = surface.Cost(X, c.A, c.F, c.C);
        if (cannotWin(costK + costE))
            continue;
        const double costOther = c.other->outer >= 0 ? surface.Cost(X, c.B, c.other->X, c.C) : 0.0;
        if (cannotWin(costK + costE + costOther))
            continue;
        if (!farKnown) {
            farAFound = farBeyond(k.outerA, k.outer, farA);
            farBFound = farBeyond(k.outerB, k.outer, farB);
        }
        const double costOuterA = farAFound ? surface.Cost(c.C, c.A, farA, X) : 0.0;
        if (cannotWin(costK + costE + costOther + costOuterA))
            continue;
        const double costOuterB = farBFound ? surface.Cost(c.C, c.B, farB, X) : 0.0;
        const double newTotal
            = (costK + costE + costOther + costOuterA + costOuterB) + untouched + outerSum - replaced;
        if (!(oldTotal > newTotal))
            continue;

        // Marks, taken before the records change: the ring beyond every outer edge, and one
        // ring further beyond k's two outer edges.
        for (const Side* side : sides) {
            if (side->outer < 0)
                continue;
            markBeyond(side->outerA, side->outer);
            markBeyond(side->outerB, side->outer);
        }
        for (int32_t x : { k.outerA, k.outerB }) {
            const int32_t beyond = otherTriangle(x, k.outer);
            if (beyond < 0)
                continue;
            for (int32_t y : triangleEdges[beyond].v) {
                if (y != x)
                    markBeyond(y, beyond);
            }
        }

        const int32_t o = k.outer;
        const int32_t x = k.x;
        if constexpr (withFlatCorners) {
            MarkFlipped(t0);
            MarkFlipped(t1);
            MarkFlipped(o);
        }
        edgeVertices[edge] = ordered(v0, v2);
        switch (which) {
        case 0: // a0 now joins P2 and X.
            edgeVertices[a0] = ordered(v2, x);
            triangleEdges[t0] = { { a0, edge, k.outerA } };
            triangleEdges[t1] = { { edge, b1, a1 } };
            triangleEdges[o] = { { k.outerB, b0, a0 } };
            replaceTriangle(a1, t0, t1);
            replaceTriangle(b0, t1, o);
            replaceTriangle(k.outerA, o, t0);
            edgeCosts[b1] = newB1;
            edgeCosts[a1] = newA1;
            edgeCosts[b0] = costOther;
            break;
        case 1: // b0 now joins P0 and X.
            edgeVertices[b0] = ordered(v0, x);
            triangleEdges[t0] = { { a0, k.outerB, b0 } };
            triangleEdges[t1] = { { edge, b1, a1 } };
            triangleEdges[o] = { { b0, k.outerA, edge } };
            replaceTriangle(b0, t1, t0);
            replaceTriangle(a1, t0, t1);
            replaceTriangle(k.outerB, o, t0);
            replaceTriangle(edge, t0, o);
            edgeCosts[b1] = newB1;
            edgeCosts[a1] = newA1;
            edgeCosts[a0] = costOther;
            break;
        case 2: // a1 now joins P2 and X.
            edgeVertices[a1] = ordered(v2, x);
            triangleEdges[t0] = { { a0, b0, edge } };
            triangleEdges[t1] = { { a1, b1, k.outerB } };
            triangleEdges[o] = { { k.outerA, edge, a1 } };
            replaceTriangle(a1, t0, t1);
            replaceTriangle(b0, t1, t0);
            replaceTriangle(k.outerB, o, t1);
            replaceTriangle(edge, t1, o);
            edgeCosts[a0] = newA0;
            edgeCosts[b0] = newB0;
            edgeCosts[b1] = costOther;
            break;
        default: // b1 now joins P0 and X.
            edgeVertices[b1] = ordered(v0, x);
            triangleEdges[t0] = { { a0, b0, edge } };
            triangleEdges[t1] = { { edge, k.outerA, b1 } };
            triangleEdges[o] = { { b1, k.outerB, a1 } };
            replaceTriangle(b0, t1, t0);
            replaceTriangle(k.outerA, o, t1);
            replaceTriangle(a1, t0, o);
            edgeCosts[a0] = newA0;
            edgeCosts[b0] = newB0;
            edgeCosts[a1] = costOther;
            break;
        }
        edgeCosts[edge] = costE;
        edgeCosts[k.edge] = costK;
        edgeCosts[k.outerA] = costOuterA;
        edgeCosts[k.outerB] = costOuterB;
        return;
    }
}

template bool DataDependentTriangulation<uint8_t>::IsConvexQuad(
    const GridPoint&, const GridPoint&, const GridPoint&, const GridPoint&);
template bool DataDependentTriangulation<uint16_t>::IsConvexQuad(
    const GridPoint&, const GridPoint&, const GridPoint&, const GridPoint&);
template void DataDependentTriangulation<uint8_t>::TryFlipEdge(int, AbortTester&);
template void DataDependentTriangulation<uint16_t>::TryFlipEdge(int, AbortTester&);
template void DataDependentTriangulation<uint8_t>::SweepFlipEdge(int32_t, AbortTester&);
template void DataDependentTriangulation<uint16_t>::SweepFlipEdge(int32_t, AbortTester&);
template bool DataDependentTriangulation<float>::IsConvexQuad(
    const GridPoint&, const GridPoint&, const GridPoint&, const GridPoint&);
template void DataDependentTriangulation<float>::TryFlipEdge(int, AbortTester&);
template void DataDependentTriangulation<float>::SweepFlipEdge(int32_t, AbortTester&);
template bool DataDependentTriangulation<uint8_t>::GridEdgeSurelyStays(int32_t) const;
template bool DataDependentTriangulation<uint8_t>::GridPositionsMatchTheRecords(
    int32_t, const std::array<GridPoint, 8>&) const;
template void DataDependentTriangulation<uint8_t>::MarkFlipped(int32_t);
template bool DataDependentTriangulation<uint16_t>::GridEdgeSurelyStays(int32_t) const;
template bool DataDependentTriangulation<uint16_t>::GridPositionsMatchTheRecords(
    int32_t, const std::array<GridPoint, 8>&) const;
template void DataDependentTriangulation<uint16_t>::MarkFlipped(int32_t);
template bool DataDependentTriangulation<float>::GridEdgeSurelyStays(int32_t) const;
template bool DataDependentTriangulation<float>::GridPositionsMatchTheRecords(
    int32_t, const std::array<GridPoint, 8>&) const;
template void DataDependentTriangulation<float>::MarkFlipped(int32_t);
template bool DataDependentTriangulation<uint8_t>::GridPairsStay(const std::array<GridPoint, 8>&, uint32_t) const;
template bool DataDependentTriangulation<uint16_t>::GridPairsStay(const std::array<GridPoint, 8>&, uint32_t) const;
template bool DataDependentTriangulation<float>::GridPairsStay(const std::array<GridPoint, 8>&, uint32_t) const;
template void DataDependentTriangulation<uint8_t>::SweepDirtyEdges(
    const std::vector<uint64_t>&, ProgressUpdateSink&, double, double, AbortTester&);
template void DataDependentTriangulation<uint16_t>::SweepDirtyEdges(
    const std::vector<uint64_t>&, ProgressUpdateSink&, double, double, AbortTester&);
template void DataDependentTriangulation<float>::SweepDirtyEdges(
    const std::vector<uint64_t>&, ProgressUpdateSink&, double, double, AbortTester&);
template bool DataDependentTriangulation<uint8_t>::GridEdgeStaysAt(int, int32_t, int32_t, int32_t) const;
template bool DataDependentTriangulation<uint16_t>::GridEdgeStaysAt(int, int32_t, int32_t, int32_t) const;
template bool DataDependentTriangulation<float>::GridEdgeStaysAt(int, int32_t, int32_t, int32_t) const;
