// Drawing the mesh: vertex placement, pixel ownership, exactly-once coverage and sample values.
#include "render/ddt/DataDependentTriangulation.h"

#include "render/ddt/TriangleScan.h"
#include "render/ddt/TriangulationException.h"
#include "testing/InstructionSets.h"
#include "testing/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

using namespace ddt_test;
using TriangleScan::FixedPoint;
using TriangleScan::kOne;

namespace {

// Owner of each pixel of clip when the triangles are walked one after another (-1 none, -2 many).
std::map<std::pair<int, int>, int> Owners(
    const std::vector<std::array<FixedPoint, 3>>& triangles, const IntRect& clip)
{
    std::map<std::pair<int, int>, int> owners;
    for (size_t t = 0; t < triangles.size(); ++t) {
        const FixedPoint corners[3] = { triangles[t][0], triangles[t][1], triangles[t][2] };
        TriangleScan::WalkTriangle(corners, clip, [&](int32_t y, int32_t first, int32_t end) {
            for (int32_t x = first; x < end; ++x) {
                auto found = owners.find({ x, y });
                owners[{ x, y }] = found == owners.end() ? static_cast<int>(t) : -2;
            }
        });
    }
    return owners;
}

FixedPoint At(double x, double y)
{
    return { static_cast<int64_t>(std::llround(x * kOne)), static_cast<int64_t>(std::llround(y * kOne)) };
}

TEST(TriangleWalk, PixelsOnASharedEdgeGoToTheTriangleRightOfIt)
{
    // A 4 × 4 square of pixel centres split along its anti-diagonal. Centres on the left or top
    // side belong to a triangle; those on its right or bottom side do not.
    const auto owners = Owners(
        { { At(0, 0), At(4, 0), At(0, 4) }, { At(4, 0), At(4, 4), At(0, 4) } }, IntRect(-2, -2, 8, 8));
    for (int y = -2; y < 8; ++y) {
        for (int x = -2; x < 8; ++x) {
            const auto found = owners.find({ x, y });
            const int owner = found == owners.end() ? -1 : found->second;
            const bool inside = x >= 0 && x < 4 && y >= 0 && y < 4;
            EXPECT_EQ(owner, !inside ? -1 : x + y < 4 ? 0 : 1) << x << ", " << y;
        }
    }
}

TEST(TriangleWalk, FlatBackwardsAndClippedTrianglesOwnWhatTheyShould)
{
    // Corners on one fixed-point row: no height, nothing drawn.
    EXPECT_TRUE(Owners({ { At(0, 1.5), At(3, 1.5), At(6, 1.5) } }, IntRect(0, 0, 8, 8)).empty());
    // Anticlockwise on screen: nothing drawn.
    EXPECT_TRUE(Owners({ { At(0, 0), At(0, 4), At(4, 0) } }, IntRect(0, 0, 8, 8)).empty());
    // A tall triangle far above and below the clip is drawn only inside it.
    const auto clipped = Owners({ { At(0, -5000), At(4, 5000), At(0, 5000) } }, IntRect(0, 10, 3, 12));
    EXPECT_EQ(clipped.size(), 6u);
    for (const auto& entry : clipped)
        EXPECT_EQ(entry.second, 0);
}

TEST(TriangleWalk, SidesMeetingAtABottomCornerNeverCross)
{
    // Long sides from different top corners converging on one bottom corner, with a neighbour
    // on each side: every pixel of the fan is owned once.
    Noise noise(21);
    for (int trial = 0; trial < 2000; ++trial) {
        // The bottom corner a few 1/4096 below a row and near a pixel centre, where sides whose
        // steps were rounded per row would overlap by a pixel.
        const FixedPoint bottom = { static_cast<int64_t>((44 + (noise.Next() - 0.5) * 0.1) * kOne),
            60 * kOne + 1 + static_cast<int64_t>(noise.Next() * 8) };
        const FixedPoint a = At(60 + 40 * noise.Next(), 2 * noise.Next());
        const FixedPoint b = At(a.x / double(kOne) + 0.2 + 5 * noise.Next(), 30 + 25 * noise.Next());
        const FixedPoint farLeft = At(-5, 70), farRight = At(140, 70), topLeft = At(-5, -1),
                         topRight = At(140, -1);
        // Fan around the polygon topLeft, topRight, farRight, farLeft.
        const std::vector<std::array<FixedPoint, 3>> fan {
            { topLeft, a, bottom },
            { a, b, bottom },
            { a, topRight, b },
            { topRight, farRight, b },
            { b, farRight, bottom },
            { bottom, farRight, farLeft },
            { topLeft, bottom, farLeft },
            { topLeft, topRight, a },
        };
        const IntRect clip(0, 0, 120, 68);
        std::vector<int> counts(static_cast<size_t>(clip.Area()), 0);
        for (const auto& triangle : fan) {
            const FixedPoint corners[3] = { triangle[0], triangle[1], triangle[2] };
            TriangleScan::WalkTriangle(corners, clip, [&](int32_t y, int32_t first, int32_t end) {
                for (int32_t x = first; x < end; ++x)
                    ++counts[static_cast<size_t>(y) * clip.Width() + x];
            });
        }
        for (size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ(counts[i], 1) << "trial " << trial << " pixel " << i % clip.Width() << ", "
                                    << i / clip.Width();
    }
}

TEST(TriangleWalk, OwnsExactlyThePixelsOfTheRuleUnderAnyClip)
{
    // Corners on quarter pixels (many pixel centres on sides, corners sharing rows, middle
    // corners on the first row drawn) or anywhere in fixed point, clipped anywhere: above, below
    // or through the middle corner's row.
    Noise noise(5);
    for (int trial = 0; trial < 4000; ++trial) {
        const bool quarters = trial % 2 == 0;
        FixedPoint p[3];
        for (FixedPoint& corner : p) {
            const double x = -2 + 14 * noise.Next(), y = -2 + 14 * noise.Next();
            corner = quarters ? At(std::round(x * 4) / 4, std::round(y * 4) / 4) : At(x, y);
        }
        const __int128 turn = static_cast<__int128>(p[1].x - p[0].x) * (p[2].y - p[0].y)
            - static_cast<__int128>(p[1].y - p[0].y) * (p[2].x - p[0].x);
        if (turn < 0)
            std::swap(p[1], p[2]);
        const int left = -3 + static_cast<int>(8 * noise.Next());
        const int top = -3 + static_cast<int>(8 * noise.Next());
        const IntRect clip = trial % 3 == 0 ? IntRect(-3, -3, 13, 13)
                                            : IntRect(left, top, left + 1 + static_cast<int>(9 * noise.Next()),
                                                top + 1 + static_cast<int>(9 * noise.Next()));
        std::map<std::pair<int, int>, int> walked;
        TriangleScan::WalkTriangle(p, clip, [&](int32_t y, int32_t first, int32_t end) {
            for (int32_t x = first; x < end; ++x)
                ++walked[{ x, y }];
        });
        for (int y = clip.top; y < clip.bottom; ++y) {
            for (int x = clip.left; x < clip.right; ++x) {
                const auto found = walked.find({ x, y });
                const int count = found == walked.end() ? 0 : found->second;
                ASSERT_EQ(count, TriangleScan::OwnsPixel(p, x, y) ? 1 : 0)
                    << "trial " << trial << " pixel " << x << ", " << y << " corners (" << p[0].x << ", "
                    << p[0].y << ") (" << p[1].x << ", " << p[1].y << ") (" << p[2].x << ", " << p[2].y << ")";
            }
        }
        for (const auto& entry : walked)
            ASSERT_TRUE(clip.Contains(entry.first.first, entry.first.second)) << "trial " << trial;
    }
}

TEST(TriangleMapping, CentresMapAndCropEdgesPin)
{
    struct Case {
        IntRect source, crop, output;
        std::vector<int64_t> columns;
    };
    const int64_t pin8 = static_cast<int64_t>((8 - 1 + 0.1) * kOne);
    for (const Case& c :
        {
            // 4 → 8: the inner columns land at 2.5 and 4.5, the outer ones pin to 0 and 7.1.
            Case { IntRect(0, 0, 4, 1), IntRect(0, 0, 4, 1), IntRect(0, 0, 8, 1), { 0, 10240, 18432, pin8 } },
            // A strip reaching beyond the crop pins nothing: the pixels beyond carry the
            // triangles over the output's edges.
            Case { IntRect(1, 0, 7, 1), IntRect(2, 0, 6, 1), IntRect(0, 0, 8, 1),
                { -6144, 2048, 10240, 18432, 26624, 34816 } },
            // The same crop as the strip's edge pins to 0 and 7.1.
            Case { IntRect(2, 0, 6, 1), IntRect(2, 0, 6, 1), IntRect(0, 0, 8, 1), { 0, 10240, 18432, pin8 } },
            // Shrinking, the outer columns already lie beyond the output's edges and stay.
            Case { IntRect(0, 0, 8, 1), IntRect(0, 0, 8, 1), IntRect(0, 0, 4, 1),
                { -1024, 1024, 3072, 5120, 7168, 9216, 11264, 13312 } },
        }) {
        const TriangleScan::OutputMapping mapping
            = TriangleScan::MapStripToOutput(c.source, c.crop, c.output);
        EXPECT_EQ(mapping.columns, c.columns);
        EXPECT_EQ(mapping.rows.size(), 1u);
    }
}

// A mesh over noise, optimised at the level of the scale so that flipped triangles occur.
struct NoiseMesh {
    Image<uint8_t> source;
    SingleChannelImage<uint8_t> texture;
    std::unique_ptr<DataDependentTriangulation<uint8_t>> mesh;

    NoiseMesh(const IntRect& bounds, int level, uint64_t seed)
        : source(Image<uint8_t>(bounds, PixelOrganization::MakeGray()))
    {
        Noise noise(seed);
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                source.At(x, y, 0)
                    = static_cast<uint8_t>(noise.Next() < 0.5 ? 40 * noise.Next() : 200 + 55 * noise.Next());
        texture = SingleChannelImage<uint8_t>(bounds);
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                texture.At(x, y) = source.At(x, y, 0);
        mesh = std::make_unique<DataDependentTriangulation<uint8_t>>(source, texture, bounds);
        mesh->diagonalThreshold = 44;
        mesh->flipThreshold = 63;
        RecordingProgressSink sink;
        NeverAbort never;
        mesh->Optimize(level, 2, sink, never);
    }
};

TEST(TriangleCoverage, EveryOutputPixelIsOwnedOnce)
{
    struct Case {
        const char* name;
        IntRect source, crop, output, clip;
    };
    const Case cases[] = {
        { "1.3x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 39, 26),
            IntRect(0, 0, 39, 26) },
        { "1.7x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 51, 34),
            IntRect(0, 0, 51, 34) },
        { "2x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 60, 40), IntRect(0, 0, 60, 40) },
        { "4x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 120, 80),
            IntRect(0, 0, 120, 80) },
        { "7.5x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 225, 150),
            IntRect(0, 0, 225, 150) },
        { "stretch", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 97, 31),
            IntRect(0, 0, 97, 31) },
        { "shrink x", IntRect(0, 0, 40, 20), IntRect(0, 0, 40, 20), IntRect(0, 0, 10, 45),
            IntRect(0, 0, 10, 45) },
        // Crops with left and top above 0, the source holding an apron around them.
        { "crop 2x", IntRect(0, 0, 30, 24), IntRect(5, 3, 25, 21), IntRect(0, 0, 40, 36),
            IntRect(0, 0, 40, 36) },
        { "crop 3.3x", IntRect(0, 0, 30, 24), IntRect(7, 9, 27, 19), IntRect(0, 0, 66, 33),
            IntRect(0, 0, 66, 33) },
        { "crop shrink", IntRect(0, 0, 50, 24), IntRect(4, 2, 44, 22), IntRect(0, 0, 9, 50),
            IntRect(0, 0, 9, 50) },
        // A strip of the output drawn from a source region placed in document coordinates.
        { "strip", IntRect(0, 6, 60, 16), IntRect(0, 0, 60, 40), IntRect(0, 0, 240, 160),
            IntRect(0, 40, 240, 56) },
    };
    for (const Case& c : cases) {
        for (int level : { 3, 4 }) {
            const NoiseMesh noise(c.source, level, 17);
            const CoverageCounter<uint8_t> coverage
                = CountCoverage(*noise.mesh, c.source, c.crop, c.output, c.clip);
            EXPECT_EQ(coverage.FirstFault(), "") << c.name << " level " << level;
        }
    }
}

// What a drawing covers: pixels it writes whatever they held before (two fills that differ
// everywhere come out equal there).
template <typename Draw> std::vector<int> Drawn(const IntRect& clip, Draw draw)
{
    Image<uint8_t> low(clip, PixelOrganization::MakeGray());
    Image<uint8_t> high(clip, PixelOrganization::MakeGray());
    low.Fill(0);
    high.Fill(255);
    draw(low);
    draw(high);
    std::vector<int> values;
    for (int y = clip.top; y < clip.bottom; ++y)
        for (int x = clip.left; x < clip.right; ++x)
            values.push_back(low.At(x, y, 0) == high.At(x, y, 0) ? low.At(x, y, 0) : -1);
    return values;
}

TEST(TriangleCoverage, BoundingBoxDrawingCoversExactlyWhatTheWalkCovers)
{
    struct Case {
        const char* name;
        IntRect source, crop, output, clip;
    };
    const Case cases[] = {
        // Vertices on whole pixels (one to one, and three times: 3 x + 1), so that many pixel
        // centres lie right on triangle sides.
        { "1x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20) },
        { "3x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 90, 60), IntRect(0, 0, 90, 60) },
        { "1.3x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 39, 26),
            IntRect(0, 0, 39, 26) },
        { "1.7x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 51, 34),
            IntRect(0, 0, 51, 34) },
        { "4x", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 120, 80),
            IntRect(0, 0, 120, 80) },
        { "stretch", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 97, 31),
            IntRect(0, 0, 97, 31) },
        { "shrink x", IntRect(0, 0, 40, 20), IntRect(0, 0, 40, 20), IntRect(0, 0, 10, 45),
            IntRect(0, 0, 10, 45) },
        { "crop 3.3x", IntRect(0, 0, 30, 24), IntRect(7, 9, 27, 19), IntRect(0, 0, 66, 33),
            IntRect(0, 0, 66, 33) },
        // Part of the output: a strip, and a clip of another strip's drawing.
        { "strip", IntRect(0, 6, 60, 16), IntRect(0, 0, 60, 40), IntRect(0, 0, 240, 160),
            IntRect(0, 40, 240, 56) },
        { "clipped", IntRect(0, 0, 30, 20), IntRect(0, 0, 30, 20), IntRect(0, 0, 75, 50),
            IntRect(13, 7, 50, 31) },
    };
    for (const Case& c : cases) {
        for (int level : { 0, 3, 4 }) {
            SCOPED_TRACE(::testing::Message() << c.name << " level " << level);
            const NoiseMesh noise(c.source, level, 29);
            RecordingProgressSink sink;
            NeverAbort never;
            const std::vector<int> walked = Drawn(c.clip, [&](Image<uint8_t>& out) {
                noise.mesh->Rasterize(out, c.source, c.crop, c.output, sink, never);
            });
            const std::vector<int> boxed = Drawn(c.clip, [&](Image<uint8_t>& out) {
                noise.mesh->RasterizeByBoundingBox(out, c.source, c.crop, c.output, sink, never);
            });
            ASSERT_EQ(walked.size(), boxed.size());
            int covered = 0;
            for (size_t i = 0; i < walked.size(); ++i) {
                const int x = c.clip.left + int(i) % c.clip.Width();
                const int y = c.clip.top + int(i) / c.clip.Width();
                ASSERT_EQ(walked[i] < 0, boxed[i] < 0) << "pixel " << x << ", " << y;
                covered += walked[i] >= 0;
                // Rounded in fixed point against truncated in double: at most a level apart.
                if (walked[i] >= 0) {
                    ASSERT_NEAR(walked[i], boxed[i], 1) << "pixel " << x << ", " << y;
                }
            }
            EXPECT_GT(covered, 0);
        }
    }
}

TEST(TriangleCoverage, HoldsAtTheLargestOutput)
{
    // 300000 pixels wide from an 8-pixel crop: triangles 37500 pixels wide, positions near 2^30.
    const IntRect source(0, 0, 10, 6);
    const IntRect crop(1, 1, 9, 5);
    const IntRect output(0, 0, 300000, 12);
    const NoiseMesh noise(source, 4, 3);
    for (const IntRect clip :
        { IntRect(299000, 0, 300000, 12), IntRect(0, 0, 900, 12), IntRect(150000, 5, 151000, 9) }) {
        const CoverageCounter<uint8_t> coverage = CountCoverage(*noise.mesh, source, crop, output, clip);
        EXPECT_EQ(coverage.FirstFault(), "") << clip.left;
    }
}

template <typename T>
void ExpectFlatValuesSurvive(const std::vector<int>& values, const std::vector<int>& drawn)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const Image<T> source = MakeImage<T>(IntRect(0, 0, 6, 5), PixelOrganization::MakeRGB(true),
            [&](int, int, int c) { return c == 3 ? SampleTraits<T>::unitDouble : values[i]; });
        const SingleChannelImage<T> texture(source.Bounds());
        DataDependentTriangulation<T> mesh(source, texture, source.Bounds());
        RecordingProgressSink sink;
        NeverAbort never;
        mesh.Optimize(4, 2, sink, never);
        Image<T> output(IntRect(0, 0, 23, 17), PixelOrganization::MakeRGB(true));
        mesh.Rasterize(output, source.Bounds(), source.Bounds(), output.Bounds(), sink, never);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                ASSERT_EQ(output.At(x, y, 1), drawn[i]) << values[i] << " at " << x << ", " << y;
                ASSERT_EQ(output.At(x, y, 3), SampleTraits<T>::unit);
            }
    }
}

TEST(TriangleValues, FlatAreasKeepTheirExactValue)
{
    ExpectFlatValuesSurvive<uint8_t>({ 0, 1, 8, 128, 254, 255 }, { 0, 1, 8, 128, 254, 255 });
    ExpectFlatValuesSurvive<uint16_t>({ 0, 7, 12345, 32767, 32768 }, { 0, 7, 12345, 32767, 32768 });
}

TEST(TriangleValues, ARampStaysAPlane)
{
    // Each channel its own plane, enlarged 3x from a crop inside the strip: no vertex is pinned,
    // so whatever the flips make of the mesh, every output pixel lies on the planes.
    const Image<uint16_t> source = MakeImage<uint16_t>(IntRect(0, 0, 12, 10), PixelOrganization::MakeRGB(),
        [](int x, int y, int c) { return 1000 + (c + 1) * 600.0 * x + (3 - c) * 500.0 * y; });
    const SingleChannelImage<uint16_t> texture(source.Bounds());
    const IntRect crop(1, 1, 11, 9);
    for (int level : { 0, 3, 4 }) {
        DataDependentTriangulation<uint16_t> mesh(source, texture, source.Bounds());
        RecordingProgressSink sink;
        NeverAbort never;
        mesh.Optimize(level, 2, sink, never);
        Image<uint16_t> output(IntRect(0, 0, 30, 24), PixelOrganization::MakeRGB());
        mesh.Rasterize(output, source.Bounds(), crop, output.Bounds(), sink, never);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 30; ++x) {
                // Output pixel x sits at source (x - 14.5) / 3 + 5.5, y at (y - 11.5) / 3 + 4.5.
                const double sx = (x - 14.5) / 3 + 5.5, sy = (y - 11.5) / 3 + 4.5;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(output.At(x, y, c), 1000 + (c + 1) * 600.0 * sx + (3 - c) * 500.0 * sy, 1.0)
                        << x << ", " << y << " channel " << c << " level " << level;
            }
        }
    }
}

TEST(TriangleValues, InterpolatesEveryChannelBetweenCorners)
{
    // One cell of six channels, drawn at 4x: the four corner pixels keep their colours, and the
    // pixel between two corners takes their mean.
    PixelOrganization six(ColorSpace::Unspecified, 6, false);
    const Image<uint8_t> source = MakeImage<uint8_t>(IntRect(0, 0, 2, 2), six,
        [](int x, int y, int c) { return 20 + 40 * c + 30 * x * (c % 2) + 50 * y * ((c + 1) % 2); });
    const SingleChannelImage<uint8_t> texture(source.Bounds());
    DataDependentTriangulation<uint8_t> mesh(source, texture, source.Bounds());
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.Optimize(4, 2, sink, never);
    Image<uint8_t> output(IntRect(0, 0, 8, 8), six);
    mesh.Rasterize(output, source.Bounds(), source.Bounds(), output.Bounds(), sink, never);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(output.At(0, 0, c), source.At(0, 0, c));
        EXPECT_NEAR(output.At(7, 7, c), source.At(1, 1, c), 1);
        EXPECT_NEAR(output.At(7, 0, c), source.At(1, 0, c), 1);
    }
}

TEST(TriangleDrawing, RefusesFormatsItCannotDraw)
{
    PixelOrganization seven(ColorSpace::Unspecified, 7, false);
    const Image<uint8_t> wide
        = MakeImage<uint8_t>(IntRect(0, 0, 3, 3), seven, [](int, int, int) { return 1; });
    const SingleChannelImage<uint8_t> texture(wide.Bounds());
    DataDependentTriangulation<uint8_t> mesh(wide, texture, wide.Bounds());
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.Optimize(4, 2, sink, never);
    Image<uint8_t> output(IntRect(0, 0, 6, 6), seven);
    EXPECT_THROW(mesh.Rasterize(output, wide.Bounds(), wide.Bounds(), output.Bounds(), sink, never),
        TriangulationException);

    const Image<uint8_t> rgb = MakeImage<uint8_t>(
        IntRect(0, 0, 3, 3), PixelOrganization::MakeRGB(), [](int, int, int) { return 1; });
    DataDependentTriangulation<uint8_t> other(rgb, texture, rgb.Bounds());
    other.Optimize(4, 2, sink, never);
    Image<uint8_t> gray(IntRect(0, 0, 6, 6), PixelOrganization::MakeGray());
    EXPECT_THROW(other.Rasterize(gray, rgb.Bounds(), rgb.Bounds(), gray.Bounds(), sink, never),
        TriangulationException);
}

TEST(TriangleDrawing, LeavesUncoveredPixelsAlone)
{
    const Image<uint8_t> source = MakeGray<uint8_t>(5, 5, [](int x, int y) { return 10 * x + 20 * y; });
    const SingleChannelImage<uint8_t> texture(source.Bounds());
    DataDependentTriangulation<uint8_t> mesh(source, texture, source.Bounds());
    RecordingProgressSink sink;
    NeverAbort never;
    mesh.Optimize(4, 2, sink, never);
    // The output image reaches beyond the output rectangle on every side.
    Image<uint8_t> output(IntRect(-3, -3, 13, 13), PixelOrganization::MakeGray());
    output.Fill(222);
    mesh.Rasterize(output, source.Bounds(), source.Bounds(), IntRect(0, 0, 10, 10), sink, never);
    for (int y = -3; y < 13; ++y)
        for (int x = -3; x < 13; ++x) {
            const bool inside = x >= 0 && x < 10 && y >= 0 && y < 10;
            if (inside)
                EXPECT_LT(output.At(x, y, 0), 222) << x << ", " << y;
            else
                EXPECT_EQ(output.At(x, y, 0), 222) << x << ", " << y;
        }
}

TEST(TriangleDrawing, ReportsAndPollsEveryTwoThousandTriangles)
{
    // 51 × 41 vertices: 4000 triangles report 0 and 0.5; 8 × 8 vertices: 98 triangles report 0.
    struct Case {
        int width, height;
        std::vector<double> reports;
        int64_t polls;
    };
    for (const Case& c : { Case { 51, 41, { 0, 0.5 }, 2 }, Case { 8, 8, { 0 }, 1 } }) {
        const Image<uint8_t> source
            = MakeGray<uint8_t>(c.width, c.height, [](int x, int y) { return (x * y) % 255; });
        const SingleChannelImage<uint8_t> texture(source.Bounds());
        DataDependentTriangulation<uint8_t> mesh(source, texture, source.Bounds());
        RecordingProgressSink sink;
        NeverAbort never;
        mesh.Optimize(4, 2, sink, never);
        sink.Clear();
        AbortAfterPolls abort;
        Image<uint8_t> output(IntRect(0, 0, 2 * c.width, 2 * c.height), PixelOrganization::MakeGray());
        mesh.Rasterize(output, source.Bounds(), source.Bounds(), output.Bounds(), sink, abort);
        EXPECT_EQ(sink.Values(), c.reports);
        EXPECT_EQ(abort.Polls(), c.polls);
    }
}

} // namespace

namespace {

// Draws one optimised mesh of random colours, extremes among them (and, at 16 bits, samples
// beyond full scale), as `narrow` channels and as
// `wide` channels whose first `narrow` are the same samples (the mesh copied, so the triangles
// agree), and expects the shared channels of the two drawings to match sample for sample.
template <typename T> void ExpectSameSamplesInWiderPixels(int narrow, int wide)
{
    const IntRect bounds(0, 0, 23, 17);
    const double full = static_cast<double>(SampleTraits<T>::unit);
    Noise noise(static_cast<uint64_t>(narrow * 10 + wide + sizeof(T)));
    std::vector<double> samples(static_cast<size_t>(bounds.Area()) * wide);
    // 16-bit samples run to 32768: some corners beyond it (up to the type's largest value) make
    // planes that the drawing must hold to full scale.
    const double beyond = static_cast<double>(std::numeric_limits<T>::max());
    for (double& sample : samples) {
        const double pick = noise.Next();
        sample = pick < 0.2 ? 0.0 : pick < 0.4 ? full : pick < 0.5 ? beyond : full * noise.Next();
    }
    const auto value = [&](int x, int y, int c) { return samples[(static_cast<size_t>(y) * 23 + x) * wide + c]; };
    Image<T> wideSource = MakeImage<T>(bounds, PixelOrganization(ColorSpace::Unspecified, wide, false), value);
    Image<T> narrowSource = MakeImage<T>(bounds, PixelOrganization(ColorSpace::Unspecified, narrow, false), value);
    // MakeImage holds samples to full scale: the ones beyond it are set afterwards.
    for (Image<T>* image : { &wideSource, &narrowSource })
        for (int y = 0; y < bounds.bottom; ++y)
            for (int x = 0; x < bounds.right; ++x)
                for (int c = 0; c < image->Channels(); ++c)
                    if (value(x, y, c) == beyond)
                        image->At(x, y, c) = std::numeric_limits<T>::max();
    const SingleChannelImage<T> texture(bounds);
    RecordingProgressSink sink;
    NeverAbort never;
    DataDependentTriangulation<T> wideMesh(wideSource, texture, bounds);
    wideMesh.diagonalThreshold = static_cast<float>(full / 20);
    wideMesh.flipThreshold = static_cast<float>(full / 10);
    wideMesh.Optimize(4, 2, sink, never);
    DataDependentTriangulation<T> narrowMesh(narrowSource, texture, bounds);
    narrowMesh.CopyRecordsFrom(wideMesh);
    struct Case {
        IntRect crop;
        IntRect output;
    };
    // Integer and uneven enlargements of the whole strip (a slight one, whose steep planes do not
    // all fit four lanes), a crop inside it (vertices beyond the output, clipped), and an output
    // placed away from the origin.
    const Case cases[] = { { bounds, IntRect(0, 0, 46, 34) }, { bounds, IntRect(0, 0, 92, 68) },
        { bounds, IntRect(0, 0, 30, 22) },
        { bounds, IntRect(0, 0, 80, 59) }, { IntRect(3, 2, 19, 15), IntRect(0, 0, 57, 44) },
        { IntRect(1, 1, 22, 16), IntRect(5, 7, 75, 57) } };
    for (const Case& c : cases) {
        Image<T> wideOut(c.output, wideSource.format);
        Image<T> narrowOut(c.output, narrowSource.format);
        wideMesh.Rasterize(wideOut, bounds, c.crop, c.output, sink, never);
        narrowMesh.Rasterize(narrowOut, bounds, c.crop, c.output, sink, never);
        for (int y = c.output.top; y < c.output.bottom; ++y)
            for (int x = c.output.left; x < c.output.right; ++x)
                for (int k = 0; k < narrow; ++k)
                    ASSERT_EQ(narrowOut.At(x, y, k), wideOut.At(x, y, k))
                        << narrow << " of " << wide << " channels, output " << c.output.Width() << " × "
                        << c.output.Height() << ", pixel " << x << ", " << y << " channel " << k;
    }
}

} // namespace

TEST(TriangleValues, ThreeAndFourChannelsDrawAsInWiderPixels)
{
    // Pixels of three or four samples are drawn four lanes to a register (runs of untouched
    // cells by the row kernel of each instruction set), wider ones sample by sample: both must
    // give the same samples, clamping at 0 and full scale included.
    testsupport::ForEachInstructionSet([] {
        ExpectSameSamplesInWiderPixels<uint8_t>(3, 5);
        ExpectSameSamplesInWiderPixels<uint8_t>(4, 6);
        ExpectSameSamplesInWiderPixels<uint16_t>(3, 5);
        ExpectSameSamplesInWiderPixels<uint16_t>(4, 6);
    });
}

TEST(TriangleWalk, SideCursorsStepOnTheExactFlooredPositions)
{
    // x(row) = a.x + floor((4096 row − a.y) dx / dy) on every row, from wherever the cursor
    // starts: slopes either way, sides dividing evenly (zero remainders) or not, vertical sides,
    // and magnitudes at the edges of the 64-bit path and beyond them.
    struct Side {
        FixedPoint a, b;
    };
    const int64_t big = (int64_t(1) << 31) - 1;
    std::vector<Side> sides = { { { 0, 0 }, { 4096 * 3, 4096 * 3 } }, { { 0, 0 }, { -4096 * 6, 4096 * 3 } },
        { { 5, -7 }, { 5, 4096 * 5 + 3 } }, { { 100, 1 }, { -8191, 4096 * 2 + 1 } }, { { -3, -4095 }, { 7, 4097 } },
        { { 0, 0 }, { big, 4096 * 4 } }, { { 0, 0 }, { -big, 4096 * 4 } }, { { 1, 2 }, { big + 5, 4096 * 3 } },
        { { 0, 4096 }, { -(int64_t(1) << 40), (int64_t(1) << 31) } }, { { 0, -1 }, { 4096 * 7, (int64_t(1) << 31) + 7 } } };
    Noise noise(17);
    for (int i = 0; i < 300; ++i) {
        const auto coordinate = [&](double range) { return static_cast<int64_t>(std::floor((noise.Next() - 0.5) * range)); };
        const FixedPoint a { coordinate(1 << 20), coordinate(1 << 20) };
        sides.push_back({ a, { a.x + coordinate(1 << 22), a.y + 1 + static_cast<int64_t>(noise.Next() * (1 << 16)) } });
    }
    for (const Side& side : sides) {
        const int64_t firstRow = TriangleScan::CeilFixed(side.a.y);
        const int64_t endRow = TriangleScan::CeilFixed(side.b.y);
        const auto exact = [&](int64_t row) {
            const __int128 numerator = static_cast<__int128>(kOne * row - side.a.y) * (side.b.x - side.a.x);
            const __int128 dy = side.b.y - side.a.y;
            const __int128 quotient = numerator / dy - ((numerator % dy != 0 && numerator < 0) ? 1 : 0);
            return static_cast<int64_t>(side.a.x + quotient);
        };
        // Started on the first row and on a later one, then stepped up to 40 rows.
        for (const int64_t start : { firstRow, firstRow + (endRow - firstRow) / 2 }) {
            if (start >= endRow)
                continue;
            TriangleScan::EdgeCursor cursor;
            TriangleScan::StartSide(cursor, side.a, side.b, start);
            for (int64_t row = start; row < std::min(endRow, start + 40); ++row) {
                ASSERT_EQ(cursor.x, exact(row)) << "side (" << side.a.x << ", " << side.a.y << ") to ("
                                                << side.b.x << ", " << side.b.y << ") row " << row;
                ASSERT_GE(cursor.error, 0);
                ASSERT_LT(cursor.error, cursor.divisor);
                cursor.Advance();
            }
        }
    }
}

namespace {

// Draws a mesh of random colours optimised at the given level twice: as Optimize leaves it,
// where the cells still on the grid are drawn whole, and as a copy of its records that knows
// nothing of its cells, where every triangle is drawn on its own. The two must agree sample for
// sample, over the whole output and over a clip of it.
template <typename T> void ExpectGridCellsDrawnAsTheirTriangles(int channels, int level)
{
    const IntRect bounds(0, 0, 29, 21);
    const double full = static_cast<double>(SampleTraits<T>::unit);
    Noise noise(static_cast<uint64_t>(channels * 10 + level + sizeof(T)));
    std::vector<double> samples(static_cast<size_t>(bounds.Area()) * channels);
    // Flat patches (the grid stays there) among noise (flips there).
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / channels) % 29 < 12 ? full / 3 : noise.Next() < 0.5 ? 0.0 : full * noise.Next();
    // Formats with a luminance, which the flips follow: grey, RGB, CMYK, with and without alpha.
    const PixelOrganization format = channels <= 2 ? PixelOrganization::MakeGray(channels == 2)
        : channels == 3                            ? PixelOrganization::MakeRGB()
                                                   : PixelOrganization(ColorSpace::CMYK, 4, channels == 5);
    ASSERT_EQ(format.channels, channels);
    const Image<T> source = MakeImage<T>(bounds, format,
        [&](int x, int y, int c) { return samples[(static_cast<size_t>(y) * 29 + x) * channels + c]; });
    // Texture where the colours are noisy, so that the gate lets flips happen there.
    const SingleChannelImage<T> texture = MakePlane<T>(bounds, [&](int x, int y) {
        return samples[(static_cast<size_t>(y) * 29 + x) * channels];
    });
    RecordingProgressSink sink;
    NeverAbort never;
    DataDependentTriangulation<T> mesh(source, texture, bounds);
    ASSERT_EQ(mesh.GridCellFlags(), nullptr);
    mesh.diagonalThreshold = static_cast<float>(full / 20);
    mesh.flipThreshold = static_cast<float>(full / 10);
    mesh.Optimize(level, 2, sink, never);
    ASSERT_NE(mesh.GridCellFlags(), nullptr);
    int flipped = 0;
    for (int32_t c = 0; c < mesh.triangleCount / 2; ++c)
        flipped += (mesh.GridCellFlags()[c] & mesh.kFlipped) != 0;
    if (level >= 3) {
        EXPECT_GT(flipped, 0);
        EXPECT_LT(flipped, mesh.triangleCount / 2);
    }
    DataDependentTriangulation<T> twin(source, texture, bounds);
    twin.CopyRecordsFrom(mesh);
    ASSERT_EQ(twin.GridCellFlags(), nullptr);
    struct Case {
        IntRect crop, output, clip;
    };
    const Case cases[] = { { bounds, IntRect(0, 0, 58, 42), IntRect(0, 0, 58, 42) },
        { bounds, IntRect(0, 0, 116, 84), IntRect(0, 0, 116, 84) },
        { bounds, IntRect(0, 0, 96, 69), IntRect(0, 0, 96, 69) },
        { bounds, IntRect(0, 0, 40, 90), IntRect(0, 0, 40, 90) },
        { bounds, IntRect(0, 0, 290, 231), IntRect(0, 0, 290, 231) },
        { IntRect(3, 2, 25, 18), IntRect(0, 0, 73, 53), IntRect(0, 0, 73, 53) },
        { bounds, IntRect(0, 0, 87, 63), IntRect(11, 9, 60, 40) } };
    for (const Case& c : cases) {
        Image<T> whole(c.clip, source.format);
        Image<T> apart(c.clip, source.format);
        whole.Fill(1);
        apart.Fill(1);
        mesh.Rasterize(whole, bounds, c.crop, c.output, sink, never);
        twin.Rasterize(apart, bounds, c.crop, c.output, sink, never);
        for (int y = c.clip.top; y < c.clip.bottom; ++y)
            for (int x = c.clip.left; x < c.clip.right; ++x)
                for (int k = 0; k < channels; ++k)
                    ASSERT_EQ(whole.At(x, y, k), apart.At(x, y, k))
                        << channels << " channels, level " << level << ", output " << c.output.Width() << " × "
                        << c.output.Height() << ", pixel " << x << ", " << y << " channel " << k;
    }
    // A flip made outside the sweeps leaves the cells unknown again.
    for (int32_t e = 0; e < mesh.edgeCount && mesh.GridCellFlags(); ++e)
        mesh.TryFlipEdge(e, never);
    EXPECT_EQ(mesh.GridCellFlags(), nullptr);
}

} // namespace

TEST(TriangleCells, GridCellsDrawAsTheirTwoTrianglesEachOnItsOwn)
{
    // Runs of untouched cells go to the row kernel of each instruction set.
    testsupport::ForEachInstructionSet([] {
        for (int level : { 0, 3, 4 }) {
            for (int channels : { 1, 2, 3, 4, 5 }) {
                ExpectGridCellsDrawnAsTheirTriangles<uint8_t>(channels, level);
                ExpectGridCellsDrawnAsTheirTriangles<uint16_t>(channels, level);
            }
        }
    });
}
