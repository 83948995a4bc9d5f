// The enlargement of a strip as a whole: edge quality against analytic pictures and reference
// interpolation, flat areas, alpha, thread independence, failures and abort.
#include "render/ddt/EnlargeByTriangulation.h"

#include "base/FilterParameters.h"
#include "base/ScratchArena.h"
#include "base/TolvanParameterKeys.h"
#include "imaging/Luminance.h"
#include "render/ddt/TriangulationException.h"
#include "testing/TriangulationTestSupport.h"
#include "testing/ReferenceInterpolation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

using namespace ddt_test;
using ReferenceInterpolation::Kernel;
using ReferenceInterpolation::Plane;

namespace {

// Runs EnlargeByTriangulation on synthetic pictures and judges only what comes out: pixels,
// progress reports, exceptions and scratch memory. For the edge tests JudgeEdge renders one edge
// as a source and again as an analytic picture at output size, enlarges the source by
// triangulation, bilinear and bicubic, and passes each result to Measure, whose figures the tests
// compare. The thread and flat-area tests go through RenderStrip, which cuts out the source rows a
// strip needs. The remaining tests call the enlargement directly with sinks and abort objects that
// record or interrupt the run. Pictures and noise come from fixed seeds, so a run repeats exactly.
FilterParameters TextureAmount(int amount)
{
    FilterParameters parameters;
    SetParameter(parameters, TolvanParameterKeys::kTextureAmount, amount);
    return parameters;
}

// Enlarges a grey 8-bit plane from crop onto output, the source luminance serving as texture.
Plane EnlargePlane(const Plane& plane, const IntRect& crop, const IntRect& output)
{
    const Image<uint8_t> source
        = MakeGray<uint8_t>(plane.width, plane.height, [&](int x, int y) { return plane(x, y); });
    const SingleChannelImage<uint8_t> texture
        = MakePlane<uint8_t>(source.Bounds(), [&](int x, int y) { return source.At(x, y, 0); });
    Image<uint8_t> result(output, PixelOrganization::MakeGray());
    RecordingProgressSink sink;
    NeverAbort never;
    // The image passed is the whole source, so its place in the source is source.Bounds();
    // RenderStrip passes a smaller region there. Drawing the full output in one call means no
    // strip boundary can affect the edge measures.
    EnlargeByTriangulation<uint8_t>(
        nullptr, TextureAmount(50), result, source, texture, crop, output, source.Bounds(), sink, never);
    // The plane counts from 0 while the image is addressed in output coordinates, hence the
    // output.left and output.top offsets when reading back.
    Plane enlarged(output.Width(), output.Height());
    for (int y = 0; y < output.Height(); ++y)
        for (int x = 0; x < output.Width(); ++x)
            enlarged(x, y) = result.At(output.left + x, output.top + y, 0);
    return enlarged;
}

struct EdgeScene {
    double angle; // direction of the edge line, degrees (0 horizontal, 90 vertical)
    double scale;
    bool noisy;
};

// Smaller is better for each figure. bandError is in grey levels; the other three are in output
// pixels perpendicular to the edge. The zero defaults matter, because Measure takes running maxima
// and JudgeEdge accumulates into these fields.
struct EdgeMeasures {
    double bandError = 0; // RMS difference from the analytic picture near the edge
    double width = 0; // mean 10%–90% rise, in output pixels across the edge
    double straightness = 0; // largest distance of a 50% crossing from their fitted line
    double offset = 0; // largest distance of a 50% crossing from the true edge
};

// Pixel centres run from 0 to 39, so 19.5 in JudgeEdge is the middle of the picture, and a margin
// of 6 leaves source positions 6 to 33 to be measured.
constexpr int kSize = 40;
// With these levels Measure looks for crossings at 125 (50%), 57 (10%) and 193 (90%). They leave
// 40 grey levels below and 45 above within 8 bits, room for the noise added to the source.
constexpr double kLow = 40, kHigh = 210;

// Measures an enlargement of the scene's edge against the analytic picture at output size.
EdgeMeasures Measure(const Plane& result, const EdgeScene& scene, const IntRect& crop, const IntRect& output,
    const Plane& analytic, double cx, double cy, double nx, double ny)
{
    EdgeMeasures m;
    const double s = scene.scale;
    // The same x indexes result from 0 and is passed on as an output coordinate, so the
    // measurement requires an output rectangle that starts at the origin, as JudgeEdge's does.
    auto sourceX = [&](int x) { return ReferenceInterpolation::SourceX(x, crop, output); };
    auto sourceY = [&](int y) { return ReferenceInterpolation::SourceY(y, crop, output); };
    // In source pixels. It keeps the treatment of the picture's border out of the figures, both in
    // the band error and in the choice of scan lines.
    const double margin = 6;
    double squares = 0;
    int count = 0;
    for (int y = 0; y < output.Height(); ++y)
        for (int x = 0; x < output.Width(); ++x) {
            const double px = sourceX(x), py = sourceY(y);
            if (px < margin || py < margin || px > kSize - 1 - margin || py > kSize - 1 - margin)
                continue;
            // (nx, ny) has length 1, so this is the distance from the edge in source pixels. The
            // band is 3 source pixels wide, which at 4x is 12 output pixels across the edge.
            if (std::abs((px - cx) * nx + (py - cy) * ny) > 1.5)
                continue;
            const double d = result(x, y) - analytic(x, y);
            squares += d * d;
            ++count;
        }
    // count must not be 0. The edge passes within one pixel of the picture's middle, well inside
    // the margin, so the band holds pixels in these scenes.
    m.bandError = std::sqrt(squares / count);

    // Scan lines across the edge: rows for steep edges, columns for shallow ones.
    const bool rows = std::abs(nx) >= std::abs(ny);
    const int lines = rows ? output.Height() : output.Width();
    const int length = rows ? output.Width() : output.Height();
    auto value = [&](int line, int along) { return rows ? result(along, line) : result(line, along); };
    // Turns a distance along a scan line into one perpendicular to the edge. At 45 degrees it is
    // 0.707, so a rise 2 pixels long along a row is 1.41 pixels wide; without it oblique edges
    // would seem blurrier than they are.
    const double across = rows ? std::abs(nx) : std::abs(ny);
    std::vector<double> at, crossing, truth;
    double widths = 0;
    int widthCount = 0;
    for (int line = 0; line < lines; ++line) {
        const double sLine = rows ? sourceY(line) : sourceX(line);
        if (sLine < margin || sLine > kSize - 1 - margin)
            continue;
        // True crossing along the line, in output pixels.
        const double trueSource = rows ? cx - (sLine - cy) * ny / nx : cy - (sLine - cx) * nx / ny;
        // The line above solves the edge's equation for the position along the scan line, dividing
        // by the larger normal component, which is never near 0. Here that position is taken
        // relative to output pixel 0 and scaled, so s must equal the ratio of output size to crop
        // size.
        const double trueOutput = (trueSource - (rows ? sourceX(0) : sourceY(0))) * s;
        // Finds where the scan line passes a level, by linear interpolation between neighbouring
        // pixels. For level 125 and values 100 and 150, a is -25 and b is 25, giving i + 0.5. If
        // the line never passes the level the result stays 1e9, and a missing 50% crossing then
        // pushes the offset far over its limit.
        auto crossingOf = [&](double level) {
            double best = 1e9;
            for (int i = 0; i + 1 < length; ++i) {
                const double a = value(line, i) - level, b = value(line, i + 1) - level;
                // Accepts rising and falling edges alike. A pair lying exactly on the level
                // matches neither half, so a - b is never 0 in the division.
                if ((a <= 0 && b > 0) || (a >= 0 && b < 0)) {
                    const double position = i + a / (a - b);
                    // Noise or overshoot can make a line pass the level more than once; the
                    // crossing nearest the true edge is the one kept.
                    if (std::abs(position - trueOutput) < std::abs(best - trueOutput))
                        best = position;
                }
            }
            return best;
        };
        const double c50 = crossingOf((kLow + kHigh) / 2);
        const double c10 = crossingOf(kLow + 0.1 * (kHigh - kLow));
        const double c90 = crossingOf(kLow + 0.9 * (kHigh - kLow));
        at.push_back(line);
        crossing.push_back(c50);
        truth.push_back(trueOutput);
        // The absolute value is needed because, depending on the scene's normal, the 90% level may
        // come before the 10% one along the line.
        widths += std::abs(c90 - c10) * across;
        ++widthCount;
    }
    m.width = widths / widthCount;
    // Least-squares line through the crossings.
    const double n = static_cast<double>(at.size());
    const double meanAt = std::accumulate(at.begin(), at.end(), 0.0) / n;
    const double meanCrossing = std::accumulate(crossing.begin(), crossing.end(), 0.0) / n;
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < at.size(); ++i) {
        sxy += (at[i] - meanAt) * (crossing[i] - meanCrossing);
        sxx += (at[i] - meanAt) * (at[i] - meanAt);
    }
    // The fit gives the crossing as a function of the line number, so sxx is positive once two
    // different lines were measured. A constant shift or a slightly wrong slope does not count
    // against straightness; offset catches those, since it compares with the true edge instead of
    // the fit.
    const double slope = sxy / sxx;
    for (size_t i = 0; i < at.size(); ++i) {
        const double fitted = meanCrossing + slope * (at[i] - meanAt);
        m.straightness = std::max(m.straightness, std::abs(crossing[i] - fitted) * across);
        m.offset = std::max(m.offset, std::abs(crossing[i] - truth[i]) * across);
    }
    return m;
}

// The measures of one enlargement of an edge, averaged over four sub-pixel positions of the
// edge so that no angle is judged at one lucky or unlucky phase of the pixel grid.
struct Judged {
    // For the two interpolations only band error and width are compared or printed; straightness
    // and offset are judged for the triangulation alone, against fixed limits.
    EdgeMeasures triangulation, bilinear, bicubic;
};

// noise is shared with the caller and moves on with each noisy phase, so adding, removing or
// reordering scenes in a test changes the noise that later scenes get.
Judged JudgeEdge(const EdgeScene& scene, Noise& noise)
{
    Judged judged;
    const double radians = scene.angle * M_PI / 180;
    const double nx = -std::sin(radians), ny = std::cos(radians);
    const IntRect crop(0, 0, kSize, kSize);
    // The cast truncates, so kSize times the scale should be whole (80 at 2x, 160 at 4x).
    // Otherwise the real enlargement would differ from scene.scale, which Measure and the analytic
    // picture rely on.
    const int side = static_cast<int>(kSize * scene.scale);
    const IntRect output(0, 0, side, side);
    // A quarter pixel apart, so together they cover one pixel's period evenly. The divisions by 4
    // in add must follow the number of phases.
    const double phases[] = { 0.1, 0.35, 0.6, 0.85 };
    // Band error and width are averaged, but straightness and offset keep their worst phase, so
    // the limits on those two hold at each phase.
    auto add = [](EdgeMeasures& sum, const EdgeMeasures& m) {
        sum.bandError += m.bandError / 4;
        sum.width += m.width / 4;
        sum.straightness = std::max(sum.straightness, m.straightness);
        sum.offset = std::max(sum.offset, m.offset);
    };
    for (double phase : phases) {
        const double cx = 19.5 + phase * nx, cy = 19.5 + phase * ny;
        Plane source = ReferenceInterpolation::RenderEdge(kSize, kSize, 0, 0, 1, cx, cy, nx, ny, kLow, kHigh);
        // The noise goes into the source before the three enlargements, so they work from the same
        // samples. The analytic picture stays without noise, so noise carried into the result
        // counts as band error.
        if (scene.noisy)
            for (double& v : source.values)
                v += 8 * (noise.Next() - 0.5);
        // Rendered on the output grid: it starts at the source position of output pixel 0 and
        // steps 1 / scale, for example 0.25 source pixels at 4x.
        const Plane analytic = ReferenceInterpolation::RenderEdge(side, side,
            ReferenceInterpolation::SourceX(0, crop, output),
            ReferenceInterpolation::SourceY(0, crop, output), 1 / scene.scale, cx, cy, nx, ny, kLow, kHigh);
        auto measure = [&](const Plane& result) {
            return Measure(result, scene, crop, output, analytic, cx, cy, nx, ny);
        };
        add(judged.triangulation, measure(EnlargePlane(source, crop, output)));
        add(judged.bilinear,
            measure(ReferenceInterpolation::Enlarge(source, crop, output, Kernel::Bilinear)));
        add(judged.bicubic, measure(ReferenceInterpolation::Enlarge(source, crop, output, Kernel::Bicubic)));
    }
    return judged;
}

void Print(double angle, const EdgeScene& scene, const Judged& j)
{
    std::printf(
        "%6.2f deg %gx %-5s  band error %5.2f (bilinear %5.2f, bicubic %5.2f)  width %4.2f (%4.2f, %4.2f)  "
        "straightness %4.2f  offset %4.2f\n",
        angle, scene.scale, scene.noisy ? "noisy" : "clean", j.triangulation.bandError, j.bilinear.bandError,
        j.bicubic.bandError, j.triangulation.width, j.bilinear.width, j.bicubic.width,
        j.triangulation.straightness, j.triangulation.offset);
}

TEST(TriangulationEnlargement, DrawsObliqueEdgesStraighterAndSharperThanInterpolation)
{
    Noise noise(99);
    // 26.565 and 63.435 degrees are slopes of 1/2 and 2, and the other two are the diagonals in
    // both directions.
    for (double angle : { 26.565, 45.0, 63.435, 135.0 }) {
        for (double scale : { 2.0, 4.0 }) {
            for (bool noisy : { false, true }) {
                const EdgeScene scene { angle, scale, noisy };
                const Judged j = JudgeEdge(scene, noise);
                Print(angle, scene, j);
                const std::string name = std::to_string(angle) + " degrees at " + std::to_string(scale)
                    + (noisy ? "x with noise" : "x");
                EXPECT_LT(j.triangulation.bandError, j.bilinear.bandError) << name;
                // A diagonal edge's anti-aliased pixels already spread it over 1.4 pixels across;
                // at 4x bicubic's overshoot narrows that as much as the triangles do.
                const bool diagonal = angle == 45.0 || angle == 135.0;
                if (diagonal && scale == 4.0)
                    EXPECT_LT(j.triangulation.bandError, 1.02 * j.bicubic.bandError) << name;
                else
                    EXPECT_LT(j.triangulation.bandError, j.bicubic.bandError) << name;
                // Requires a clear gain rather than a marginal one: where bilinear gives a width
                // of 3.0, the triangulation must stay below 2.55.
                EXPECT_LT(j.triangulation.width, 0.85 * j.bilinear.width) << name;
                EXPECT_LT(j.triangulation.straightness, 0.5) << name;
                // The limit is in output pixels, so at 4x it allows the drawn edge to stray by at
                // most 0.15 source pixels.
                EXPECT_LT(j.triangulation.offset, 0.6) << name;
            }
        }
    }
}

TEST(TriangulationEnlargement, DrawsAxisAlignedEdgesAsLinearInterpolation)
{
    // Across an edge along the grid every triangle interpolates linearly between two rows, so
    // the triangulation matches bilinear interpolation there; the edge stays straight.
    Noise noise(98);
    for (double scale : { 2.0, 4.0 }) {
        for (bool noisy : { false, true }) {
            const Judged j = JudgeEdge({ 0.0, scale, noisy }, noise);
            // The tolerance works both ways, so a result noticeably better than bilinear also
            // fails here; the test pins the equivalence, not a minimum quality.
            EXPECT_NEAR(j.triangulation.bandError, j.bilinear.bandError, 0.05 * j.bilinear.bandError)
                << scale;
            EXPECT_NEAR(j.triangulation.width, j.bilinear.width, 0.05 * j.bilinear.width) << scale;
            EXPECT_LT(j.triangulation.straightness, 0.5) << scale;
            EXPECT_LT(j.triangulation.offset, 0.6) << scale;
            Print(0.0, { 0.0, scale, noisy }, j);
        }
    }
}

// A colour picture with alpha: soft shapes, hard edges and some noise.
Image<uint16_t> Picture(const IntRect& bounds, uint64_t seed)
{
    Noise noise(seed);
    return MakeImage<uint16_t>(bounds, PixelOrganization::MakeRGB(true), [&](int x, int y, int c) {
        if (c == 3)
            return 32768.0 * (0.5 + 0.5 * std::sin(0.2 * x + 0.1 * y));
        // The factor c + 1 gives each colour channel stripes of a different slope, so edges in the
        // channels do not coincide with one another.
        const double shape = (x * 3 + y * (c + 1)) % 29 < 14 ? 30000.0 : 4000.0;
        return shape + 2500 * std::sin(0.3 * x * (c + 1)) + 800 * noise.Next();
    });
}

// Renders the output strip rows [top, bottom) as the resize pass does: the source region the
// strip needs, with an apron, copied to an image at the origin together with its luminance.
void RenderStrip(const Image<uint16_t>& source, const IntRect& crop, const IntRect& output,
    Image<uint16_t>& target, int top, int bottom)
{
    // Two rows of apron lie beyond the rows being interpolated, held to the source. If the strip's
    // first row maps to 10.3, the region starts at row 8; if its last maps to 20.6, last is 24 and
    // row 23 is the final one included, because the bottom is exclusive.
    const int first = std::max(source.Bounds().top,
        static_cast<int>(std::floor(ReferenceInterpolation::SourceY(top, crop, output))) - 2);
    const int last = std::min(source.Bounds().bottom,
        static_cast<int>(std::ceil(ReferenceInterpolation::SourceY(bottom - 1, crop, output))) + 3);
    const IntRect region(source.Bounds().left, first, source.Bounds().right, last);
    const IntRect moved(0, 0, region.Width(), region.Height());
    const Image<uint16_t> colour = MakeImage<uint16_t>(moved, source.format,
        [&](int x, int y, int c) { return source.At(x + region.left, y + region.top, c); });
    SingleChannelImage<uint16_t> luminance(moved);
    NeverAbort never;
    ComputeLuminanceImage(colour, luminance, never);
    // The strip writes into target's own pixels, which is how the callers see the result.
    // Concurrent calls therefore need strips whose rows do not overlap.
    Image<uint16_t> strip = target.SubImage(IntRect(output.left, top, output.right, bottom));
    RecordingProgressSink sink;
    // crop and the full output, not the strip's rows, are passed so that strips share one mapping
    // to the source; region tells where the copied image, now at the origin, belongs in it.
    EnlargeByTriangulation<uint16_t>(
        nullptr, TextureAmount(70), strip, colour, luminance, crop, output, region, sink, never);
}

TEST(TriangulationEnlargement, StripsDoNotDependOnTheThreadCount)
{
    const Image<uint16_t> source = Picture(IntRect(0, 0, 64, 48), 4);
    const IntRect crop(3, 2, 61, 46);
    const IntRect output(0, 0, 203, 154);
    std::vector<std::pair<int, int>> strips;
    // Gives eight strips, the last one 14 rows high (140 to 154), so the run with eight threads
    // has one strip per worker available.
    for (int top = 0; top < output.bottom; top += 20)
        strips.push_back({ top, std::min(output.bottom, top + 20) });

    Image<uint16_t> serial(output, source.format);
    for (const auto& strip : strips)
        RenderStrip(source, crop, output, serial, strip.first, strip.second);

    for (int threads : { 2, 8 }) {
        // Workers take the strips in whatever order they get to them.
        Image<uint16_t> parallel(output, source.format);
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                // The atomic increment hands each index to exactly one worker, and a worker stops
                // at its first index past the end.
                for (size_t i = next++; i < strips.size(); i = next++)
                    RenderStrip(source, crop, output, parallel, strips[i].first, strips[i].second);
            });
        // The workers hold references to next and parallel, so they must finish before the pixels
        // are read and before either goes out of scope.
        for (std::thread& worker : workers)
            worker.join();
        for (int y = 0; y < output.bottom; ++y)
            for (int x = 0; x < output.right; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(parallel.At(x, y, c), serial.At(x, y, c))
                        << x << ", " << y << " with " << threads;
    }
}

TEST(TriangulationEnlargement, KeepsFlatAreasExactThroughACroppedStrip)
{
    for (double value : { 0.0, 1.0, 12345.0, 32767.0, 32768.0 }) {
        const Image<uint16_t> source = MakeImage<uint16_t>(IntRect(0, 0, 30, 20),
            PixelOrganization::MakeRGB(true), [&](int, int, int c) { return c == 3 ? 20000.0 : value; });
        Image<uint16_t> target(IntRect(0, 0, 77, 51), source.format);
        // 9 is none of the tested values, so it marks rows the strip must leave alone: rows 13 to
        // 39 are drawn and those outside must still hold 9.
        target.Fill(9);
        RenderStrip(source, IntRect(4, 3, 26, 20), target.Bounds(), target, 13, 40);
        for (int y = 0; y < 51; ++y)
            for (int x = 0; x < 77; ++x) {
                const bool drawn = y >= 13 && y < 40;
                // No tolerance is given: interpolating between equal samples has to return the
                // sample itself, and a partly transparent alpha of 20000 must not scale the
                // colour.
                ASSERT_EQ(target.At(x, y, 0), drawn ? value : 9) << value << " at " << x << ", " << y;
                ASSERT_EQ(target.At(x, y, 3), drawn ? 20000 : 9);
            }
    }
}

TEST(TriangulationEnlargement, ReportsProgressInOrderUpToTheDrawing)
{
    const Image<uint16_t> source = Picture(IntRect(0, 0, 40, 30), 8);
    SingleChannelImage<uint16_t> luminance(source.Bounds());
    NeverAbort never;
    ComputeLuminanceImage(source, luminance, never);
    for (const IntRect output : { IntRect(0, 0, 40, 30), IntRect(0, 0, 60, 45), IntRect(0, 0, 100, 75) }) {
        Image<uint16_t> target(output, source.format);
        // A new sink for each size, since values left from an earlier run would break the
        // non-decreasing check.
        RecordingProgressSink sink;
        EnlargeByTriangulation<uint16_t>(nullptr, TextureAmount(50), target, source, luminance,
            source.Bounds(), output, source.Bounds(), sink, never);
        const std::vector<double> values = sink.Values();
        // Has to stop the test, because front() and back() may not be called on an empty vector.
        ASSERT_FALSE(values.empty());
        EXPECT_GE(values.front(), 0.0);
        // The drawing reports within its last tenth.
        EXPECT_GE(values.back(), 0.9);
        // The enlargement does not report completion itself; its last value stays below 1.
        EXPECT_LT(values.back(), 1.0);
        EXPECT_TRUE(sink.IsNonDecreasing()) << output.right;
    }
}

TEST(TriangulationEnlargement, RefusesMoreThanSixChannelsAndMismatchedOutput)
{
    NeverAbort never;
    RecordingProgressSink sink;
    const PixelOrganization seven(ColorSpace::Unspecified, 7, false);
    const Image<uint8_t> wide
        = MakeImage<uint8_t>(IntRect(0, 0, 6, 6), seven, [](int, int, int) { return 5; });
    const SingleChannelImage<uint8_t> luminance(wide.Bounds());
    Image<uint8_t> wideOut(IntRect(0, 0, 12, 12), seven);
    wideOut.Fill(3);
    EXPECT_THROW(EnlargeByTriangulation<uint8_t>(nullptr, TextureAmount(50), wideOut, wide, luminance,
                     wide.Bounds(), wideOut.Bounds(), wide.Bounds(), sink, never),
        TriangulationException);
    // The seventh channel of a pixel filled beforehand still holds 3, showing that the refused
    // call did not draw there before throwing.
    EXPECT_EQ(wideOut.At(5, 5, 6), 3);

    const Image<uint8_t> rgb = MakeImage<uint8_t>(
        IntRect(0, 0, 6, 6), PixelOrganization::MakeRGB(), [](int, int, int) { return 5; });
    Image<uint8_t> gray(IntRect(0, 0, 12, 12), PixelOrganization::MakeGray());
    EXPECT_THROW(EnlargeByTriangulation<uint8_t>(nullptr, TextureAmount(50), gray, rgb, luminance,
                     rgb.Bounds(), gray.Bounds(), rgb.Bounds(), sink, never),
        TriangulationException);
}

// The most bytes the thread's scratch cache has lent out at any report of the mesh's progress
// (below the drawing's last tenth).
class LentWhileMeshing : public ProgressUpdateSink {
public:
    void UpdateProgress(double fraction) override
    {
        // The figure belongs to the calling thread, so this works only while reports arrive on the
        // thread that does the meshing. With no report below 0.9, most stays 0 and the test's
        // comparison fails.
        if (fraction < 0.9)
            most = std::max(most, ScratchArena::LentBytes());
    }
    size_t most = 0;
};

TEST(TriangulationEnlargement, MakesTheOutputOnlyOnceTheEdgeCostsAreGivenBack)
{
    // Large enough for the mesh's arrays to come from the thread's scratch cache.
    const Image<uint8_t> source
        = MakeGray<uint8_t>(256, 200, [](int x, int y) { return (x * 37 + y * 91 + (x * y) % 17) % 251; });
    const SingleChannelImage<uint8_t> texture
        = MakePlane<uint8_t>(source.Bounds(), [&](int x, int y) { return source.At(x, y, 0); });
    const IntRect output(0, 0, 512, 400);
    NeverAbort never;
    Image<uint8_t> expected(output, source.format);
    RecordingProgressSink sink;
    EnlargeByTriangulation<uint8_t>(
        nullptr, TextureAmount(50), expected, source, texture, source.Bounds(), output, source.Bounds(), sink, never);

    Image<uint8_t> made;
    int calls = 0;
    size_t lentWhenMade = 0;
    LentWhileMeshing watch;
    {
        ScratchArena::Scope scope;
        // Here the output comes from a callback instead of a finished image. made is declared
        // outside because the callback returns a reference to it that the enlargement draws into,
        // and the pixels are compared with the direct call's afterwards.
        EnlargeByTriangulation<uint8_t>(
            nullptr, TextureAmount(50),
            [&]() -> Image<uint8_t>& {
                ++calls;
                // Read before the image is made, so memory for the output itself cannot enter the
                // figure.
                lentWhenMade = ScratchArena::LentBytes();
                made = Image<uint8_t>(output, source.format);
                return made;
            },
            source, texture, source.Bounds(), output, source.Bounds(), watch, never);
    }
    ScratchArena::ReleaseThreadCached();
    EXPECT_EQ(calls, 1);
    // A double for each of the mesh's edges, lent out while it was optimised and back by then.
    const size_t edges = 255 * 200 + 256 * 199 + 255 * 199;
    EXPECT_GE(watch.most, lentWhenMade + edges * sizeof(double));
    ASSERT_EQ(made.Bounds(), output);
    for (int y = 0; y < output.bottom; ++y)
        for (int x = 0; x < output.right; ++x)
            ASSERT_EQ(made.At(x, y, 0), expected.At(x, y, 0)) << x << ", " << y;
}

TEST(TriangulationEnlargement, StopsWhenAborted)
{
    const Image<uint16_t> source = Picture(IntRect(0, 0, 40, 30), 2);
    SingleChannelImage<uint16_t> luminance(source.Bounds());
    NeverAbort never;
    ComputeLuminanceImage(source, luminance, never);
    const IntRect output(0, 0, 120, 90);
    // Count the polls of a whole run, then fire at the first, a middle one and the last.
    AbortAfterPolls counting;
    Image<uint16_t> target(output, source.format);
    RecordingProgressSink sink;
    EnlargeByTriangulation<uint16_t>(nullptr, TextureAmount(50), target, source, luminance, source.Bounds(),
        output, source.Bounds(), sink, counting);
    // Enough polls to make the first, middle and last firing points differ.
    ASSERT_GT(counting.Polls(), 10);
    for (int64_t firing : { int64_t(1), counting.Polls() / 2, counting.Polls() }) {
        // The argument is the number of polls let through. With 101 polls in the full run, the
        // three runs let 0, 49 and 100 pass. This relies on repeated runs polling equally often;
        // the final case shows that an abort at the very last poll still throws.
        AbortAfterPolls abort(firing - 1);
        EXPECT_THROW(EnlargeByTriangulation<uint16_t>(nullptr, TextureAmount(50), target, source, luminance,
                         source.Bounds(), output, source.Bounds(), sink, abort),
            RenderAbortException)
            << firing;
    }
}

} // namespace
