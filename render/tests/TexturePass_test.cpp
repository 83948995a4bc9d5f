// Tests of the texture mask: flat and edge areas, detail, strength, small images, depths,
// contract errors and abort.
#include "render/TexturePass.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "base/RenderException.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testimages::MakeConstantPlane;
using testimages::MakeNoisePlane;

// Holds no state; it exists only to run each typed test below once per sample type.
template <typename T> class TexturePassTest : public ::testing::Test {
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(TexturePassTest, SampleTypes);

template <typename T> struct MaskStats {
    int64_t nonZero = 0;
    // In raw sample units, so limits compared with it are scaled by unitDouble.
    double largest = 0;
};

// rect is in image coordinates, excludes its right and bottom edges and has to lie within the
// mask.
template <typename T> MaskStats<T> Measure(const SingleChannelImage<T>& mask, const IntRect& rect)
{
    MaskStats<T> s;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            const T v = mask.At(x, y);
            s.nonZero += v != 0;
            s.largest = std::max<double>(s.largest, v);
        }
    }
    return s;
}

// Noise on the left half, a flat area with one straight vertical step on the right half.
template <typename T>
std::shared_ptr<SingleChannelImage<T>> MakeDetailAndEdge(const IntRect& bounds, int splitX, int edgeX)
{
    // The noise covers the whole plane first and the loop then overwrites everything from splitX
    // on. The flat part left of the step exists only if edgeX is greater than splitX.
    auto plane = MakeNoisePlane<T>(bounds, 17, 0.3, 0.7);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = splitX; x < bounds.right; ++x)
            plane->At(x, y) = testimages::SampleFromFraction<T>(x < edgeX ? 0.2 : 0.8);
    return plane;
}

TEST(TexturePass, BandRampsUpByATenthPercentAndDownBetweenFortyAndFiftyPercent)
{
    // Largest response 2: the ramp up ends at 0.002, the ramp down runs from 0.8 to 1.
    struct Case {
        float response;
        float weight;
    };
    // On the way up the weight is response / 0.002, so 0.0005 gives 0.25. On the way down it is (1
    // - response) / 0.2, so 0.85 gives 0.75. Negative responses and those past 1 give 0.
    const Case cases[] = {
        { -0.1f, 0.0f },
        { 0.0f, 0.0f },
        { 0.0005f, 0.25f },
        { 0.001f, 0.5f },
        { 0.002f, 1.0f },
        { 0.5f, 1.0f },
        { 0.79f, 1.0f },
        { 0.8f, 1.0f },
        { 0.85f, 0.75f },
        { 0.9f, 0.5f },
        { 0.95f, 0.25f },
        { 1.0f, 0.0f },
        { 1.7f, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TextureBandWeight(c.response, 2.0f), c.weight, 1e-5) << c.response;
}

TYPED_TEST(TexturePassTest, FlatAreasAndStraightEdgesCarryNoTexture)
{
    using T = TypeParam;
    // An origin away from zero, negative in x, catches code that indexes from 0 instead of from
    // the bounds.
    const IntRect bounds(-5, 3, 59, 51);
    NeverAbort never;
    for (float strength : { 0.01f, 0.5f, 1.0f }) {
        const auto flat = MakeConstantPlane<T>(bounds, 0.4);
        // The mask starts at full intensity, so the zero count also shows that ApplyTexture wrote
        // each sample.
        auto mask = MakeConstantPlane<T>(bounds, 1.0);
        ApplyTexture(*flat, *mask, never, strength);
        // Exactly zero is a fair demand: without gradients the response is 0 and so is its weight,
        // and blurring zeros leaves zeros.
        EXPECT_EQ(Measure(*mask, bounds).nonZero, 0) << "flat, strength " << strength;

        auto edge = MakeConstantPlane<T>(bounds, 0.2);
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = 20; x < bounds.right; ++x)
                edge->At(x, y) = SampleTraits<T>::unit;
        // The flat case has just cleared the mask, so it is filled again; otherwise the edge case
        // could pass without anything being written.
        mask->Fill(SampleTraits<T>::unit);
        ApplyTexture(*edge, *mask, never, strength);
        EXPECT_EQ(Measure(*mask, bounds).nonZero, 0) << "edge, strength " << strength;
    }
}

TYPED_TEST(TexturePassTest, DetailIsMarkedWithinFullScaleAndTheEdgeIsNot)
{
    using T = TypeParam;
    const IntRect bounds(0, 0, 96, 64);
    const auto luminance = MakeDetailAndEdge<T>(bounds, 48, 72);
    SingleChannelImage<T> mask(bounds);
    NeverAbort never;
    ApplyTexture(*luminance, mask, never, 0.5f);

    // Away from the borders and from the blur's reach across the split.
    const MaskStats<T> detail = Measure(mask, IntRect(4, 4, 40, 60));
    // Starts 12 columns right of the split at 48, takes in the step at 72 and runs to the image
    // borders, so the frame is checked too.
    const MaskStats<T> edge = Measure(mask, IntRect(60, 0, 96, 64));
    // The rectangle holds 36 * 56 = 2016 pixels, of which more than 1008 must be marked.
    EXPECT_GT(detail.nonZero, (36 * 56) / 2);
    EXPECT_GT(detail.largest, 0.5 * SampleTraits<T>::unitDouble);
    EXPECT_LE(detail.largest, SampleTraits<T>::unitDouble);
    // At most the far tail of the smoothing blur reaches across from the detail.
    EXPECT_LE(edge.largest, 0.001 * SampleTraits<T>::unitDouble);
}

TEST(TexturePass, HigherStrengthWidensTheTexturedArea)
{
    const IntRect bounds(0, 0, 80, 80);
    // Soft detail: weak gradients everywhere, with a few strong spots.
    auto luminance = MakeNoisePlane<uint8_t>(bounds, 3, 0.45, 0.55);
    // The spots stand at 250 against noise around the middle of the range. They raise the largest
    // response, and with it the thresholds that the weak detail is measured against.
    for (int y = 0; y < 80; y += 9)
        for (int x = 0; x < 80; x += 11)
            luminance->At(x, y) = 250;
    NeverAbort never;
    // Below any possible count or mean, so the first strength passes both comparisons.
    int64_t previous = -1;
    double previousMean = -1;
    for (float strength : { 0.01f, 0.3f, 1.0f }) {
        SingleChannelImage<uint8_t> mask(bounds);
        ApplyTexture(*luminance, mask, never, strength);
        const MaskStats<uint8_t> s = Measure(mask, bounds);
        double sum = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                sum += mask.At(x, y);
        const double mean = sum / bounds.Area();
        // The count may stay level, since it cannot exceed the 6400 pixels of the image, but the
        // mean has to grow at each step.
        EXPECT_GE(s.nonZero, previous) << strength;
        EXPECT_GT(mean, previousMean) << strength;
        previous = s.nonZero;
        previousMean = mean;
    }
}

TEST(TexturePass, EightAndSixteenBitMasksAgreeAfterScaling)
{
    const IntRect bounds(0, 0, 72, 56);
    const auto narrow = MakeDetailAndEdge<uint8_t>(bounds, 36, 50);
    SingleChannelImage<uint16_t> wide(bounds);
    for (int y = 0; y < bounds.bottom; ++y)
        for (int x = 0; x < bounds.right; ++x)
            wide.At(x, y) = static_cast<uint16_t>((narrow->At(x, y) * 32768 + 128) / 255);
    SingleChannelImage<uint8_t> mask8(bounds);
    SingleChannelImage<uint16_t> mask16(bounds);
    NeverAbort never;
    ApplyTexture(*narrow, mask8, never, 0.4f);
    ApplyTexture(wide, mask16, never, 0.4f);
    double total = 0;
    for (int y = 0; y < bounds.bottom; ++y)
        for (int x = 0; x < bounds.right; ++x)
            total += std::fabs(mask8.At(x, y) / 255.0 - mask16.At(x, y) / 32768.0);
    // The masks cannot match exactly: the scaled luminance is rounded, and truncation alone can
    // cost the eight-bit mask up to 1/255, about 0.004, per sample.
    EXPECT_LT(total / bounds.Area(), 0.02);
}

TEST(TexturePass, ImagesWithoutInnerPixelsGetAnEmptyMask)
{
    NeverAbort never;
    // One column, two rows, and two of both: each leaves nothing after taking a pixel off every
    // side.
    for (const IntRect& bounds : { IntRect(0, 0, 1, 40), IntRect(0, 0, 40, 2), IntRect(5, 5, 7, 7) }) {
        const auto luminance = MakeNoisePlane<uint16_t>(bounds, 1);
        auto mask = MakeConstantPlane<uint16_t>(bounds, 1.0);
        ApplyTexture(*luminance, *mask, never, 1.0f);
        EXPECT_EQ(Measure(*mask, bounds).nonZero, 0);
    }
}

TEST(TexturePass, RefusesAMaskOverOtherBoundsAndPassesAnAbortOn)
{
    const auto luminance = MakeNoisePlane<uint8_t>(IntRect(0, 0, 30, 30), 2);
    // The same 30 x 30 size moved by one column, so a check of width and height alone would not
    // refuse it.
    SingleChannelImage<uint8_t> shifted(IntRect(1, 0, 31, 30));
    NeverAbort never;
    EXPECT_THROW(ApplyTexture(*luminance, shifted, never, 0.5f), RenderException);

    SingleChannelImage<uint8_t> mask(luminance->Bounds());
    AbortAfterPolls abort(5);
    EXPECT_THROW(ApplyTexture(*luminance, mask, abort, 0.5f), RenderAbortException);
    // Confirms that the tester really fired, so the exception stems from its request.
    EXPECT_TRUE(abort.Fired());
}

} // namespace

// Split over bands of rows, the mask is sample for sample the one made on one thread, whatever
// band holds the strongest response.
TYPED_TEST(TexturePassTest, BandsOfRowsGiveTheSameMask)
{
    using T = TypeParam;
    // 200 columns by 400 rows, so even 64 threads would have about six rows each.
    const IntRect bounds(5, -7, 205, 393);
    const auto luminance = MakeDetailAndEdge<T>(bounds, 48, 150);
    // One strong corner low in the image, in what is the last band for most counts.
    for (int y = 330; y < 336; ++y)
        for (int x = 100; x < 106; ++x)
            luminance->At(x, y) = static_cast<T>(SampleTraits<T>::unit);
    NeverAbort never;
    SingleChannelImage<T> whole(bounds);
    // The one-thread mask is the reference. Bands match it only if they share one largest response
    // before any weighting; a band using its own would get other thresholds.
    ApplyTexture(*luminance, whole, never, 0.6f, 1);
    for (const int threads : { 2, 3, 8, 64 }) {
        SingleChannelImage<T> banded(bounds);
        ApplyTexture(*luminance, banded, never, 0.6f, threads);
        // Once false, same stays false through the && and ends the row loop early.
        bool same = true;
        for (int y = bounds.top; y < bounds.bottom && same; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                same = same && banded.At(x, y) == whole.At(x, y);
        EXPECT_TRUE(same) << threads << " threads";
    }
}
