// Edge costs over the luminance surface and the sweeps that offer dirty edges to the flip.
#include "render/ddt/DataDependentTriangulation.h"

#include "base/AbortTester.h"
#include "base/ProgressRange.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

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

template <typename T>
void DataDependentTriangulation<T>::ComputeAllEdgeCosts(
    ProgressUpdateSink& progress, AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    edgeCosts.resize(static_cast<size_t>(edgeCount));
    GridPoint p0, p1, p2, p3;
    const LuminanceSurface surface = edgeCount > 0 ? Surface() : LuminanceSurface { nullptr, 0 };
    for (int32_t i = 0; i < edgeCount; ++i) {
        if (i % 1000 == 0) {
            progress.UpdateProgress(static_cast<double>(i) / static_cast<double>(edgeCount));
            abortTester.ThrowIfAborted();
        }
        edgeCosts[i] = QuadOfEdge(*this, i, p0, p1, p2, p3) ? surface.Cost(p0, p1, p2, p3) : 0.0;
    }
}

template <typename T> void DataDependentTriangulation<T>::MarkAllEdgesDirty(AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    std::fill(dirty.begin(), dirty.end(), ~uint64_t(0));
}

template <typename T> void DataDependentTriangulation<T>::MarkFlatCorners()
{
    flatCorners.assign((static_cast<size_t>(vertexCount) + 63) / 64, 0);
    const double threshold = static_cast<double>(flipThreshold);
    if (!(0 < threshold) || vertexCount == 0)
        return;
    const IntRect& bounds = textureLuminance->Bounds();
    const IntRect inner(bounds.left + 1, bounds.top + 1, bounds.right - 1, bounds.bottom - 1);
    const ptrdiff_t row = textureLuminance->rowStep;
    for (int32_t y = 0; y < height; ++y) {
        if (!(inner.top <= rect.top + y && rect.top + y < inner.bottom))
            continue;
        const int32_t first = std::max(0, inner.left - rect.left);
        const int32_t last = std::min(width, inner.right - rect.left);
        for (int32_t x = first; x < last; ++x) {
            const T* s = textureLuminance->PixelAddress(rect.left + x, rect.top + y);
            const auto dx = s[1] - s[-1];
            const auto dy = s[row] - s[-row];
            const double step = static_cast<double>(std::abs(dx)) + static_cast<double>(std::abs(dy));
            if (!(step >= threshold)) {
                const int32_t vertex = y * width + x;
                flatCorners[static_cast<size_t>(vertex) >> 6] |= uint64_t(1) << (vertex & 63);
            }
        }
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

        size_t n = 0;
        for (uint64_t word : visit)
            n += static_cast<size_t>(__builtin_popcountll(word));
        size_t i = 0;
        for (size_t w = 0; w < visit.size(); ++w) {
            uint64_t bits = visit[w];
            while (bits != 0) {
                const int32_t edge
                    = static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
                bits &= bits - 1;
                if (i % 1000 == 0)
                    sweepRange.UpdateProgress(from + (static_cast<double>(i) / n) * (to - from));
                ++i;
                SweepFlipEdge(edge, abortTester);
            }
        }
    }
    std::vector<uint64_t>().swap(flatCorners);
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
