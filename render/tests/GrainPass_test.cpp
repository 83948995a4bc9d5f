// Tests of the film grain pass: size and amplitude, seeding, strip invariance, samples touched,
// clamping, progress and abort.
#include "render/GrainPass.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "render/NoiseField.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using testimages::ImagesNear;
using testimages::MakeConstantImage;
using testimages::MakeNoiseImage;

// Lies between 100 and 300, the resolutions at which the cell size stops changing, so the tests
// use a cell size that is at neither limit.
constexpr float kResolution = 240.0f;
constexpr float kDefaultStrength = 0.15f;

template <typename T> class GrainPassTest : public ::testing::Test {
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(GrainPassTest, SampleTypes);

TEST(GrainPass, CellSizeFollowsTheResolution)
{
    // The size is held at 1.5 up to 100 and at 3 from 300 on; 200 lies midway and gives (1.5 + 3)
    // / 2 = 2.25. A resolution of zero or a non-number falls back to the smallest cell.
    const std::pair<float, float> cases[]
        = { { 0.0f, 1.5f }, { 72.0f, 1.5f }, { 100.0f, 1.5f }, { 200.0f, 2.25f }, { 300.0f, 3.0f },
              { 600.0f, 3.0f }, { std::numeric_limits<float>::quiet_NaN(), 1.5f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GrainCellSize(c.first), c.second) << c.first;
}

TEST(GrainPass, AmplitudeIsATenthOfFullScaleTimesStrengthWeakenedInPreviews)
{
    // A tenth of 255 is 25.5, times 0.15 is 3.825. Full scale at 16 bits is 32768, not 65535,
    // hence 3276.8 x 0.15 = 491.52.
    EXPECT_FLOAT_EQ(GrainAmplitude<uint8_t>(kDefaultStrength, 1.0), 3.825f);
    EXPECT_FLOAT_EQ(GrainAmplitude<uint16_t>(kDefaultStrength, 1.0), 491.52f);
    EXPECT_FLOAT_EQ(GrainAmplitude<uint8_t>(1.0f, 1.0), 25.5f);
    // A half-size preview gets half the grain; an output larger than the render no more.
    EXPECT_FLOAT_EQ(GrainAmplitude<uint8_t>(kDefaultStrength, 2.0), 3.825f / 2);
    EXPECT_FLOAT_EQ(GrainAmplitude<uint8_t>(kDefaultStrength, 0.5), 3.825f);
}

TYPED_TEST(GrainPassTest, WholeImageEqualsStripsAndTilesBitForBit)
{
    using T = TypeParam;
    // Bounds that start away from the origin, with a negative left edge, show that the grain
    // follows absolute image coordinates; a pattern counted from each strip's own corner would
    // break at the cuts.
    const IntRect whole(-7, 13, 90, 71);
    const auto source = MakeNoiseImage<T>(whole, PixelOrganization::MakeRGB(true), 5, 0.1, 0.9);
    auto expected = source->Clone();
    NeverAbort never;
    AddGrain(*expected, 0xC0FFEEu, nullptr, never, kResolution, 0.5f, 1.0);
    // Guards the comparisons below, which would also pass if the pass added nothing.
    ASSERT_FALSE(ImagesNear(*source, *expected, 0.0));

    // Partitions with uneven strips, single rows and columns, and a tile grid.
    const std::vector<std::vector<IntRect>> partitions = {
        { { -7, 13, 90, 14 }, { -7, 14, 90, 40 }, { -7, 40, 90, 41 }, { -7, 41, 90, 71 } },
        { { -7, 13, 1, 71 }, { 1, 13, 2, 71 }, { 2, 13, 90, 71 } },
        { { -7, 13, 30, 37 }, { 30, 13, 90, 37 }, { -7, 37, 30, 71 }, { 30, 37, 90, 71 } },
    };
    // The parts of each partition cover the whole without overlap. Assembled starts as the
    // ungrained source, so a part that failed to write its grain would show as a difference.
    for (const auto& parts : partitions) {
        auto assembled = source->Clone();
        for (const IntRect& part : parts) {
            // Each strip has only its own bounds and receives just its share of the source, as in
            // a render that never holds the whole image.
            auto strip = Image<T>::Create(part, source->format);
            strip->CopyFrom(*source);
            AddGrain(*strip, 0xC0FFEEu, nullptr, never, kResolution, 0.5f, 1.0);
            assembled->CopyFrom(*strip);
        }
        EXPECT_TRUE(ImagesNear(*expected, *assembled, 0.0));
    }
}

TYPED_TEST(GrainPassTest, CopyWithGrainWritesTheGrainedOverlapAndNothingElse)
{
    // A strip's working image reaches past the strip by its margin; only the overlap is grained
    // into the strip, alpha copied as it is, the rest of the strip left alone.
    using T = TypeParam;
    const IntRect working(-7, 13, 90, 71);
    const auto source = MakeNoiseImage<T>(working, PixelOrganization::MakeRGB(true), 5, 0.1, 0.9);
    auto expected = source->Clone();
    NeverAbort never;
    AddGrain(*expected, 0xC0FFEEu, nullptr, never, kResolution, 0.5f, 1.0);
    // The strips are the whole working image, one inside it, and one that runs past its right and
    // bottom edges. The last overlaps only x 60 to 89 and y 60 to 70; the rest must keep its fill.
    for (const IntRect strip : { IntRect(-7, 13, 90, 71), IntRect(0, 20, 40, 50), IntRect(60, 60, 120, 100) }) {
        auto target = Image<T>::Create(strip, source->format);
        // A known value in each sample, alpha included, makes any write outside the overlap
        // visible.
        target->Fill(T(7));
        CopyWithGrain(*source, *target, 0xC0FFEEu, nullptr, never, kResolution, 0.5f, 1.0);
        for (int y = strip.top; y < strip.bottom; ++y)
            for (int x = strip.left; x < strip.right; ++x)
                for (int k = 0; k < 4; ++k) {
                    const bool inside = working.Contains(x, y);
                    // Expected was grained in place by AddGrain, so this also ties the two entry
                    // points together: copying with grain must equal copying and then graining.
                    ASSERT_EQ(target->At(x, y, k), inside ? expected->At(x, y, k) : T(7)) << x << ", " << y << " " << k;
                }
    }
    // A working image of another layout is copied as CopyFrom copies it: without alpha, one
    // marked premultiplied (as a reduction marks it) goes into a straight strip; alpha in front
    // goes behind.
    const auto opaque = MakeNoiseImage<T>(working, PixelOrganization::MakeRGB(false), 6, 0.1, 0.9);
    auto opaqueExpected = opaque->Clone();
    AddGrain(*opaqueExpected, 0xC0FFEEu, nullptr, never, kResolution, 0.5f, 1.0);
    auto markedPremultiplied = opaque->Clone();
    // Only the mark changes, not the samples. With no alpha there is nothing to divide by, so the
    // result must match the straight image exactly.
    markedPremultiplied->format.straightAlpha = 0;
    auto straight = Image<T>::Create(working, PixelOrganization::MakeRGB(false));
    CopyWithGrain(*markedPremultiplied, *straight, 0xC0FFEEu, nullptr, never, kResolution, 0.5f, 1.0);
    EXPECT_TRUE(ImagesNear(*opaqueExpected, *straight, 0.0));

    PixelOrganization alphaFirst = source->format;
    alphaFirst.alphaLast = 0;
    auto front = Image<T>::Create(working, alphaFirst);
    // CopyFrom reorders the samples, so front holds the same pixels as source with alpha ahead of
    // the colour, and the earlier expected image still serves.
    front->CopyFrom(*source);
    auto behind = Image<T>::Create(working, source->format);
    CopyWithGrain(*front, *behind, 0xC0FFEEu, nullptr, never, kResolution, 0.5f, 1.0);
    EXPECT_TRUE(ImagesNear(*expected, *behind, 0.0));

    auto gray = Image<T>::Create(working, PixelOrganization::MakeGray());
    // Colour with alpha is not converted to a grey strip: the call throws.
    EXPECT_THROW(CopyWithGrain(*source, *gray, 1u, nullptr, never, kResolution, 0.5f, 1.0), std::invalid_argument);
}

TYPED_TEST(GrainPassTest, SeedDecidesThePatternAndItsOffsetWrapsUnsigned)
{
    using T = TypeParam;
    using Traits = SampleTraits<T>;
    const IntRect bounds(0, 0, 40, 30);
    // On a flat grey image any difference between two results comes from the grain alone.
    const auto grey = MakeConstantImage<T>(bounds, PixelOrganization::MakeGray(), { 0.5 });
    NeverAbort never;

    auto again = [&](uint32_t seed) {
        auto image = grey->Clone();
        AddGrain(*image, seed, nullptr, never, kResolution, kDefaultStrength, 1.0);
        return image;
    };
    EXPECT_TRUE(ImagesNear(*again(12345), *again(12345), 0.0));
    // Even adjacent seeds must give different patterns.
    EXPECT_FALSE(ImagesNear(*again(12345), *again(12346), 0.0));

    // The field is seeded with imageSeed + 31 taken modulo 2^32, passing the same bits as int.
    const std::pair<uint32_t, int> wraps[]
        = { { 0xFFFFFFF0u, 15 }, { 0x7FFFFFF0u, static_cast<int>(0x8000000Fu) }, { 0xFFFFFFE1u, 0 } };
    const float amplitude = GrainAmplitude<T>(kDefaultStrength, 1.0);
    const float cell = GrainCellSize(kResolution);
    // 0xFFFFFFF0 + 31 passes 2^32 and leaves 15, and 0xFFFFFFE1 + 31 leaves exactly 0. 0x7FFFFFF0
    // + 31 gives 0x8000000F, where adding as signed int would overflow; unsigned arithmetic
    // followed by the cast gives a negative int with the same bits.
    for (const auto& w : wraps) {
        const auto image = again(w.first);
        // Rebuilds the pass's own field from outside: the same cell size both ways, the same
        // amplitude and the same 0.65. Changing any of these in the pass alone makes this test
        // fail.
        const FBMFieldFast field(w.second, Vector2<float>(cell, cell), amplitude, 0.65f);
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            for (int x = bounds.left; x < bounds.right; ++x) {
                // The sum is made in float and only then widened to double. Adding in double could
                // land on the other side of a half and round differently from the pass.
                const double v
                    = static_cast<double>(static_cast<float>(grey->At(x, y, 0)) + field.FractalValue(x, y));
                ASSERT_EQ(image->At(x, y, 0), Traits::ClampToSample(v + 0.5))
                    << w.first << " at " << x << "," << y;
            }
        }
    }
}

TYPED_TEST(GrainPassTest, OneValueForEveryColourSampleAndAlphaUntouched)
{
    using T = TypeParam;
    const double unit = SampleTraits<T>::unitDouble;
    const IntRect bounds(3, 4, 43, 34);
    // The offsets below come from the format, so the same checks serve alpha behind the colour and
    // alpha in front of it.
    for (bool alphaLast : { true, false }) {
        PixelOrganization format = PixelOrganization::MakeRGB(true);
        format.alphaLast = alphaLast;
        auto image = MakeConstantImage<T>(bounds, format, { 0.5 });
        testimages::PunchAlphaHoles(*image, 3);
        const auto before = image->Clone();
        NeverAbort never;
        AddGrain(*image, 99, nullptr, never, kResolution, kDefaultStrength, 1.0);

        const int a = format.AlphaOffset();
        const int c = format.ColorOffset();
        // A move can be as large as the amplitude rounded up to a whole level: 3.825 allows 4 at 8
        // bits, and 491.52 allows 492 at 16 bits.
        const double bound = std::ceil(GrainAmplitude<T>(kDefaultStrength, 1.0));
        int changed = 0;
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            for (int x = bounds.left; x < bounds.right; ++x) {
                ASSERT_EQ(image->At(x, y, a), before->At(x, y, a)) << "alpha moved at " << x << "," << y;
                // The three colours start equal, so they stay equal only if one grain value is
                // added to all of them.
                ASSERT_EQ(image->At(x, y, c), image->At(x, y, c + 1));
                ASSERT_EQ(image->At(x, y, c), image->At(x, y, c + 2));
                const double moved = static_cast<double>(image->At(x, y, c)) - before->At(x, y, c);
                ASSERT_LE(std::fabs(moved), bound);
                changed += moved != 0;
            }
        }
        // The area is 40 x 30 = 1200 pixels, so more than 600 must have moved. This catches grain
        // that is too weak or mostly rounded away.
        EXPECT_GT(changed, bounds.Area() / 2) << "alphaLast " << alphaLast << ", unit " << unit;
    }
}

// Every sample of every layout against the per-sample rule, at full strength over the whole
// range of levels, with widths that leave a part of a row after the last whole vector.
TYPED_TEST(GrainPassTest, EverySampleFollowsTheRoundingRuleInEveryLayout)
{
    using T = TypeParam;
    PixelOrganization alphaFirst = PixelOrganization::MakeRGB(true);
    alphaFirst.alphaLast = false;
    const PixelOrganization formats[] = { PixelOrganization::MakeGray(), PixelOrganization::MakeGray(true),
        PixelOrganization::MakeRGB(), PixelOrganization::MakeRGB(true), alphaFirst };
    const int widths[] = { 1, 5, 37 };
    NeverAbort never;
    for (const PixelOrganization& format : formats) {
        for (int width : widths) {
            const IntRect bounds(-3, 2, -3 + width, 9);
            const auto source = MakeNoiseImage<T>(bounds, format, 11);
            auto image = source->Clone();
            AddGrain(*image, 500, nullptr, never, kResolution, 1.0f, 1.0);
            // The field's seed is the image seed 500 plus the offset 31.
            const FBMFieldFast field(531, Vector2<float>(GrainCellSize(kResolution), GrainCellSize(kResolution)),
                GrainAmplitude<T>(1.0f, 1.0), 0.65f);
            const int colourFirst = format.ColorOffset();
            for (int y = bounds.top; y < bounds.bottom; ++y) {
                for (int x = bounds.left; x < bounds.right; ++x) {
                    // Drawn once per pixel and used for all its colour samples; it is not drawn
                    // again for each channel.
                    const float g = field.FractalValue(x, y);
                    for (int k = 0; k < format.channels; ++k) {
                        const T before = source->At(x, y, k);
                        // True for the colour samples wherever alpha sits; an alpha sample falls
                        // outside the range and must come back unchanged.
                        const bool colour = k >= colourFirst && k < colourFirst + format.colorChannels;
                        const T expected = colour
                            ? SampleTraits<T>::ClampToSample(static_cast<double>(static_cast<float>(before) + g) + 0.5)
                            : before;
                        ASSERT_EQ(image->At(x, y, k), expected)
                            << "channels " << format.channels << ", width " << width << " at " << x << "," << y
                            << " sample " << k;
                    }
                }
            }
        }
    }
}

TYPED_TEST(GrainPassTest, ResultsAreHeldToTheSampleRange)
{
    using T = TypeParam;
    const T unit = SampleTraits<T>::unit;
    const IntRect bounds(0, 0, 64, 48);
    NeverAbort never;
    // Black can only be raised and white only lowered, so each end of the range is tested by the
    // half of the grain that points out of it.
    for (double level : { 0.0, 1.0 }) {
        auto image = MakeConstantImage<T>(bounds, PixelOrganization::MakeRGB(), { level });
        // Full strength so that the grain would leave the range by many levels.
        AddGrain(*image, 4, nullptr, never, kResolution, 1.0f, 1.0);
        int moved = 0;
        for (int y = 0; y < bounds.bottom; ++y) {
            for (int x = 0; x < bounds.right; ++x) {
                const T v = image->At(x, y, 0);
                // At 16 bits the sample type can hold values above unit, which is 32768, so an
                // overshoot would show here instead of being hidden by the type.
                ASSERT_LE(v, unit);
                // Counts samples that left their starting level: above 0 on black, below unit on
                // white.
                moved += level == 0.0 ? v != 0 : v != unit;
            }
        }
        // Only the grain towards the inside of the range shows.
        EXPECT_GT(moved, 0) << level;
        EXPECT_LT(moved, bounds.Area()) << level;
    }
}

TEST(GrainPass, ReportsOncePerRowAndStopsAtTheAbortedRow)
{
    const IntRect bounds(0, 10, 20, 18);
    const auto grey = MakeConstantImage<uint8_t>(bounds, PixelOrganization::MakeGray(), { 0.5 });

    // Also serves as the finished reference for the aborted run below, which uses the same seed
    // and strength.
    auto image = grey->Clone();
    RecordingProgressSink sink;
    NeverAbort never;
    AddGrain(*image, 1, &sink, never, kResolution, kDefaultStrength, 1.0);
    // Rows 10 to 17 make eight reports, one for each row, and the last one reaches 1.
    EXPECT_EQ(sink.Count(), 8u);
    EXPECT_TRUE(sink.IsNonDecreasing());
    EXPECT_DOUBLE_EQ(sink.Last(), 1.0);

    auto partial = grey->Clone();
    // Lets three polls through, so the throw comes at the start of the fourth row, y = 13.
    AbortAfterPolls abort(3);
    EXPECT_THROW(
        AddGrain(*partial, 1, nullptr, abort, kResolution, kDefaultStrength, 1.0), RenderAbortException);
    // Three rows were grained before the fourth poll stopped the pass; the rest is untouched.
    EXPECT_TRUE(ImagesNear(*image, *partial, IntRect(0, 10, 20, 13), 0.0));
    // Row 13 itself must still be plain grey, which holds only if the pass polls before it writes
    // a row.
    EXPECT_TRUE(ImagesNear(*grey, *partial, IntRect(0, 13, 20, 18), 0.0));
}

} // namespace
