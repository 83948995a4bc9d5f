// Edge costs over the luminance surface: an edge's quad read from the mesh, and the first cost
// of every edge of the initial grid, row by row.
#include "render/ddt/DataDependentTriangulation.h"

#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"
#include "render/ddt/EdgeCostKernels.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <type_traits>

namespace {

// The body of GetEdgeQuad: the edge's ends are the corners k and k + 1 of its first triangle,
// where it is that triangle's edge k, and the far corner of each triangle is its third.
template <typename Mesh>
__attribute__((always_inline)) inline bool QuadOfEdge(
    const Mesh& mesh, int32_t edge, GridPoint& p0, GridPoint& p1, GridPoint& p2, GridPoint& p3)
{
    const typename Mesh::EdgePlace place = mesh.EdgePlaceOf(edge);
    if (mesh.SideCount(place) < 2)
        return false;
    const typename Mesh::TrianglePlace first = mesh.Side(place, 0);
    const typename Mesh::TrianglePlace second = mesh.Side(place, 1);
    GridPoint corners[3], others[3];
    mesh.Corners(first, corners);
    mesh.Corners(second, others);
    int k = 0;
    while (k < 2 && mesh.EdgeOf(first, k).id != edge)
        ++k;
    const GridPoint a = corners[k], b = corners[(k + 1) % 3];
    const bool aFirst = a.y < b.y || (a.y == b.y && a.x < b.x);
    p1 = aFirst ? a : b;
    p3 = aFirst ? b : a;
    p0 = corners[(k + 2) % 3];
    // The corner of the second triangle that is neither end.
    p2 = GridPoint(others[0].x ^ others[1].x ^ others[2].x ^ a.x ^ b.x, others[0].y ^ others[1].y ^ others[2].y ^ a.y ^ b.y);
    return true;
}

} // namespace

template <typename T>
bool DataDependentTriangulation<T>::GetEdgeQuad(
    const int& edge, GridPoint& p0, GridPoint& p1, GridPoint& p2, GridPoint& p3) const
{
    return QuadOfEdge(*this, edge, p0, p1, p2, p3);
}

// The cost pass walks the grid row by row rather than the mesh: it runs only on the grid that
// Initialize builds, with each cell's diagonal as the vote left it (ChooseInitialDiagonals,
// through SwitchCellToMainDiagonal), before any flip. There every edge's quad follows from the
// diagonals of the cells beside it, and the points below are the ones QuadOfEdge finds, in
// the same order (P1 the edge's smaller vertex, P0 the far corner of the triangle in its
// upper or left cell, or of a diagonal's first triangle). Debug builds check that against the
// mesh; the flips' own cost updates go through QuadOfEdge as before.
//
// Integer samples use the row kernels of EdgeCostKernels.h (the same double, bit for bit, as
// Cost; see there). Float samples call Cost itself on the grid's points, as its rounding
// depends on the order of the points.
template <typename T>
void DataDependentTriangulation<T>::ComputeAllEdgeCosts(
    ProgressUpdateSink& progress, AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    edgeCosts.resize(static_cast<size_t>(edgeCount));
    if (edgeCount == 0)
        return;
    const int32_t w = width;
    const int32_t cw = cellColumns;
    const int32_t ch = cellRows;

    // The cells' diagonals, kept in cellFlags (not yet held) for the sweeps and the drawing.
    cellFlagsHeld = false;
    cellFlags = CellDiagonalFlags();
    const std::vector<uint8_t>& antiFlags = cellFlags;
    assert(CostQuadsFollowTheGrid(antiFlags));

    const LuminanceSurface surface = Surface();
    const T* lumaOrigin = surface.origin;
    const ptrdiff_t lumaRow = surface.rowStep;
    auto lumaAt = [&](int32_t y) { return lumaOrigin + y * lumaRow; };
    auto antiAt = [&](int32_t y) { return antiFlags.data() + static_cast<size_t>(y) * cw; };
    double* costs = edgeCosts.data();

    // Spans of edges in index order, cut where the index reaches a multiple of 1000: progress
    // and the abort poll come there, as when every edge was visited one by one.
    int64_t nextPoll = 0;
    auto span = [&](int32_t first, int32_t count, auto&& fill) {
        for (int32_t done = 0; done < count;) {
            const int32_t i = first + done;
            if (i == nextPoll) {
                progress.UpdateProgress(static_cast<double>(i) / static_cast<double>(edgeCount));
                abortTester.ThrowIfAborted();
                nextPoll += 1000;
            }
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, nextPoll - i));
            fill(done, n, costs + i);
            done += n;
        }
    };

    // Horizontal edges H(x, y), x in [from, from + n): two-sided between rows 1 and h − 2.
    for (int32_t y = 0; y < height; ++y) {
        span(y * cw, cw, [&](int32_t from, int32_t n, double* out) {
            if (y == 0 || y >= ch) {
                std::fill(out, out + n, 0.0);
                return;
            }
            const uint8_t* antiAbove = antiAt(y - 1) + from;
            const uint8_t* antiBelow = antiAt(y) + from;
            if constexpr (std::is_floating_point<T>::value) {
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t x = from + k;
                    out[k] = surface.Cost(GridPoint(x + antiAbove[k], y - 1), GridPoint(x, y),
                        GridPoint(antiBelow[k] ? x : x + 1, y + 1), GridPoint(x + 1, y));
                }
            } else {
                const T* row = lumaAt(y) + from;
                edge_cost_kernels::HorizontalEdgeCosts(
                    row - lumaRow, row, row + lumaRow, antiAbove, antiBelow, static_cast<size_t>(n), out);
            }
        });
    }
    // Vertical edges E(x, y): two-sided between columns 1 and w − 2.
    for (int32_t y = 0; y < ch; ++y) {
        span(verticalEdgeStart + y * w, w, [&](int32_t from, int32_t n, double* out) {
            const int32_t first = std::max(from, 1);
            const int32_t last = std::min(from + n, w - 1);
            if (first >= last) {
                std::fill(out, out + n, 0.0);
                return;
            }
            std::fill(out, out + (first - from), 0.0);
            std::fill(out + (last - from), out + n, 0.0);
            const uint8_t* anti = antiAt(y) + first;
            double* inner = out + (first - from);
            if constexpr (std::is_floating_point<T>::value) {
                for (int32_t k = 0; k < last - first; ++k) {
                    const int32_t x = first + k;
                    inner[k] = surface.Cost(GridPoint(x - 1, y + anti[k - 1]), GridPoint(x, y),
                        GridPoint(x + 1, anti[k] ? y : y + 1), GridPoint(x, y + 1));
                }
            } else {
                const T* row = lumaAt(y) + first;
                edge_cost_kernels::VerticalEdgeCosts(
                    row, row + lumaRow, anti, static_cast<size_t>(last - first), inner);
            }
        });
    }
    // Diagonals D(x, y): every one two-sided.
    for (int32_t y = 0; y < ch; ++y) {
        span(diagonalEdgeStart + y * cw, cw, [&](int32_t from, int32_t n, double* out) {
            const uint8_t* anti = antiAt(y) + from;
            if constexpr (std::is_floating_point<T>::value) {
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t x = from + k;
                    out[k] = anti[k] ? surface.Cost(GridPoint(x, y), GridPoint(x + 1, y),
                                 GridPoint(x + 1, y + 1), GridPoint(x, y + 1))
                                     : surface.Cost(GridPoint(x + 1, y), GridPoint(x, y), GridPoint(x, y + 1),
                                         GridPoint(x + 1, y + 1));
                }
            } else {
                const T* row = lumaAt(y) + from;
                edge_cost_kernels::DiagonalEdgeCosts(row, row + lumaRow, anti, static_cast<size_t>(n), out);
            }
        });
    }
}

template <typename T> std::vector<uint8_t> DataDependentTriangulation<T>::CellDiagonalFlags() const
{
    // The anti-diagonal's upper triangle has its third corner at (x, y + 1), the main one's at
    // (x + 1, y + 1): in a packed record, an x step of 0 or 1 in corner 2's field. A row with a
    // record held in full is read again through the records.
    namespace codes = mesh_record_codes;
    const int32_t cw = cellColumns;
    std::vector<uint8_t> antiFlags(static_cast<size_t>(triangleCount / 2));
    for (int32_t y = 0; y < cellRows; ++y) {
        uint8_t* flags = antiFlags.data() + static_cast<size_t>(y) * cw;
        const uint64_t* upper = triangleCodes.data() + 2 * static_cast<size_t>(y) * cw;
        uint64_t held = 0;
        for (int32_t x = 0; x < cw; ++x) {
            const uint64_t code = upper[2 * static_cast<size_t>(x)];
            held |= code;
            flags[x] = ((code >> (codes::kCornerShift + 2 * codes::kCornerBits)) & 15) == 0;
        }
        if (held & codes::kTriangleHeld) {
            for (int32_t x = 0; x < cw; ++x) {
                GridPoint corners[3];
                Corners(TriangleAt(x, y, 0), corners);
                flags[x] = corners[2].x == x;
            }
        }
    }
    return antiFlags;
}

template <typename T>
bool DataDependentTriangulation<T>::CostQuadsFollowTheGrid(const std::vector<uint8_t>& antiFlags) const
{
    const int32_t w = width;
    const int32_t cw = cellColumns;
    auto anti = [&](int32_t x, int32_t y) { return antiFlags[static_cast<size_t>(y) * cw + x] != 0; };
    GridPoint q[4];
    auto same = [&](int32_t edge, bool twoSided, GridPoint p0, GridPoint p1, GridPoint p2, GridPoint p3) {
        if (!QuadOfEdge(*this, edge, q[0], q[1], q[2], q[3]))
            return !twoSided;
        return twoSided && q[0] == p0 && q[1] == p1 && q[2] == p2 && q[3] == p3;
    };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            const bool inner = y > 0 && y < cellRows;
            if (!same(y * cw + x, inner, GridPoint(inner && anti(x, y - 1) ? x + 1 : x, y - 1),
                    GridPoint(x, y), GridPoint(inner && anti(x, y) ? x : x + 1, y + 1), GridPoint(x + 1, y)))
                return false;
        }
    for (int32_t y = 0; y < cellRows; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool inner = x > 0 && x < w - 1;
            if (!same(verticalEdgeStart + y * w + x, inner,
                    GridPoint(x - 1, inner && anti(x - 1, y) ? y + 1 : y), GridPoint(x, y),
                    GridPoint(x + 1, inner && anti(x, y) ? y : y + 1), GridPoint(x, y + 1)))
                return false;
        }
    for (int32_t y = 0; y < cellRows; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            const int32_t edge = diagonalEdgeStart + y * cw + x;
            const GridPoint p00(x, y), p10(x + 1, y), p01(x, y + 1), p11(x + 1, y + 1);
            if (anti(x, y) ? !same(edge, true, p00, p10, p11, p01) : !same(edge, true, p10, p00, p01, p11))
                return false;
        }
    return true;
}

template bool DataDependentTriangulation<uint8_t>::GetEdgeQuad(
    const int&, GridPoint&, GridPoint&, GridPoint&, GridPoint&) const;
template bool DataDependentTriangulation<uint16_t>::GetEdgeQuad(
    const int&, GridPoint&, GridPoint&, GridPoint&, GridPoint&) const;
template void DataDependentTriangulation<uint8_t>::ComputeAllEdgeCosts(ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<uint16_t>::ComputeAllEdgeCosts(ProgressUpdateSink&, AbortTester&);
template bool DataDependentTriangulation<float>::GetEdgeQuad(
    const int&, GridPoint&, GridPoint&, GridPoint&, GridPoint&) const;
template void DataDependentTriangulation<float>::ComputeAllEdgeCosts(ProgressUpdateSink&, AbortTester&);
template bool DataDependentTriangulation<uint8_t>::CostQuadsFollowTheGrid(const std::vector<uint8_t>&) const;
template bool DataDependentTriangulation<uint16_t>::CostQuadsFollowTheGrid(const std::vector<uint8_t>&) const;
template bool DataDependentTriangulation<float>::CostQuadsFollowTheGrid(const std::vector<uint8_t>&) const;
template std::vector<uint8_t> DataDependentTriangulation<uint8_t>::CellDiagonalFlags() const;
template std::vector<uint8_t> DataDependentTriangulation<uint16_t>::CellDiagonalFlags() const;
template std::vector<uint8_t> DataDependentTriangulation<float>::CellDiagonalFlags() const;
