// Test support for the triangulation: image builders, mesh invariant checks and coverage counting.
#pragma once

#include "base/Image.h"
#include "base/SampleTraits.h"
#include "base/SingleChannelImage.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"
#include "render/ddt/DataDependentTriangulation.h"
#include "render/ddt/TriangleScan.h"
#include "testing/AbortAfterPolls.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace ddt_test {

// An image over bounds whose sample c of pixel (x, y) is value(x, y, c), rounded and clamped.
template <typename T>
Image<T> MakeImage(
    const IntRect& bounds, const PixelOrganization& format, const std::function<double(int, int, int)>& value)
{
    Image<T> image(bounds, format);
    const double full = static_cast<double>(SampleTraits<T>::unit);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int c = 0; c < format.channels; ++c)
                image.At(x, y, c) = static_cast<T>(std::clamp(std::floor(value(x, y, c) + 0.5), 0.0, full));
    return image;
}

template <typename T> Image<T> MakeGray(int width, int height, const std::function<double(int, int)>& value)
{
    return MakeImage<T>(IntRect(0, 0, width, height), PixelOrganization::MakeGray(),
        [&](int x, int y, int) { return value(x, y); });
}

template <typename T>
SingleChannelImage<T> MakePlane(const IntRect& bounds, const std::function<double(int, int)>& value)
{
    SingleChannelImage<T> plane(bounds);
    const double full = static_cast<double>(SampleTraits<T>::unit);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            plane.At(x, y) = static_cast<T>(std::clamp(std::floor(value(x, y) + 0.5), 0.0, full));
    return plane;
}

// Deterministic pseudo-random numbers in [0, 1).
class Noise {
public:
    explicit Noise(uint64_t seed)
        : state(seed * 2862933555777941757ull + 3037000493ull)
    {
    }
    double Next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }

private:
    uint64_t state;
};

inline int64_t DoubledArea(const GridPoint& a, const GridPoint& b, const GridPoint& c)
{
    return int64_t(b.x - a.x) * (c.y - b.y) - int64_t(b.y - a.y) * (c.x - b.x);
}

// Checks that the mesh's records describe one valid triangulation of its grid.
template <typename T>::testing::AssertionResult MeshIsValid(const DataDependentTriangulation<T>& mesh)
{
    using Mesh = DataDependentTriangulation<T>;
    const int w = mesh.width;
    const int h = mesh.height;
    auto fail = [](auto... parts) {
        std::ostringstream text;
        (text << ... << parts);
        return ::testing::AssertionFailure() << text.str();
    };
    int64_t areaSum = 0;
    std::vector<int> vertexUses(static_cast<size_t>(mesh.vertexCount), 0);
    for (int t = 0; t < mesh.triangleCount; ++t) {
        const typename Mesh::TriangleRecord& corners = mesh.triangles[t];
        const GridPoint p[3] = { mesh.VertexPoint(corners.v[0]), mesh.VertexPoint(corners.v[1]),
            mesh.VertexPoint(corners.v[2]) };
        const int64_t area = DoubledArea(p[0], p[1], p[2]);
        if (area == 0)
            return fail("triangle ", t, " is degenerate");
        areaSum += std::abs(area);
        for (int k = 0; k < 3; ++k) {
            ++vertexUses[corners.v[k]];
            const int e = mesh.triangleEdges[t].v[k];
            const int a = std::min(corners.v[k], corners.v[(k + 1) % 3]);
            const int b = std::max(corners.v[k], corners.v[(k + 1) % 3]);
            if (mesh.edgeVertices[e].v[0] != a || mesh.edgeVertices[e].v[1] != b)
                return fail(
                    "edge ", k, " of triangle ", t, " does not join its corners ", k, " and ", (k + 1) % 3);
            if (mesh.edgeTriangles[e].v[0] != t && mesh.edgeTriangles[e].v[1] != t)
                return fail("edge ", e, " does not list its triangle ", t);
        }
    }
    if (areaSum != 2 * int64_t(std::max(0, w - 1)) * std::max(0, h - 1))
        return fail("triangle areas sum to ", areaSum, " half-pixels, not the grid's");
    for (int v = 0; v < mesh.vertexCount && mesh.triangleCount > 0; ++v)
        if (vertexUses[v] == 0)
            return fail("vertex ", v, " belongs to no triangle");

    std::set<std::pair<int, int>> pairs;
    for (int e = 0; e < mesh.edgeCount; ++e) {
        const auto& ends = mesh.edgeVertices[e];
        const auto& sides = mesh.edgeTriangles[e];
        if (!(ends.v[0] < ends.v[1]))
            return fail("edge ", e, " lists its larger end first");
        if (!pairs.insert({ ends.v[0], ends.v[1] }).second)
            return fail("edge ", e, " duplicates another edge");
        const GridPoint a = mesh.VertexPoint(ends.v[0]);
        const GridPoint b = mesh.VertexPoint(ends.v[1]);
        const bool onBorder
            = (a.x == b.x && (a.x == 0 || a.x == w - 1)) || (a.y == b.y && (a.y == 0 || a.y == h - 1));
        if (mesh.triangleCount == 0) {
            if (sides.v[0] != -1 || sides.v[1] != -1)
                return fail("edge ", e, " of a strip without cells lists a triangle");
            continue;
        }
        if (sides.v[0] < 0)
            return fail("edge ", e, " has no triangle in its first slot");
        if ((sides.v[1] < 0) != onBorder)
            return fail(
                "edge ", e, onBorder ? " lies on the border but has two triangles" : " lacks a triangle");
        for (int slot = 0; slot < 2; ++slot) {
            const int t = sides.v[slot];
            if (t < 0)
                continue;
            const auto& edges = mesh.triangleEdges[t].v;
            if (edges[0] != e && edges[1] != e && edges[2] != e)
                return fail("edge ", e, " lists triangle ", t, " that does not contain it");
        }
        if (sides.v[1] >= 0) {
            // The far corners lie on opposite sides of the edge.
            GridPoint p0, p1, p2, p3;
            mesh.GetEdgeQuad(e, p0, p1, p2, p3);
            const int64_t first = DoubledArea(p1, p3, p0);
            const int64_t second = DoubledArea(p1, p3, p2);
            if (!((first > 0 && second < 0) || (first < 0 && second > 0)))
                return fail("the triangles of edge ", e, " overlap");
        }
    }
    // Euler characteristic of a disc: V − E + F = 1 over the vertices, edges and triangles used.
    if (mesh.triangleCount > 0 && int64_t(mesh.vertexCount) - mesh.edgeCount + mesh.triangleCount != 1)
        return fail("V - E + F is not 1");
    return ::testing::AssertionSuccess();
}

// Counts, per pixel of clip, how many triangles of the mesh own it at output scale.
template <typename T> class CoverageCounter {
public:
    explicit CoverageCounter(const IntRect& area)
        : clip(area)
        , counts(static_cast<size_t>(area.Area()), 0)
    {
    }
    void BeginTriangle(const TriangleScan::FixedPoint (&)[3], const T* const (&)[3]) { }
    void operator()(int32_t y, int32_t first, int32_t end)
    {
        for (int32_t x = first; x < end; ++x)
            ++counts[static_cast<size_t>(y - clip.top) * clip.Width() + (x - clip.left)];
    }
    int At(int x, int y) const
    {
        return counts[static_cast<size_t>(y - clip.top) * clip.Width() + (x - clip.left)];
    }
    // "" when every pixel is owned exactly once, else the first offender.
    std::string FirstFault() const
    {
        for (int y = clip.top; y < clip.bottom; ++y)
            for (int x = clip.left; x < clip.right; ++x)
                if (At(x, y) != 1) {
                    std::ostringstream text;
                    text << "pixel (" << x << ", " << y << ") owned " << At(x, y) << " times";
                    return text.str();
                }
        return "";
    }

    IntRect clip;
    std::vector<int> counts;
};

template <typename T>
CoverageCounter<T> CountCoverage(const DataDependentTriangulation<T>& mesh, const IntRect& sourceRect,
    const IntRect& cropRect, const IntRect& outputRect, const IntRect& clip)
{
    CoverageCounter<T> counter(clip);
    RecordingProgressSink sink;
    NeverAbort never;
    const TriangleScan::OutputMapping mapping
        = TriangleScan::MapStripToOutput(sourceRect, cropRect, outputRect);
    TriangleScan::VisitMeshTriangles(mesh, mapping, clip, sink, never, counter);
    return counter;
}

// A double's bits: tells -0 from +0 and one NaN from another.
inline uint64_t DoubleBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A small fixed-seed generator (xorshift64) for the tests' random quads and samples.
struct Xorshift {
    uint64_t state = 88172645463325252ull;
    uint64_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint64_t>(n)); }
    // A sample of one kind: 8-bit (0), 16-bit (1), float of any sign and magnitude (2), or one of
    // a few values (3), which makes flat and half-flat quads.
    double Sample(int kind)
    {
        switch (kind) {
        case 0:
            return Below(256);
        case 1:
            return Below(65536);
        case 2:
            return (static_cast<double>(Below(2000001)) - 1e6) * 0.37e-3;
        default:
            return Below(3);
        }
    }
};

// A triangulation as the far corners of the triangles on either side of each edge, flipped by
// replacing triangles: the plain reference the meshes' flips are checked against.
class CornerTriples {
public:
    using Edge = std::pair<int, int>;

    template <typename T> explicit CornerTriples(const DataDependentTriangulation<T>& mesh)
    {
        for (int t = 0; t < mesh.triangleCount; ++t)
            Add(mesh.triangles[t].v[0], mesh.triangles[t].v[1], mesh.triangles[t].v[2]);
    }
    static Edge Key(int a, int b) { return { std::min(a, b), std::max(a, b) }; }
    // The far corners of edge (a, b): two inside the mesh, one on its border, none for no edge.
    std::vector<int> Far(int a, int b) const
    {
        const auto found = sides.find(Key(a, b));
        return found == sides.end() ? std::vector<int>() : found->second;
    }
    // Flips the inner edge (a, b); returns the new one.
    Edge Flip(int a, int b)
    {
        const std::vector<int> far = Far(a, b);
        Remove(a, b, far[0]);
        Remove(a, b, far[1]);
        Add(far[0], far[1], a);
        Add(far[0], far[1], b);
        return Key(far[0], far[1]);
    }
    std::set<Edge> Edges() const
    {
        std::set<Edge> edges;
        for (const auto& entry : sides)
            edges.insert(entry.first);
        return edges;
    }

private:
    void Add(int a, int b, int c)
    {
        sides[Key(a, b)].push_back(c);
        sides[Key(b, c)].push_back(a);
        sides[Key(c, a)].push_back(b);
    }
    void Remove(int a, int b, int c)
    {
        auto drop = [this](int u, int v, int w) {
            auto& list = sides[Key(u, v)];
            list.erase(std::find(list.begin(), list.end(), w));
            if (list.empty())
                sides.erase(Key(u, v));
        };
        drop(a, b, c);
        drop(b, c, a);
        drop(c, a, b);
    }

    std::map<Edge, std::vector<int>> sides;
};

} // namespace ddt_test
