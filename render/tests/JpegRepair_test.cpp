// Block grid analysis and block repair: settings table, worked runs at both depths, grid
// recovery at every phase, and grid alignment across strips and crops.
#include "render/JpegBlockGridAnalyzer.h"
#include "render/JpegDeblocking.h"

#include "base/AbortTester.h"
#include "base/Image.h"
#include "base/ProgressUpdateSink.h"
#include "base/SampleTraits.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>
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
// 16-bit samples of a run repaired as its 8-bit twin: one level of 255 on the scale of 32768.
constexpr double kTwinTolerance = 32768.0 / 255.0;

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
        ASSERT_EQ(JpegDeblockingSettings::Compute(0.5f, c.blockiness, 255.0, settings), c.active)
            << c.blockiness;
        if (c.active) {
            EXPECT_EQ(settings.threshold, c.threshold) << c.blockiness;
        }
    }
    JpegDeblockingSettings settings;
    ASSERT_TRUE(JpegDeblockingSettings::Compute(0.0f, 6.0f, 255.0, settings));
    EXPECT_DOUBLE_EQ(settings.gains[0], 0.25);
    ASSERT_TRUE(JpegDeblockingSettings::Compute(1.0f, 6.0f, 255.0, settings));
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
    EXPECT_EQ(RepairRow<T>({ 90, 95, 101, 100, 104, 103, 108, 110 }, 0.5f, kThreshold10),
        (std::vector<int> { 90, 95, 101, 101, 103, 103, 108, 110 }));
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

namespace {

// A run of one row at 8 bits, worked by hand, that depends on the threshold: which steps count
// as real edges and how far the fixed steps move them (strength 0.5).
struct ThresholdRun {
    const char* name;
    std::vector<int> values;
    int32_t edge; // the grid phase across: the edge lies after x = edge
    float blockiness;
    std::vector<int> repaired;
};

std::vector<ThresholdRun> ThresholdRuns()
{
    return {
        // Threshold 10, gain 0.5: the strong step (50, 200) moves by the fixed step only, to
        // (53, 197).
        { "strong step", { 40, 45, 53, 50, 200, 197, 190, 185 }, 3, kThreshold10,
            { 40, 45, 53, 53, 197, 197, 190, 185 } },
        // Threshold 80 (blockiness 6), gains 0.5, 0.25, 0.125, 0.0625, fixed steps 20, 10, 5,
        // 3. Each pair reads what the pairs before it left: (P0, P1) = (111, 18) steps 20 to
        // (91, 38); then (33, 91) -> (40, 84), (62, 40) -> (61, 41) and (166, 61) -> (163, 64)
        // to the left; (38, 143) -> (48, 133), (133, 209) -> (138, 204) and (204, 225) ->
        // (205, 224) to the right. Relaxing a side's pairs in any other order gives other values.
        { "both sides in order", { 166, 62, 33, 111, 18, 143, 209, 225 }, 3, 6.0f,
            { 163, 64, 41, 84, 48, 138, 205, 224 } },
        // Edge at x = 2: P-3 is missing, so no pair reaches it and there is no flat test; the
        // other six pairs run (a flat step is pulled, not ramped).
        { "near the left", { 150, 60, 120, 20, 90, 200, 130, 77 }, 2, 6.0f,
            { 145, 70, 95, 46, 89, 193, 132, 77 } },
        { "flat near the left", { 100, 100, 100, 116, 116, 116, 116, 116 }, 2, 6.0f,
            { 100, 100, 104, 112, 116, 116, 116, 116 } },
        // Edge at x = 5 of 8: P3 and P4 are missing; (P0, P1), the left pairs and (P1, P2) run.
        { "near the right", { 77, 81, 150, 60, 120, 20, 200, 90 }, 5, 6.0f,
            { 77, 81, 147, 66, 107, 50, 170, 100 } },
    };
}

template <class T>
std::vector<int> RepairRunOf(const std::vector<int>& values, int32_t edge, float blockiness)
{
    const int32_t phase[2] = { edge, 0 };
    return RepairRowAt<T>(values, phase, blockiness);
}

// 8-bit levels on the 16-bit scale, rounded to the nearest sample.
std::vector<int> OnSixteenBits(const std::vector<int>& levels)
{
    std::vector<int> samples;
    for (int level : levels)
        samples.push_back(int(std::floor(level * 32768.0 / 255.0 + 0.5)));
    return samples;
}

} // namespace

TEST(JpegRepair, PairsAreRelaxedOutwardsSideBySideAndBorderRunsKeepWhatExists)
{
    for (const ThresholdRun& run : ThresholdRuns()) {
        SCOPED_TRACE(run.name);
        EXPECT_EQ(RepairRunOf<uint8_t>(run.values, run.edge, run.blockiness), run.repaired);
    }
}

// The threshold that tells block steps from real edges is a number of levels: a 16-bit
// photograph is repaired as its 8-bit twin is, so its final render shows the repair its 8-bit
// preview does.
TEST(JpegRepair, SixteenBitRunsAreRepairedAsTheirEightBitTwins)
{
    JpegDeblockingSettings settings;
    struct Case {
        float blockiness;
        int threshold;
    };
    // 1, 41 and 80 levels of 255 on the scale of 32768.
    for (const Case& c : { Case { 1.5f, 129 }, Case { 3.75f, 5269 }, Case { 6.0f, 10280 } }) {
        ASSERT_TRUE(JpegDeblockingSettings::Compute(1.0f, c.blockiness, 32768.0, settings));
        EXPECT_EQ(settings.threshold, c.threshold) << c.blockiness;
    }
    EXPECT_EQ(settings.fixedSteps[0], 3855); // 30 levels at 8 bits
    EXPECT_DOUBLE_EQ(settings.gains[3], 0.75 / 8);

    // Worked by hand: threshold 1285 (10 levels), gain 0.5, fixed steps 321, 161, 80, 40. Only
    // the edge pair (6425, 25700) is a real edge and moves by 321; the others are pulled
    // together in proportion: (6425, 6746) by 40, (6425, 6465) by 2, (6000, 6427) by 13 to the
    // left; (25379, 25700) by 40, (25660, 25700) by 2 and (25698, 26000) by 9 to the right.
    EXPECT_EQ(RepairRunOf<uint16_t>({ 6000, 6425, 6425, 6425, 25700, 25700, 25700, 26000 }, 3, kThreshold10),
        (std::vector<int> { 6013, 6414, 6463, 6706, 25419, 25662, 25707, 25991 }));

    // Every run worked at 8 bits comes out of its 16-bit twin as its 8-bit result, to within
    // the rounding of the 8-bit steps.
    for (const ThresholdRun& run : ThresholdRuns()) {
        SCOPED_TRACE(run.name);
        const std::vector<int> repaired
            = RepairRunOf<uint16_t>(OnSixteenBits(run.values), run.edge, run.blockiness);
        const std::vector<int> expected = OnSixteenBits(run.repaired);
        ASSERT_EQ(repaired.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR(repaired[k], expected[k], kTwinTolerance) << "pixel " << k;
    }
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

// 8 x 8 blocks of distinct levels (of 255, on the samples' scale) shifted by (shiftX, shiftY),
// the luminance being the image itself (a grey-level RGB image). Inside the blocks: random
// noise of the given size, or with noise < 0 a smooth diagonal gradient (texture without
// noise), or with 0 nothing.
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
                // Levels of 255, on the samples' own scale.
                const int level = levels[size_t(by * (size / 8 + 2) + bx)] + texture;
                const T value = static_cast<T>(std::floor(level * SampleTraits<T>::unitDouble / 255.0 + 0.5));
                for (int c = 0; c < 3; ++c)
                    image.At(x, y, c) = value;
                *luminance.PixelAddress(x, y) = value;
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

// A JPEG's blocks over smooth texture, and the same pixels at 16 bits (a photograph kept at 16
// bits since): the analysis finds the same grid and blockiness, and the repair then moves the
// 16-bit samples as it moves the 8-bit ones.
TEST(JpegBlockGridAnalyzer, AnEightBitImageAndItsSixteenBitTwinMeasureAndRepairAlike)
{
    // Over the gradient many steps inside the blocks are 0 (at 16 bits less than a level), so
    // many a step across a grid line counts by its size in levels.
    BlockScene<uint8_t> scene(96, 3, 5, 12, -1);
    const IntRect bounds = scene.image.Bounds();
    Image<uint16_t> twin(bounds, PixelOrganization::MakeRGB());
    SingleChannelImage<uint16_t> twinLuminance(bounds);
    const auto onSixteenBits = [](int level) { return uint16_t(std::floor(level * 32768.0 / 255.0 + 0.5)); };
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            for (int c = 0; c < 3; ++c)
                twin.At(x, y, c) = onSixteenBits(scene.image.At(x, y, c));
            *twinLuminance.PixelAddress(x, y) = onSixteenBits(*scene.luminance.PixelAddress(x, y));
        }
    }
    float blockiness = 0;
    const JpegGridPhase phase = scene.Analyze(&blockiness);
    JpegBlockGridAnalyzer<uint16_t> twinAnalyzer(&twin, &twinLuminance, nullptr);
    NullSink sink;
    const JpegGridPhase twinPhase = twinAnalyzer.Analyze(sink);
    EXPECT_EQ(twinPhase.x, phase.x);
    EXPECT_EQ(twinPhase.y, phase.y);
    ASSERT_GT(blockiness, 1.5f); // the repair runs
    EXPECT_NEAR(twinAnalyzer.GetBlockiness(), blockiness, 0.01f * blockiness);
    {
        // Detail finer than a level, which 16 bits keep and 8 bits round away (a scan's noise),
        // leaves the measure where it was.
        SingleChannelImage<uint16_t> finer(bounds);
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                *finer.PixelAddress(x, y)
                    = uint16_t(*twinLuminance.PixelAddress(x, y) + ((x * 7 + y * 3) % 5 - 2) * 25);
        JpegBlockGridAnalyzer<uint16_t> finerAnalyzer(&twin, &finer, nullptr);
        finerAnalyzer.Analyze(sink);
        EXPECT_NEAR(finerAnalyzer.GetBlockiness(), blockiness, 0.1f * blockiness);
    }

    const int32_t grid[2] = { phase.x, phase.y };
    NeverAbort never;
    Image<uint8_t> repaired(bounds, PixelOrganization::MakeRGB());
    repaired.CopyFrom(scene.image);
    RemoveJpegBlocking<uint8_t>(IntRect(), repaired, grid, 8, 0.6f, blockiness, never, sink);
    RemoveJpegBlocking<uint16_t>(IntRect(), twin, grid, 8, 0.6f, twinAnalyzer.GetBlockiness(), never, sink);
    int moved = 0;
    int worst = 0;
    double total = 0;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            moved += repaired.At(x, y, 0) != scene.image.At(x, y, 0);
            worst
                = std::max(worst, std::abs(int(twin.At(x, y, 0)) - int(onSixteenBits(repaired.At(x, y, 0)))));
            total += std::abs(int(twin.At(x, y, 0)) - int(onSixteenBits(repaired.At(x, y, 0))));
        }
    }
    EXPECT_GT(moved, bounds.Area() / 16); // the grid's neighbours
    // The 8-bit steps are whole levels and the second pass reads what the first left: the twins
    // part by a level and a quarter at most here, a quarter of a level on average.
    EXPECT_LE(worst, 2 * kTwinTolerance);
    EXPECT_LE(total / double(bounds.Area()), kTwinTolerance / 2);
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
