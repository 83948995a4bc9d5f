// The mesh: grid numbering, the diagonal vote, validity after optimisation, thresholds and levels.
#include "render/ddt/DataDependentTriangulation.h"

#include "base/ImageSizeException.h"
#include "base/RenderException.h"
#include "render/ddt/EnlargeByTriangulation.h"
#include "testing/InstructionSets.h"
#include "testing/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

using namespace ddt_test;

namespace {

using Mesh8 = DataDependentTriangulation<uint8_t>;

// Vertices of the diagonal of cell (x, y): true for the main diagonal V(x, y)–V(x+1, y+1).
bool HasMainDiagonal(const Mesh8& mesh, int x, int y)
{
    const auto& ends = mesh.edgeVertices[mesh.diagonalEdgeStart + y * mesh.cellColumns + x];
    return ends.v[0] == y * mesh.width + x && ends.v[1] == (y + 1) * mesh.width + x + 1;
}

// Runs the luminance and the diagonal vote only (level 1 flips nothing).
void Vote(Mesh8& mesh, float threshold = 44)
{
    mesh.diagonalThreshold = threshold;
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.Optimize(1, 0, sink, never);
}

TEST(TriangulationMesh, GridRecordsFollowTheNumbering)
{
    const Image<uint8_t> source = MakeGray<uint8_t>(3, 3, [](int, int) { return 0; });
    const SingleChannelImage<uint8_t> texture(source.Bounds());
    const Mesh8 mesh(source, texture, source.Bounds());

    EXPECT_EQ(mesh.vertexCount, 9);
    EXPECT_EQ(mesh.triangleCount, 8);
    EXPECT_EQ(mesh.edgeCount, 16);
    EXPECT_EQ(mesh.verticalEdgeStart, 6);
    EXPECT_EQ(mesh.diagonalEdgeStart, 12);
    // Cell C(1, 0): triangles 2 and 3 around the anti-diagonal D(1, 0) = 13.
    const int corners2[3] = { 1, 2, 4 }, edges2[3] = { 1, 13, 7 };
    const int corners3[3] = { 2, 5, 4 }, edges3[3] = { 8, 3, 13 };
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(mesh.triangles[2].v[k], corners2[k]);
        EXPECT_EQ(mesh.triangleEdges[2].v[k], edges2[k]);
        EXPECT_EQ(mesh.triangles[3].v[k], corners3[k]);
        EXPECT_EQ(mesh.triangleEdges[3].v[k], edges3[k]);
    }
    struct Sides {
        int edge, first, second;
    };
    // H(1, 0) top border; H(1, 1) between cells; E(1, 0) between cells; E(0, 0), E(2, 0) borders.
    for (const Sides& s : { Sides { 1, 2, -1 }, Sides { 3, 3, 6 }, Sides { 7, 1, 2 }, Sides { 6, 0, -1 },
             Sides { 8, 3, -1 }, Sides { 13, 2, 3 } }) {
        EXPECT_EQ(mesh.edgeTriangles[s.edge].v[0], s.first) << "edge " << s.edge;
        EXPECT_EQ(mesh.edgeTriangles[s.edge].v[1], s.second) << "edge " << s.edge;
    }
    EXPECT_TRUE(MeshIsValid(mesh));
}

// The grid's records are written a kind and a row at a time, the border rows and columns apart;
// each one must be the record the numbering gives, for every strip shape and at every border.
TEST(TriangulationMesh, GridRecordsFollowTheNumberingForAnyStripSize)
{
    static uint8_t block[64];
    const struct {
        int width, height;
    } sizes[] = { { 1, 1 }, { 5, 1 }, { 1, 4 }, { 2, 2 }, { 3, 7 }, { 19, 5 }, { 38, 3 }, { 2, 9 } };
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const IntRect bounds(0, 0, size.width, size.height);
        const Image<uint8_t> source
            = Image<uint8_t>::Wrap(block, size.width, bounds, PixelOrganization::MakeGray());
        const SingleChannelImage<uint8_t> texture;
        const Mesh8 mesh(source, texture, bounds);
        const int w = size.width, h = size.height, cw = w - 1, ch = h - 1;
        auto expectEdge = [&](int e, int v0, int v1, int t0, int t1) {
            EXPECT_EQ(mesh.edgeVertices[e].v[0], v0) << "edge " << e;
            EXPECT_EQ(mesh.edgeVertices[e].v[1], v1) << "edge " << e;
            EXPECT_EQ(mesh.edgeTriangles[e].v[0], t0 < 0 ? t1 : t0) << "edge " << e;
            EXPECT_EQ(mesh.edgeTriangles[e].v[1], t0 < 0 ? -1 : t1) << "edge " << e;
        };
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const int c = y * cw + x;
                const int expected[2][3] = { { c, mesh.diagonalEdgeStart + c, mesh.verticalEdgeStart + y * w + x },
                    { mesh.verticalEdgeStart + y * w + x + 1, c + cw, mesh.diagonalEdgeStart + c } };
                for (int t = 0; t < 2; ++t)
                    for (int k = 0; k < 3; ++k)
                        EXPECT_EQ(mesh.triangleEdges[2 * c + t].v[k], expected[t][k]) << "triangle " << 2 * c + t;
                expectEdge(mesh.diagonalEdgeStart + c, y * w + x + 1, (y + 1) * w + x, 2 * c, 2 * c + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < cw; ++x)
                expectEdge(y * cw + x, y * w + x, y * w + x + 1, y > 0 ? 2 * ((y - 1) * cw + x) + 1 : -1,
                    y < ch ? 2 * (y * cw + x) : -1);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < w; ++x)
                expectEdge(mesh.verticalEdgeStart + y * w + x, y * w + x, (y + 1) * w + x,
                    x > 0 ? 2 * (y * cw + x - 1) + 1 : -1, x < cw ? 2 * (y * cw + x) : -1);
        EXPECT_TRUE(MeshIsValid(mesh));
    }
}

TEST(TriangulationMesh, StripsOnePixelThickHaveNoTriangles)
{
    for (const IntRect bounds : { IntRect(0, 0, 5, 1), IntRect(0, 0, 1, 4), IntRect(0, 0, 1, 1) }) {
        const Image<uint8_t> source = MakeImage<uint8_t>(
            bounds, PixelOrganization::MakeRGB(), [](int x, int y, int) { return 40.0 * x + 30.0 * y; });
        const SingleChannelImage<uint8_t> texture(bounds);
        Mesh8 mesh(source, texture, bounds);
        EXPECT_EQ(mesh.triangleCount, 0);
        EXPECT_TRUE(MeshIsValid(mesh));
        RecordingProgressSink sink;
        NeverAbort never;
        mesh.Optimize(4, 2, sink, never);
        for (double cost : mesh.edgeCosts)
            EXPECT_EQ(cost, 0.0);
        Image<uint8_t> output(IntRect(0, 0, 10, 8), PixelOrganization::MakeRGB());
        output.Fill(7);
        mesh.Rasterize(output, bounds, bounds, output.Bounds(), sink, never);
        EXPECT_EQ(output.At(3, 3, 0), 7);
    }
}

TEST(TriangulationMesh, RefusesAStripTooLargeToNumber)
{
    // The mesh is refused before any pixel is read, so a view over a small block suffices.
    static uint8_t block[64];
    const IntRect huge(0, 0, 40000, 40000);
    const Image<uint8_t> source = Image<uint8_t>::Wrap(block, 40000, huge, PixelOrganization::MakeGray());
    const SingleChannelImage<uint8_t> texture;
    EXPECT_THROW(Mesh8(source, texture, huge), ImageSizeException);
}

TEST(TriangulationMesh, VertexPointsFollowTheRowsForAnyRowLength)
{
    // The mesh reads no pixel here, so one view over a small block serves every size.
    static uint8_t block[64];
    const struct {
        int width, height;
    } sizes[] = { { 1, 9 }, { 2, 5 }, { 3, 4 }, { 7, 300 }, { 641, 3 }, { 65537, 2 }, { 3, 200001 } };
    for (const auto& size : sizes) {
        const IntRect bounds(0, 0, size.width, size.height);
        const Image<uint8_t> source
            = Image<uint8_t>::Wrap(block, size.width, bounds, PixelOrganization::MakeGray());
        const SingleChannelImage<uint8_t> texture;
        const Mesh8 mesh(source, texture, bounds);
        for (int32_t v = 0; v < mesh.vertexCount; ++v) {
            const GridPoint p = mesh.VertexPoint(v);
            if (p.x != v % size.width || p.y != v / size.width) {
                ADD_FAILURE() << "vertex " << v << " of a row of " << size.width << " placed at " << p.x
                              << ", " << p.y;
                break;
            }
        }
    }
}

TEST(TriangulationVote, FlatStripKeepsEveryAntiDiagonal)
{
    const Image<uint8_t> source = MakeGray<uint8_t>(6, 5, [](int, int) { return 90; });
    const SingleChannelImage<uint8_t> texture(source.Bounds());
    Mesh8 mesh(source, texture, source.Bounds());
    Vote(mesh, 0);
    for (int y = 0; y < mesh.cellRows; ++y)
        for (int x = 0; x < mesh.cellColumns; ++x)
            EXPECT_FALSE(HasMainDiagonal(mesh, x, y));
}

TEST(TriangulationVote, DiagonalsFollowAContourFromTopLeftToBottomRight)
{
    // Bright above the main diagonal x = y: cells on it see a step only across the anti-diagonal.
    const Image<uint8_t> down = MakeGray<uint8_t>(8, 8, [](int x, int y) { return x > y ? 200 : 0; });
    const SingleChannelImage<uint8_t> texture(down.Bounds());
    Mesh8 mesh(down, texture, down.Bounds());
    Vote(mesh);
    for (int k = 0; k < 7; ++k)
        EXPECT_TRUE(HasMainDiagonal(mesh, k, k)) << "cell on the contour " << k;
    // A flat cell beside the contour takes its neighbours' steps into its sums and switches too.
    EXPECT_TRUE(HasMainDiagonal(mesh, 3, 2));
    EXPECT_TRUE(HasMainDiagonal(mesh, 2, 3));
    EXPECT_FALSE(HasMainDiagonal(mesh, 5, 1));
    EXPECT_TRUE(MeshIsValid(mesh));

    // The contour from top-right to bottom-left already lies along the anti-diagonals.
    const Image<uint8_t> up = MakeGray<uint8_t>(8, 8, [](int x, int y) { return x + y > 7 ? 200 : 0; });
    Mesh8 other(up, texture, up.Bounds());
    Vote(other);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_FALSE(HasMainDiagonal(other, x, y));
}

TEST(TriangulationVote, SixCellsWithSmallerMainStepsOutvoteTheThreshold)
{
    // L = 100 + x - y: every cell steps 2 across its anti-diagonal and 0 along its main one, all
    // far below the threshold. Cells with at least six block cells switch; corner cells (four)
    // do not.
    const Image<uint8_t> source = MakeGray<uint8_t>(6, 6, [](int x, int y) { return 100 + x - y; });
    const SingleChannelImage<uint8_t> texture(source.Bounds());
    Mesh8 mesh(source, texture, source.Bounds());
    Vote(mesh, 44);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool corner = (x == 0 || x == 4) && (y == 0 || y == 4);
            EXPECT_EQ(HasMainDiagonal(mesh, x, y), !corner) << x << ", " << y;
        }
    }
    EXPECT_TRUE(MeshIsValid(mesh));
}

TEST(TriangulationVote, CountCornersAndCentreOfTheBlockEachWeighTheirOwn)
{
    // 4 x 4 strips whose centre cell (1, 1) has the whole 3 x 3 block of cells; threshold 44.
    // The comments give the (main, anti) steps of block positions 0 to 8, row by row. The
    // cell switches when sumS > sumM (positions 1, 3, 5, 7 once, 4 twice) and the centre's
    // larger step, or the largest anti step of positions other than 2 and 6, passes 44, or
    // more than 5 cells have the larger anti step. Equal steps count for nothing.
    struct Case {
        const char* name;
        double l[4][4]; // l[y][x]
        bool switches;
    };
    const Case cases[] = {
        // 5/10 15/25 0/10 | 20/40 0/15 5/25 | 40/5 10/0 20/10: sums 50 < 120, six anti steps larger.
        { "six cells outvote the threshold",
            { { 125, 125, 105, 120 }, { 115, 130, 110, 105 }, { 90, 95, 130, 115 }, { 100, 130, 105, 110 } },
            true },
        // 10/20 5/5 5/15 | 5/20 15/10 5/25 | 25/20 5/20 20/0: sums 45 < 85, but only five cells.
        { "five cells do not",
            { { 100, 130, 105, 110 }, { 110, 110, 125, 100 }, { 130, 115, 125, 120 }, { 95, 105, 120, 105 } },
            false },
        // 30/35 10/20 40/70 | 20/30 30/25 35/30 | 30/30 0/30 35/10: sums 125 < 160 and five cells;
        // only the top-right corner's 70 passes the threshold, and it never raises the largest
        // anti step.
        { "top-right corner is not counted",
            { { 130, 150, 120, 90 }, { 115, 100, 160, 160 }, { 70, 135, 130, 125 }, { 165, 100, 135, 95 } },
            false },
        // The same turned half round: the bottom-left corner.
        { "bottom-left corner is not counted",
            { { 95, 135, 100, 165 }, { 125, 130, 135, 70 }, { 160, 160, 100, 115 }, { 90, 120, 150, 130 } },
            false },
        // 20/35 5/5 15/15 | 10/10 15/40 15/35 | 15/5 15/10 55/70: the bottom-right corner's 70
        // raises the largest anti step past 44 (sums 60 < 125, four cells).
        { "bottom-right corner is counted",
            { { 180, 140, 155, 120 }, { 105, 160, 135, 140 }, { 170, 95, 175, 150 }, { 90, 185, 80, 120 } },
            true },
        // The same turned half round: the top-left corner.
        { "top-left corner is counted",
            { { 120, 80, 185, 90 }, { 150, 175, 95, 170 }, { 140, 135, 160, 105 }, { 120, 155, 140, 180 } },
            true },
        // 75/15 195/75 120/105 | 30/0 15/240 165/30 | 45/45 30/30 135/45: edge cells 390 against
        // 105; the centre doubled adds 30 against 480: 420 < 585 (once, 405 > 345).
        { "the doubled centre tips the sums",
            { { 15, 195, 165, 105 }, { 210, 90, 0, 45 }, { 90, 240, 75, 165 }, { 195, 45, 210, 210 } },
            true },
        // 60/135 30/120 45/120 | 75/45 195/90 30/30 | 0/45 90/240 180/30: edge cells 195 against
        // 405; the centre doubled adds 390 against 180: 585 = 585, not more (once, 390 < 495).
        { "the doubled centre evens the sums",
            { { 150, 210, 90, 120 }, { 75, 210, 240, 45 }, { 255, 150, 15, 210 }, { 195, 255, 240, 195 } },
            false },
    };
    for (const Case& c : cases) {
        const Image<uint8_t> source = MakeGray<uint8_t>(4, 4, [&](int x, int y) { return c.l[y][x]; });
        const SingleChannelImage<uint8_t> texture(source.Bounds());
        Mesh8 mesh(source, texture, source.Bounds());
        Vote(mesh, 44);
        EXPECT_EQ(HasMainDiagonal(mesh, 1, 1), c.switches) << c.name;
        EXPECT_TRUE(MeshIsValid(mesh)) << c.name;
    }
}

TEST(TriangulationVote, SingleCellVotesAlone)
{
    struct Case {
        double l00, l10, l01, l11;
        bool switches;
    };
    // A 2 × 2 strip has one cell whose block is itself: it switches when its anti-diagonal step
    // exceeds the main one and the threshold; equal steps count for nothing.
    for (const Case& c : { Case { 0, 200, 0, 0, true }, Case { 0, 30, 0, 0, false },
             Case { 0, 100, 0, 100, false }, Case { 200, 0, 0, 0, false }, Case { 0, 120, 20, 0, true } }) {
        const Image<uint8_t> source = MakeGray<uint8_t>(
            2, 2, [&](int x, int y) { return x == 0 ? (y == 0 ? c.l00 : c.l01) : (y == 0 ? c.l10 : c.l11); });
        const SingleChannelImage<uint8_t> texture(source.Bounds());
        Mesh8 mesh(source, texture, source.Bounds());
        Vote(mesh, 44);
        EXPECT_EQ(HasMainDiagonal(mesh, 0, 0), c.switches)
            << c.l00 << " " << c.l10 << " " << c.l01 << " " << c.l11;
        EXPECT_TRUE(MeshIsValid(mesh));
    }
}

// Whole-number samples take a shortcut through the vote; float samples take the block-by-block
// sums. Over the same whole numbers both must pick every diagonal alike, ties and clipped blocks
// at the borders included.
template <typename T> void ExpectVoteAsFloatMeshes(uint32_t seed)
{
    std::mt19937 random(seed);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Size {
        int width, height;
    };
    for (const Size size :
        { Size { 2, 2 }, Size { 3, 2 }, Size { 2, 6 }, Size { 1, 5 }, Size { 7, 4 }, Size { 33, 17 }, Size { 46, 9 } }) {
        // Few distinct levels make equal steps common; a wide range reaches past the thresholds;
        // lone spikes on a flat ground leave single block positions to decide.
        for (const int levels : { 3, 40, int(SampleTraits<T>::unit) })
            for (const bool sparse : { false, true }) {
                std::uniform_int_distribution<int> pick(0, levels - 1);
                const int scale = int(SampleTraits<T>::unit) / std::max(1, levels - 1);
                const IntRect bounds(0, 0, size.width, size.height);
                Image<T> whole(bounds, PixelOrganization::MakeGray());
                Image<float> real(bounds, PixelOrganization::MakeGray());
                for (int y = 0; y < size.height; ++y)
                    for (int x = 0; x < size.width; ++x) {
                        const int v = sparse && random() % 8 != 0 ? 0 : pick(random) * scale;
                        whole.At(x, y, 0) = static_cast<T>(v);
                        real.At(x, y, 0) = static_cast<float>(v);
                    }
                for (const float threshold : { -1.0f, 0.0f, 2.5f, 44.0f, 300.0f, nan }) {
                    const SingleChannelImage<T> wholeTexture(bounds);
                    const SingleChannelImage<float> realTexture(bounds);
                    DataDependentTriangulation<T> wholeMesh(whole, wholeTexture, bounds);
                    DataDependentTriangulation<float> realMesh(real, realTexture, bounds);
                    RecordingProgressSink sink;
                    NeverAbort never;
                    wholeMesh.diagonalThreshold = threshold;
                    realMesh.diagonalThreshold = threshold;
                    wholeMesh.Optimize(1, 0, sink, never);
                    realMesh.Optimize(1, 0, sink, never);
                    for (int y = 0; y < size.height; ++y)
                        for (int x = 0; x < size.width; ++x)
                            ASSERT_EQ(
                                double(wholeMesh.luminance->At(x, y)), double(realMesh.luminance->At(x, y)));
                    for (int32_t e = 0; e < wholeMesh.edgeCount; ++e) {
                        ASSERT_EQ(wholeMesh.edgeVertices[e].v[0], realMesh.edgeVertices[e].v[0])
                            << size.width << " x " << size.height << ", " << levels << " levels, sparse "
                            << sparse << ", threshold " << threshold << ", edge " << e;
                        ASSERT_EQ(wholeMesh.edgeVertices[e].v[1], realMesh.edgeVertices[e].v[1]);
                        ASSERT_EQ(wholeMesh.edgeTriangles[e].v[0], realMesh.edgeTriangles[e].v[0]) << "edge " << e;
                        ASSERT_EQ(wholeMesh.edgeTriangles[e].v[1], realMesh.edgeTriangles[e].v[1]) << "edge " << e;
                    }
                    for (int32_t t = 0; t < wholeMesh.triangleCount; ++t)
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(wholeMesh.triangleEdges[t].v[k], realMesh.triangleEdges[t].v[k])
                                << "triangle " << t;
                }
            }
    }
}

TEST(TriangulationVote, WholeNumberSamplesVoteAsTheSameValuesInFloat)
{
    testsupport::ForEachInstructionSet([] {
        ExpectVoteAsFloatMeshes<uint8_t>(11);
        ExpectVoteAsFloatMeshes<uint16_t>(12);
    });
}

TEST(TriangulationVote, LevelZeroKeepsTheGridAndReportsCosts)
{
    const Image<uint8_t> source = MakeGray<uint8_t>(8, 8, [](int x, int y) { return x > y ? 200 : 0; });
    const SingleChannelImage<uint8_t> texture(source.Bounds());
    Mesh8 mesh(source, texture, source.Bounds());
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.Optimize(0, 0, sink, never);
    for (int k = 0; k < 7; ++k)
        EXPECT_FALSE(HasMainDiagonal(mesh, k, k));
    ASSERT_EQ(mesh.edgeCosts.size(), static_cast<size_t>(mesh.edgeCount));
    // The anti-diagonal of a contour cell bends the surface: it has a cost.
    EXPECT_GT(mesh.edgeCosts[mesh.diagonalEdgeStart + 3 * 7 + 3], 0);
    // Only the cost pass reports, from 0.1 of the range.
    EXPECT_EQ(sink.Values(), std::vector<double>({ 0.1 }));
}

TEST(TriangulationVote, ReportsEachCellRowWithinItsTenth)
{
    const Image<uint8_t> source = MakeGray<uint8_t>(4, 5, [](int x, int) { return 10 * x; });
    const SingleChannelImage<uint8_t> texture(source.Bounds());
    Mesh8 mesh(source, texture, source.Bounds());
    RecordingProgressSink sink;
    AbortAfterPolls abort;
    mesh.Optimize(1, 0, sink, abort);
    const std::vector<double> expected { 0, 0.025, 0.05, 0.075, 0.1 };
    const std::vector<double> values = sink.Values();
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-12);
    // Optimize, the luminance rows and its closing poll, each cell row, the cost pass.
    EXPECT_GE(abort.Polls(), 1 + 5 + 1 + 4 + 2);
}

TEST(TriangulationMesh, StaysValidAfterOptimisation)
{
    struct Picture {
        const char* name;
        std::function<double(int, int)> value;
    };
    Noise noise(7);
    std::vector<double> random(40 * 31);
    for (double& v : random)
        v = 255 * noise.Next();
    const Picture pictures[] = {
        { "noise", [&](int x, int y) { return random[y * 40 + x]; } },
        { "rings",
            [](int x, int y) { return 127.5 + 127.5 * std::sin(std::hypot(x - 17.3, y - 12.1) * 0.9); } },
        { "checker", [](int x, int y) { return ((x / 3 + y / 2) % 2) * 255.0; } },
        { "edge", [](int x, int y) { return (2 * x - y > 20) ? 220.0 : 30.0; } },
    };
    for (const Picture& picture : pictures) {
        for (int level : { 3, 4 }) {
            const Image<uint8_t> source = MakeGray<uint8_t>(40, 31, picture.value);
            const SingleChannelImage<uint8_t> texture = MakePlane<uint8_t>(source.Bounds(), picture.value);
            Mesh8 mesh(source, texture, source.Bounds());
            mesh.diagonalThreshold = 44;
            mesh.flipThreshold = 63;
            RecordingProgressSink sink;
            NeverAbort never;
            mesh.Optimize(level, 2, sink, never);
            EXPECT_TRUE(MeshIsValid(mesh)) << picture.name << " at level " << level;
        }
    }
}

TEST(TriangulationPlanning, ThresholdsFollowTheTextureAmount)
{
    struct Case {
        int amount;
        float diagonal8, flip8, diagonal16, flip16;
    };
    for (const Case& c :
        { Case { 0, 25, 51, 3276, 6553 }, Case { 50, 44, 63, 5734, 8192 }, Case { 100, 63, 76, 8192, 9830 },
            Case { -20, 25, 51, 3276, 6553 }, Case { 400, 63, 76, 8192, 9830 } }) {
        const TriangulationThresholds t8 = ComputeTriangulationThresholds<uint8_t>(c.amount);
        const TriangulationThresholds t16 = ComputeTriangulationThresholds<uint16_t>(c.amount);
        EXPECT_EQ(t8.diagonal, c.diagonal8) << c.amount;
        EXPECT_EQ(t8.flip, c.flip8) << c.amount;
        EXPECT_EQ(t16.diagonal, c.diagonal16) << c.amount;
        EXPECT_EQ(t16.flip, c.flip16) << c.amount;
    }
}

TEST(TriangulationPlanning, LevelFollowsTheScale)
{
    struct Case {
        IntRect crop, output;
        double scale;
        int level, sweeps;
    };
    for (const Case& c : {
             Case { IntRect(0, 0, 100, 100), IntRect(0, 0, 100, 100), 1.0, 0, 0 },
             Case { IntRect(0, 0, 100, 100), IntRect(0, 0, 169, 50), 1.69, 3, 2 },
             Case { IntRect(0, 0, 100, 100), IntRect(0, 0, 50, 170), 1.7, 4, 2 },
             Case { IntRect(10, 10, 60, 35), IntRect(0, 0, 200, 50), 4.0, 4, 2 },
             Case { IntRect(5, 5, 5, 9), IntRect(0, 0, 3, 3), 3.0, 4, 2 },
         }) {
        const double scale = TriangulationScale(c.crop, c.output);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        const TriangulationPlan plan = ChooseTriangulationPlan(scale);
        EXPECT_EQ(plan.level, c.level) << scale;
        EXPECT_EQ(plan.sweeps, c.sweeps) << scale;
    }
    EXPECT_EQ(ChooseTriangulationPlan(std::nextafter(1.7, 0.0)).level, 3);
}

} // namespace

TEST(TriangulationFloat, FloatMeshesOptimiseAndDrawUnclampedPlanesThroughTheirVertices)
{
    // Floating-point RGB well outside 0..1, with noise so that the vote and the flips have
    // something to decide.
    const IntRect bounds(0, 0, 14, 10);
    Image<float> source(bounds, PixelOrganization::MakeRGB());
    Noise noise(41);
    for (int y = 0; y < bounds.bottom; ++y)
        for (int x = 0; x < bounds.right; ++x)
            for (int c = 0; c < 3; ++c)
                source.At(x, y, c) = float(-0.8 + 0.3 * x + 0.2 * y + 0.1 * c + 1.5 * noise.Next());
    SingleChannelImage<float> texture(bounds);
    texture.Fill(0.0f);
    DataDependentTriangulation<float> mesh(source, texture, bounds);
    mesh.diagonalThreshold = 0.2f;
    mesh.flipThreshold = 0.3f;
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.Optimize(4, 2, sink, never);
    EXPECT_TRUE(MeshIsValid(mesh));
    // The mesh's luminance is the weighted sum in floating point, not clamped.
    for (const GridPoint p : { GridPoint(0, 0), GridPoint(13, 9), GridPoint(5, 4) }) {
        const float* s = source.PixelAddress(p.x, p.y);
        EXPECT_NEAR(mesh.luminance->At(p.x, p.y), 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2], 1e-5);
    }
    // The flat texture luminance gates every inner quad, and the look-ahead still flips some:
    // the grid is not what it was.
    int moved = 0;
    for (int e = mesh.diagonalEdgeStart; e < mesh.edgeCount; ++e)
        moved += mesh.edgeVertices[e].v[1] - mesh.edgeVertices[e].v[0] != mesh.width - 1;
    EXPECT_GT(moved, 0);

    // Three times larger, vertex (x, y) lands on output pixel (3 x + 1, 3 y + 1), which takes
    // the vertex's own samples exactly, whatever their range; both drawings agree elsewhere.
    const IntRect output(0, 0, 42, 30);
    Image<float> walked(output, source.format);
    Image<float> boxed(output, source.format);
    mesh.Rasterize(walked, bounds, bounds, output, sink, never);
    mesh.RasterizeByBoundingBox(boxed, bounds, bounds, output, sink, never);
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 13; ++x)
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(walked.At(3 * x + 1, 3 * y + 1, c), source.At(x, y, c), 1e-5) << x << "," << y;
                ASSERT_NEAR(boxed.At(3 * x + 1, 3 * y + 1, c), source.At(x, y, c), 1e-5) << x << "," << y;
            }
    for (int y = 0; y < output.bottom; ++y)
        for (int x = 0; x < output.right; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(walked.At(x, y, c), boxed.At(x, y, c), 1e-4) << x << "," << y;

    // The plain luminance of the source, without dividing by alpha, for float too.
    mesh.BuildLuminanceSource(never);
    const float* s = source.PixelAddress(7, 2);
    EXPECT_NEAR(mesh.luminance->At(7, 2), 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2], 1e-5);
}

TEST(TriangulationFloat, UnitClampedProductIsTwiceTheMagnitudesHeldToOne)
{
    struct Case {
        double a, b, product;
    };
    for (const Case& c : { Case { 0.1, 0.2, 0.04 }, Case { -0.5, 0.5, 0.5 }, Case { 1.0, 0.5, 1.0 },
             Case { 3.0, -2.0, 1.0 }, Case { 0.0, 5.0, 0.0 }, Case { -0.25, -0.25, 0.125 } }) {
        EXPECT_DOUBLE_EQ(DataDependentTriangulation<uint8_t>::UnitClampedProduct(c.a, c.b), c.product);
        EXPECT_DOUBLE_EQ(DataDependentTriangulation<uint16_t>::UnitClampedProduct(c.a, c.b), c.product);
        EXPECT_DOUBLE_EQ(DataDependentTriangulation<float>::UnitClampedProduct(c.a, c.b), c.product);
    }
}

namespace {

// The cost pass over the voted grid against every edge's quad and cost found through the mesh,
// bit for bit. Each strip sits inside a larger image, one pixel in from its left and top, so
// that the luminance rows are read through the image's row step; counts anti and main
// diagonals seen, so that the caller can tell both kinds were covered.
template <typename T> void ExpectCostPassMatchesEveryQuad(int& antiCells, int& mainCells)
{
    constexpr bool isFloat = std::is_floating_point<T>::value;
    // 16-bit samples up to the largest the type holds, past the render's unit: the largest steps.
    const double full = isFloat ? 1.0 : static_cast<double>(std::numeric_limits<T>::max());
    struct Picture {
        const char* name;
        std::function<double(Noise&, int, int)> value;
    };
    const Picture pictures[] = {
        { "noise", [&](Noise& n, int, int) { return full * n.Next(); } },
        { "extremes", [&](Noise& n, int, int) { return n.Next() < 0.5 ? 0.0 : full; } },
        // Flat patches (flat quads cost +0) with steps between them.
        { "patches", [&](Noise&, int x, int y) { return ((x / 3 + y / 2) % 3) * 0.4 * full; } },
        // Float only: far outside 0..1, fractions that round differently from each base corner.
        { "wide",
            [&](Noise& n, int x, int) {
                return isFloat ? (n.Next() - 0.4) * std::pow(10.0, x % 7 - 3) : 0.0;
            } },
    };
    const GridPoint sizes[] = { { 1, 1 }, { 1, 7 }, { 7, 1 }, { 2, 2 }, { 2, 5 }, { 5, 2 }, { 3, 3 },
        { 9, 6 }, { 37, 23 }, { 401, 5 } };
    for (const Picture& picture : pictures) {
        for (const GridPoint size : sizes) {
            for (const double threshold : { 0.0, 0.15, 0.4 }) {
                Noise noise(static_cast<uint64_t>(size.x * 131 + size.y));
                const IntRect bounds(0, 0, size.x + 3, size.y + 2);
                Image<T> source(bounds, PixelOrganization::MakeGray());
                for (int y = 0; y < bounds.bottom; ++y)
                    for (int x = 0; x < bounds.right; ++x) {
                        const double v = picture.value(noise, x, y);
                        source.At(x, y, 0) = isFloat
                            ? static_cast<T>(v)
                            : static_cast<T>(std::clamp(std::floor(v + 0.5), 0.0, full));
                    }
                const SingleChannelImage<T> texture(bounds);
                const IntRect rect(1, 1, 1 + size.x, 1 + size.y);
                DataDependentTriangulation<T> mesh(source, texture, rect);
                mesh.diagonalThreshold = static_cast<float>(threshold * SampleTraits<T>::unitDouble);
                RecordingProgressSink sink;
                NeverAbort never;
                mesh.Optimize(1, 0, sink, never);
                ASSERT_EQ(mesh.edgeCosts.size(), static_cast<size_t>(mesh.edgeCount));
                for (int32_t c = 0; c < mesh.triangleCount / 2; ++c) {
                    const auto& ends = mesh.edgeVertices[mesh.diagonalEdgeStart + c];
                    if (ends.v[1] - ends.v[0] == mesh.width - 1)
                        ++antiCells;
                    else
                        ++mainCells;
                }
                GridPoint p0, p1, p2, p3;
                for (int32_t e = 0; e < mesh.edgeCount; ++e) {
                    const double expected
                        = mesh.GetEdgeQuad(e, p0, p1, p2, p3) ? mesh.EdgeCost(p0, p1, p2, p3) : 0.0;
                    ASSERT_EQ(DoubleBits(mesh.edgeCosts[e]), DoubleBits(expected))
                        << picture.name << " " << size.x << " x " << size.y << " threshold " << threshold
                        << ": edge " << e << " costs " << mesh.edgeCosts[e] << ", its quad " << expected;
                }
            }
        }
    }
}

TEST(TriangulationCosts, GridPassGivesEveryQuadsCostBitForBit)
{
    testsupport::ForEachInstructionSet([] {
        int antiCells = 0, mainCells = 0;
        {
            SCOPED_TRACE("8-bit");
            ExpectCostPassMatchesEveryQuad<uint8_t>(antiCells, mainCells);
        }
        {
            SCOPED_TRACE("16-bit");
            ExpectCostPassMatchesEveryQuad<uint16_t>(antiCells, mainCells);
        }
        {
            SCOPED_TRACE("float");
            ExpectCostPassMatchesEveryQuad<float>(antiCells, mainCells);
        }
        EXPECT_GT(antiCells, 1000);
        EXPECT_GT(mainCells, 1000);
    });
}

TEST(TriangulationCosts, ReportsAndPollsEveryThousandEdges)
{
    // 5204 edges: the thousands fall inside rows of every kind of edge, and 2000 between two kinds.
    const Image<uint8_t> source
        = MakeGray<uint8_t>(401, 5, [](int x, int y) { return (x * 7 + y * 13) % 256; });
    const SingleChannelImage<uint8_t> texture(source.Bounds());
    Mesh8 mesh(source, texture, source.Bounds());
    ASSERT_EQ(mesh.edgeCount, 5204);
    mesh.luminance = std::make_shared<SingleChannelImage<uint8_t>>(
        MakePlane<uint8_t>(source.Bounds(), [](int x, int y) { return (x * 7 + y * 13) % 256; }));
    RecordingProgressSink sink;
    AbortAfterPolls abort;
    mesh.ComputeAllEdgeCosts(sink, abort);
    const std::vector<double> values = sink.Values();
    ASSERT_EQ(values.size(), 6u);
    for (size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(values[k], static_cast<double>(1000 * k) / 5204.0);
    EXPECT_EQ(abort.Polls(), 1 + 6);

    // Told to stop at its fourth poll (at edge 2000), the pass throws there.
    AbortAfterPolls stopAtFourth(3);
    EXPECT_THROW(mesh.ComputeAllEdgeCosts(sink, stopAtFourth), RenderAbortException);
    EXPECT_EQ(stopAtFourth.Polls(), 4);
}

} // namespace
