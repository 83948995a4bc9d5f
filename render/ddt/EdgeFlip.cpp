// The edge flip: replaces an edge by the other diagonal of its quad when that lowers the summed
// bending cost around it, alone or paired with a flip of one quad edge (look-ahead).
#include "render/ddt/DataDependentTriangulation.h"

#include "render/ddt/QuadGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

using namespace ddt_detail;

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
    uint8_t& flags = cellFlags[static_cast<size_t>(triangle) / 2];
    if (!(flags & kFlipped) && !gridStays.empty())
        ForgetGridVerdicts(triangle / 2);
    flags |= kFlipped;
}

// The edges whose grid check reads cell C(cx, cy): H(x, y) reads cells x − 1..x + 1 of rows
// y − 1 and y, E(x, y) cells x − 1 and x of rows y − 1..y + 1, D(x, y) its own cell and the four
// beside it; those attempts are off the grid from now on. With the look-ahead a diagonal's
// verdict also reads the cells across the outer edges of the triangles in those four, which lie
// within two steps of its own (|dx| + |dy| ≤ 2). Bits past a row's end belong to edges whose
// verdicts are never set or only lose a shortcut.
template <typename T> void DataDependentTriangulation<T>::ForgetGridVerdicts(int32_t cell)
{
    const int32_t cw = cellColumns;
    const int32_t cy = cell / cw;
    const int32_t cx = cell - cy * cw;
    const int64_t diagonal = diagonalEdgeStart + int64_t(cy) * cw + cx;
    // Away from the ends of the numbering every run lies inside it: the runs are cleared without
    // bounds, the diagonals' three rows (and the two beyond them with the look-ahead) a run each.
    if (int64_t(cy) * cw + cx - 1 >= 0 && verticalEdgeStart + int64_t(cy - 1) * width + cx >= 0
        && diagonal - 2 * int64_t(cw) - 2 >= 0 && diagonal + 2 * int64_t(cw) + 2 < edgeCount) {
        uint64_t* stays = gridStays.data();
        uint64_t* off = offGrid.data();
        // Clears the verdicts of the bits of run (at most 5) from bit index first on, and marks
        // those of offRun (a part of run) off the grid.
        auto clear = [stays, off](int64_t first, uint64_t run, uint64_t offRun) __attribute__((always_inline)) {
            const size_t word = static_cast<size_t>(first) >> 6;
            const int offset = static_cast<int>(first & 63);
            stays[word] &= ~(run << offset);
            off[word] |= offRun << offset;
            if (offset > 59) {
                const uint64_t high = run >> (64 - offset);
                if (high != 0) {
                    stays[word + 1] &= ~high;
                    off[word + 1] |= offRun >> (64 - offset);
                }
            }
        };
        for (int32_t y = cy; y <= cy + 1; ++y)
            clear(int64_t(y) * cw + cx - 1, 7, 7);
        for (int32_t y = cy - 1; y <= cy + 1; ++y)
            clear(verticalEdgeStart + int64_t(y) * width + cx, 3, 3);
        if (useSecondRing) {
            clear(diagonal - 2 * int64_t(cw), 1, 0);
            clear(diagonal - cw - 1, 7, 2);
            clear(diagonal - 2, 31, 14);
            clear(diagonal + cw - 1, 7, 2);
            clear(diagonal + 2 * int64_t(cw), 1, 0);
        } else {
            clear(diagonal - cw, 1, 1);
            clear(diagonal - 1, 7, 7);
            clear(diagonal + cw, 1, 1);
        }
        return;
    }
    // Clears count (at most 5) verdicts from bit index first on, within [0, edgeCount), and marks
    // them off the grid where offTheGrid.
    auto forget = [this](int64_t first, int64_t count, bool offTheGrid) {
        const int64_t from = std::max<int64_t>(first, 0);
        const int64_t to = std::min<int64_t>(first + count, edgeCount);
        if (from >= to)
            return;
        const size_t word = static_cast<size_t>(from) >> 6;
        const int offset = static_cast<int>(from & 63);
        const uint64_t bits = (uint64_t(1) << (to - from)) - 1;
        gridStays[word] &= ~(bits << offset);
        if (offTheGrid)
            offGrid[word] |= bits << offset;
        if (offset + (to - from) > 64) {
            gridStays[word + 1] &= ~(bits >> (64 - offset));
            if (offTheGrid)
                offGrid[word + 1] |= bits >> (64 - offset);
        }
    };
    for (int32_t y = cy; y <= cy + 1; ++y)
        forget(int64_t(y) * cw + cx - 1, 3, true);
    for (int32_t y = cy - 1; y <= cy + 1; ++y)
        forget(verticalEdgeStart + int64_t(y) * width + cx, 2, true);
    forget(diagonal - cw, 1, true);
    forget(diagonal - 1, 3, true);
    forget(diagonal + cw, 1, true);
    if (useSecondRing) {
        forget(diagonal - 2 * int64_t(cw), 1, false);
        forget(diagonal - cw - 1, 1, false);
        forget(diagonal - cw + 1, 1, false);
        forget(diagonal - 2, 1, false);
        forget(diagonal + 2, 1, false);
        forget(diagonal + cw - 1, 1, false);
        forget(diagonal + cw + 1, 1, false);
        forget(diagonal + 2 * int64_t(cw), 1, false);
    }
}

namespace {

using mesh_record_codes::PackedPoint;

__attribute__((always_inline)) inline GridPoint Unpacked(PackedPoint p)
{
    return GridPoint(mesh_record_codes::PackedX(p), mesh_record_codes::PackedY(p));
}

// a[k], a[k + 1] and a[k + 2] (indices mod 3), picked without an indexed load.
template <typename V> struct Rotated {
    V at, next, last;
};
template <typename V> __attribute__((always_inline)) inline Rotated<V> Rotate(const V (&a)[3], int k)
{
    return { k == 0 ? a[0] : k == 1 ? a[1] : a[2], k == 0 ? a[1] : k == 1 ? a[2] : a[0],
        k == 0 ? a[2] : k == 1 ? a[0] : a[1] };
}

// The place among a triangle's edges (a TriangleView) of the edge of this kind at home.
template <typename View> __attribute__((always_inline)) inline int EdgeSlot(const View& view, int32_t kind, PackedPoint home)
{
    return view.kind[0] == kind && view.edge[0] == home ? 0 : view.kind[1] == kind && view.edge[1] == home ? 1 : 2;
}

} // namespace

template <typename T>
inline void DataDependentTriangulation<T>::ReadFlipQuad(const EdgePlace& edge, FlipQuad& q) const
{
    namespace codes = mesh_record_codes;
    q.edge = edge;
    const uint16_t sides = edgeCodes[static_cast<size_t>(edge.id)];
    q.t0 = SideOf(edge, sides, 0);
    q.t1 = SideOf(edge, sides, 1);
    const uint64_t code0 = triangleCodes[static_cast<size_t>(q.t0.id)];
    const uint64_t code1 = triangleCodes[static_cast<size_t>(q.t1.id)];
    // The edge is edge k of each triangle, between its corners k and k + 1; the far corner is
    // corner k + 2. Of the triangle's other two edges, edge k + 1 joins corner k + 1 and the far
    // corner, edge k + 2 the far corner and corner k. Packed points compare in vertex order.
    PackedPoint at0, next0, last0, next1, last1;
    EdgePlace n0, f0, n1, f1;
    if (__builtin_expect(((code0 | code1) & codes::kTriangleHeld) == 0, 1)) {
        const int k0 = EdgeSlotIn(code0, q.t0.at, edge);
        const int k1 = EdgeSlotIn(code1, q.t1.at, edge);
        const int kn0 = k0 == 2 ? 0 : k0 + 1, kf0 = k0 == 0 ? 2 : k0 - 1;
        const int kn1 = k1 == 2 ? 0 : k1 + 1, kf1 = k1 == 0 ? 2 : k1 - 1;
        at0 = CornerField(code0, q.t0.at, k0);
        next0 = CornerField(code0, q.t0.at, kn0);
        last0 = CornerField(code0, q.t0.at, kf0);
        next1 = CornerField(code1, q.t1.at, kn1);
        last1 = CornerField(code1, q.t1.at, kf1);
        n0 = EdgeField(code0, q.t0.at, kn0);
        f0 = EdgeField(code0, q.t0.at, kf0);
        n1 = EdgeField(code1, q.t1.at, kn1);
        f1 = EdgeField(code1, q.t1.at, kf1);
    } else {
        const TriangleView v0 = View(q.t0);
        const TriangleView v1 = View(q.t1);
        const int k0 = EdgeSlot(v0, edge.kind, edge.at);
        const int k1 = EdgeSlot(v1, edge.kind, edge.at);
        const Rotated<PackedPoint> c0 = Rotate(v0.corner, k0);
        const Rotated<PackedPoint> c1 = Rotate(v1.corner, k1);
        const Rotated<int32_t> kinds0 = Rotate(v0.kind, k0);
        const Rotated<PackedPoint> edges0 = Rotate(v0.edge, k0);
        const Rotated<int32_t> kinds1 = Rotate(v1.kind, k1);
        const Rotated<PackedPoint> edges1 = Rotate(v1.edge, k1);
        at0 = c0.at;
        next0 = c0.next;
        last0 = c0.last;
        next1 = c1.next;
        last1 = c1.last;
        n0 = EdgeAt(kinds0.next, edges0.next);
        f0 = EdgeAt(kinds0.last, edges0.last);
        n1 = EdgeAt(kinds1.next, edges1.next);
        f1 = EdgeAt(kinds1.last, edges1.last);
    }
    const bool forward = at0 < next0;
    q.p0 = last0;
    q.p1 = forward ? at0 : next0;
    q.p2 = last1;
    q.p3 = forward ? next0 : at0;
    q.P0 = Unpacked(q.p0);
    q.P1 = Unpacked(q.p1);
    q.P2 = Unpacked(q.p2);
    q.P3 = Unpacked(q.p3);
    // The one reaching P3 is a1 (b1).
    q.A0.edge = forward ? f0 : n0;
    q.A1.edge = forward ? n0 : f0;
    const bool n1ReachesP3 = next1 == q.p3;
    q.B0.edge = n1ReachesP3 ? f1 : n1;
    q.B1.edge = n1ReachesP3 ? n1 : f1;
    q.A0.inner = q.A1.inner = q.t0;
    q.B0.inner = q.B1.inner = q.t1;
    q.A0.endA = q.A1.endA = q.p0;
    q.B0.endA = q.B1.endA = q.p2;
    q.A0.endB = q.B0.endB = q.p1;
    q.A1.endB = q.B1.endB = q.p3;
    q.outerEdgesFound = false;
}

template <typename T> inline void DataDependentTriangulation<T>::ReadQuadSides(FlipQuad& q) const
{
    auto read = [this](QuadSide& side) __attribute__((always_inline)) {
        side.beyond = OtherSide(side.edge, side.inner);
        side.outer = side.beyond.id;
        if (side.outer >= 0) {
            PackedPoint corners[3];
            CornersAt(side.beyond, corners);
            side.farCorner = corners[0] ^ corners[1] ^ corners[2] ^ side.endA ^ side.endB;
            side.X = Unpacked(side.farCorner);
        }
    };
    read(q.A0);
    read(q.A1);
    read(q.B0);
    read(q.B1);
}

template <typename T> inline void DataDependentTriangulation<T>::FindOuterEdges(FlipQuad& q) const
{
    if (q.outerEdgesFound)
        return;
    q.outerEdgesFound = true;
    auto find = [this](QuadSide* side) __attribute__((always_inline)) {
        if (side->outer < 0)
            return;
        // The side is the outer triangle's edge m, between corners m and m + 1; edge m + 1 runs
        // from corner m + 1 to X, edge m + 2 from X to corner m.
        EdgePlace next, last;
        PackedPoint nextCorner;
        const uint64_t code = triangleCodes[static_cast<size_t>(side->beyond.id)];
        if (__builtin_expect((code & mesh_record_codes::kTriangleHeld) == 0, 1)) {
            const int m = EdgeSlotIn(code, side->beyond.at, side->edge);
            const int mn = m == 2 ? 0 : m + 1, ml = m == 0 ? 2 : m - 1;
            next = EdgeField(code, side->beyond.at, mn);
            last = EdgeField(code, side->beyond.at, ml);
            nextCorner = CornerField(code, side->beyond.at, mn);
        } else {
            const TriangleView view = View(side->beyond);
            const int m = EdgeSlot(view, side->edge.kind, side->edge.at);
            const Rotated<PackedPoint> corners = Rotate(view.corner, m);
            const Rotated<int32_t> kinds = Rotate(view.kind, m);
            const Rotated<PackedPoint> edges = Rotate(view.edge, m);
            next = EdgeAt(kinds.next, edges.next);
            last = EdgeAt(kinds.last, edges.last);
            nextCorner = corners.next;
        }
        const bool nextReachesA = nextCorner == side->endA;
        side->outerA = nextReachesA ? next : last;
        side->outerB = nextReachesA ? last : next;
    };
    find(&q.A0);
    find(&q.B0);
    find(&q.B1);
    find(&q.A1);
}

template <typename T> bool DataDependentTriangulation<T>::TextureIsFlatAround(const FlipQuad& q) const
{
    const IntRect& bounds = textureLuminance->Bounds();
    const IntRect inner(bounds.left + 1, bounds.top + 1, bounds.right - 1, bounds.bottom - 1);
    const GridPoint* corners[4] = { &q.P0, &q.P1, &q.P2, &q.P3 };
    for (const GridPoint* p : corners)
        if (!inner.Contains(rect.left + p->x, rect.top + p->y))
            return false;
    const ptrdiff_t row = textureLuminance->rowStep;
    double largest = 0;
    for (const GridPoint* p : corners) {
        const T* s = textureLuminance->PixelAddress(rect.left + p->x, rect.top + p->y);
        const auto dx = s[1] - s[-1];
        const auto dy = s[row] - s[-row];
        const double step = static_cast<double>(std::abs(dx)) + static_cast<double>(std::abs(dy));
        largest = std::max(largest, step);
    }
    return largest < static_cast<double>(flipThreshold);
}

template <typename T> inline void DataDependentTriangulation<T>::MarkBeyond(const EdgePlace& x, const TrianglePlace& from)
{
    const TrianglePlace beyond = OtherSide(x, from);
    if (beyond.id < 0)
        return;
    const uint64_t code = triangleCodes[static_cast<size_t>(beyond.id)];
    if (__builtin_expect((code & mesh_record_codes::kTriangleHeld) == 0, 1)) {
        const int k = EdgeSlotIn(code, beyond.at, x);
        SetDirty(EdgeField(code, beyond.at, k == 2 ? 0 : k + 1).id);
        SetDirty(EdgeField(code, beyond.at, k == 0 ? 2 : k - 1).id);
        return;
    }
    const TriangleView view = View(beyond);
    for (int k = 0; k < 3; ++k) {
        if (!(view.kind[k] == x.kind && view.edge[k] == x.at))
            SetDirty(EdgeAt(view.kind[k], view.edge[k]).id);
    }
}

template <typename T>
void DataDependentTriangulation<T>::ApplySingleFlip(FlipQuad& q, const SingleFlipCosts& costs)
{
    FindOuterEdges(q);
    for (const QuadSide* side : { &q.A0, &q.B0, &q.B1, &q.A1 }) {
        SetDirty(side->edge.id);
        if (side->outer < 0)
            continue;
        SetDirty(side->outerA.id);
        SetDirty(side->outerB.id);
        if (useSecondRing) {
            MarkBeyond(side->outerA, side->beyond);
            MarkBeyond(side->outerB, side->beyond);
        }
    }
    // The edge now joins P0 and P2: T0 = (P0, P1, P2) with edges a0, b0, e, and T1 = (P0, P2, P3)
    // with edges e, b1, a1.
    WriteTriangle(q.t0, { q.p0, q.p1, q.p2 }, { q.A0.edge, q.B0.edge, q.edge });
    WriteTriangle(q.t1, { q.p0, q.p2, q.p3 }, { q.edge, q.B1.edge, q.A1.edge });
    ReplaceSide(q.A1.edge, q.t0, q.t1);
    ReplaceSide(q.B0.edge, q.t1, q.t0);
    edgeCosts[q.edge.id] = costs.edge;
    edgeCosts[q.A0.edge.id] = costs.a0;
    edgeCosts[q.B0.edge.id] = costs.b0;
    edgeCosts[q.B1.edge.id] = costs.b1;
    edgeCosts[q.A1.edge.id] = costs.a1;
}

template <typename T>
void DataDependentTriangulation<T>::ApplyPairedFlip(
    FlipQuad& q, int which, const SingleFlipCosts& single, const PairedFlipCosts& costs)
{
    const QuadSide& k = which == 0 ? q.A0 : which == 1 ? q.B0 : which == 2 ? q.A1 : q.B1;
    // Marks, taken before the records change: the ring beyond every outer edge, and one ring
    // further beyond k's two outer edges.
    for (const QuadSide* side : { &q.A0, &q.B0, &q.B1, &q.A1 }) {
        if (side->outer < 0)
            continue;
        MarkBeyond(side->outerA, side->beyond);
        MarkBeyond(side->outerB, side->beyond);
    }
    for (const EdgePlace* x : { &k.outerA, &k.outerB }) {
        const TrianglePlace beyond = OtherSide(*x, k.beyond);
        if (beyond.id < 0)
            continue;
        for (int j = 0; j < 3; ++j) {
            const EdgePlace y = EdgeOf(beyond, j);
            if (y.id != x->id)
                MarkBeyond(y, beyond);
        }
    }

    const TrianglePlace& o = k.beyond;
    const PackedPoint X = k.farCorner;
    switch (which) {
    case 0: // a0 now joins P2 and X.
        ReplaceSide(q.A1.edge, q.t0, q.t1);
        ReplaceSide(q.B0.edge, q.t1, o);
        ReplaceSide(k.outerA, o, q.t0);
        WriteTriangle(q.t0, { X, q.p2, q.p0 }, { q.A0.edge, q.edge, k.outerA });
        WriteTriangle(q.t1, { q.p0, q.p2, q.p3 }, { q.edge, q.B1.edge, q.A1.edge });
        WriteTriangle(o, { X, q.p1, q.p2 }, { k.outerB, q.B0.edge, q.A0.edge });
        edgeCosts[q.B1.edge.id] = single.b1;
        edgeCosts[q.A1.edge.id] = single.a1;
        edgeCosts[q.B0.edge.id] = costs.other;
        break;
    case 1: // b0 now joins P0 and X.
        ReplaceSide(q.B0.edge, q.t1, q.t0);
        ReplaceSide(q.A1.edge, q.t0, q.t1);
        ReplaceSide(k.outerB, o, q.t0);
        ReplaceSide(q.edge, q.t0, o);
        WriteTriangle(q.t0, { q.p0, q.p1, X }, { q.A0.edge, k.outerB, q.B0.edge });
        WriteTriangle(q.t1, { q.p0, q.p2, q.p3 }, { q.edge, q.B1.edge, q.A1.edge });
        WriteTriangle(o, { q.p0, X, q.p2 }, { q.B0.edge, k.outerA, q.edge });
        edgeCosts[q.B1.edge.id] = single.b1;
        edgeCosts[q.A1.edge.id] = single.a1;
        edgeCosts[q.A0.edge.id] = costs.other;
        break;
    case 2: // a1 now joins P2 and X.
        ReplaceSide(q.A1.edge, q.t0, q.t1);
        ReplaceSide(q.B0.edge, q.t1, q.t0);
        ReplaceSide(k.outerB, o, q.t1);
        ReplaceSide(q.edge, q.t1, o);
        WriteTriangle(q.t0, { q.p0, q.p1, q.p2 }, { q.A0.edge, q.B0.edge, q.edge });
        WriteTriangle(q.t1, { X, q.p2, q.p3 }, { q.A1.edge, q.B1.edge, k.outerB });
        WriteTriangle(o, { X, q.p0, q.p2 }, { k.outerA, q.edge, q.A1.edge });
        edgeCosts[q.A0.edge.id] = single.a0;
        edgeCosts[q.B0.edge.id] = single.b0;
        edgeCosts[q.B1.edge.id] = costs.other;
        break;
    default: // b1 now joins P0 and X.
        ReplaceSide(q.B0.edge, q.t1, q.t0);
        ReplaceSide(k.outerA, o, q.t1);
        ReplaceSide(q.A1.edge, q.t0, o);
        WriteTriangle(q.t0, { q.p0, q.p1, q.p2 }, { q.A0.edge, q.B0.edge, q.edge });
        WriteTriangle(q.t1, { q.p0, q.p2, X }, { q.edge, k.outerA, q.B1.edge });
        WriteTriangle(o, { q.p0, X, q.p3 }, { q.B1.edge, k.outerB, q.A1.edge });
        edgeCosts[q.A0.edge.id] = single.a0;
        edgeCosts[q.B0.edge.id] = single.b0;
        edgeCosts[q.A1.edge.id] = costs.other;
        break;
    }
    edgeCosts[q.edge.id] = costs.edge;
    edgeCosts[k.edge.id] = costs.k;
    edgeCosts[k.outerA.id] = costs.outerA;
    edgeCosts[k.outerB.id] = costs.outerB;
}

template <typename T>
template <bool withFlatCorners>
void DataDependentTriangulation<T>::FlipEdge(const EdgePlace& edge)
{
    // A border edge never flips.
    if (!HasTwoSides(edge))
        return;
    FlipQuad q;
    ReadFlipQuad(edge, q);
    const GridPoint &P0 = q.P0, &P1 = q.P1, &P2 = q.P2, &P3 = q.P3;
    // Every vertex lies in the strip, so a strip within the narrow limit takes the narrow test.
    const bool narrowStrip = width <= kNarrowCoordinateLimit && height <= kNarrowCoordinateLimit;
    auto convexQuad = [narrowStrip](const GridPoint& a, const GridPoint& b, const GridPoint& c,
                          const GridPoint& d) __attribute__((always_inline)) {
        return narrowStrip ? ConvexQuadNarrow(a, b, c, d) : ConvexQuad(a, b, c, d);
    };
    if (!convexQuad(P0, P1, P2, P3))
        return;
    const bool narrowWithinSpan = narrowStrip && width <= kExactCostSpan<T> && height <= kExactCostSpan<T>;
    // Most attempts end on the quad's points alone, so the outer edges are looked up (by
    // FindOuterEdges) only once a flip is judged over them or made.
    ReadQuadSides(q);
    const QuadSide &A0 = q.A0, &A1 = q.A1, &B0 = q.B0, &B1 = q.B1;
    const int32_t a0 = A0.edge.id, a1 = A1.edge.id, b0 = B0.edge.id, b1 = B1.edge.id;

    // Texture gate: a quad lying at least one pixel inside the strip whose texture luminance is
    // flat at all four corners keeps its edge (its old sum counts as 0). The sweeps read each
    // vertex's verdict from flatCorners, worked out once by MarkFlatCorners.
    double oldSum = 0;
    if constexpr (withFlatCorners) {
        auto flat = [this](const GridPoint& p) __attribute__((always_inline)) { return IsFlatCorner(p.y * rowLength + p.x); };
        if (!(flat(P0) && flat(P1) && flat(P2) && flat(P3)))
            oldSum = edgeCosts[edge.id] + edgeCosts[a0] + edgeCosts[b0] + edgeCosts[b1] + edgeCosts[a1];
    } else {
        oldSum = edgeCosts[edge.id] + edgeCosts[a0] + edgeCosts[b0] + edgeCosts[b1] + edgeCosts[a1];
        if (TextureIsFlatAround(q))
            oldSum = 0;
    }

    // With integer samples and an old sum of at most 0 (a flat texture), the flip needs a new
    // cost below 0; when all five are sure to be at least 0 they are worked out only if a
    // look-ahead candidate reads them.
    const LuminanceSurface surface = Surface();
    bool singleMayWin = true;
    // NewCostsSurelyNonNegative once worked out: −1 not yet, else 0 or 1.
    int settled = -1;
    if constexpr (std::is_integral<T>::value) {
        auto sideNonNegative = [&surface](const QuadSide& side, const GridPoint& far, const GridPoint& end1,
                                   const GridPoint& end2) __attribute__((always_inline)) {
            return side.outer < 0 || surface.CostIsNonNegative(far, end1, side.X, end2);
        };
        if (!(oldSum > 0)) {
            settled = NewCostsSurelyNonNegative<T>(P0, P1, P2, P3, A0, B0, B1, A1, narrowWithinSpan) ? 1 : 0;
            singleMayWin = !(settled == 1
                || (surface.CostIsNonNegative(P1, P0, P3, P2) && sideNonNegative(A0, P2, P1, P0)
                    && sideNonNegative(B0, P0, P1, P2) && sideNonNegative(B1, P0, P3, P2)
                    && sideNonNegative(A1, P2, P3, P0)));
        }
    }
    SingleFlipCosts single { 0, 0, 0, 0, 0 };
    uint32_t known = 0;
    if (singleMayWin) {
        single.edge = surface.Cost(P1, P0, P3, P2);
        // Where the four side costs are sure to be at least 0 the sum is at least the new
        // edge's (rounding keeps order), so a flip that cannot win with them left out is passed
        // over before they are worked out.
        if constexpr (std::is_integral<T>::value) {
            if (!(oldSum > single.edge)) {
                if (settled < 0)
                    settled = NewCostsSurelyNonNegative<T>(P0, P1, P2, P3, A0, B0, B1, A1, narrowWithinSpan)
                        ? 1
                        : 0;
                singleMayWin = settled == 0;
            }
        }
    }
    if (singleMayWin) {
        SingleSideCosts(q, single, kAboveKnown | kBelowKnown);
        known = kAboveKnown | kBelowKnown;
        if (oldSum > single.a0 + single.a1 + single.edge + single.b0 + single.b1) {
            if constexpr (withFlatCorners) {
                MarkFlipped(q.t0.id);
                MarkFlipped(q.t1.id);
            }
            ApplySingleFlip(q, single);
            return;
        }
    }
    if (useSecondRing)
        TryPairedFlips<withFlatCorners>(q, oldSum, single, known, settled);
}

template <typename T>
inline void DataDependentTriangulation<T>::SingleSideCosts(const FlipQuad& q, SingleFlipCosts& costs, uint32_t which) const
{
    // Costs after the single flip, where the edge joins P0 and P2; a side without an outer
    // triangle costs 0.
    const LuminanceSurface surface = Surface();
    auto sideCost = [&surface](const QuadSide& side, const GridPoint& far, const GridPoint& end1,
                        const GridPoint& end2) __attribute__((always_inline)) {
        return side.outer >= 0 ? surface.Cost(far, end1, side.X, end2) : 0.0;
    };
    if (which & kAboveKnown) {
        costs.a0 = sideCost(q.A0, q.P2, q.P1, q.P0);
        costs.b0 = sideCost(q.B0, q.P0, q.P1, q.P2);
    }
    if (which & kBelowKnown) {
        costs.b1 = sideCost(q.B1, q.P0, q.P3, q.P2);
        costs.a1 = sideCost(q.A1, q.P2, q.P3, q.P0);
    }
}

// Look-ahead: the single flip followed by a flip of one quad edge k, judged over the ring of
// outer edges (outerSum, the stored cost of all eight, worked out at the first candidate whose
// quad is convex). The first candidate in the order a0, b0, a1, b1 that lowers the total is
// made. Each candidate in three steps: gathered (its quad convex, its points), its costs tested,
// and the winner committed.
template <typename T>
template <bool withFlatCorners>
void DataDependentTriangulation<T>::TryPairedFlips(
    FlipQuad& q, double oldSum, SingleFlipCosts& single, uint32_t known, int settled)
{
    const bool narrowStrip = width <= kNarrowCoordinateLimit && height <= kNarrowCoordinateLimit;
    const bool stripWithinSpan = width <= kExactCostSpan<T> && height <= kExactCostSpan<T>;
    PairedTotals totals { Surface(), narrowStrip, stripWithinSpan, oldSum, 0, 0 };
    for (int which = 0; which < 4; ++which) {
        PairedCandidate c;
        if (!GatherPairedCandidate(q, which, totals, c))
            continue;
        PairedFlipCosts paired { 0, 0, 0, 0, 0 };
        if (!PairedFlipWins(q, c, totals, single, known, settled, paired))
            continue;
        CommitPairedFlip<withFlatCorners>(q, c, single, paired);
        return;
    }
}

// For k with ends A (among P0/P2) and B (among P1/P3), C the corner opposite k in its
// single-flip triangle, and F the far corner beyond e on the other side: after both flips k
// joins X and C, e (= A–C) lies between (X, C, A) and F, and the other quad edge B–C lies
// between (X, B, C) and what lay beyond it. Most candidates end on the convexity test, so each
// is put together only past it; the first that passes it looks up the quad's outer edges and
// sums their stored costs.
template <typename T>
inline bool DataDependentTriangulation<T>::GatherPairedCandidate(
    FlipQuad& q, int which, PairedTotals& totals, PairedCandidate& c) const
{
    const GridPoint &P0 = q.P0, &P1 = q.P1, &P2 = q.P2, &P3 = q.P3;
    const QuadSide &A0 = q.A0, &A1 = q.A1, &B0 = q.B0, &B1 = q.B1;
    const QuadSide& k = which == 0 ? A0 : which == 1 ? B0 : which == 2 ? A1 : B1;
    if (k.outer < 0)
        return false;
    const bool narrowStrip = totals.narrowStrip;
    auto convexQuad = [narrowStrip](const GridPoint& a, const GridPoint& b, const GridPoint& c,
                          const GridPoint& d) __attribute__((always_inline)) {
        return narrowStrip ? ConvexQuadNarrow(a, b, c, d) : ConvexQuad(a, b, c, d);
    };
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
        return false;
    switch (which) {
    case 0:
        c = PairedCandidate { which, &A0, &B0, &q.P0, &q.P1, &q.P2, &q.P3, q.p0, q.p1 };
        break;
    case 1:
        c = PairedCandidate { which, &B0, &A0, &q.P2, &q.P1, &q.P0, &q.P3, q.p2, q.p1 };
        break;
    case 2:
        c = PairedCandidate { which, &A1, &B1, &q.P0, &q.P3, &q.P2, &q.P1, q.p0, q.p3 };
        break;
    default:
        c = PairedCandidate { which, &B1, &A1, &q.P2, &q.P3, &q.P0, &q.P1, q.p2, q.p3 };
        break;
    }
    if (!q.outerEdgesFound) {
        FindOuterEdges(q);
        auto add = [&](const QuadSide& side) __attribute__((always_inline)) {
            if (side.outer >= 0)
                totals.outerSum += edgeCosts[side.outerA.id] + edgeCosts[side.outerB.id];
        };
        add(A0);
        add(B0);
        add(B1);
        add(A1);
        totals.oldTotal = totals.oldSum + totals.outerSum;
    }
    return true;
}

// The candidate's five new costs, worked out in turn until the flip is sure not to win; true
// when the paired flip lowers the total (its costs then in paired). single gains the single
// flip's costs of the two sides the pair leaves alone, recorded in known.
template <typename T>
inline bool DataDependentTriangulation<T>::PairedFlipWins(const FlipQuad& q, const PairedCandidate& c,
    const PairedTotals& totals, SingleFlipCosts& single, uint32_t& known, int& settled, PairedFlipCosts& paired) const
{
    const GridPoint &P0 = q.P0, &P1 = q.P1, &P2 = q.P2, &P3 = q.P3;
    const QuadSide &A0 = q.A0, &A1 = q.A1, &B0 = q.B0, &B1 = q.B1;
    const QuadSide& k = *c.side;
    const GridPoint& X = k.X;
    const GridPoint &A = *c.A, &B = *c.B, &C = *c.C, &F = *c.F;
    const LuminanceSurface& surface = totals.surface;
    const bool stripWithinSpan = totals.stripWithinSpan;
    // The quad P0..P3 passed FlipEdge's convexity test.
    const bool narrowWithinSpan = totals.narrowStrip && stripWithinSpan;
    const double outerSum = totals.outerSum, oldTotal = totals.oldTotal;
    const double replaced = edgeCosts[k.outerA.id] + edgeCosts[k.outerB.id];

    // The far corner of the triangle beyond edge x (from one to two) seen from triangle from, if any.
    auto farBeyond = [&](const EdgePlace& x, const TrianglePlace& from, PackedPoint one, PackedPoint two, GridPoint& far) {
        const TrianglePlace beyond = OtherSide(x, from);
        if (beyond.id < 0)
            return false;
        PackedPoint corners[3];
        CornersAt(beyond, corners);
        far = Unpacked(corners[0] ^ corners[1] ^ corners[2] ^ one ^ two);
        return true;
    };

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
            farAFound = farBeyond(k.outerA, k.beyond, k.farCorner, c.endA, farA);
            farBFound = farBeyond(k.outerB, k.beyond, k.farCorner, c.endB, farB);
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
    // The single flip's costs of the two sides the pair leaves alone are at least 0 as well
    // where all five are sure to be, so with them left out too the test comes before they
    // are worked out, as in GridPairsStay.
    if (bounded && !(oldTotal > outerSum - replaced)) {
        if (settled < 0)
            settled = NewCostsSurelyNonNegative<T>(P0, P1, P2, P3, A0, B0, B1, A1, narrowWithinSpan) ? 1 : 0;
        if (settled == 1)
            return false;
    }
    const uint32_t half = c.which < 2 ? kBelowKnown : kAboveKnown;
    if (!(known & half)) {
        SingleSideCosts(q, single, half);
        known |= half;
    }
    const double untouched = c.which < 2 ? single.b1 + single.a1 : single.a0 + single.b0;
    auto cannotWin = [&](double partial) __attribute__((always_inline)) {
        return bounded && !(oldTotal > partial + untouched + outerSum - replaced);
    };
    if (cannotWin(0.0))
        return false;
    paired.k = surface.Cost(A, X, B, C);
    if (cannotWin(paired.k))
        return false;
    paired.edge = surface.Cost(X, A, F, C);
    if (cannotWin(paired.k + paired.edge))
        return false;
    paired.other = c.other->outer >= 0 ? surface.Cost(X, B, c.other->X, C) : 0.0;
    if (cannotWin(paired.k + paired.edge + paired.other))
        return false;
    if (!farKnown) {
        farAFound = farBeyond(k.outerA, k.beyond, k.farCorner, c.endA, farA);
        farBFound = farBeyond(k.outerB, k.beyond, k.farCorner, c.endB, farB);
    }
    paired.outerA = farAFound ? surface.Cost(C, A, farA, X) : 0.0;
    if (cannotWin(paired.k + paired.edge + paired.other + paired.outerA))
        return false;
    paired.outerB = farBFound ? surface.Cost(C, B, farB, X) : 0.0;
    const double newTotal
        = (paired.k + paired.edge + paired.other + paired.outerA + paired.outerB) + untouched + outerSum - replaced;
    return oldTotal > newTotal;
}

// The winning paired flip: the three cells it rewrites marked, then its records and costs.
template <typename T>
template <bool withFlatCorners>
inline void DataDependentTriangulation<T>::CommitPairedFlip(
    FlipQuad& q, const PairedCandidate& c, const SingleFlipCosts& single, const PairedFlipCosts& paired)
{
    if constexpr (withFlatCorners) {
        MarkFlipped(q.t0.id);
        MarkFlipped(q.t1.id);
        MarkFlipped(c.side->outer);
    }
    ApplyPairedFlip(q, c.which, single, paired);
}

#define TOLVAN_INSTANTIATE_FLIPS(T)                                                                          \
    template bool DataDependentTriangulation<T>::IsConvexQuad(                                               \
        const GridPoint&, const GridPoint&, const GridPoint&, const GridPoint&);                             \
    template void DataDependentTriangulation<T>::MarkFlipped(int32_t);                                       \
    template void DataDependentTriangulation<T>::ForgetGridVerdicts(int32_t);                                \
    template void DataDependentTriangulation<T>::FlipEdge<false>(const EdgePlace&);                          \
    template void DataDependentTriangulation<T>::FlipEdge<true>(const EdgePlace&);                           \
    template void DataDependentTriangulation<T>::ReadFlipQuad(const EdgePlace&, FlipQuad&) const;            \
    template void DataDependentTriangulation<T>::ReadQuadSides(FlipQuad&) const;                             \
    template void DataDependentTriangulation<T>::FindOuterEdges(FlipQuad&) const;                            \
    template bool DataDependentTriangulation<T>::TextureIsFlatAround(const FlipQuad&) const;                 \
    template void DataDependentTriangulation<T>::ApplySingleFlip(FlipQuad&, const SingleFlipCosts&);         \
    template void DataDependentTriangulation<T>::ApplyPairedFlip(                                            \
        FlipQuad&, int, const SingleFlipCosts&, const PairedFlipCosts&);                                     \
    template void DataDependentTriangulation<T>::TryPairedFlips<false>(                                      \
        FlipQuad&, double, SingleFlipCosts&, uint32_t, int);                                                 \
    template void DataDependentTriangulation<T>::TryPairedFlips<true>(                                       \
        FlipQuad&, double, SingleFlipCosts&, uint32_t, int);

TOLVAN_INSTANTIATE_FLIPS(uint8_t)
TOLVAN_INSTANTIATE_FLIPS(uint16_t)
TOLVAN_INSTANTIATE_FLIPS(float)
