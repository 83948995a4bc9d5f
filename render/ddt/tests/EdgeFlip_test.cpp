// Edge costs, convexity, the edge flip (checked against a plain re-triangulation) and the sweeps.
#include "render/ddt/DataDependentTriangulation.h"

#include "testing/InstructionSets.h"
#include "testing/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace ddt_test;

namespace {

using Mesh8 = DataDependentTriangulation<uint8_t>;

// A mesh over a grey source whose luminance is the picture itself.
struct Fixture {
    Image<uint8_t> source;
    SingleChannelImage<uint8_t> texture;
    std::unique_ptr<Mesh8> mesh;

    Fixture(int width, int height, const std::function<double(int, int)>& luminance,
        const std::function<double(int, int)>& textureValue = nullptr)
        : source(MakeGray<uint8_t>(width, height, luminance))
        , texture(MakePlane<uint8_t>(IntRect(0, 0, width, height), textureValue ? textureValue : luminance))
        , mesh(std::make_unique<Mesh8>(source, texture, source.Bounds()))
    {
        mesh->luminance
            = std::make_shared<SingleChannelImage<uint8_t>>(MakePlane<uint8_t>(source.Bounds(), luminance));
        mesh->flipThreshold = 63;
        RecordingProgressSink sink;
        NeverAbort never;
        mesh->ComputeAllEdgeCosts(sink, never);
    }
};

double TotalCost(const Mesh8& mesh)
{
    double sum = 0;
    for (double c : mesh.edgeCosts)
        sum += c;
    return sum;
}

// The cost of every edge recomputed from the current triangles.
std::vector<double> FreshCosts(const Mesh8& mesh)
{
    std::vector<double> costs(static_cast<size_t>(mesh.edgeCount), 0.0);
    GridPoint p0, p1, p2, p3;
    for (int e = 0; e < mesh.edgeCount; ++e)
        if (mesh.GetEdgeQuad(e, p0, p1, p2, p3))
            costs[e] = mesh.EdgeCost(p0, p1, p2, p3);
    return costs;
}

void ExpectCostsCurrent(const Mesh8& mesh)
{
    const std::vector<double> fresh = FreshCosts(mesh);
    for (int e = 0; e < mesh.edgeCount; ++e)
        ASSERT_NEAR(mesh.edgeCosts[e], fresh[e], 1e-7 * (1 + std::abs(fresh[e]))) << "edge " << e;
}

TEST(TriangulationEdgeCost, FollowsTheBendOfTheSurface)
{
    // One cell, corners in the order (0,0), (1,0), (0,1), (1,1).
    struct Case {
        double l[4];
        double mainCost, antiCost;
    };
    const double full = 255.0 * 255.0;
    for (const Case& c : {
             Case { { 0, 0, 0, 255 }, full, 0 }, // bright corner on the main diagonal
             Case { { 0, 255, 255, 0 }, 4 * full, 4 * full }, // saddle
             Case { { 7, 10, 12, 15 }, 0, 0 }, // plane 7 + 3x + 5y
             Case { { 0, 255, 0, 0 }, 0, full },
         }) {
        Fixture f(2, 2, [&](int x, int y) { return c.l[2 * y + x]; });
        const GridPoint v00(0, 0), v10(1, 0), v01(0, 1), v11(1, 1);
        EXPECT_NEAR(f.mesh->EdgeCost(v10, v00, v01, v11), c.mainCost, 1e-9);
        EXPECT_NEAR(f.mesh->EdgeCost(v00, v10, v11, v01), c.antiCost, 1e-9);
        // Either triangle first, either end first: the same cost.
        EXPECT_NEAR(f.mesh->EdgeCost(v01, v00, v10, v11), c.mainCost, 1e-9);
        EXPECT_NEAR(f.mesh->EdgeCost(v10, v11, v01, v00), c.mainCost, 1e-9);
        // The grid's anti-diagonal is the only edge with two triangles.
        EXPECT_NEAR(f.mesh->edgeCosts[f.mesh->diagonalEdgeStart], c.antiCost, 1e-9);
        for (int e = 0; e < f.mesh->diagonalEdgeStart; ++e)
            EXPECT_EQ(f.mesh->edgeCosts[e], 0.0);
    }
}

// The sweeps pass over a flat quad whose costs after a flip are sure not to drop below 0, and
// with integer samples they take that from the triangles' orientation alone: two triangles on
// opposite sides of their edge never cost less than +0, however large the product under the
// root. Checked on 16-bit pictures of steep planes (parallel normals, where the root meets the
// products exactly), planes with a step of noise, and noise over the whole range.
TEST(TriangulationEdgeCost, NeverBelowZeroForTrianglesOnOppositeSides)
{
    using Mesh16 = DataDependentTriangulation<uint16_t>;
    const int size = 7;
    const double full = static_cast<double>(SampleTraits<uint16_t>::unit);
    Noise noise(17);
    int beyondTheProductBound = 0;
    for (int picture = 0; picture < 300; ++picture) {
        const double a = (noise.Next() - 0.5) * full / 3, b = (noise.Next() - 0.5) * full / 3;
        const double base = full / 2;
        const int kind = picture % 3;
        auto value = [&](int x, int y) {
            if (kind == 2)
                return full * noise.Next();
            return base + a * (x - 3) + b * (y - 3) + (kind == 1 ? std::floor(3 * noise.Next()) - 1 : 0.0);
        };
        const SingleChannelImage<uint16_t> plane = MakePlane<uint16_t>(IntRect(0, 0, size, size), value);
        const Image<uint16_t> source
            = MakeGray<uint16_t>(size, size, [&](int x, int y) { return static_cast<double>(plane.At(x, y)); });
        Mesh16 mesh(source, plane, source.Bounds());
        mesh.luminance
            = std::make_shared<SingleChannelImage<uint16_t>>(MakePlane<uint16_t>(IntRect(0, 0, size, size),
                [&](int x, int y) { return static_cast<double>(plane.At(x, y)); }));
        for (int quad = 0; quad < 2000; ++quad) {
            auto point = [&] {
                return GridPoint(static_cast<int>(noise.Next() * size), static_cast<int>(noise.Next() * size));
            };
            const GridPoint p0 = point(), p1 = point(), p2 = point(), p3 = point();
            const int64_t nz = DoubledArea(p0, p1, p3), mz = DoubledArea(p3, p1, p2);
            if (!((nz > 0 && mz > 0) || (nz < 0 && mz < 0)))
                continue;
            const double cost = mesh.EdgeCost(p0, p1, p2, p3);
            ASSERT_TRUE(cost >= 0 && !std::signbit(cost))
                << "picture " << picture << " quad (" << p0.x << ", " << p0.y << ") (" << p1.x << ", " << p1.y
                << ") (" << p2.x << ", " << p2.y << ") (" << p3.x << ", " << p3.y << "): " << cost;
            // |N|² |M|² past 2^52, where the products no longer settle it by themselves.
            auto l = [&](const GridPoint& p) { return static_cast<double>(plane.At(p.x, p.y)); };
            const double px = p0.x - p1.x, py = p0.y - p1.y, pz = l(p0) - l(p1);
            const double qx = p3.x - p1.x, qy = p3.y - p1.y, qz = l(p3) - l(p1);
            const double rx = p2.x - p1.x, ry = p2.y - p1.y, rz = l(p2) - l(p1);
            const double nx = py * qz - pz * qy, ny = pz * qx - px * qz;
            const double mx = qy * rz - qz * ry, my = qz * rx - qx * rz;
            if ((nx * nx + ny * ny) * (mx * mx + my * my) >= 0x1p52)
                ++beyondTheProductBound;
        }
    }
    EXPECT_GT(beyondTheProductBound, 10000);
}

TEST(TriangulationEdgeCost, PlaneCostsNothingAnywhere)
{
    Fixture f(9, 7, [](int x, int y) { return 20 + 9 * x + 13 * y; });
    RecordingProgressSink sink;
    NeverAbort never;
    f.mesh->RunFlipSweeps(4, 2, sink, never);
    for (double c : f.mesh->edgeCosts)
        EXPECT_NEAR(c, 0, 1e-6);
}

TEST(TriangulationEdgeFlip, ConvexityIsStrict)
{
    struct Case {
        GridPoint p[4];
        bool convex;
    };
    for (const Case& c : {
             Case { { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, true },
             Case { { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } }, true }, // other direction
             Case { { { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } }, true }, // other start
             Case { { { 1, 0 }, { 0, 1 }, { 0, 2 }, { 1, 1 } }, true }, // parallelogram of two rows
             Case { { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 1 } }, false }, // three corners on a line
             Case { { { 0, 0 }, { 2, 1 }, { 4, 0 }, { 2, 3 } }, false }, // reflex corner
             Case { { { 0, 0 }, { 1, 1 }, { 1, 0 }, { 0, 1 } }, false }, // crossed
         }) {
        EXPECT_EQ(Mesh8::IsConvexQuad(c.p[0], c.p[1], c.p[2], c.p[3]), c.convex)
            << c.p[0].x << "," << c.p[0].y << " " << c.p[1].x << "," << c.p[1].y << " " << c.p[2].x << ","
            << c.p[2].y << " " << c.p[3].x << "," << c.p[3].y;
    }
}

TEST(TriangulationEdgeFlip, ConvexityMatchesPlainTurnsAtEveryScale)
{
    // Quads drawn in square windows of many sizes, placed at the origin, just inside and just
    // outside the range where the turns are formed in 16-bit parts, and far beyond it; near
    // misses (a corner nudged by one onto or past a line) come from small windows.
    auto plainConvex = [](const GridPoint (&p)[4]) {
        int positive = 0, negative = 0;
        for (int k = 0; k < 4; ++k) {
            const GridPoint& a = p[(k + 3) % 4];
            const GridPoint& b = p[k];
            const GridPoint& c = p[(k + 1) % 4];
            const int64_t turn = int64_t(b.x - a.x) * (c.y - b.y) - int64_t(b.y - a.y) * (c.x - b.x);
            positive += turn > 0;
            negative += turn < 0;
        }
        return positive == 4 || negative == 4;
    };
    Noise noise(21);
    int convex = 0, trials = 0;
    for (const int origin : { 0, (1 << 14) - 40, (1 << 14) - 3, 1 << 14, 1 << 20 })
        for (const int window : { 3, 8, 40, 1 << 14, 1 << 20 })
            for (int i = 0; i < 400; ++i) {
                GridPoint p[4];
                for (GridPoint& q : p)
                    q = GridPoint(origin + static_cast<int>(noise.Next() * window),
                        origin + static_cast<int>(noise.Next() * window));
                ++trials;
                const bool expected = plainConvex(p);
                convex += expected;
                ASSERT_EQ(Mesh8::IsConvexQuad(p[0], p[1], p[2], p[3]), expected)
                    << p[0].x << "," << p[0].y << " " << p[1].x << "," << p[1].y << " " << p[2].x << ","
                    << p[2].y << " " << p[3].x << "," << p[3].y;
            }
    // Both outcomes are well represented.
    EXPECT_GT(convex, trials / 10);
    EXPECT_LT(convex, trials - trials / 10);
}

TEST(TriangulationEdgeFlip, SingleFlipRewritesTheQuadAndMarksItsEdges)
{
    // Bright corner at (1, 0): the anti-diagonal bends the surface, the main diagonal does not.
    Fixture f(2, 2, [](int x, int y) { return x == 1 && y == 0 ? 255 : 0; });
    Mesh8& mesh = *f.mesh;
    const int diagonal = mesh.diagonalEdgeStart;
    NeverAbort never;
    mesh.TryFlipEdge(diagonal, never);
    EXPECT_EQ(mesh.edgeVertices[diagonal].v[0], 0);
    EXPECT_EQ(mesh.edgeVertices[diagonal].v[1], 3);
    EXPECT_TRUE(MeshIsValid(mesh));
    ExpectCostsCurrent(mesh);
    EXPECT_FALSE(mesh.IsDirty(diagonal));
    for (int e = 0; e < diagonal; ++e)
        EXPECT_TRUE(mesh.IsDirty(e)) << "quad edge " << e;
    // A border edge never flips and marks nothing.
    std::fill(mesh.dirty.begin(), mesh.dirty.end(), 0);
    std::vector<Mesh8::EdgePair> before;
    for (int e = 0; e < mesh.edgeCount; ++e)
        before.push_back(mesh.edgeVertices[e]);
    for (int e = 0; e < diagonal; ++e)
        mesh.TryFlipEdge(e, never);
    for (int e = 0; e < mesh.edgeCount; ++e) {
        EXPECT_EQ(mesh.edgeVertices[e].v[0], before[e].v[0]);
        EXPECT_FALSE(mesh.IsDirty(e));
    }
}

TEST(TriangulationEdgeFlip, EqualSumsKeepTheEdge)
{
    Fixture f(2, 2, [](int x, int y) { return (x + y) % 2 ? 255 : 0; }); // saddle: both diagonals cost alike
    NeverAbort never;
    f.mesh->TryFlipEdge(f.mesh->diagonalEdgeStart, never);
    EXPECT_EQ(f.mesh->edgeVertices[f.mesh->diagonalEdgeStart].v[0], 1);
}

TEST(TriangulationEdgeFlip, CollinearFarCornersNeverFlip)
{
    // H(0, 1) of a 2 × 3 strip: with anti-diagonals in both cells its quad is a parallelogram.
    Fixture grid(2, 3, [](int, int y) { return y == 1 ? 255 : 0; });
    GridPoint p0, p1, p2, p3;
    ASSERT_TRUE(grid.mesh->GetEdgeQuad(1, p0, p1, p2, p3));
    EXPECT_TRUE(Mesh8::IsConvexQuad(p0, p1, p2, p3));

    // The upper cell votes for its main diagonal (step 200 across its anti-diagonal), the lower
    // keeps its anti-diagonal (step 255 along the main one): the far corners now lie straight
    // above and below the edge's left end.
    Fixture f(2, 3, [](int x, int y) { return x == 1 && y == 0 ? 200 : x == 1 && y == 2 ? 255 : 0; });
    Mesh8& mesh = *f.mesh;
    mesh.diagonalThreshold = 0;
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.ChooseInitialDiagonals(1, sink, never);
    ASSERT_TRUE(mesh.GetEdgeQuad(1, p0, p1, p2, p3));
    EXPECT_EQ(p0.x, p1.x);
    EXPECT_EQ(p2.x, p1.x);
    EXPECT_FALSE(Mesh8::IsConvexQuad(p0, p1, p2, p3));
    mesh.ComputeAllEdgeCosts(sink, never);
    mesh.TryFlipEdge(1, never);
    EXPECT_EQ(mesh.edgeVertices[1].v[0], 2);
    EXPECT_EQ(mesh.edgeVertices[1].v[1], 3);
}

TEST(TriangulationEdgeFlip, TextureGateHoldsFlatInteriorQuads)
{
    // A contour along the main diagonal: the anti-diagonal of cell (2, 2) crosses it and flips
    // where the texture says the quad is not flat.
    auto contour = [](int x, int y) { return x > y ? 200 : 0; };
    auto flat = [](int, int) { return 80; };
    const int cell = 2 * 5 + 2;
    {
        Fixture textured(6, 6, contour);
        NeverAbort never;
        textured.mesh->TryFlipEdge(textured.mesh->diagonalEdgeStart + cell, never);
        EXPECT_EQ(textured.mesh->edgeVertices[textured.mesh->diagonalEdgeStart + cell].v[0], 2 * 6 + 2);
    }
    {
        Fixture gated(6, 6, contour, flat);
        NeverAbort never;
        gated.mesh->TryFlipEdge(gated.mesh->diagonalEdgeStart + cell, never);
        EXPECT_EQ(gated.mesh->edgeVertices[gated.mesh->diagonalEdgeStart + cell].v[0], 2 * 6 + 3);
    }
    {
        // The same quad at the strip's corner is judged without the gate.
        Fixture border(6, 6, contour, flat);
        NeverAbort never;
        border.mesh->TryFlipEdge(border.mesh->diagonalEdgeStart, never);
        EXPECT_EQ(border.mesh->edgeVertices[border.mesh->diagonalEdgeStart].v[0], 0);
    }
}

// A plain triangulation as corner triples, with the mesh's own cost and convexity for its
// edges: the reference that TryFlipEdge is checked against.
class ReferenceTriangulation : public CornerTriples {
public:
    explicit ReferenceTriangulation(const Mesh8& m)
        : CornerTriples(m)
        , mesh(m)
    {
    }
    double Cost(int a, int b) const
    {
        const std::vector<int> far = Far(a, b);
        if (far.size() != 2)
            return 0;
        return mesh.EdgeCost(
            mesh.VertexPoint(far[0]), mesh.VertexPoint(a), mesh.VertexPoint(far[1]), mesh.VertexPoint(b));
    }
    bool Convex(int a, int b) const
    {
        const std::vector<int> far = Far(a, b);
        return far.size() == 2
            && Mesh8::IsConvexQuad(
                mesh.VertexPoint(far[0]), mesh.VertexPoint(a), mesh.VertexPoint(far[1]), mesh.VertexPoint(b));
    }

private:
    const Mesh8& mesh;
};

std::set<ReferenceTriangulation::Edge> MeshEdges(const Mesh8& mesh)
{
    std::set<ReferenceTriangulation::Edge> edges;
    for (int e = 0; e < mesh.edgeCount; ++e)
        edges.insert({ mesh.edgeVertices[e].v[0], mesh.edgeVertices[e].v[1] });
    return edges;
}

struct Expectation {
    std::set<ReferenceTriangulation::Edge> edges;
    std::set<ReferenceTriangulation::Edge> marked;
    bool ambiguous = false;
};

// What TryFlipEdge should do with edge: the single flip when it lowers the summed cost of the
// edge and its quad edges, else (look-ahead) the first quad edge, in the order a0, b0, a1, b1,
// whose extra flip lowers the cost summed over the quad and outer edges.
Expectation Expect(const Mesh8& mesh, int edge, bool gated)
{
    ReferenceTriangulation before(mesh);
    Expectation result;
    result.edges = before.Edges();
    GridPoint q0, q1, q2, q3;
    if (!mesh.GetEdgeQuad(edge, q0, q1, q2, q3))
        return result;
    const int P1 = mesh.edgeVertices[edge].v[0], P3 = mesh.edgeVertices[edge].v[1];
    const int P0 = q0.y * mesh.rowLength + q0.x, P2 = q2.y * mesh.rowLength + q2.x;
    if (!before.Convex(P1, P3))
        return result;
    using Edge = ReferenceTriangulation::Edge;
    const Edge e = before.Key(P1, P3);
    const Edge quad[4]
        = { before.Key(P0, P1), before.Key(P1, P2), before.Key(P3, P0), before.Key(P2, P3) }; // a0 b0 a1 b1
    const int quadFar[4] = { P3, P3, P1, P1 }; // the corner of T0 or T1 opposite each quad edge
    auto cost = [](const ReferenceTriangulation& r, const Edge& x) { return r.Cost(x.first, x.second); };
    // Outer corners X and outer edges, from the configuration before any flip.
    std::vector<Edge> outer;
    int X[4];
    for (int k = 0; k < 4; ++k) {
        X[k] = -1;
        for (int far : before.Far(quad[k].first, quad[k].second))
            if (far != quadFar[k])
                X[k] = far;
        if (X[k] >= 0) {
            outer.push_back(before.Key(X[k], quad[k].first));
            outer.push_back(before.Key(X[k], quad[k].second));
        }
    }
    double S = cost(before, e);
    for (const Edge& k : quad)
        S += cost(before, k);
    if (gated)
        S = 0;
    ReferenceTriangulation single = before;
    const Edge flipped = single.Flip(P1, P3);
    double S1 = cost(single, flipped);
    for (const Edge& k : quad)
        S1 += cost(single, k);
    auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 * (1 + std::abs(a) + std::abs(b)); };
    // The marks of a flip: the triangles beyond the outer edges, seen from the quad.
    auto beyond = [&](const Edge& x, int from) {
        std::vector<Edge> edges;
        for (int far : before.Far(x.first, x.second))
            if (far != from) {
                edges.push_back(before.Key(far, x.first));
                edges.push_back(before.Key(far, x.second));
            }
        return edges;
    };
    if (near(S, S1))
        result.ambiguous = true;
    if (S > S1) {
        result.edges = single.Edges();
        for (int k = 0; k < 4; ++k) {
            result.marked.insert(quad[k]);
            if (X[k] < 0)
                continue;
            const Edge toFirst = before.Key(X[k], quad[k].first);
            const Edge toSecond = before.Key(X[k], quad[k].second);
            result.marked.insert(toFirst);
            result.marked.insert(toSecond);
            if (mesh.useSecondRing) {
                for (const Edge& y : beyond(toFirst, quad[k].second))
                    result.marked.insert(y);
                for (const Edge& y : beyond(toSecond, quad[k].first))
                    result.marked.insert(y);
            }
        }
        return result;
    }
    if (!mesh.useSecondRing)
        return result;
    double Q = 0;
    for (const Edge& x : outer)
        Q += cost(before, x);
    const double W = S + Q;
    for (int k = 0; k < 4; ++k) {
        if (X[k] < 0 || !single.Convex(quad[k].first, quad[k].second))
            continue;
        ReferenceTriangulation both = single;
        const Edge second = both.Flip(quad[k].first, quad[k].second);
        double W1 = cost(both, flipped) + cost(both, second);
        for (int j = 0; j < 4; ++j)
            if (j != k)
                W1 += cost(both, quad[j]);
        for (const Edge& x : outer)
            W1 += cost(both, x);
        if (near(W, W1))
            result.ambiguous = true;
        if (W > W1) {
            result.edges = both.Edges();
            // Marks: the ring beyond every outer edge, and one ring further beyond k's.
            for (int j = 0; j < 4; ++j) {
                if (X[j] < 0)
                    continue;
                for (const Edge& y : beyond(before.Key(X[j], quad[j].first), quad[j].second))
                    result.marked.insert(y);
                for (const Edge& y : beyond(before.Key(X[j], quad[j].second), quad[j].first))
                    result.marked.insert(y);
            }
            for (int end = 0; end < 2; ++end) {
                const int near = end == 0 ? quad[k].first : quad[k].second;
                const int opposite = end == 0 ? quad[k].second : quad[k].first;
                for (int fy : before.Far(X[k], near)) {
                    if (fy == opposite)
                        continue;
                    for (const Edge& z : beyond(before.Key(fy, X[k]), near))
                        result.marked.insert(z);
                    for (const Edge& z : beyond(before.Key(fy, near), X[k]))
                        result.marked.insert(z);
                }
            }
            return result;
        }
    }
    return result;
}

// Sets up random luminance (and sometimes flat texture), picks random edges and checks every
// flip decision, the records, the costs and the marks against the reference.
TEST(TriangulationEdgeFlip, AgreesWithAPlainRetriangulation)
{
    Noise noise(11);
    int singles = 0, lookAheads = 0, kept = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<double> values(7 * 7);
        const bool smooth = trial % 3 == 0;
        for (size_t i = 0; i < values.size(); ++i)
            values[i]
                = smooth ? 60 + 30 * std::sin(0.7 * (i % 7) + 0.3 * trial) * (i / 7) : 255 * noise.Next();
        auto luminance = [&](int x, int y) { return values[y * 7 + x]; };
        auto texture = [&](int x, int y) { return trial % 4 == 1 ? 10.0 : luminance(x, y); };
        Fixture f(7, 7, luminance, texture);
        Mesh8& mesh = *f.mesh;
        mesh.useSecondRing = trial % 2 == 0;
        // Scramble the triangulation with a few earlier flips.
        NeverAbort never;
        for (int i = 0; i < 30; ++i)
            mesh.TryFlipEdge(static_cast<int>(noise.Next() * mesh.edgeCount), never);
        ASSERT_TRUE(MeshIsValid(mesh));
        for (int attempt = 0; attempt < 6; ++attempt) {
            const int edge = static_cast<int>(noise.Next() * mesh.edgeCount);
            GridPoint p[4];
            bool gated = false;
            if (mesh.GetEdgeQuad(edge, p[0], p[1], p[2], p[3])) {
                const IntRect inner = mesh.textureLuminance->Bounds().Expanded(-1);
                gated = std::all_of(p, p + 4, [&](const GridPoint& q) { return inner.Contains(q.x, q.y); });
                double largest = 0;
                for (const GridPoint& q : p) {
                    if (!inner.Contains(q.x, q.y))
                        continue;
                    auto I = [&](int x, int y) { return static_cast<int>(mesh.textureLuminance->At(x, y)); };
                    largest = std::max(largest,
                        double(std::abs(I(q.x + 1, q.y) - I(q.x - 1, q.y))
                            + std::abs(I(q.x, q.y + 1) - I(q.x, q.y - 1))));
                }
                gated = gated && largest < mesh.flipThreshold;
            }
            const Expectation expected = Expect(mesh, edge, gated);
            if (expected.ambiguous)
                continue;
            const auto edgesBefore = MeshEdges(mesh);
            std::map<ReferenceTriangulation::Edge, int> indexOf;
            for (int e = 0; e < mesh.edgeCount; ++e)
                indexOf[{ mesh.edgeVertices[e].v[0], mesh.edgeVertices[e].v[1] }] = e;
            std::set<int> expectedMarks;
            for (const auto& pair : expected.marked)
                expectedMarks.insert(indexOf.at(pair));
            std::fill(mesh.dirty.begin(), mesh.dirty.end(), 0);
            mesh.TryFlipEdge(edge, never);
            const auto edgesAfter = MeshEdges(mesh);
            ASSERT_EQ(edgesAfter, expected.edges) << "trial " << trial << " edge " << edge;
            ASSERT_TRUE(MeshIsValid(mesh)) << "trial " << trial;
            ExpectCostsCurrent(mesh);
            EXPECT_FALSE(mesh.IsDirty(edge));
            std::set<int> marked;
            for (int e = 0; e < mesh.edgeCount; ++e)
                if (mesh.IsDirty(e))
                    marked.insert(e);
            ASSERT_EQ(marked, expectedMarks) << "trial " << trial << " edge " << edge;
            const size_t changed = std::count_if(edgesAfter.begin(), edgesAfter.end(),
                [&](const auto& pair) { return edgesBefore.count(pair) == 0; });
            (changed == 0 ? kept : changed == 1 ? singles : lookAheads) += 1;
        }
    }
    // The draw exercises every outcome.
    EXPECT_GT(singles, 50);
    EXPECT_GT(lookAheads, 10);
    EXPECT_GT(kept, 50);
}

TEST(TriangulationSweeps, LowerTheTotalCostAndKeepCostsCurrent)
{
    Noise noise(3);
    std::vector<double> values(30 * 20);
    for (double& v : values)
        v = 255 * noise.Next();
    for (int level : { 3, 4 }) {
        Fixture f(30, 20, [&](int x, int y) { return values[y * 30 + x]; });
        const double before = TotalCost(*f.mesh);
        RecordingProgressSink sink;
        NeverAbort never;
        f.mesh->RunFlipSweeps(level, 2, sink, never);
        EXPECT_LT(TotalCost(*f.mesh), before);
        EXPECT_EQ(f.mesh->useSecondRing, level == 4);
        EXPECT_FALSE(f.mesh->sortByCost);
        EXPECT_TRUE(MeshIsValid(*f.mesh));
        ExpectCostsCurrent(*f.mesh);
    }
}

void ExpectReports(const RecordingProgressSink& sink, const std::vector<double>& expected)
{
    const std::vector<double> values = sink.Values();
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-12) << i;
}

TEST(TriangulationSweeps, ReportSweepStartsAndSkipAnEmptySecondSweep)
{
    // A 10 × 10 strip has 261 edges: the cost pass and each sweep report only their start.
    Noise noise(5);
    std::vector<double> values(100);
    for (double& v : values)
        v = 255 * noise.Next();
    Fixture busy(10, 10, [&](int x, int y) { return values[y * 10 + x]; });
    RecordingProgressSink sink;
    NeverAbort never;
    busy.mesh->RunFlipSweeps(4, 2, sink, never);
    ExpectReports(sink, { 0.1, 0.2, 0.6 });

    // A plane flips nothing, so the second sweep has nothing to visit.
    Fixture plane(10, 10, [](int x, int y) { return 3 * x + 2 * y; });
    sink.Clear();
    const auto before = MeshEdges(*plane.mesh);
    plane.mesh->RunFlipSweeps(4, 2, sink, never);
    ExpectReports(sink, { 0.1, 0.2 });
    EXPECT_EQ(MeshEdges(*plane.mesh), before);

    // No sweeps: costs only.
    Fixture none(10, 10, [&](int x, int y) { return values[y * 10 + x]; });
    sink.Clear();
    const auto unflipped = MeshEdges(*none.mesh);
    none.mesh->RunFlipSweeps(4, 0, sink, never);
    ExpectReports(sink, { 0.1 });
    EXPECT_EQ(MeshEdges(*none.mesh), unflipped);
}

// Over a plane with a flat texture nearly every attempt's verdict is known before the sweep and
// passed over, yet progress still comes every 1000 visited edges and the abort is polled once
// per 1000 attempts, so a cancel reaches the sweep.
TEST(TriangulationSweeps, PassedOverAttemptsStillReportAndPollTheAbort)
{
    auto plane = [](int x, int y) { return 2 * x + y; };
    auto flat = [](int, int) { return 100.0; };
    // 59 · 60 + 60 · 59 + 59 · 59 edges.
    const int edges = 10561;
    Fixture costsOnly(60, 60, plane, flat);
    AbortAfterPolls costPolls;
    RecordingProgressSink sink;
    costsOnly.mesh->ComputeAllEdgeCosts(sink, costPolls);

    Fixture f(60, 60, plane, flat);
    sink.Clear();
    AbortAfterPolls counting;
    f.mesh->RunFlipSweeps(4, 2, sink, counting);
    std::vector<double> sweepReports;
    for (double v : sink.Values())
        if (v >= 0.2)
            sweepReports.push_back(v);
    ASSERT_EQ(sweepReports.size(), 11u);
    for (size_t k = 0; k < sweepReports.size(); ++k)
        EXPECT_NEAR(sweepReports[k], 0.2 + 0.4 * (1000.0 * k / edges), 1e-12) << k;
    // Besides the cost pass: the sweeps' start, the dirty marks and one poll per 1000 attempts.
    const int64_t sweepPolls = counting.Polls() - costPolls.Polls() - 2;
    EXPECT_GE(sweepPolls, 10);
    EXPECT_LE(sweepPolls, 11);

    Fixture aborted(60, 60, plane, flat);
    AbortAfterPolls firing(costPolls.Polls() + 2 + 5);
    EXPECT_THROW(aborted.mesh->RunFlipSweeps(4, 2, sink, firing), RenderAbortException);
}

TEST(TriangulationSweeps, CostOrderedSweepsKeepTheMeshValid)
{
    Noise noise(9);
    std::vector<double> values(12 * 9);
    for (double& v : values)
        v = 255 * noise.Next();
    Fixture f(12, 9, [&](int x, int y) { return values[y * 12 + x]; });
    RecordingProgressSink sink;
    NeverAbort never;
    f.mesh->RunFlipSweeps(5, 2, sink, never);
    EXPECT_TRUE(f.mesh->sortByCost);
    EXPECT_TRUE(MeshIsValid(*f.mesh));
    ExpectCostsCurrent(*f.mesh);
}

TEST(TriangulationEdgeFlip, PollsAbortOncePerThousandCalls)
{
    Fixture f(3, 3, [](int x, int) { return 10 * x; });
    AbortAfterPolls abort;
    for (int i = 0; i < 3000; ++i)
        f.mesh->TryFlipEdge(0, abort);
    EXPECT_EQ(abort.Polls(), 3);
    AbortAfterPolls firing(0);
    long calls = 0;
    EXPECT_THROW(
        {
            for (; calls < 1000; ++calls)
                f.mesh->TryFlipEdge(0, firing);
        },
        RenderAbortException);
    EXPECT_TRUE(MeshIsValid(*f.mesh));
}

} // namespace

namespace {

// The sweeps replayed through the public TryFlipEdge: the same snapshot of dirty edges, in index
// order, with the texture gate worked out at every call.
template <typename T> void ReplaySweeps(DataDependentTriangulation<T>& mesh, int level, int sweeps)
{
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.useSecondRing = level > 3;
    mesh.MarkAllEdgesDirty(never);
    mesh.ComputeAllEdgeCosts(sink, never);
    for (int s = 0; s < sweeps; ++s) {
        const std::vector<uint64_t> visit = mesh.dirty;
        std::fill(mesh.dirty.begin(), mesh.dirty.end(), 0);
        for (int32_t e = 0; e < mesh.edgeCount; ++e)
            if ((visit[static_cast<size_t>(e) >> 6] >> (e & 63)) & 1u)
                mesh.TryFlipEdge(e, never);
    }
}

template <typename T>
::testing::AssertionResult SameRecords(const DataDependentTriangulation<T>& a, const DataDependentTriangulation<T>& b)
{
    for (int32_t e = 0; e < a.edgeCount; ++e) {
        if (a.edgeVertices[e].v[0] != b.edgeVertices[e].v[0] || a.edgeVertices[e].v[1] != b.edgeVertices[e].v[1]
            || a.edgeTriangles[e].v[0] != b.edgeTriangles[e].v[0]
            || a.edgeTriangles[e].v[1] != b.edgeTriangles[e].v[1]
            || std::memcmp(&a.edgeCosts[e], &b.edgeCosts[e], sizeof(double)) != 0)
            return ::testing::AssertionFailure() << "edge " << e << " differs";
    }
    for (int32_t t = 0; t < a.triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
            if (a.triangleEdges[t].v[k] != b.triangleEdges[t].v[k])
                return ::testing::AssertionFailure() << "triangle " << t << " differs";
    if (a.dirty != b.dirty)
        return ::testing::AssertionFailure() << "dirty edges differ";
    return ::testing::AssertionSuccess();
}

// Two meshes over rect after the diagonal vote, one swept, one replayed edge by edge.
template <typename T>
::testing::AssertionResult SweptAsReplayed(const Image<T>& source, const SingleChannelImage<T>& texture,
    const IntRect& rect, float diagonalThreshold, float flipThreshold, int level)
{
    RecordingProgressSink sink;
    NeverAbort never;
    DataDependentTriangulation<T> swept(source, texture, rect);
    DataDependentTriangulation<T> replayed(source, texture, rect);
    for (auto* mesh : { &swept, &replayed }) {
        mesh->diagonalThreshold = diagonalThreshold;
        mesh->flipThreshold = flipThreshold;
        mesh->Optimize(1, 0, sink, never);
    }
    swept.RunFlipSweeps(level, 2, sink, never);
    ReplaySweeps(replayed, level, 2);
    return SameRecords(swept, replayed);
}

// A strip inside a larger picture whose texture is flat in patches, busy elsewhere and, for
// float samples, not a number in places: the sweeps must flip exactly as the edge-by-edge calls.
template <typename T> void ExpectSweepsMatchTheirReplay(const std::vector<float>& thresholds, double full)
{
    const IntRect bounds(0, 0, 24, 18);
    Noise noise(11);
    std::vector<double> values(24 * 18);
    for (double& v : values)
        v = full * noise.Next();
    const Image<T> source = MakeGray<T>(24, 18, [&](int x, int y) { return values[y * 24 + x]; });
    SingleChannelImage<T> texture(bounds);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool flat = (x / 6 + y / 5) % 2 == 0;
            texture.At(x, y) = static_cast<T>(flat ? 0.3 * full : values[(y * 24 + x + 7) % values.size()]);
            if (std::is_floating_point<T>::value && (x * 7 + y * 3) % 23 == 0)
                texture.At(x, y) = static_cast<T>(std::nan(""));
        }
    for (const IntRect& rect : { bounds, IntRect(3, 2, 20, 17), IntRect(0, 1, 24, 4) })
        for (float threshold : thresholds)
            for (int level : { 3, 4 })
                EXPECT_TRUE(SweptAsReplayed(source, texture, rect, static_cast<float>(0.15 * full), threshold, level))
                    << "strip " << rect.left << ", " << rect.top << " threshold " << threshold << " level " << level;
}

TEST(TriangulationSweeps, FlipExactlyAsTheirEdgesOneByOne)
{
    ExpectSweepsMatchTheirReplay<uint8_t>({ 0.0f, 40.0f, 63.0f, 1000.0f, -1.0f }, 255);
    ExpectSweepsMatchTheirReplay<uint16_t>({ 0.0f, 16191.0f, 1e6f }, 65535);
    ExpectSweepsMatchTheirReplay<float>({ 0.0f, 0.25f, 0.6f, std::nanf("") }, 1.0);
}

// A smooth, slightly noisy picture crossed by soft oblique edges, with its own texture (flat
// almost everywhere) and with a texture flat everywhere: most attempts are judged on the
// untouched grid, only paired flips can win on a flat quad, and flips touch the cells around
// them, whose later attempts must go through the records again.
template <typename T> void ExpectSmoothSweepsMatchTheirReplay(double full, float threshold)
{
    const int width = 48, height = 40;
    Noise noise(5);
    std::vector<double> values(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double ramp = 0.2 + 0.3 * x / width + 0.1 * y / height;
            const double step = 0.25 * std::tanh((x - 0.6 * y - 12) / 1.5) + 0.15 * std::tanh((2 * x + y - 70) / 0.8);
            values[static_cast<size_t>(y * width + x)] = full * std::clamp(ramp + step + 0.01 * noise.Next(), 0.0, 1.0);
        }
    const IntRect bounds(0, 0, width, height);
    const Image<T> source = MakeGray<T>(width, height, [&](int x, int y) { return values[y * width + x]; });
    const SingleChannelImage<T> ownTexture = MakePlane<T>(bounds, [&](int x, int y) { return values[y * width + x]; });
    const SingleChannelImage<T> flatTexture = MakePlane<T>(bounds, [&](int, int) { return 0.3 * full; });
    for (const SingleChannelImage<T>* texture : { &ownTexture, &flatTexture })
        for (const IntRect& rect : { bounds, IntRect(5, 3, 41, 38) })
            for (int level : { 3, 4 })
                EXPECT_TRUE(SweptAsReplayed(source, *texture, rect, static_cast<float>(0.1 * full), threshold, level))
                    << "strip " << rect.left << ", " << rect.top << " level " << level << " flat "
                    << (texture == &flatTexture);
}

TEST(TriangulationSweeps, FlipExactlyAsTheirEdgesOneByOneOverASmoothPicture)
{
    ExpectSmoothSweepsMatchTheirReplay<uint8_t>(255, 63.0f);
    ExpectSmoothSweepsMatchTheirReplay<uint16_t>(65535, 16191.0f);
    ExpectSmoothSweepsMatchTheirReplay<float>(1.0, 0.25f);
}

// A photograph's mix (smooth shading, hard-edged shapes, grain) with its own luminance as
// texture, over many seeds and grain strengths: flips land beside edges whose verdicts the sweeps
// worked out ahead on the grid, on every side of them, and those edges must be judged again
// through the records (a verdict left standing beside a flip shows in some of these pictures).
template <typename T> void ExpectPhotoSweepsMatchTheirReplay(double full, float threshold, int seeds = 30)
{
    const int width = 48, height = 40;
    const IntRect bounds(0, 0, width, height);
    std::vector<double> values(static_cast<size_t>(width * height));
    for (int seed = 1; seed <= seeds; ++seed)
        for (double grain : { 0.02, 0.08, 0.2 })
            for (double slant : { 0.3, 0.7 }) {
                Noise noise(static_cast<uint64_t>(seed));
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const double shade = 0.5 + 0.3 * std::sin(x * 0.05) * std::cos(y * 0.08);
                        const bool shape
                            = std::sin(x * slant + y * 0.13) > 0.3 || std::hypot(x % 37 - 18, y % 29 - 14) < 9;
                        values[static_cast<size_t>(y * width + x)] = full
                            * std::clamp(shade + (shape ? 0.25 : 0.0) + grain * (noise.Next() - 0.5), 0.0, 1.0);
                    }
                auto value = [&](int x, int y) { return values[static_cast<size_t>(y * width + x)]; };
                const Image<T> source = MakeGray<T>(width, height, value);
                const SingleChannelImage<T> texture = MakePlane<T>(bounds, value);
                EXPECT_TRUE(SweptAsReplayed(source, texture, bounds, static_cast<float>(0.1 * full), threshold, 4))
                    << "seed " << seed << " grain " << grain << " slant " << slant;
            }
}

TEST(TriangulationSweeps, FlipExactlyAsTheirEdgesOneByOneOverAPhotograph)
{
    ExpectPhotoSweepsMatchTheirReplay<uint8_t>(255, 63.0f);
    ExpectPhotoSweepsMatchTheirReplay<uint16_t>(65535, 16191.0f);
    ExpectPhotoSweepsMatchTheirReplay<float>(1.0, 0.25f);
}

// The verdicts the sweeps work out in lanes as they reach the edges the grid leaves open, on
// every instruction set the kernels were built for (the plain form included).
TEST(TriangulationSweeps, FlipExactlyAsTheirEdgesOneByOneOnEveryInstructionSet)
{
    testsupport::ForEachInstructionSet([] {
        ExpectPhotoSweepsMatchTheirReplay<uint8_t>(255, 63.0f, 4);
        ExpectPhotoSweepsMatchTheirReplay<uint16_t>(65535, 16191.0f, 4);
    });
}

// Records whose steps do not fit their packed fields are held in full beside the arrays. With
// fields made narrower than the flips' steps, most flipped records are held, and records held
// and packed again as flips move them back: the sweeps, the one-by-one flips and the drawing
// must come out exactly as from a mesh that packs them all.
template <typename T> void ExpectHeldRecordsToActAsPacked(double full, float threshold)
{
    const int width = 46, height = 37;
    const IntRect bounds(0, 0, width, height);
    Noise noise(23);
    std::vector<double> values(static_cast<size_t>(width * height));
    for (double& v : values)
        v = full * noise.Next();
    auto value = [&](int x, int y) { return values[static_cast<size_t>(y * width + x)]; };
    const Image<T> source = MakeGray<T>(width, height, value);
    const SingleChannelImage<T> texture = MakePlane<T>(bounds, value);
    RecordingProgressSink sink;
    NeverAbort never;
    const IntRect output(0, 0, 3 * width, 3 * height);
    for (int bits : { 1, 2 }) {
        DataDependentTriangulation<T> packed(source, texture, bounds);
        DataDependentTriangulation<T> held(source, texture, bounds);
        DataDependentTriangulation<T> heldReplay(source, texture, bounds);
        held.HoldRecordsWithStepsBeyond(bits);
        heldReplay.HoldRecordsWithStepsBeyond(bits);
        for (auto* mesh : { &packed, &held, &heldReplay }) {
            mesh->diagonalThreshold = static_cast<float>(0.1 * full);
            mesh->flipThreshold = threshold;
        }
        packed.Optimize(4, 2, sink, never);
        held.Optimize(4, 2, sink, never);
        heldReplay.Optimize(1, 0, sink, never);
        ReplaySweeps(heldReplay, 4, 2);
        EXPECT_EQ(packed.HeldRecords(), 0u);
        EXPECT_GT(held.HeldRecords(), 20u) << bits << "-bit steps";
        EXPECT_TRUE(SameRecords(packed, held)) << bits << "-bit steps";
        EXPECT_TRUE(SameRecords(packed, heldReplay)) << bits << "-bit steps, one by one";
        EXPECT_TRUE(MeshIsValid(held));
        Image<T> fromPacked(output, source.format);
        Image<T> fromHeld(output, source.format);
        packed.Rasterize(fromPacked, bounds, bounds, output, sink, never);
        held.Rasterize(fromHeld, bounds, bounds, output, sink, never);
        for (int y = 0; y < output.bottom; ++y)
            for (int x = 0; x < output.right; ++x)
                ASSERT_EQ(fromHeld.At(x, y, 0), fromPacked.At(x, y, 0)) << bits << "-bit steps, pixel " << x << ", " << y;
    }
}

TEST(TriangulationRecords, HeldRecordsFlipAndDrawAsPackedOnes)
{
    ExpectHeldRecordsToActAsPacked<uint8_t>(255, 63.0f);
    ExpectHeldRecordsToActAsPacked<uint16_t>(32768, 8192.0f);
    ExpectHeldRecordsToActAsPacked<float>(1.0, 0.25f);
}

} // namespace
