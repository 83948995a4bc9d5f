// Block grid analysis and block repair: settings table, worked runs at both depths, grid
// recovery at every phase, and grid alignment across strips and crops.
#include "render/JpegBlockGridAnalyzer.h"
#include "render/JpegDeblocking.h"

#include "base/Image.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

class NullSink : public ProgressUpdateSink {
public:
    void UpdateProgress(double) override {}
};

template <class T>
Image<T> RowImage(const std::vector<int>& values)
{
    Image<T> image(IntRect(0, 0, int(values.size()), 1), PixelOrganization::MakeRGB());
    for (size_t x = 0; x < values.size(); ++x)
        for (int c = 0; c < 3; ++c)
            image.At(int(x), 0, c) = static_cast<T>(values[x]);
    return image;
}

template <class T>
std::vector<int> RowValues(const Image<T>& image, int channel = 0)
{
    std::vector<int> values;
    for (int x = image.Bounds().left; x < image.Bounds().right; ++x)
        values.push_back(image.At(x, image.Bounds().top, channel));
    return values;
}

// Runs the repair on one row whose edge lies between x = 3 and x = 4.
template <class T>
std::vector<int> RepairRow(const std::vector<int>& values, float strength, float blockiness)
{
    Image<T> image = RowImage<T>(values);
    const int32_t phase[2] = {3, 0};
    NeverAbort never;
    NullSink sink;
    RemoveJpegBlocking<T>(IntRect(0, 0, 0, 0), image, phase, 8, strength, blockiness, never, sink);
    return RowValues(image);
}

// Runs the repair on one row, with the grid phase given (the edge lies after x = phase[0]).
template <class T>
std::vector<int> RepairRowAt(const std::vector<int>& values, const int32_t phase[2], float blockiness)
{
    Image<T> image = RowImage<T>(values);
    NeverAbort never;
    NullSink sink;
    RemoveJpegBlocking<T>(IntRect(0, 0, 0, 0), image, phase, 8, 0.5f, blockiness, never, sink);
    return RowValues(image);
}

// Blockiness that gives threshold 10.
constexpr float kThreshold10 = 1.5f + 4.5f * (9.0f / 79.0f);

template <class T>
class JpegRepairTyped : public ::testing::Test {
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(JpegRepairTyped, SampleTypes);

} // namespace

TEST(JpegDeblockingSettings, ThresholdAndGains)
{
    struct Case {
        float blockiness;
        bool active;
        int threshold;
    };
    const Case cases[] = {{1.49f, false, 0}, {1.5f, true, 1}, {3.75f, true, 41}, {6.0f, true, 80}, {20.0f, true, 80}};
    for (const Case& c : cases) {
        JpegDeblockingSettings settings;
        ASSERT_EQ(JpegDeblockingSettings::Compute(0.5f, c.blockiness, settings), c.active) << c.blockiness;
        if (c.active) {
            EXPECT_EQ(settings.threshold, c.threshold) << c.blockiness;
        }
    }
    JpegDeblockingSettings settings;
    ASSERT_TRUE(JpegDeblockingSettings::Compute(0.0f, 6.0f, settings));
    EXPECT_DOUBLE_EQ(settings.gains[0], 0.25);
    ASSERT_TRUE(JpegDeblockingSettings::Compute(1.0f, 6.0f, settings));
    EXPECT_DOUBLE_EQ(settings.gains[0], 0.75);
    EXPECT_DOUBLE_EQ(settings.gains[3], 0.75 / 8);
    EXPECT_EQ(settings.fixedSteps[0], 30); // T = 80, f = 0.75: real edges lose only 2 x 30
}

TYPED_TEST(JpegRepairTyped, WorkedRuns)
{
    using T = TypeParam;
    // Below the repair limit nothing changes.
    EXPECT_EQ(RepairRow<T>({0, 0, 0, 100, 116, 0, 0, 0}, 0.5f, 1.49f),
        (std::vector<int> {0, 0, 0, 100, 116, 0, 0, 0}));
    // Flat blocks become a ramp, whatever the threshold.
    EXPECT_EQ(RepairRow<T>({100, 100, 100, 100, 116, 116, 116, 116}, 0.5f, 1.5f),
        (std::vector<int> {101, 103, 105, 107, 109, 111, 113, 115}));
    EXPECT_EQ(RepairRow<T>({0, 0, 0, 0, 255, 255, 255, 255}, 0.0f, 6.0f),
        (std::vector<int> {16, 48, 80, 112, 143, 175, 207, 239}));
    // A weak step is pulled together by the proportional branch: (100, 104) -> (101, 103).
    EXPECT_EQ(RepairRow<T>({90, 95, 101, 100, 104, 103, 108, 110}, 0.5f, kThreshold10),
        (std::vector<int> {90, 95, 101, 101, 103, 103, 108, 110}));
    // A strong step moves by the fixed step only: (50, 200) -> (53, 197).
    EXPECT_EQ(RepairRow<T>({40, 45, 53, 50, 200, 197, 190, 185}, 0.5f, kThreshold10),
        (std::vector<int> {40, 45, 53, 53, 197, 197, 190, 185}));
}

TYPED_TEST(JpegRepairTyped, RunsAtTheBorderAndTransparentEdges)
{
    using T = TypeParam;
    // Edge at x = 2: P-3 is missing, so no ramp; the pairs inside are still relaxed.
    Image<T> image = RowImage<T>({100, 100, 100, 116, 116, 116, 116, 116});
    const int32_t phase[2] = {2, 0};
    NeverAbort never;
    NullSink sink;
    RemoveJpegBlocking<T>(IntRect(), image, phase, 8, 0.5f, kThreshold10, never, sink);
    std::vector<int> values = RowValues(image);
    EXPECT_NE(values, (std::vector<int> {100, 100, 100, 116, 116, 116, 116, 116}));
    EXPECT_NE(values[2], 101 + 4); // not the ramp value

    // A transparent pixel on either side of the edge leaves the run alone.
    Image<T> rgba(IntRect(0, 0, 8, 1), PixelOrganization::MakeRGB(true));
    for (int x = 0; x < 8; ++x) {
        for (int c = 0; c < 3; ++c)
            rgba.At(x, 0, c) = static_cast<T>(x < 4 ? 100 : 116);
        rgba.At(x, 0, 3) = x == 4 ? 0 : 200;
    }
    const int32_t phase3[2] = {3, 0};
    RemoveJpegBlocking<T>(IntRect(), rgba, phase3, 8, 0.5f, 6.0f, never, sink);
    EXPECT_EQ(RowValues(rgba), (std::vector<int> {100, 100, 100, 100, 116, 116, 116, 116}));
}

TYPED_TEST(JpegRepairTyped, PairsAreRelaxedOutwardsSideBySideAndBorderRunsKeepWhatExists)
{
    using T = TypeParam;
    // Threshold 80 (blockiness 6), gains 0.5, 0.25, 0.125, 0.0625, fixed steps 20, 10, 5, 3.
    // Each pair reads what the pairs before it left: (P0, P1) = (111, 18) steps 20 to (91, 38);
    // then (33, 91) -> (40, 84), (62, 40) -> (61, 41) and (166, 61) -> (163, 64) to the left;
    // (38, 143) -> (48, 133), (133, 209) -> (138, 204) and (204, 225) -> (205, 224) to the right.
    // Relaxing a side's pairs in any other order gives other values.
    const int32_t middle[2] = { 3, 0 };
    EXPECT_EQ(RepairRowAt<T>({ 166, 62, 33, 111, 18, 143, 209, 225 }, middle, 6.0f),
        (std::vector<int> { 163, 64, 41, 84, 48, 138, 205, 224 }));
    // Edge at x = 2: P-3 is missing, so no pair reaches it and there is no flat test; the
    // other six pairs run (a flat step is pulled, not ramped).
    const int32_t nearLeft[2] = { 2, 0 };
    EXPECT_EQ(RepairRowAt<T>({ 150, 60, 120, 20, 90, 200, 130, 77 }, nearLeft, 6.0f),
        (std::vector<int> { 145, 70, 95, 46, 89, 193, 132, 77 }));
    EXPECT_EQ(RepairRowAt<T>({ 100, 100, 100, 116, 116, 116, 116, 116 }, nearLeft, 6.0f),
        (std::vector<int> { 100, 100, 104, 112, 116, 116, 116, 116 }));
    // Edge at x = 5 of 8: P3 and P4 are missing; (P0, P1), the left pairs and (P1, P2) run.
    const int32_t nearRight[2] = { 5, 0 };
    EXPECT_EQ(RepairRowAt<T>({ 77, 81, 150, 60, 120, 20, 200, 90 }, nearRight, 6.0f),
        (std::vector<int> { 77, 81, 147, 66, 107, 50, 170, 100 }));
}

namespace {

// Vertical stripes of flat 8-wide blocks whose last column satisfies x mod 8 == 7 in the
// source frame, with distinct levels per block.
template <class T>
Image<T> BlockStripes(const IntRect& bounds)
{
    Image<T> image(bounds, PixelOrganization::MakeRGB());
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int c = 0; c < 3; ++c)
                image.At(x, y, c) = static_cast<T>(60 + 17 * ((x / 8) % 5) + 5 * c);
    return image;
}

} // namespace

TYPED_TEST(JpegRepairTyped, GridStaysAlignedInStripsAndCrops)
{
    using T = TypeParam;
    const IntRect whole(0, 0, 64, 40);
    const int32_t phase[2] = {7, 7};
    NeverAbort never;
    NullSink sink;
    Image<T> reference = BlockStripes<T>(whole);
    RemoveJpegBlocking<T>(IntRect(0, 0, 64, 40), reference, phase, 8, 0.5f, 4.0f, never, sink);

    // Crops and strips whose left and top are off the 8-pixel grid, in source coordinates.
    const IntRect parts[] = {IntRect(3, 5, 61, 40), IntRect(0, 0, 64, 13), IntRect(0, 13, 64, 27),
        IntRect(11, 27, 53, 40)};
    for (const IntRect& part : parts) {
        Image<T> piece = BlockStripes<T>(part);
        RemoveJpegBlocking<T>(IntRect(0, 0, 64, 40), piece, phase, 8, 0.5f, 4.0f, never, sink);
        // Runs cut by the piece's left or right side differ; every complete run must agree.
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left + 4; x < part.right - 4; ++x)
                ASSERT_EQ(piece.At(x, y, 1), reference.At(x, y, 1)) << x << "," << y;
    }
    // The steps on the grid were softened, so the repair really ran.
    EXPECT_NE(reference.At(7, 20, 0), BlockStripes<T>(whole).At(7, 20, 0));
}

namespace {

// 8 x 8 blocks of distinct levels shifted by (shiftX, shiftY), the luminance being the
// image itself (a grey-level RGB image). Inside the blocks: random noise of the given size,
// or with noise < 0 a smooth diagonal gradient (texture without noise), or with 0 nothing.
template <class T>
struct BlockScene {
    Image<T> image;
    SingleChannelImage<T> luminance;

    BlockScene(int size, int shiftX, int shiftY, int amplitude, int noise, unsigned seed = 1)
        : image(IntRect(0, 0, size, size), PixelOrganization::MakeRGB())
        , luminance(IntRect(0, 0, size, size))
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> noiseDistribution(-std::abs(noise), std::abs(noise));
        std::uniform_int_distribution<int> levelDistribution(0, 4);
        std::vector<int> levels(size_t((size / 8 + 2) * (size / 8 + 2)));
        for (int& level : levels)
            level = 100 + amplitude * levelDistribution(random);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                int bx = (x + 8 - shiftX) / 8;
                int by = (y + 8 - shiftY) / 8;
                int texture = noise > 0 ? noiseDistribution(random) : noise < 0 ? (x + y) / 2 : 0;
                int value = levels[size_t(by * (size / 8 + 2) + bx)] + texture;
                for (int c = 0; c < 3; ++c)
                    image.At(x, y, c) = static_cast<T>(value);
                *luminance.PixelAddress(x, y) = static_cast<T>(value);
            }
        }
    }

    JpegGridPhase Analyze(float* blockiness = nullptr)
    {
        JpegBlockGridAnalyzer<T> analyzer(&image, &luminance, nullptr);
        NullSink sink;
        JpegGridPhase phase = analyzer.Analyze(sink);
        EXPECT_TRUE(analyzer.HasResult());
        if (blockiness)
            *blockiness = analyzer.GetBlockiness();
        return phase;
    }
};

} // namespace

TYPED_TEST(JpegRepairTyped, AnalyzerRecoversEveryPhase)
{
    using T = TypeParam;
    for (int noise : {-1, 2}) {
        for (int shiftY = 0; shiftY < 8; ++shiftY) {
            for (int shiftX = 0; shiftX < 8; ++shiftX) {
                BlockScene<T> scene(96, shiftX, shiftY, 12, noise, unsigned(shiftX * 8 + shiftY));
                float blockiness = 0;
                JpegGridPhase phase = scene.Analyze(&blockiness);
                EXPECT_EQ(phase.x, (7 + shiftX) % 8) << shiftX << "," << shiftY << " noise " << noise;
                EXPECT_EQ(phase.y, (7 + shiftY) % 8) << shiftX << "," << shiftY << " noise " << noise;
                if (noise > 0) {
                    EXPECT_GT(blockiness, 2.0f);
                }
            }
        }
    }
}

TYPED_TEST(JpegRepairTyped, BlockinessOrdersByBlockStrength)
{
    using T = TypeParam;
    float weak = 0, medium = 0, strong = 0;
    BlockScene<T>(96, 0, 0, 3, 2).Analyze(&weak);
    BlockScene<T>(96, 0, 0, 10, 2).Analyze(&medium);
    BlockScene<T>(96, 0, 0, 40, 2).Analyze(&strong);
    EXPECT_LT(weak, medium);
    EXPECT_LT(medium, strong);
}

TYPED_TEST(JpegRepairTyped, FlatAndTransparentImagesFindNothing)
{
    using T = TypeParam;
    BlockScene<T> flat(64, 0, 0, 0, 0);
    float blockiness = -1;
    JpegGridPhase phase = flat.Analyze(&blockiness);
    EXPECT_EQ(phase.x, 0);
    EXPECT_EQ(phase.y, 0);
    EXPECT_EQ(blockiness, 0.0f);

    // Perfectly flat 8 x 8 blocks: no histogram entries inside blocks, so no marks.
    BlockScene<T> blocks(64, 0, 0, 20, 0);
    phase = blocks.Analyze(&blockiness);
    EXPECT_EQ(phase.x, 0);
    EXPECT_EQ(phase.y, 0);

    // Every pixel transparent.
    Image<T> rgba(IntRect(0, 0, 64, 64), PixelOrganization::MakeRGB(true));
    SingleChannelImage<T> luminance(IntRect(0, 0, 64, 64));
    BlockScene<T> source(64, 0, 0, 12, 2);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            *luminance.PixelAddress(x, y) = *source.luminance.PixelAddress(x, y);
    JpegBlockGridAnalyzer<T> analyzer(&rgba, &luminance, nullptr);
    NullSink sink;
    phase = analyzer.Analyze(sink);
    EXPECT_EQ(phase.x, 0);
    EXPECT_EQ(phase.y, 0);
    EXPECT_EQ(analyzer.GetBlockiness(), 0.0f);
}

TEST(JpegBlockGridAnalyzer, WindowMaximaAndPhaseTables)
{
    std::vector<bool> marks;
    // Entry 0 stands alone; 1..8 is one window whose largest entry (first of equals) marks.
    std::vector<uint32_t> histogram = {9, 1, 2, 5, 5, 1, 1, 1, 1, 3, 3, 3, 0, 3, 3, 3, 3, 7};
    JpegBlockGridAnalyzer<uint8_t>::MarkWindowMaxima(marks, histogram, 8);
    std::vector<bool> expected(histogram.size(), false);
    expected[3] = true; // window 9..16 holds a zero and marks nothing; 17 is past the last window
    EXPECT_EQ(marks, expected);

    std::vector<bool> tie(16, false);
    tie[5] = tie[2] = true;
    EXPECT_EQ(JpegBlockGridAnalyzer<uint8_t>::FindGridPhase(tie, 8), 2);
    EXPECT_EQ(JpegBlockGridAnalyzer<uint8_t>::FindGridPhase(tie, 1), 0);
}

namespace {

// A flat luminance of 100 lines (rows for axis 0, columns for axis 1) from line 7 on, 60 long,
// where one line holds a ramp of slope 1: on an analysed line every position of the ramp adds
// ceil(2 / (0.25 x 4)) = 2 to its histogram entry. transparentAt marks one pixel of the colour
// image transparent, on the given line at position 5.
std::vector<uint32_t> HistogramWithRampOn(
    int axis, int rampLine, int transparentLine = -1, std::vector<double>* progress = nullptr)
{
    const IntRect bounds = axis == 0 ? IntRect(3, 7, 63, 107) : IntRect(7, 3, 107, 63);
    SingleChannelImage<uint8_t> luminance(bounds);
    Image<uint8_t> colour(bounds, PixelOrganization::MakeRGB(true));
    colour.Fill(255);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            const int line = axis == 0 ? y : x;
            const int position = axis == 0 ? x : y;
            *luminance.PixelAddress(x, y) = static_cast<uint8_t>(line == rampLine ? 100 + position : 100);
            if (line == transparentLine && position == 5)
                colour.At(x, y, 3) = 0;
        }
    }
    JpegBlockGridAnalyzer<uint8_t> analyzer(&colour, &luminance, nullptr);
    RecordingProgressSink sink;
    std::vector<uint32_t> histogram;
    analyzer.BuildDiscontinuityHistogram(histogram, axis, sink);
    if (progress)
        *progress = sink.Values();
    return histogram;
}

} // namespace

TEST(JpegBlockGridAnalyzer, HistogramsSampleEveryFourthOfAHundredLinesAndTheLineAfterATransparentOne)
{
    for (int axis : { 0, 1 }) {
        SCOPED_TRACE(axis);
        // Lines 9 (T + 2), 13, 17, ... 101 are analysed: every = 100 / 25 = 4, from T + 2 up to
        // B - 4 = 103. Position 30 lies well inside the 60 positions.
        struct Case {
            int rampLine;
            uint32_t entry;
        };
        for (const Case& c : { Case { 8, 0 }, Case { 9, 2 }, Case { 10, 0 }, Case { 12, 0 }, Case { 13, 2 },
                 Case { 17, 2 }, Case { 99, 0 }, Case { 101, 2 }, Case { 103, 0 }, Case { 105, 0 } })
            EXPECT_EQ(HistogramWithRampOn(axis, c.rampLine)[30], c.entry) << "ramp on line " << c.rampLine;
        // A line that meets a transparent pixel has the next line analysed too, whatever its
        // number; a skipped line meets nothing.
        EXPECT_EQ(HistogramWithRampOn(axis, 14, 13)[30], 2u);
        EXPECT_EQ(HistogramWithRampOn(axis, 14)[30], 0u);
        EXPECT_EQ(HistogramWithRampOn(axis, 15, 14)[30], 0u);

        // Each analysed line k reports (k + 1) / (N - 1), N = 100.
        std::vector<double> progress;
        HistogramWithRampOn(axis, -1, -1, &progress);
        std::vector<double> expected;
        for (int k = 0; k <= 94; k += 4)
            expected.push_back((k + 1) / 99.0);
        EXPECT_EQ(progress, expected);
    }
}
