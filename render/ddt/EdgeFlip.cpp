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
// beside it. Bits cleared past a row's end belong to edges whose verdicts are never set or
// only lose a shortcut.
template <typename T> void DataDependentTriangulation<T>::ForgetGridVerdicts(int32_t cell)
{
    const int32_t cw = cellColumns;
    const int32_t cy = cell / cw;
    const int32_t cx = cell - cy * cw;
    // Clears count (at most 3) bits from bit index first on, within [0, edgeCount).
    auto clear = [this](int64_t first, int64_t count) {
        const int64_t from = std::max<int64_t>(first, 0);
        const int64_t to = std::min<int64_t>(first + count, edgeCount);
        if (from >= to)
            return;
        const size_t word = static_cast<size_t>(from) >> 6;
        const int offset = static_cast<int>(from & 63);
        const uint64_t bits = (uint64_t(1) << (to - from)) - 1;
        gridStays[word] &= ~(bits << offset);
        if (offset + (to - from) > 64)
            gridStays[word + 1] &= ~(bits >> (64 - offset));
    };
    for (int32_t y = cy; y <= cy + 1; ++y)
        clear(int64_t(y) * cw + cx - 1, 3);
    for (int32_t y = cy - 1; y <= cy + 1; ++y)
        clear(verticalEdgeStart + int64_t(y) * width + cx, 2);
    const int64_t diagonal = diagonalEdgeStart + int64_t(cy) * cw + cx;
    clear(diagonal - cw, 1);
    clear(diagonal - 1, 3);
    clear(diagonal + cw, 1);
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
template bool DataDependentTriangulation<float>::IsConvexQuad(
    const GridPoint&, const GridPoint&, const GridPoint&, const GridPoint&);
template void DataDependentTriangulation<uint8_t>::MarkFlipped(int32_t);
template void DataDependentTriangulation<uint16_t>::MarkFlipped(int32_t);
template void DataDependentTriangulation<float>::MarkFlipped(int32_t);
template void DataDependentTriangulation<uint8_t>::ForgetGridVerdicts(int32_t);
template void DataDependentTriangulation<uint16_t>::ForgetGridVerdicts(int32_t);
template void DataDependentTriangulation<float>::ForgetGridVerdicts(int32_t);
template void DataDependentTriangulation<uint8_t>::FlipEdge<false>(int);
template void DataDependentTriangulation<uint8_t>::FlipEdge<true>(int);
template void DataDependentTriangulation<uint16_t>::FlipEdge<false>(int);
template void DataDependentTriangulation<uint16_t>::FlipEdge<true>(int);
template void DataDependentTriangulation<float>::FlipEdge<false>(int);
template void DataDependentTriangulation<float>::FlipEdge<true>(int);
