// Edge costs over the luminance surface and the sweeps that offer dirty edges to the flip.
#include "render/ddt/DataDependentTriangulation.h"

#include "base/AbortTester.h"
#include "base/ProgressRange.h"
#include "render/ddt/EdgeCostKernels.h"
#include "render/ddt/FlatCornerKernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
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

template <typename T> void DataDependentTriangulation<T>::MarkAllEdgesDirty(AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    std::fill(dirty.begin(), dirty.end(), ~uint64_t(0));
}

template <typename T> void DataDependentTriangulation<T>::MarkFlatCorners()
{
    flatCorners.assign((static_cast<size_t>(vertexCount) + 63) / 64, 0);
    flatBlocks.assign(flatCorners.size(), 0);
    const double threshold = static_cast<double>(flipThreshold);
    if (!(0 < threshold) || vertexCount == 0)
        return;
    const IntRect& bounds = textureLuminance->Bounds();
    const IntRect inner(bounds.left + 1, bounds.top + 1, bounds.right - 1, bounds.bottom - 1);
    const ptrdiff_t row = textureLuminance->rowStep;
    // One row's marks, padded to whole groups of eight (the padding stays 0).
    std::vector<uint8_t> flatRow(std::is_integral_v<T> ? (static_cast<size_t>(width) + 7) / 8 * 8 : 0, 0);
    for (int32_t y = 0; y < height; ++y) {
        if (!(inner.top <= rect.top + y && rect.top + y < inner.bottom))
            continue;
        const int32_t first = std::max(0, inner.left - rect.left);
        const int32_t last = std::min(width, inner.right - rect.left);
        if (first >= last)
            continue;
        const T* s = textureLuminance->PixelAddress(rect.left + first, rect.top + y);
        uint64_t* bits = flatCorners.data();
        const int32_t rowVertex = y * width;
        if constexpr (std::is_integral_v<T>) {
            // The row's marks as bytes, then set eight bits at a time.
            const size_t n = static_cast<size_t>(last - first);
            flat_corner_kernels::FlatRow(s, row, n, flipThreshold, flatRow.data());
            for (size_t k = 0; k < n; k += 8) {
                uint64_t eight = 0;
                std::memcpy(&eight, flatRow.data() + k, 8);
                if (eight == 0)
                    continue;
                // Bytes of 0 or 1 gathered into the top byte, byte k at bit 56 + k.
                const uint64_t marks = (eight * 0x0102040810204080ULL) >> 56;
                const int64_t vertex = rowVertex + first + static_cast<int64_t>(k);
                const size_t word = static_cast<size_t>(vertex) >> 6;
                const int offset = static_cast<int>(vertex & 63);
                bits[word] |= marks << offset;
                // Marks that reach into the next word are of vertices of the strip, so it exists.
                if (offset > 56 && (marks >> (64 - offset)) != 0)
                    bits[word + 1] |= marks >> (64 - offset);
            }
        } else {
            for (int32_t x = first; x < last; ++x) {
                const T* c = s + (x - first);
                const auto dx = c[1] - c[-1];
                const auto dy = c[row] - c[-row];
                const double step = static_cast<double>(std::abs(dx)) + static_cast<double>(std::abs(dy));
                const int32_t vertex = rowVertex + x;
                bits[static_cast<size_t>(vertex) >> 6] |= uint64_t(!(step >= threshold)) << (vertex & 63);
            }
        }
    }
    MarkFlatBlocks();
}

template <typename T> void DataDependentTriangulation<T>::MarkFlatBlocks()
{
    const size_t words = flatCorners.size();
    // The 64 bits of flatCorners from bit index first on, 0 outside the array.
    auto bitsFrom = [&](int64_t first) {
        const int64_t word = first >> 6;
        const int offset = static_cast<int>(first & 63);
        auto at = [&](int64_t k) { return k >= 0 && k < static_cast<int64_t>(words) ? flatCorners[static_cast<size_t>(k)] : 0; };
        return offset == 0 ? at(word) : (at(word) >> offset) | (at(word + 1) << (64 - offset));
    };
    const int64_t row = width;
    for (size_t k = 0; k < words; ++k) {
        const int64_t first = static_cast<int64_t>(k) * 64;
        uint64_t all = ~uint64_t(0);
        for (int64_t dy : { -row, int64_t(0), row })
            for (int64_t dx : { -1, 0, 1 })
                all &= bitsFrom(first + dy + dx);
        flatBlocks[k] = all;
    }
}

template <typename T>
void DataDependentTriangulation<T>::RunFlipSweeps(
    int level, int sweeps, ProgressUpdateSink& progress, AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    ProgressRange costRange(&progress, 0.1, 0.2);
    ProgressRange sweepRange(&progress, 0.2, 1.0);
    useSecondRing = level > 3;
    sortByCost = level > 4;
    MarkAllEdgesDirty(abortTester);
    ComputeAllEdgeCosts(costRange, abortTester);
    MarkFlatCorners();
    // Every cell starts as the vote left it: its diagonal flag (left in cellFlags by the cost
    // pass), no neighbour flipped yet.
    assert(!cellFlagsHeld && cellFlags == CellDiagonalFlags());

    // A sweep visits the edges that were dirty when it began, in index order; flips during the
    // sweep mark edges for the next one. The snapshot is a second bit array, swapped in.
    std::vector<uint64_t> visit(dirty.size(), 0);
    std::vector<int32_t> ordered;
    for (int s = 0; s < sweeps; ++s) {
        visit.swap(dirty);
        std::fill(dirty.begin(), dirty.end(), 0);
        // Bits past the last edge are never visited.
        if (edgeCount % 64 != 0 && !visit.empty())
            visit.back() &= (uint64_t(1) << (edgeCount % 64)) - 1;
        const double from = static_cast<double>(s) / sweeps;
        const double to = static_cast<double>(s + 1) / sweeps;

        if (sortByCost) {
            ordered.resize(static_cast<size_t>(edgeCount));
            std::iota(ordered.begin(), ordered.end(), 0);
            std::stable_sort(ordered.begin(), ordered.end(),
                [this](int32_t a, int32_t b) { return edgeCosts[a] > edgeCosts[b]; });
            const size_t n = ordered.size();
            for (size_t i = 0; i < n; ++i) {
                if (i % 1000 == 0)
                    sweepRange.UpdateProgress(from + (static_cast<double>(i) / n) * (to - from));
                SweepFlipEdge(ordered[i], abortTester);
            }
            std::vector<int32_t>().swap(ordered);
            continue;
        }

        SweepDirtyEdges(visit, sweepRange, from, to, abortTester);
    }
    std::vector<uint64_t>().swap(flatCorners);
    std::vector<uint64_t>().swap(flatBlocks);
    // The cells' flags stay for the drawing: the sweeps marked every cell they touched.
    cellFlagsHeld = true;
}

template bool DataDependentTriangulation<uint8_t>::GetEdgeQuad(
    const int&, GridPoint&, GridPoint&, GridPoint&, GridPoint&) const;
template bool DataDependentTriangulation<uint16_t>::GetEdgeQuad(
    const int&, GridPoint&, GridPoint&, GridPoint&, GridPoint&) const;
template void DataDependentTriangulation<uint8_t>::ComputeAllEdgeCosts(ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<uint16_t>::ComputeAllEdgeCosts(ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<uint8_t>::MarkAllEdgesDirty(AbortTester&);
template void DataDependentTriangulation<uint16_t>::MarkAllEdgesDirty(AbortTester&);
template void DataDependentTriangulation<uint8_t>::RunFlipSweeps(int, int, ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<uint16_t>::RunFlipSweeps(
    int, int, ProgressUpdateSink&, AbortTester&);
template bool DataDependentTriangulation<float>::GetEdgeQuad(
    const int&, GridPoint&, GridPoint&, GridPoint&, GridPoint&) const;
template void DataDependentTriangulation<float>::ComputeAllEdgeCosts(ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<float>::MarkAllEdgesDirty(AbortTester&);
template void DataDependentTriangulation<float>::RunFlipSweeps(int, int, ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<uint8_t>::MarkFlatCorners();
template void DataDependentTriangulation<uint16_t>::MarkFlatCorners();
template void DataDependentTriangulation<float>::MarkFlatCorners();
template bool DataDependentTriangulation<uint8_t>::CostQuadsFollowTheGrid(const std::vector<uint8_t>&) const;
template bool DataDependentTriangulation<uint16_t>::CostQuadsFollowTheGrid(const std::vector<uint8_t>&) const;
template bool DataDependentTriangulation<float>::CostQuadsFollowTheGrid(const std::vector<uint8_t>&) const;
template std::vector<uint8_t> DataDependentTriangulation<uint8_t>::CellDiagonalFlags() const;
template std::vector<uint8_t> DataDependentTriangulation<uint16_t>::CellDiagonalFlags() const;
template std::vector<uint8_t> DataDependentTriangulation<float>::CellDiagonalFlags() const;
template void DataDependentTriangulation<uint8_t>::MarkFlatBlocks();
template void DataDependentTriangulation<uint16_t>::MarkFlatBlocks();
template void DataDependentTriangulation<float>::MarkFlatBlocks();
