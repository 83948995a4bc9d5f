// The edge flip's shortcuts against the plain order: the bound-first test (with integer samples
// a flip whose four side costs are sure to be at least 0 is passed over when its new diagonal
// alone cannot beat the old sum, and a look-ahead pair likewise) and the narrow strip's exact-cost
// span (where a strip is small enough, the test that the new costs cannot drop below 0 takes the
// span from the strip's size). The plain order works out every cost of the single flip and of
// each look-ahead pair with the same operations in the same order and decides on the sums alone;
// TryFlipEdge and the sweeps must flip exactly as it does, cost for cost, on 8-bit, 16-bit and
// float samples, under a texture gate that holds and one that does not, and in strips past each
// span. The test that the new costs are sure not to drop below 0 is checked where the span
// decides it, and the flips beyond the span where a single flip and a pair win only through a
// cost that rounds below 0.
#include "render/ddt/DataDependentTriangulation.h"
#include "render/ddt/QuadGeometry.h"

#include "testing/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace ddt_test;

namespace {

using Edge = CornerTriples::Edge;
Edge Key(int a, int b)
{
    return CornerTriples::Key(a, b);
}

bool SameDouble(double a, double b)
{
    return DoubleBits(a) == DoubleBits(b);
}

// What the plain order decided for one edge, and how often a shortcut's case came up.
struct PlainOutcome {
    enum Kind { kKept, kSingle, kPaired } kind = kKept;
    // The edges the flip removes and the ones it adds (one or two of each), and every cost it
    // writes, by the edge's ends after the flip.
    std::vector<Edge> removed, added;
    std::vector<std::pair<Edge, double>> costs;
};

struct ShortcutCases {
    // Single flips won although their new diagonal alone did not beat the old sum (their side
    // costs summed below 0): the bound-first test must not pass over them.
    int singleWonBelowTheBound = 0;
    // Attempts whose new diagonal alone did not beat the old sum (where the bound-first test
    // may pass over them), and look-ahead pairs that won although the pair's costs left out of
    // the bound did not beat the old total without the rest.
    int boundedAttempts = 0;
    int pairWonBelowTheBound = 0;
    int singles = 0, pairs = 0, kept = 0;
    // Attempts with a side cost below 0.
    int negativeSideCosts = 0;
};

// The triangulation as corner triples, kept in step with the mesh's flips, and the plain order
// of the flip decision over it: the mesh's stored costs for the old sums, its EdgeCost for the
// new ones, in FlipEdge's order of points and of sums.
template <typename T> class PlainOrder {
public:
    using Mesh = DataDependentTriangulation<T>;

    explicit PlainOrder(const Mesh& m)
        : mesh(m)
        , triples(m)
    {
        for (int e = 0; e < m.edgeCount; ++e)
            index[{ m.edgeVertices[e].v[0], m.edgeVertices[e].v[1] }] = e;
    }

    PlainOutcome Judge(int edge, ShortcutCases& cases) const
    {
        PlainOutcome out;
        const int v1 = mesh.edgeVertices[edge].v[0], v3 = mesh.edgeVertices[edge].v[1];
        const std::vector<int> far = Far(v1, v3);
        if (far.size() != 2)
            return out;
        // P0 is the far corner of the edge's first triangle.
        const auto firstCorners = mesh.triangles[mesh.edgeTriangles[edge].v[0]];
        int v0 = -1;
        for (int k = 0; k < 3; ++k)
            if (firstCorners.v[k] != v1 && firstCorners.v[k] != v3)
                v0 = firstCorners.v[k];
        const int v2 = far[0] == v0 ? far[1] : far[0];
        const GridPoint P0 = At(v0), P1 = At(v1), P2 = At(v2), P3 = At(v3);
        if (!Mesh::IsConvexQuad(P0, P1, P2, P3))
            return out;
        // The sides a0 (P0–P1), b0 (P2–P1), b1 (P2–P3), a1 (P0–P3): ends among P0/P2 and
        // P1/P3, and the far corner beyond (−1 for none).
        struct Side {
            int endA, endB, X;
        };
        auto side = [&](int endA, int endB, int inner) {
            int X = -1;
            for (int f : Far(endA, endB))
                if (f != inner)
                    X = f;
            return Side { endA, endB, X };
        };
        const Side a0 = side(v0, v1, v3), b0 = side(v2, v1, v3), b1 = side(v2, v3, v1), a1 = side(v0, v3, v1);
        auto cost = [&](int p0, int p1, int p2, int p3) {
            return mesh.EdgeCost(At(p0), At(p1), At(p2), At(p3));
        };
        auto stored = [&](int a, int b) { return mesh.edgeCosts[index.at(Key(a, b))]; };

        double oldSum = stored(v1, v3) + stored(v0, v1) + stored(v2, v1) + stored(v2, v3) + stored(v0, v3);
        if (Gated(P0, P1, P2, P3))
            oldSum = 0;
        auto sideCost = [&](const Side& s, int farCorner, int end1, int end2) {
            return s.X >= 0 ? cost(farCorner, end1, s.X, end2) : 0.0;
        };
        const double edgeNew = cost(v1, v0, v3, v2);
        const double a0New = sideCost(a0, v2, v1, v0), b0New = sideCost(b0, v0, v1, v2);
        const double b1New = sideCost(b1, v0, v3, v2), a1New = sideCost(a1, v2, v3, v0);
        cases.negativeSideCosts += a0New < 0 || b0New < 0 || b1New < 0 || a1New < 0;
        const bool bounded = !(oldSum > edgeNew);
        cases.boundedAttempts += bounded;
        if (oldSum > a0New + a1New + edgeNew + b0New + b1New) {
            cases.singleWonBelowTheBound += bounded;
            ++cases.singles;
            out.kind = PlainOutcome::kSingle;
            out.removed = { Key(v1, v3) };
            out.added = { Key(v0, v2) };
            out.costs = { { Key(v0, v2), edgeNew }, { Key(v0, v1), a0New }, { Key(v2, v1), b0New },
                { Key(v2, v3), b1New }, { Key(v0, v3), a1New } };
            return out;
        }
        if (!mesh.useSecondRing) {
            ++cases.kept;
            return out;
        }
        double outerSum = 0;
        for (const Side* s : { &a0, &b0, &b1, &a1 })
            if (s->X >= 0)
                outerSum += stored(s->X, s->endA) + stored(s->X, s->endB);
        const double oldTotal = oldSum + outerSum;
        const Side* sides[4] = { &a0, &b0, &a1, &b1 };
        const Side* others[4] = { &b0, &a0, &b1, &a1 };
        for (int which = 0; which < 4; ++which) {
            const Side& k = *sides[which];
            if (k.X < 0)
                continue;
            const GridPoint X = At(k.X);
            const bool convex = which == 0 ? Mesh::IsConvexQuad(P0, X, P1, P2)
                : which == 1             ? Mesh::IsConvexQuad(P0, P1, X, P2)
                : which == 2             ? Mesh::IsConvexQuad(P0, P2, P3, X)
                                         : Mesh::IsConvexQuad(P0, P2, X, P3);
            if (!convex)
                continue;
            // k's ends A and B, C opposite k after the single flip, F beyond the new edge.
            const int A = k.endA, B = k.endB, C = A == v0 ? v2 : v0, F = B == v1 ? v3 : v1;
            const Side& other = *others[which];
            const double replaced = stored(k.X, A) + stored(k.X, B);
            const double untouched = which < 2 ? b1New + a1New : a0New + b0New;
            auto beyond = [&](int a, int b, int not_) {
                for (int f : Far(a, b))
                    if (f != not_)
                        return f;
                return -1;
            };
            const int farA = beyond(k.X, A, B), farB = beyond(k.X, B, A);
            const double pk = cost(A, k.X, B, C);
            const double pe = cost(k.X, A, F, C);
            const double po = other.X >= 0 ? cost(k.X, B, other.X, C) : 0.0;
            const double pa = farA >= 0 ? cost(C, A, farA, k.X) : 0.0;
            const double pb = farB >= 0 ? cost(C, B, farB, k.X) : 0.0;
            const double newTotal = (pk + pe + po + pa + pb) + untouched + outerSum - replaced;
            if (!(oldTotal > newTotal))
                continue;
            cases.pairWonBelowTheBound += !(oldTotal > outerSum - replaced);
            ++cases.pairs;
            out.kind = PlainOutcome::kPaired;
            out.removed = { Key(v1, v3), Key(A, B) };
            out.added = { Key(v0, v2), Key(k.X, C) };
            out.costs = { { Key(v0, v2), pe }, { Key(k.X, C), pk }, { Key(B, C), po },
                { Key(k.X, A), pa }, { Key(k.X, B), pb } };
            if (which < 2) {
                out.costs.push_back({ Key(v2, v3), b1New });
                out.costs.push_back({ Key(v0, v3), a1New });
            } else {
                out.costs.push_back({ Key(v0, v1), a0New });
                out.costs.push_back({ Key(v2, v1), b0New });
            }
            return out;
        }
        ++cases.kept;
        return out;
    }

    // The flips of outcome, made in the corner triples.
    void Apply(const PlainOutcome& outcome)
    {
        for (size_t i = 0; i < outcome.removed.size(); ++i) {
            const Edge e = outcome.removed[i];
            const int id = index.at(e);
            index.erase(e);
            index[triples.Flip(e.first, e.second)] = id;
        }
    }

    std::set<Edge> Edges() const
    {
        std::set<Edge> edges;
        for (const auto& entry : index)
            edges.insert(entry.first);
        return edges;
    }
    int IndexOf(const Edge& e) const { return index.at(e); }

private:
    GridPoint At(int v) const { return mesh.VertexPoint(v); }
    std::vector<int> Far(int a, int b) const { return triples.Far(a, b); }
    // The texture gate as TryFlipEdge works it out.
    bool Gated(const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3) const
    {
        const SingleChannelImage<T>& texture = *mesh.textureLuminance;
        const IntRect inner = texture.Bounds().Expanded(-1);
        double largest = 0;
        for (const GridPoint* p : { &p0, &p1, &p2, &p3 }) {
            const int x = mesh.rect.left + p->x, y = mesh.rect.top + p->y;
            if (!inner.Contains(x, y))
                return false;
            const auto dx = texture.At(x + 1, y) - texture.At(x - 1, y);
            const auto dy = texture.At(x, y + 1) - texture.At(x, y - 1);
            largest = std::max(largest, static_cast<double>(std::abs(dx)) + static_cast<double>(std::abs(dy)));
        }
        return largest < static_cast<double>(mesh.flipThreshold);
    }
    const Mesh& mesh;
    CornerTriples triples;
    std::map<Edge, int> index;
};

// A grey picture of value(x, y): rounded and held to the range for integer samples, as it
// comes for float ones.
template <typename T> Image<T> Picture(int width, int height, const std::function<double(int, int)>& value)
{
    Image<T> image(IntRect(0, 0, width, height), PixelOrganization::MakeGray());
    const double full = static_cast<double>(SampleTraits<T>::unit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.At(x, y, 0) = std::is_floating_point<T>::value
                ? static_cast<T>(value(x, y))
                : static_cast<T>(std::clamp(std::floor(value(x, y) + 0.5), 0.0, full));
    return image;
}

template <typename T> SingleChannelImage<T> TextureOf(const Image<T>& picture)
{
    SingleChannelImage<T> texture(picture.Bounds());
    for (int y = 0; y < picture.Bounds().bottom; ++y)
        for (int x = 0; x < picture.Bounds().right; ++x)
            texture.At(x, y) = picture.At(x, y, 0);
    return texture;
}

// The sweeps replayed edge by edge through TryFlipEdge (the same snapshot of dirty edges, in
// index order), each attempt judged by the plain order first and the mesh's flip, its records
// and every cost it wrote compared with that.
template <typename T>
void ReplayAgainstThePlainOrder(
    DataDependentTriangulation<T>& mesh, int sweeps, const std::string& what, ShortcutCases& cases)
{
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.useSecondRing = true;
    mesh.MarkAllEdgesDirty(never);
    mesh.ComputeAllEdgeCosts(sink, never);
    PlainOrder<T> plain(mesh);
    for (int s = 0; s < sweeps; ++s) {
        const std::vector<uint64_t> visit = mesh.dirty;
        std::fill(mesh.dirty.begin(), mesh.dirty.end(), 0);
        for (int32_t e = 0; e < mesh.edgeCount; ++e) {
            if (!((visit[static_cast<size_t>(e) >> 6] >> (e & 63)) & 1u))
                continue;
            const Edge before { mesh.edgeVertices[e].v[0], mesh.edgeVertices[e].v[1] };
            const PlainOutcome expected = plain.Judge(e, cases);
            mesh.TryFlipEdge(e, never);
            plain.Apply(expected);
            const std::string where = what + ": sweep " + std::to_string(s) + ", edge " + std::to_string(e);
            if (expected.kind == PlainOutcome::kKept) {
                ASSERT_EQ(Edge(mesh.edgeVertices[e].v[0], mesh.edgeVertices[e].v[1]), before)
                    << where << " flipped; the plain order keeps it";
                continue;
            }
            for (const Edge& added : expected.added) {
                const int id = plain.IndexOf(added);
                ASSERT_EQ(Edge(mesh.edgeVertices[id].v[0], mesh.edgeVertices[id].v[1]), added)
                    << where << ": not the plain order's " << (expected.kind == PlainOutcome::kSingle ? "single" : "paired")
                    << " flip";
            }
            for (const auto& [x, cost] : expected.costs)
                ASSERT_TRUE(SameDouble(mesh.edgeCosts[plain.IndexOf(x)], cost))
                    << where << ": cost of " << x.first << "-" << x.second << " " << mesh.edgeCosts[plain.IndexOf(x)]
                    << ", the plain order's " << cost;
        }
    }
    std::set<Edge> edges;
    for (int32_t e = 0; e < mesh.edgeCount; ++e)
        edges.insert({ mesh.edgeVertices[e].v[0], mesh.edgeVertices[e].v[1] });
    EXPECT_EQ(edges, plain.Edges()) << what;
    EXPECT_TRUE(MeshIsValid(mesh)) << what;
}

// A mesh over the whole picture after the diagonal vote.
template <typename T> struct VotedMesh {
    DataDependentTriangulation<T> mesh;
    VotedMesh(const Image<T>& picture, const SingleChannelImage<T>& texture, double full, float flipThreshold)
        : mesh(picture, texture, picture.Bounds())
    {
        RecordingProgressSink sink;
        NeverAbort never;
        mesh.diagonalThreshold = static_cast<float>(0.1 * full);
        mesh.flipThreshold = flipThreshold;
        mesh.Optimize(1, 0, sink, never);
    }
};

// The sweeps themselves (with their grid verdicts and run-ahead shortcuts) against the plain
// order's replay of them: the same edges and the same costs, bit for bit.
template <typename T>
::testing::AssertionResult SweptAsThePlainOrder(
    const Image<T>& picture, const SingleChannelImage<T>& texture, double full, float threshold, ShortcutCases& cases)
{
    VotedMesh<T> swept(picture, texture, full, threshold);
    VotedMesh<T> plain(picture, texture, full, threshold);
    RecordingProgressSink sink;
    NeverAbort never;
    swept.mesh.RunFlipSweeps(4, 2, sink, never);
    ReplayAgainstThePlainOrder(plain.mesh, 2, "replay", cases);
    for (int32_t e = 0; e < swept.mesh.edgeCount; ++e)
        if (swept.mesh.edgeVertices[e].v[0] != plain.mesh.edgeVertices[e].v[0]
            || swept.mesh.edgeVertices[e].v[1] != plain.mesh.edgeVertices[e].v[1]
            || !SameDouble(swept.mesh.edgeCosts[e], plain.mesh.edgeCosts[e]))
            return ::testing::AssertionFailure() << "edge " << e << " differs after the sweeps";
    return ::testing::AssertionSuccess();
}

template <typename T> const char* DepthName()
{
    return sizeof(T) == 1 ? "8-bit" : std::is_integral<T>::value ? "16-bit" : "float";
}

// Noise over the whole range and a steep plane with a step, each with its own texture and with a
// flat one (an old sum of 0, where the bound-first test passes over nearly every attempt): every
// attempt and pair as the plain order makes it.
template <typename T> ShortcutCases ExpectPlainOrderOnBusyPictures(double full, float threshold)
{
    ShortcutCases total;
    for (int seed = 1; seed <= 12; ++seed) {
        Noise noise(static_cast<uint64_t>(seed));
        std::vector<double> values(11 * 9);
        for (size_t i = 0; i < values.size(); ++i) {
            const int x = static_cast<int>(i % 11), y = static_cast<int>(i / 11);
            values[i] = seed % 2 ? full * noise.Next()
                                 : std::clamp(full * (0.02 * x + 0.05 * y + (x + 2 * y > 12 ? 0.4 : 0.0))
                                         + 0.03 * full * noise.Next(),
                                     0.0, full);
        }
        const Image<T> picture = Picture<T>(11, 9, [&](int x, int y) { return values[y * 11 + x]; });
        const Image<T> flat = Picture<T>(11, 9, [&](int, int) { return 0.3 * full; });
        for (const bool flatTexture : { false, true }) {
            const SingleChannelImage<T> texture = TextureOf(flatTexture ? flat : picture);
            VotedMesh<T> voted(picture, texture, full, threshold);
            ReplayAgainstThePlainOrder(voted.mesh, 3,
                std::string(DepthName<T>()) + " seed " + std::to_string(seed) + (flatTexture ? " flat" : ""), total);
        }
    }
    return total;
}

// With integer samples within the span the side costs never drop below 0, so no flip wins below
// the bound: the bound-first test may pass over every attempt it meets, and these pictures meet
// it in thousands of attempts, beside singles, pairs and kept edges.
TEST(FlipShortcuts, TryFlipEdgeFlipsAsThePlainOrder)
{
    const ShortcutCases depths[] = { ExpectPlainOrderOnBusyPictures<uint8_t>(255, 63.0f),
        ExpectPlainOrderOnBusyPictures<uint16_t>(65535, 16191.0f), ExpectPlainOrderOnBusyPictures<float>(1.0, 0.25f) };
    for (int depth = 0; depth < 3; ++depth) {
        const ShortcutCases& cases = depths[depth];
        SCOPED_TRACE(depth == 0 ? "8-bit" : depth == 1 ? "16-bit" : "float");
        EXPECT_GT(cases.boundedAttempts, 1000);
        EXPECT_GT(cases.singles, 300);
        EXPECT_GT(cases.pairs, 50);
        EXPECT_GT(cases.kept, 1000);
        if (depth < 2) {
            EXPECT_EQ(cases.negativeSideCosts, 0);
            EXPECT_EQ(cases.singleWonBelowTheBound, 0);
            EXPECT_EQ(cases.pairWonBelowTheBound, 0);
        }
    }
}

// Float samples of tilted planes, each sample rounded to the nearest float: every cost comes
// from rounding alone, and flips (singles and pairs, under the samples' own texture and under a
// gate that holds everywhere, an old sum of 0) follow the plain order's sums, which the
// bound-first test, for integer samples only, must not touch.
TEST(FlipShortcuts, FloatPlanesFlipAsThePlainOrder)
{
    ShortcutCases total;
    for (int seed = 1; seed <= 6; ++seed) {
        Noise noise(static_cast<uint64_t>(seed) + 100);
        const double a = 0.2 + 0.8 * noise.Next(), b = 0.2 + 0.8 * noise.Next(), c = noise.Next();
        const Image<float> picture = Picture<float>(40, 30, [&](int x, int y) { return a * x + b * y + c; });
        const SingleChannelImage<float> texture = TextureOf(picture);
        for (const float threshold : { 0.0f, 1.0f }) {
            VotedMesh<float> voted(picture, texture, 1.0, threshold);
            ReplayAgainstThePlainOrder(voted.mesh, 3, "float plane seed " + std::to_string(seed), total);
        }
    }
    EXPECT_GT(total.boundedAttempts, 1000);
    EXPECT_GT(total.singles, 300);
    EXPECT_GT(total.pairs, 50);
}

// The test that the single flip's new costs cannot drop below 0, at the edges of the exact cost
// span (256 pixels for 16-bit samples, 65536 for 8-bit ones) in x and in y, through the quad's
// own points and through a far corner beyond a side, and with a far corner on the wrong side of
// its quad edge; a side without an outer triangle counts for nothing, wherever its corner lies.
template <typename T> void ExpectSurelyNonNegativeAtTheSpan()
{
    struct Side {
        int32_t outer;
        GridPoint X;
    };
    const int32_t span = static_cast<int32_t>(ddt_detail::kExactCostSpan<T>);
    // The unit square P0 (0, 1), P1 (0, 0), P2 (1, 0), P3 (1, 1) with a far corner beyond each
    // side: a0 (P0–P1) to the left, b0 (P2–P1) below, b1 (P2–P3) to the right, a1 (P0–P3) above,
    // each one pixel out unless moved to span the points exactly kExactCostSpan or one more.
    const GridPoint P0(0, 1), P1(0, 0), P2(1, 0), P3(1, 1);
    struct Case {
        const char* what;
        Side a0, b0, b1, a1;
        GridPoint p3;
        bool sure;
    };
    const Case cases[] = {
        { "unit square", { 0, { -1, 0 } }, { 0, { 0, -1 } }, { 0, { 2, 1 } }, { 0, { 1, 2 } }, P3, true },
        { "a0's corner at the span in x", { 0, { 2 - span, 0 } }, { 0, { 0, -1 } }, { 0, { 2, 1 } }, { 0, { 1, 2 } }, P3,
            true },
        { "a0's corner past the span in x", { 0, { 1 - span, 0 } }, { 0, { 0, -1 } }, { 0, { 2, 1 } }, { 0, { 1, 2 } }, P3,
            false },
        { "a1's corner at the span in y", { 0, { -1, 0 } }, { 0, { 0, -1 } }, { 0, { 2, 1 } }, { 0, { 1, span - 1 } }, P3,
            true },
        { "a1's corner past the span in y", { 0, { -1, 0 } }, { 0, { 0, -1 } }, { 0, { 2, 1 } },
            { 0, { 1, span } }, P3, false },
        { "b0's corner past the span in y", { 0, { -1, 0 } }, { 0, { 0, 1 - span } }, { 0, { 2, 1 } },
            { 0, { 1, 2 } }, P3, false },
        { "b1's corner past the span in x", { 0, { -1, 0 } }, { 0, { 0, -1 } }, { 0, { span, 1 } },
            { 0, { 1, 2 } }, P3, false },
        { "no triangle beyond a0, its corner far away", { -1, { -5 * span, 0 } }, { 0, { 0, -1 } }, { 0, { 2, 1 } },
            { 0, { 1, 2 } }, P3, true },
        { "the quad's own corner P3 past the span", { 0, { -1, 0 } }, { 0, { 0, -1 } }, { 0, { span + 1, 1 } },
            { 0, { 1, span + 1 } }, GridPoint(span + 1, span + 1), false },
        { "b1's corner on the quad's side of b1", { 0, { -1, 0 } }, { 0, { 0, -1 } }, { 0, { 0, 3 } }, { 0, { 1, 2 } },
            P3, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ((ddt_detail::NewCostsSurelyNonNegative<T>(P0, P1, P2, c.p3, c.a0, c.b0, c.b1, c.a1)), c.sure)
            << DepthName<T>() << ": " << c.what;
}

TEST(FlipShortcuts, NewCostsAreSureOnlyWithinTheExactSpan)
{
    ExpectSurelyNonNegativeAtTheSpan<uint8_t>();
    ExpectSurelyNonNegativeAtTheSpan<uint16_t>();
}

// Strips past each span: 16-bit strips wider and taller than the exact cost span (256), so the
// narrow strip's shortcut is off and each quad's span is tested; an 8-bit strip wider than the
// narrow coordinate limit (16384), where convexity takes the wide test; and float strips. The
// sweeps flip as the plain order.
TEST(FlipShortcuts, SweepsPastTheNarrowStripSpanFlipAsThePlainOrder)
{
    auto busy = [](double full, uint64_t seed) {
        auto noise = std::make_shared<Noise>(seed);
        return [full, noise](int x, int y) {
            const double shade = 0.5 + 0.3 * std::sin(x * 0.05) * std::cos(y * 0.08);
            const bool shape = std::sin(x * 0.7 + y * 0.13) > 0.3;
            return full * std::clamp(shade + (shape ? 0.25 : 0.0) + 0.1 * (noise->Next() - 0.5), 0.0, 1.0);
        };
    };
    ShortcutCases cases;
    {
        const Image<uint16_t> wide = Picture<uint16_t>(300, 7, busy(65535, 1));
        EXPECT_TRUE(SweptAsThePlainOrder(wide, TextureOf(wide), 65535, 16191.0f, cases)) << "16-bit, 300 wide";
        const Image<uint16_t> tall = Picture<uint16_t>(7, 300, busy(65535, 2));
        EXPECT_TRUE(SweptAsThePlainOrder(tall, TextureOf(tall), 65535, 16191.0f, cases)) << "16-bit, 300 high";
    }
    {
        const Image<uint8_t> wide = Picture<uint8_t>(ddt_detail::kNarrowCoordinateLimit + 40, 3, busy(255, 3));
        EXPECT_TRUE(SweptAsThePlainOrder(wide, TextureOf(wide), 255, 63.0f, cases)) << "8-bit, past the narrow limit";
    }
    {
        const Image<float> wide = Picture<float>(300, 7, busy(1.0, 4));
        EXPECT_TRUE(SweptAsThePlainOrder(wide, TextureOf(wide), 1.0, 0.25f, cases)) << "float, 300 wide";
    }
    // Every outcome, and the bound-first test's case, in thousands.
    EXPECT_GT(cases.boundedAttempts, 10000);
    EXPECT_GT(cases.singles, 5000);
    EXPECT_GT(cases.pairs, 1000);
    EXPECT_GT(cases.kept, 10000);
}

// A 16-bit strip of two rows, far wider than the exact cost span (256) but narrow, whose
// crossing edges are arranged by flips forced through the stored costs. After k steps along the
// strip crossing edge k joins column top[k] of row 0 and column bottom[k] of row 1, one step on
// from edge k − 1 in one row ('t' or 'b' of the steps wanted); a flip swaps two steps, replacing
// edge k and keeping its index. Every stored cost is then 0.
//
// In such a strip two triangles over a long crossing edge that is a level line can slope the
// same way at different steepness: the edge's cost is 0 in exact arithmetic, but its normals'
// parts pass 2^26 and it rounds below 0. With the edge X–B from column 1 of row 0 to column
// 2920 of row 1, both at 32731, the corner C (2, 0) at 10 on one side and F (0, 0) at 32764 on
// the other (found by a search over such folds), Cost(C, B, F, X) is −2^-9.
class FoldedStrip {
public:
    static constexpr int kFoldEnd = 2920;
    static double Sample(int x, int y)
    {
        if (y == 0)
            return x == 0 ? 32764.0 : x == 1 ? 32731.0 : x == 2 ? 10.0 : 0.0;
        return x == kFoldEnd ? 32731.0 : 0.0;
    }

    FoldedStrip(int width, const std::function<double(int)>& rowOneBeyondTheFold, const std::string& wanted)
        : picture(Picture<uint16_t>(width, 2,
            [&](int x, int y) { return y == 1 && x > kFoldEnd ? rowOneBeyondTheFold(x) : Sample(x, y); }))
        , texture(TextureOf(picture))
        , mesh(picture, texture, picture.Bounds())
        , columns(width)
    {
        RecordingProgressSink sink;
        NeverAbort never;
        mesh.BuildLuminanceSource(never);
        mesh.MarkAllEdgesDirty(never);
        mesh.ComputeAllEdgeCosts(sink, never);
        vertexAt.resize(static_cast<size_t>(2 * width));
        for (int v = 0; v < mesh.vertexCount; ++v)
            vertexAt[static_cast<size_t>(mesh.VertexPoint(v).y * width + mesh.VertexPoint(v).x)] = v;
        std::map<Edge, int> crossing;
        for (int e = 0; e < mesh.edgeCount; ++e) {
            const GridPoint a = mesh.VertexPoint(mesh.edgeVertices[e].v[0]);
            const GridPoint b = mesh.VertexPoint(mesh.edgeVertices[e].v[1]);
            if (a.y != b.y)
                crossing[Key(Vertex(a.y == 0 ? a.x : b.x, 0), Vertex(a.y == 0 ? b.x : a.x, 1))] = e;
        }
        const int steps = 2 * (width - 1);
        top.assign(static_cast<size_t>(steps) + 1, 0);
        bottom = top;
        id = top;
        for (int k = 0; k <= steps; ++k) {
            if (k > 0) {
                const bool along = top[k - 1] + 1 < width
                    && crossing.count(Key(Vertex(top[k - 1] + 1, 0), Vertex(bottom[k - 1], 1)));
                top[k] = top[k - 1] + (along ? 1 : 0);
                bottom[k] = bottom[k - 1] + (along ? 0 : 1);
            }
            id[k] = crossing.at(Key(Vertex(top[k], 0), Vertex(bottom[k], 1)));
        }
        arranged = wanted.size() == static_cast<size_t>(steps);
        std::string made(static_cast<size_t>(steps), ' ');
        for (int k = 0; k < steps; ++k)
            made[k] = top[k + 1] > top[k] ? 't' : 'b';
        for (int k = 0; k < steps && arranged; ++k) {
            if (made[k] == wanted[k])
                continue;
            int from = k + 1;
            while (made[from] != wanted[k])
                ++from;
            for (int at = from; at > k && arranged; --at) {
                mesh.edgeCosts[id[at]] = 1e300;
                mesh.TryFlipEdge(id[at], never);
                std::swap(made[at - 1], made[at]);
                top[at] = top[at - 1] + (made[at - 1] == 't');
                bottom[at] = bottom[at - 1] + (made[at - 1] == 'b');
                arranged = Ends(id[at]) == Key(Vertex(top[at], 0), Vertex(bottom[at], 1));
            }
        }
        std::fill(mesh.edgeCosts.begin(), mesh.edgeCosts.end(), 0.0);
    }

    int Vertex(int x, int y) const { return vertexAt[static_cast<size_t>(y * columns + x)]; }
    Edge Ends(int edge) const { return Edge(mesh.edgeVertices[edge].v[0], mesh.edgeVertices[edge].v[1]); }
    // The quad of edge as GetEdgeQuad gives it, and whether its corners are the ones given.
    bool QuadIs(int edge, std::vector<std::pair<int, int>> corners, GridPoint (&p)[4]) const
    {
        if (!mesh.GetEdgeQuad(edge, p[0], p[1], p[2], p[3]))
            return false;
        std::vector<std::pair<int, int>> found;
        for (const GridPoint& q : p)
            found.push_back({ q.x, q.y });
        std::sort(found.begin(), found.end());
        std::sort(corners.begin(), corners.end());
        return found == corners;
    }
    // The flip the plain order made, found in the mesh: the same edges and every cost the same.
    ::testing::AssertionResult FlippedAsThePlainOrder(
        PlainOrder<uint16_t>& plain, const PlainOutcome& expected) const
    {
        plain.Apply(expected);
        for (const Edge& added : expected.added)
            if (Ends(plain.IndexOf(added)) != added)
                return ::testing::AssertionFailure() << "the flip the plain order makes was passed over";
        for (const auto& [x, cost] : expected.costs)
            if (!SameDouble(mesh.edgeCosts[plain.IndexOf(x)], cost))
                return ::testing::AssertionFailure()
                    << "cost of " << x.first << "-" << x.second << " " << mesh.edgeCosts[plain.IndexOf(x)]
                    << ", the plain order's " << cost;
        return ::testing::AssertionSuccess();
    }

    Image<uint16_t> picture;
    SingleChannelImage<uint16_t> texture;
    DataDependentTriangulation<uint16_t> mesh;
    int columns;
    std::vector<int> vertexAt, top, bottom, id;
    bool arranged = true;
};

// The fold beyond a side of the quad P1 (1, 0), P2 (2, 0), P3 (2921, 1), P0 (2920, 1): a fan
// from (0, 0) to row 1's columns 0 .. 2920, then row 0, row 1, row 0, row 1 once each, and a fan
// from (2922, 1) over the rest of row 0. Its side P0–P1 costs −2^-9 after the flip, the other
// side crossing the rows (to Y (2922, 1), P3 and Y at 32731) costs 0, the sides along the rows
// have no triangle beyond. With the old sum set to the new diagonal's cost, the single flip
// wins only through the side cost below 0: the sides' signs alone would take it as sure, and
// only the span keeps the narrow strip's shortcut and the bound-first test from passing the
// flip over.
TEST(FlipShortcuts, ASideCostRoundingBelowZeroWinsBeyondTheSpan)
{
    const int end = FoldedStrip::kFoldEnd;
    FoldedStrip strip(
        end + 3, [](int) { return 32731.0; }, std::string(end, 'b') + "tbtb" + std::string(end, 't'));
    ASSERT_TRUE(strip.arranged);
    DataDependentTriangulation<uint16_t>& mesh = strip.mesh;
    ASSERT_GT(static_cast<int64_t>(mesh.width), ddt_detail::kExactCostSpan<uint16_t>);
    ASSERT_LE(mesh.width, ddt_detail::kNarrowCoordinateLimit);
    ASSERT_TRUE(MeshIsValid(mesh));

    // Crossing edge end + 2 joins P1 and P3, between P0–P1 and P2–P3.
    const int edge = strip.id[end + 2];
    GridPoint p[4];
    ASSERT_TRUE(strip.QuadIs(edge, { { 1, 0 }, { 2, 0 }, { end, 1 }, { end + 1, 1 } }, p));
    const GridPoint &P0 = p[0], &P1 = p[1], &P2 = p[2], &P3 = p[3];
    mesh.edgeCosts[edge] = mesh.EdgeCost(P1, P0, P3, P2);
    struct Side {
        int32_t outer;
        GridPoint X;
    };
    const CornerTriples triples(mesh);
    auto side = [&](const GridPoint& a, const GridPoint& b, const GridPoint& inner) {
        for (const int f : triples.Far(strip.Vertex(a.x, a.y), strip.Vertex(b.x, b.y)))
            if (f != strip.Vertex(inner.x, inner.y))
                return Side { 0, mesh.VertexPoint(f) };
        return Side { -1, GridPoint(0, 0) };
    };
    const Side a0 = side(P0, P1, P3), b0 = side(P2, P1, P3), b1 = side(P2, P3, P1), a1 = side(P0, P3, P1);
    EXPECT_TRUE((ddt_detail::NewCostsSurelyNonNegative<uint16_t>(P0, P1, P2, P3, a0, b0, b1, a1, true)));
    EXPECT_FALSE((ddt_detail::NewCostsSurelyNonNegative<uint16_t>(P0, P1, P2, P3, a0, b0, b1, a1)));
    EXPECT_EQ(mesh.EdgeCost(GridPoint(2, 0), GridPoint(1, 0), GridPoint(0, 0), GridPoint(end, 1)), -0x1p-9);

    PlainOrder<uint16_t> plain(mesh);
    ShortcutCases cases;
    const PlainOutcome expected = plain.Judge(edge, cases);
    ASSERT_EQ(expected.kind, PlainOutcome::kSingle);
    EXPECT_EQ(cases.singleWonBelowTheBound, 1);
    EXPECT_EQ(cases.negativeSideCosts, 1);
    NeverAbort never;
    mesh.TryFlipEdge(edge, never);
    EXPECT_TRUE(strip.FlippedAsThePlainOrder(plain, expected));
}

// The fold as the last cost of a look-ahead pair: the quad P1 (1, 0), C (2, 0), F (2922, 1),
// A (2921, 1) (a fan from (0, 0) to row 1's columns 0 .. 2920, then row 0, row 1 twice, row 0,
// row 1, and a fan from (2923, 1) over the rest of row 0), A at 28, F at 26 and (2923, 1) at 24.
// Its single flip (to C–A) loses; the pair with the flip of the quad edge B–A (B being P1, the
// corner beyond it X (2920, 1)) leaves X–B between C and (0, 0), the fold, as its last new
// cost. With the old sum set to the pair's other costs, the pair wins only through that cost
// below 0, which the pair's bound, its points lying beyond the span, must not leave out.
TEST(FlipShortcuts, APairedCostRoundingBelowZeroWinsBeyondTheSpan)
{
    const int end = FoldedStrip::kFoldEnd;
    auto beyondTheFold = [end](int x) { return x == end + 1 ? 28.0 : x == end + 2 ? 26.0 : 24.0; };
    FoldedStrip strip(end + 4, beyondTheFold, std::string(end, 'b') + "tbbtb" + std::string(end + 1, 't'));
    ASSERT_TRUE(strip.arranged);
    DataDependentTriangulation<uint16_t>& mesh = strip.mesh;
    mesh.useSecondRing = true;
    ASSERT_TRUE(MeshIsValid(mesh));

    const int edge = strip.id[end + 3];
    GridPoint p[4];
    ASSERT_TRUE(strip.QuadIs(edge, { { 1, 0 }, { 2, 0 }, { end + 1, 1 }, { end + 2, 1 } }, p));
    const GridPoint B(1, 0), C(2, 0), X(end, 1), A(end + 1, 1), F(end + 2, 1);
    // The pair's new costs before the fold: its new edge X–C, and C–A between X and F (the
    // others lie along the rows, as does the side the pair leaves alone besides C–F, whose
    // single-flip cost is 0 here).
    mesh.edgeCosts[edge] = mesh.EdgeCost(A, X, B, C) + mesh.EdgeCost(X, A, F, C);

    PlainOrder<uint16_t> plain(mesh);
    ShortcutCases cases;
    const PlainOutcome expected = plain.Judge(edge, cases);
    ASSERT_EQ(expected.kind, PlainOutcome::kPaired);
    ASSERT_EQ(expected.added[1], Key(strip.Vertex(X.x, X.y), strip.Vertex(C.x, C.y)));
    const Edge fold = Key(strip.Vertex(X.x, X.y), strip.Vertex(B.x, B.y));
    for (const auto& [x, cost] : expected.costs) {
        if (x == fold) {
            EXPECT_EQ(cost, -0x1p-9);
        }
    }
    NeverAbort never;
    mesh.TryFlipEdge(edge, never);
    EXPECT_TRUE(strip.FlippedAsThePlainOrder(plain, expected));
}

} // namespace
