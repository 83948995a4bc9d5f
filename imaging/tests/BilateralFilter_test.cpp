// Window, padding, alpha exclusion, in-place use, progress and abort of the bilateral filters.
#include "imaging/BilateralFilter.h"
#include "imaging/ChannelBilateralFilter.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>

using testimages::ImageIsConstant;
using testimages::ImagesNear;
using testimages::MakeNoiseImage;

namespace {

// Runs both forms over the same input into separate copies.
template <typename T> struct BothForms {
    // From BilateralFilter, which weighs a pixel's channels together by one guide plane (see
    // MakeGuide).
    std::shared_ptr<Image<T>> guided;
    // From ChannelBilateralFilter, whose range weights are computed for one channel at a time.
    std::shared_ptr<Image<T>> perChannel;
};

// The outputs start as clones of source, so whatever a filter leaves alone, such as alpha, still
// compares equal to the input. The run covers the full bounds with no progress sink and no abort.
template <typename T>
BothForms<T> FilterBoth(const Image<T>& source, int size, double sigmaSpatial, double sigmaRange)
{
    NeverAbort never;
    BothForms<T> out { source.Clone(), source.Clone() };
    BilateralFilter<T>(size, sigmaSpatial, sigmaRange)
        .Filter(*out.guided, source, source.Bounds(), never, nullptr, 0.0, 1.0);
    ChannelBilateralFilter<T>(size, sigmaSpatial, sigmaRange)
        .Filter(*out.perChannel, source, source.Bounds(), never, nullptr, 0.0, 1.0);
    return out;
}

} // namespace

TEST(BilateralFilter, WindowSizeIsOddAndTableSpansTheRange)
{
    // Pairs of the size asked for and the size used: an even size drops to the odd one below, so 4
    // gives size 3, radius 1 and 9 taps.
    const std::pair<int, int> sizes[] = { { 1, 1 }, { 2, 1 }, { 3, 3 }, { 4, 3 }, { 5, 5 } };
    for (const auto& [asked, size] : sizes) {
        BilateralFilter<uint8_t> filter(asked, 1.0, 10.0);
        EXPECT_EQ(filter.size, size);
        EXPECT_EQ(filter.radius, size / 2);
        EXPECT_EQ(filter.windowArea, size * size);
    }
    BilateralFilter<uint8_t> narrow(3, 1.0, 10.0);
    ChannelBilateralFilter<uint16_t> wide(3, 1.0, 1000.0);
    // The table has one entry for each possible sample difference, both ends included: 0..255
    // makes 256 entries and 0..32768 makes 32769.
    EXPECT_EQ(narrow.rangeTable->size(), 256u);
    EXPECT_EQ(wide.rangeTable->size(), 32769u);
    EXPECT_EQ((*narrow.rangeTable)[0], 1.0);
    // Entry d is exp(-d² / (2 sigma²)); with d = 10 and sigma = 10 the exponent is -100 / 200 =
    // -0.5.
    EXPECT_DOUBLE_EQ((*narrow.rangeTable)[10], std::exp(-0.5));
    // Copies share the table.
    const BilateralFilter<uint8_t> copy = narrow;
    EXPECT_EQ(copy.rangeTable, narrow.rangeTable);
    // A window without taps and a range sigma of 0, which would divide by zero in the exponent,
    // are both refused at construction.
    EXPECT_THROW(BilateralFilter<uint8_t>(0, 1.0, 1.0), std::invalid_argument);
    EXPECT_THROW(BilateralFilter<uint8_t>(3, 1.0, 0.0), std::invalid_argument);
}

// Going up from 10 the reads are 10 11 12 13 14 13 12 11 10, then the run starts over at 19. So 9
// reads 10 again, while 15 reads 13 and does not repeat 14. Changing the period or the turning
// point alters which pixels every border window sees.
TEST(BilateralFilter, MirroredPaddingRepeatsTheLowEdgeOnly)
{
    using Base = BilateralFilterBase<uint8_t>;
    // Source [10, 15): period 2 × 5 - 1 = 9.
    const std::pair<int, int> cases[]
        = { { 10, 10 }, { 14, 14 }, { 9, 10 }, { 8, 11 }, { 15, 13 }, { 16, 12 }, { 19, 10 }, { 1, 10 } };
    for (const auto& [v, expected] : cases)
        EXPECT_EQ(Base::MirroredCoordinate(v, 10, 15), expected) << v;
    // With a single pixel the period is 2 × 1 - 1 = 1, so any coordinate, near or far, folds onto
    // it.
    for (int v : { -7, 0, 3, 40 })
        EXPECT_EQ(Base::MirroredCoordinate(v, 4, 5), 4); // one pixel wide
}

TEST(BilateralFilter, OneTapWindowsAreTheIdentity)
{
    // Size 2 drops to 1, leaving just the centre tap. Its range weight is that of difference 0, so
    // after normalising the sample must come back exactly, at either depth.
    for (int size : { 1, 2 }) {
        const auto source8 = MakeNoiseImage<uint8_t>(IntRect(2, 3, 19, 14), PixelOrganization::MakeRGB(), 41);
        const auto out8 = FilterBoth(*source8, size, 0.5, 5.0);
        EXPECT_TRUE(ImagesNear(*source8, *out8.guided, 0));
        EXPECT_TRUE(ImagesNear(*source8, *out8.perChannel, 0));
        const auto source16
            = MakeNoiseImage<uint16_t>(IntRect(2, 3, 19, 14), PixelOrganization::MakeRGB(), 42);
        const auto out16 = FilterBoth(*source16, size, 0.5, 500.0);
        EXPECT_TRUE(ImagesNear(*source16, *out16.guided, 0));
        EXPECT_TRUE(ImagesNear(*source16, *out16.perChannel, 0));
    }
}

TEST(BilateralFilter, SizeFourBehavesAsThree)
{
    const auto source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 12, 12), PixelOrganization::MakeRGB(), 43);
    const auto four = FilterBoth(*source, 4, 1.5, 30.0);
    const auto three = FilterBoth(*source, 3, 1.5, 30.0);
    EXPECT_TRUE(ImagesNear(*three.guided, *four.guided, 0));
    EXPECT_TRUE(ImagesNear(*three.perChannel, *four.perChannel, 0));
    // Without this the two equalities would also hold for a filter that did nothing.
    EXPECT_FALSE(ImagesNear(*source, *three.guided, 0)); // it did filter
}

TEST(BilateralFilter, FlatAreasStayFlatAtEveryLevel)
{
    // Truncating a weighted mean whose weights sum to 1 only up to rounding would pull a flat
    // area one level down.
    const IntRect bounds(0, 0, 9, 9);
    // Every level is tried because whether a mean falls just short of its integer depends on the
    // level as well as on the weights. The 7-tap window on a 9 × 9 image also reaches past the
    // edges, so padded pixels take part.
    for (int level = 0; level <= 255; level += 1) {
        const auto flat
            = testimages::MakeConstantImage<uint8_t>(bounds, PixelOrganization::MakeRGB(), { level / 255.0 });
        const auto out = FilterBoth(*flat, 7, 2.0, 25.0);
        ASSERT_TRUE(ImageIsConstant(*out.guided, { double(level) }, 0)) << level;
        ASSERT_TRUE(ImageIsConstant(*out.perChannel, { double(level) }, 0)) << level;
    }
    // 16-bit full scale is 32768, hence the divisor and the expected alpha. The levels take in
    // both sides of the top of the range.
    for (int level : { 1, 255, 16384, 32767, 32768 }) {
        const auto flat = testimages::MakeConstantImage<uint16_t>(
            bounds, PixelOrganization::MakeRGB(true), { level / 32768.0 });
        const auto out = FilterBoth(*flat, 5, 2.0, 3000.0);
        EXPECT_TRUE(ImageIsConstant(*out.guided, { double(level), double(level), double(level), 32768.0 }, 0))
            << level;
        EXPECT_TRUE(
            ImageIsConstant(*out.perChannel, { double(level), double(level), double(level), 32768.0 }, 0))
            << level;
    }
}

TEST(BilateralFilter, SmallRangeSigmaKeepsEdges)
{
    const auto step
        = testimages::MakeStepImage<uint8_t>(IntRect(0, 0, 16, 8), PixelOrganization::MakeRGB(), 8, 0.2, 0.8);
    // The two sides are 0.2 × 255 = 51 and 0.8 × 255 = 204. At sigma 2 a difference of 153 weighs
    // exp(-153² / 8), which underflows to 0, so neither side takes anything from the other.
    const auto out = FilterBoth(*step, 5, 3.0, 2.0);
    EXPECT_TRUE(ImagesNear(*step, *out.guided, 0));
    EXPECT_TRUE(ImagesNear(*step, *out.perChannel, 0));
    // A wide range sigma blurs the same edge.
    const auto blurred = FilterBoth(*step, 5, 3.0, 1000.0);
    // Column 7 is the last dark one and its window reaches bright columns 8 and 9, whose range
    // weight is now exp(-153² / 2000000), about 0.99.
    EXPECT_GT(blurred.guided->At(7, 4, 0), step->At(7, 4, 0));
}

TEST(BilateralFilter, GuideIsTheGreySampleOrTheTruncatedColourMean)
{
    Image<uint8_t> rgb(IntRect(0, 0, 2, 1), PixelOrganization::MakeRGB());
    rgb.At(0, 0, 0) = 10, rgb.At(0, 0, 1) = 20, rgb.At(0, 0, 2) = 31; // mean 20.33
    // Three samples of 255 add up to 765, so a sum kept in 8 bits would wrap and miss 255.
    rgb.At(1, 0, 0) = 255, rgb.At(1, 0, 1) = 255, rgb.At(1, 0, 2) = 255;
    BilateralFilter<uint8_t> filter(3, 1.0, 10.0);
    const SingleChannelImage<uint8_t> guide = filter.MakeGuide(rgb);
    EXPECT_EQ(guide.At(0, 0), 20);
    EXPECT_EQ(guide.At(1, 0), 255);

    PixelOrganization grayAlphaFirst = PixelOrganization::MakeGray(true);
    // Alpha now sits at sample 0 and grey at sample 1; a guide that took the first sample would
    // return 32768.
    grayAlphaFirst.alphaLast = 0;
    Image<uint16_t> gray(IntRect(0, 0, 1, 1), grayAlphaFirst);
    gray.At(0, 0, 0) = 32768; // alpha
    gray.At(0, 0, 1) = 12345;
    EXPECT_EQ(BilateralFilter<uint16_t>(3, 1.0, 10.0).MakeGuide(gray).At(0, 0), 12345);
}

TEST(BilateralFilter, TransparentPixelsAreSkippedAndExcluded)
{
    // A 7 × 7 grey-with-alpha image: all 100, but one transparent pixel holding 250 next to the
    // centre, and a transparent pixel in a corner holding 3.
    const IntRect bounds(0, 0, 7, 7);
    auto source
        = testimages::MakeConstantImage<uint8_t>(bounds, PixelOrganization::MakeGray(true), { 100 / 255.0 });
    // Sample 1 is alpha. At sigma 1000 a difference of 150 still weighs about 0.99, so only the
    // alpha test can keep the 250 out of its neighbours' means.
    source->At(4, 3, 0) = 250, source->At(4, 3, 1) = 0;
    source->At(0, 0, 0) = 3, source->At(0, 0, 1) = 0;
    source->At(2, 2, 1) = 77; // partly transparent pixels take part and keep their alpha
    for (bool perChannel : { false, true }) {
        auto destination = source->Clone();
        NeverAbort never;
        if (perChannel)
            ChannelBilateralFilter<uint8_t>(5, 2.0, 1000.0)
                .Filter(*destination, *source, bounds, never, nullptr, 0, 1);
        else
            BilateralFilter<uint8_t>(5, 2.0, 1000.0)
                .Filter(*destination, *source, bounds, never, nullptr, 0, 1);
        // Equality with the source checks two things at once: the opaque pixels stay at 100, and
        // the transparent ones keep their 250 and 3 instead of being filled from around them.
        EXPECT_TRUE(ImagesNear(*source, *destination, 0)) << perChannel;
    }

    // Without alpha the same samples do blend.
    Image<uint8_t> opaque(bounds, PixelOrganization::MakeGray());
    opaque.Fill(100);
    opaque.At(4, 3, 0) = 250;
    NeverAbort never;
    // The same sizes and sigmas as above, so the rise at (3, 3) shows that alpha alone made the
    // difference.
    BilateralFilter<uint8_t>(5, 2.0, 1000.0).Filter(opaque, opaque, bounds, never, nullptr, 0, 1);
    EXPECT_GT(opaque.At(3, 3, 0), 100);
}

TEST(BilateralFilter, InPlaceEqualsFilteringFromACopy)
{
    auto image = MakeNoiseImage<uint16_t>(IntRect(-3, 5, 30, 26), PixelOrganization::MakeRGB(true), 44);
    testimages::PunchAlphaHoles(*image, 4);
    // The second run overwrites image, so its input has to be kept apart for the comparisons.
    const auto untouched = image->Clone();
    auto separate = image->Clone();
    NeverAbort never;
    BilateralFilter<uint16_t> filter(5, 1.5, 4000.0);
    filter.Filter(*separate, *untouched, image->Bounds(), never, nullptr, 0, 1);
    // Source and destination are one image here. If finished columns fed the windows of later
    // ones, the result would drift from the separate run.
    filter.Filter(*image, *image, image->Bounds(), never, nullptr, 0, 1);
    EXPECT_TRUE(ImagesNear(*separate, *image, 0));
    EXPECT_FALSE(ImagesNear(*untouched, *image, 0));
}

TEST(BilateralFilter, RectanglePastTheSourceEdgeReadsMirroredPixels)
{
    // Destination one pixel wider than the source on both sides: column left - 1 reads the
    // edge column, column right reads the one next to the edge.
    const auto source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 6, 6), PixelOrganization::MakeGray(), 45);
    Image<uint8_t> destination(IntRect(-1, 0, 7, 6), source->format);
    NeverAbort never;
    // A one-tap window returns the pixel it reads, so the output shows directly which source
    // column the padding chose.
    BilateralFilter<uint8_t>(1, 1.0, 10.0)
        .Filter(destination, *source, destination.Bounds(), never, nullptr, 0, 1);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(destination.At(-1, y, 0), source->At(0, y, 0));
        // Source columns are 0..5, so column 6 reflects about column 5 to 2 × 5 - 6 = 4, while
        // column -1 repeats column 0.
        EXPECT_EQ(destination.At(6, y, 0), source->At(4, y, 0));
    }
}

TEST(BilateralFilter, ProgressPerColumnAndAbortAtColumnStart)
{
    const auto source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 8, 5), PixelOrganization::MakeRGB(), 46);

    auto destination = source->Clone();
    RecordingProgressSink sink;
    AbortAfterPolls never;
    BilateralFilter<uint8_t> filter(3, 1.0, 20.0);
    // Eight columns share the span from 0.2 to 0.6, so each adds 0.05: the first report is 0.25
    // and the last is 0.6.
    filter.Filter(*destination, *source, source->Bounds(), never, &sink, 0.2, 0.6);
    ASSERT_EQ(sink.Count(), 8u);
    EXPECT_DOUBLE_EQ(sink.Values().front(), 0.25);
    EXPECT_DOUBLE_EQ(sink.Last(), 0.6);
    // One poll per column, which is what lets the abort below be placed by counting columns.
    EXPECT_EQ(never.Polls(), 8);

    // Fires at the fourth column: three columns written, the rest as they were.
    auto partial = source->Clone();
    // The fill of 1 marks pixels the aborted run never reached.
    partial->Fill(1);
    // Three polls pass and the fourth throws, before column 3 is written.
    AbortAfterPolls abort(3);
    EXPECT_THROW(
        filter.Filter(*partial, *source, source->Bounds(), abort, nullptr, 0, 1), RenderAbortException);
    EXPECT_TRUE(ImagesNear(*destination, *partial, IntRect(0, 0, 3, 5), 0));
    EXPECT_TRUE(ImageIsConstant(partial->SubImage(IntRect(3, 0, 8, 5)), { 1 }, 0));

    // An empty rectangle touches nothing, reports nothing and polls nothing.
    RecordingProgressSink quiet;
    AbortAfterPolls idle;
    // Left equals right, so the rectangle has height but no columns.
    filter.Filter(*partial, *source, IntRect(2, 2, 2, 5), idle, &quiet, 0, 1);
    EXPECT_EQ(quiet.Count(), 0u);
    EXPECT_EQ(idle.Polls(), 0);
}

TEST(BilateralFilter, FloatRangeStepUsesTheExponentialAndAlphaThreshold)
{
    // The 3 × 3 image centred on (0, 0) is exactly one window. Weights run row by row: index 0 is
    // (-1, -1), 4 the centre and 5 is (1, 0).
    Image<float> padded(IntRect(-1, -1, 2, 2), PixelOrganization::MakeGray(true));
    padded.Fill(1.0f);
    padded.At(1, 0, 0) = 0.5f;
    padded.At(-1, -1, 1) = 5e-8f; // below the threshold: transparent
    SingleChannelImage<float> guide(padded.Bounds());
    guide.Fill(0.2f);
    guide.At(1, 0) = 0.5f;
    BilateralFilter<float> filter(3, 1.0, 0.1);
    // Set by hand because ComputeRangeWeights is called directly here, without Filter.
    filter.useAlpha = true;
    std::vector<double> weights;
    filter.ComputeRangeWeights(weights, guide, padded, Vector2<int>(0, 0));
    ASSERT_EQ(weights.size(), 9u);
    EXPECT_EQ(weights[4], 1.0);
    EXPECT_EQ(weights[0], 0.0);
    // Difference and square are taken in float and only then widened; doing them in double would
    // give a result too far off for EXPECT_DOUBLE_EQ.
    const float difference = 0.5f - 0.2f;
    EXPECT_DOUBLE_EQ(weights[5], std::exp(-double(difference * difference) * filter.rangeCoefficient));

    ChannelBilateralFilter<float> channel(3, 1.0, 0.1);
    // With alpha ignored, the nearly transparent corner counts again, so its weight must be above
    // 0.
    channel.useAlpha = false;
    channel.ComputeRangeWeights(weights, padded, 0, Vector2<int>(0, 0));
    EXPECT_GT(weights[0], 0.0);
    // This form compares the image's own samples, 1.0 and 0.5, not the guide's 0.2 and 0.5, so the
    // difference is 0.5.
    EXPECT_DOUBLE_EQ(weights[5], std::exp(-double(0.5f * 0.5f) * channel.rangeCoefficient));
}

// 16-bit grey samples beyond full scale (the guide is the sample itself) weigh as the largest
// difference the range table holds: nothing is read past the table, the two far levels stay
// apart, and the high one comes back held to full scale.
TEST(BilateralFilter, GreySamplesBeyondFullScaleStayInsideTheRangeTable)
{
    Image<uint16_t> image(IntRect(0, 0, 12, 12), PixelOrganization::MakeGray());
    Image<uint16_t> expected(image.Bounds(), PixelOrganization::MakeGray());
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Alternating columns put both levels in every window.
            image.At(x, y, 0) = x % 2 == 0 ? 0 : 65535;
            expected.At(x, y, 0) = x % 2 == 0 ? 0 : 32768;
        }
    }
    const auto original = image.Clone();
    NeverAbort never;
    // The difference of 65535 is held to 32768, the table's last index. At sigma 2000 that weighs
    // exp(-134), too little to move either level after rounding.
    BilateralFilter<uint16_t> filter(5, 1.5, 2000.0);
    filter.Filter(image, *original, image.Bounds(), never, nullptr, 0, 1);
    EXPECT_TRUE(ImagesNear(expected, image, 0));
}
