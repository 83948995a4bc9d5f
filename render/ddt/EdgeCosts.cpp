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

// The body of GetEdgeQuad, inlined where every edge's cost is computed.
template <typename Mesh>
__attribute__((always_inline)) inline bool QuadOfEdge(
    const Mesh& mesh, int32_t edge, GridPoint& p0, GridPoint& p1, GridPoint& p2, GridPoint& p3)
{
    const auto& sides = mesh.edgeTriangles[edge];
    if (sides.v[1] < 0)
        return false;
    const int32_t first = mesh.edgeVertices[edge].v[0];
    const int32_t second = mesh.edgeVertices[edge].v[1];
    // The corner other than the edge's ends: the triangle's edges 0 and 1 share its corner 1, so
    // the XOR of their four ends and the shared one is that of the three corners.
    auto farCorner = [&](int32_t triangle) {
        const auto& edges = mesh.triangleEdges[triangle];
        const auto& firstEdge = mesh.edgeVertices[edges.v[0]];
        const auto& secondEdge = mesh.edgeVertices[edges.v[1]];
        const int32_t shared = firstEdge.v[0] == secondEdge.v[0] || firstEdge.v[0] == secondEdge.v[1]
            ? firstEdge.v[0]
            : firstEdge.v[1];
        return firstEdge.v[0] ^ firstEdge.v[1] ^ secondEdge.v[0] ^ secondEdge.v[1] ^ shared ^ first ^ second;
    };
    p0 = mesh.VertexPoint(farCorner(sides.v[0]));
    p1 = mesh.VertexPoint(first);
    p2 = mesh.VertexPoint(farCorner(sides.v[1]));
    p3 = mesh.VertexPoint(second);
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
    const int32_t cw = cellColumns;
    std::vector<uint8_t> antiFlags(static_cast<size_t>(triangleCount / 2));
    for (int32_t y = 0; y < cellRows; ++y) {
        const EdgePair* ends
            = edgeVertices.data() + static_cast<size_t>(diagonalEdgeStart) + static_cast<size_t>(y) * cw;
        uint8_t* flags = antiFlags.data() + static_cast<size_t>(y) * cw;
        const int32_t rowVertex = y * width;
        for (int32_t x = 0; x < cw; ++x)
            flags[x] = ends[x].v[0] != rowVertex + x;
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
