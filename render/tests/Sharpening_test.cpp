// Tests of enlargement sharpening and luminance sharpening.
#include "render/Sharpening.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <vector>

namespace {

using testimages::ImageIsConstant;
using testimages::ImagesNear;
using testimages::MakeConstantImage;
using testimages::MakeNoiseImage;

template <typename T> Image<T> OnePixel(const PixelOrganization& format, const std::vector<int>& samples)
{
    Image<T> image(IntRect(0, 0, 1, 1), format);
    // Values are given in storage order, one per channel; the list must not be longer than the
    // pixel has channels.
    for (size_t k = 0; k < samples.size(); ++k)
        image.At(0, 0, static_cast<int>(k)) = static_cast<T>(samples[k]);
    return image;
}

template <typename T> SingleChannelImage<T> OneSample(int value)
{
    SingleChannelImage<T> plane(IntRect(0, 0, 1, 1));
    plane.At(0, 0) = static_cast<T>(value);
    return plane;
}

template <typename T> std::vector<int> PixelSamples(const Image<T>& image, int x = 0, int y = 0)
{
    // Ints make failures readable and let samples of both depths be compared with the same
    // expected lists.
    std::vector<int> values;
    for (int k = 0; k < image.Channels(); ++k)
        values.push_back(image.At(x, y, k));
    return values;
}

TEST(ApplyLuminanceSharpening, ScalesColourByTheSharpenedLuminanceRatio)
{
    // The new luminance is t + amount x (t - blurred), and colour is scaled by its ratio to t. The
    // grey pixel gives 128 + 0.5 x 28 = 142. Overshoot gives a ratio of 1.2, so 250 becomes 300
    // and is held at 255. The negative case gives 10 - 90 = -80, a ratio of -8, and colour is held
    // at 0. Alpha is expected back unchanged in all of them.
    struct Case {
        const char* name;
        bool sixteenBit;
        std::vector<int> pixel; // RGBA
        int luminance;
        int blurred;
        float amount;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "worked grey pixel", false, { 128, 128, 128, 255 }, 128, 100, 0.5f, { 142, 142, 142, 255 } },
        { "black luminance keeps colour", false, { 30, 0, 9, 77 }, 0, 200, 3.0f, { 30, 0, 9, 77 } },
        { "no detail", true, { 1234, 30000, 5, 32768 }, 900, 900, 2.0f, { 1234, 30000, 5, 32768 } },
        { "amount 0", false, { 10, 20, 30, 40 }, 20, 90, 0.0f, { 10, 20, 30, 40 } },
        { "overshoot at 8 bits", false, { 250, 100, 0, 255 }, 100, 60, 0.5f, { 255, 120, 0, 255 } },
        { "overshoot at 16 bits", true, { 30000, 100, 0, 32768 }, 1000, 600, 0.5f, { 32768, 120, 0, 32768 } },
        { "negative ratio", false, { 200, 50, 9, 255 }, 10, 100, 1.0f, { 0, 0, 0, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
        // The two branches also call different overloads: the 16-bit one omits the pointer
        // argument before the amount, the 8-bit one passes null for it.
        if (c.sixteenBit) {
            Image<uint16_t> image = OnePixel<uint16_t>(rgba, c.pixel);
            ApplyLuminanceSharpening(image, OneSample<uint16_t>(c.luminance), OneSample<uint16_t>(c.blurred),
                image.Bounds(), c.amount);
            EXPECT_EQ(PixelSamples(image), c.expected);
        } else {
            Image<uint8_t> image = OnePixel<uint8_t>(rgba, c.pixel);
            ApplyLuminanceSharpening(image, OneSample<uint8_t>(c.luminance), OneSample<uint8_t>(c.blurred),
                image.Bounds(), nullptr, c.amount);
            EXPECT_EQ(PixelSamples(image), c.expected);
        }
    }
}

TEST(ApplyLuminanceSharpening, RectangleIsClippedToTheImages)
{
    Image<uint8_t> image = OnePixel<uint8_t>(PixelOrganization::MakeRGB(), { 100, 100, 100 });
    EXPECT_NO_THROW(ApplyLuminanceSharpening(
        image, OneSample<uint8_t>(100), OneSample<uint8_t>(50), IntRect(-5, -5, 50, 50), 1.0f));
    // The rectangle reaches past the single pixel on every side, yet the pixel is sharpened as
    // usual: 100 + 1.0 x 50 = 150.
    EXPECT_EQ(PixelSamples(image), (std::vector<int> { 150, 150, 150 }));
}

TEST(ComputeChannelMeanImage, MeansColourAndUndoesPremultiplication)
{
    PixelOrganization premultiplied = PixelOrganization::MakeRGB(true);
    // Clearing this flag marks colour as already multiplied by alpha, so the mean has to be
    // divided by alpha again.
    premultiplied.straightAlpha = 0;
    struct Case {
        const char* name;
        PixelOrganization format;
        std::vector<int> pixel;
        int at8;
    };
    // With alpha 128 a mean of about 41 becomes 41 x 255 / 128, about 82. Alpha 0 cannot be
    // divided by, so the plain mean of 20 is kept. Colour above alpha would give 200 x 255 / 100 =
    // 510 and is held at 255.
    const Case cases[] = {
        { "truncated mean", PixelOrganization::MakeRGB(), { 10, 11, 13 }, 11 },
        { "straight alpha ignored", PixelOrganization::MakeRGB(true), { 10, 11, 13, 7 }, 11 },
        { "premultiplied, half alpha", premultiplied, { 40, 41, 43, 128 }, 82 },
        { "premultiplied, alpha 0", premultiplied, { 10, 20, 30, 0 }, 20 },
        { "premultiplied, colour above alpha", premultiplied, { 200, 200, 200, 100 }, 255 },
    };
    NeverAbort never;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleChannelImage<uint8_t> mean(IntRect(0, 0, 1, 1));
        ComputeChannelMeanImage(OnePixel<uint8_t>(c.format, c.pixel), mean, never);
        EXPECT_EQ(mean.At(0, 0), c.at8);
    }
    SingleChannelImage<uint16_t> mean16(IntRect(0, 0, 1, 1));
    // At 16 bits full scale is 32768: 8192 at half alpha doubles to 16384. In the next call the
    // mean of 20000 doubles to 40000 and is held at 32768.
    ComputeChannelMeanImage(OnePixel<uint16_t>(premultiplied, { 8192, 8192, 8192, 16384 }), mean16, never);
    EXPECT_EQ(mean16.At(0, 0), 16384);
    ComputeChannelMeanImage(OnePixel<uint16_t>(premultiplied, { 30000, 30000, 0, 16384 }), mean16, never);
    EXPECT_EQ(mean16.At(0, 0), 32768);
}

TEST(ComputeChannelMeanImage, RefusesAnImageThatDoesNotCoverTheOutput)
{
    NeverAbort never;
    // The output has a second column for which the one-pixel image has no data; the call must
    // refuse instead of reading beyond the image.
    SingleChannelImage<uint8_t> mean(IntRect(0, 0, 2, 1));
    EXPECT_THROW(
        ComputeChannelMeanImage(OnePixel<uint8_t>(PixelOrganization::MakeRGB(), { 1, 2, 3 }), mean, never),
        RenderException);
}

template <typename T> void ExpectFlatImagesUnchanged()
{
    const double unit = SampleTraits<T>::unitDouble;
    for (double level : { 1.0, unit - 1, unit }) {
        SCOPED_TRACE(level);
        // Odd sizes, so that the last column and row are sampled at right - 1.1 and bottom - 1.1.
        auto source
            = MakeConstantImage<T>(IntRect(2, 3, 41, 30), PixelOrganization::MakeRGB(true), { level / unit });
        Image<T> destination(source->Bounds(), source->format);
        NeverAbort never;
        // A flat source has no edges, so no position is warped. Still, the last column and row
        // blend two taps with fractional weights, and these must sum closely enough to 1 to round
        // back to the same level.
        SharpenEnlargement(*source, destination, 3.0, 2.0, nullptr, never, 0.8f);
        EXPECT_TRUE(ImagesNear(*source, destination, 0));
        // Both luminance modes run on the warp's output, one after the other, so a level lost at
        // any stage also fails the comparisons after it.
        for (int mode : { 0, 1 }) {
            SharpenLuminance(destination, mode, nullptr, never, 1.5f, 2.0f);
            EXPECT_TRUE(ImagesNear(*source, destination, 0));
        }
    }
}

TEST(Sharpening, FlatImagesComeBackUnchangedAtBothDepths)
{
    ExpectFlatImagesUnchanged<uint8_t>();
    ExpectFlatImagesUnchanged<uint16_t>();
}

// A horizontal ramp from 0 to full scale between columns 16 and 24, as a 4x enlargement
// widens a hard edge (straight, opaque).
template <typename T> std::shared_ptr<Image<T>> MakeSoftEdge()
{
    auto image = Image<T>::Create(IntRect(0, 0, 40, 12), PixelOrganization::MakeRGB(true));
    const double unit = SampleTraits<T>::unitDouble;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The ramp climbs one eighth per column: column 16 is still 0, column 20 is half scale
            // and column 24 is full. At 8 bits that is about 32 levels a column.
            const double f = std::min(1.0, std::max(0.0, (x - 16) / 8.0));
            for (int k = 0; k < 3; ++k)
                image->At(x, y, k) = SampleTraits<T>::RoundToSample(f * unit);
            image->At(x, y, 3) = SampleTraits<T>::unit;
        }
    }
    return image;
}

template <typename T> int MaxStepAlongRow(const Image<T>& image, int y)
{
    // Only channel 0 is looked at, which is enough for the images here, whose colour channels rise
    // and fall together.
    int largest = 0;
    for (int x = image.Bounds().left + 1; x < image.Bounds().right; ++x)
        largest = std::max(largest, std::abs(int(image.At(x, y, 0)) - int(image.At(x - 1, y, 0))));
    return largest;
}

TEST(SharpenEnlargement, SteepensAWidenedEdgeWithinTheSourceRange)
{
    auto source = MakeSoftEdge<uint8_t>();
    Image<uint8_t> destination(source->Bounds(), source->format);
    RecordingProgressSink sink;
    NeverAbort never;
    SharpenEnlargement(*source, destination, 4.0, 4.0, &sink, never, 1.0f);
    // The source rises by at most 32 levels between neighbours, so the sharpened edge must have a
    // step of more than 48.
    EXPECT_GT(MaxStepAlongRow(destination, 6), 1.5 * MaxStepAlongRow(*source, 6));
    // Warped, not overshot: every value stays a blend of neighbouring source values.
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(destination.At(x, 6, 0), destination.At(x, 6, 2));
        EXPECT_EQ(destination.At(x, 6, 3), 255);
    }
    // Column 0 is far from the ramp, where the edge strength is flat, so its position does not
    // move and black stays exactly black.
    EXPECT_EQ(destination.At(0, 6, 0), 0);
    EXPECT_NEAR(destination.At(20, 6, 0), source->At(20, 6, 0), 1); // the middle of the edge stays
    EXPECT_TRUE(sink.IsNonDecreasing());
    // Progress ends at 0.5 for these scales, not at 1, so a caller must not take the last reported
    // value as the sign of completion.
    EXPECT_DOUBLE_EQ(sink.Last(), 0.5);
}

TEST(SharpenEnlargement, SettingsFollowTheScaleAndAmount)
{
    // Traced for scale 3 and amount 1.864: sigma is 1.3653 x 1.7321 x 0.9 = 2.128, four sigma is
    // 8.51 and rounds up to margin 9, the step is floor(3.5) = 3, and the gain is 3 x 1.864 x 4 =
    // 22.368 over the unit. Scale 2.5 shows that a half rounds up, to step 3.
    struct Case {
        double scale;
        float amount;
        float sigma;
        int margin, step;
        float gain8, gain16;
    };
    // sigma = sqrt(a) sqrt(S) 0.9, margin max(1, ceil(4 sigma)), step floor(S + 0.5), gain S a 4 / unit.
    const Case cases[] = {
        { 2.0, 0.5f, 0.9f, 4, 2, 4.0f / 255, 4.0f / 32768 },
        { 1.2, 1.0f, 0.98590f, 4, 1, 4.8f / 255, 4.8f / 32768 },
        { 3.0, 1.864f, 2.12827f, 9, 3, 22.368f / 255, 22.368f / 32768 },
        { 2.5, 0.04f, 0.28460f, 2, 3, 0.4f / 255, 0.4f / 32768 },
        { 4.0, 0.0001f, 0.018f, 1, 4, 0.0016f / 255, 0.0016f / 32768 },
        { 0.4, 1.0f, 0.56921f, 3, 0, 1.6f / 255, 1.6f / 32768 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " amount " << c.amount);
        const EnlargementSharpeningSettings at8
            = ComputeEnlargementSharpeningSettings<uint8_t>(c.scale, c.amount);
        const EnlargementSharpeningSettings at16
            = ComputeEnlargementSharpeningSettings<uint16_t>(c.scale, c.amount);
        EXPECT_NEAR(at8.sigma, c.sigma, 1e-5);
        EXPECT_EQ(at8.margin, c.margin);
        EXPECT_EQ(at8.step, c.step);
        // The tolerance is relative because the gains run from about 0.09 down to 5e-8; a fixed
        // one wide enough for the largest would accept anything for the smallest.
        EXPECT_NEAR(at8.gain, c.gain8, 1e-6 * c.gain8);
        EXPECT_NEAR(at16.gain, c.gain16, 1e-6 * c.gain16);
        // The depth enters through the unit in the gain; the margin must come out the same at 8
        // and 16 bits.
        EXPECT_EQ(at16.margin, c.margin);
    }
}

TEST(SharpenEnlargement, PixelsMoveByTheGainTimesTheEdgeSlope)
{
    // L(x) = x (x + 1) / 2 at 16 bits: the edge image is 0.5 |L(x + 1) - L(x - 1)| = x + 0.5,
    // truncated to x, a plane the blur keeps far from the borders. Every pixel there samples
    // the source at x - gain (E(x + 1) - E(x - 1)) = x - 2 gain. With scale 1.25 and amount 51.2
    // the gain is 1.25 x 51.2 x 4 / 32768 = 1/128: pixel x takes L(x) - (L(x) - L(x - 1)) / 64,
    // that is L(x) - x / 64, rounded.
    const IntRect bounds(0, 0, 256, 8);
    // The largest value is 255 x 256 / 2 = 32640, just below full scale, so nothing is clamped and
    // the parabola holds across the row.
    Image<uint16_t> source(bounds, PixelOrganization::MakeGray());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x)
            source.At(x, y, 0) = uint16_t(x * (x + 1) / 2);
    Image<uint16_t> destination(bounds, source.format);
    NeverAbort never;
    SharpenEnlargement(source, destination, 1.25, 1.0, nullptr, never, 51.2f);
    // Sigma is sqrt(51.2 x 1.25) x 0.9 = 7.2 here and the margin 29, so these columns lie more
    // than two margins away from either end. Column 128, for example, must give 8256 - 2 = 8254.
    for (int x = 90; x <= 170; ++x) {
        const double expected = x * (x + 1) / 2.0 - x / 64.0;
        // x / 64 ends in a half at columns 96 and 160. There a tiny float error in the blur or
        // blend could tip the rounding either way, so both are left out.
        if (std::fabs(expected - std::floor(expected) - 0.5) < 1e-9)
            continue; // a tie
        ASSERT_EQ(destination.At(x, 4, 0), std::lround(expected)) << x;
    }
}

TEST(SharpenEnlargement, TinyOrMismatchedImages)
{
    NeverAbort never;
    // One column is too narrow for a blend of two neighbouring taps, so the image has to come
    // through as an exact copy and not raise an error.
    auto tiny = MakeNoiseImage<uint16_t>(IntRect(0, 0, 1, 5), PixelOrganization::MakeRGB(), 4);
    Image<uint16_t> tinyOut(tiny->Bounds(), tiny->format);
    SharpenEnlargement(*tiny, tinyOut, 2.0, 2.0, nullptr, never, 1.0f);
    EXPECT_TRUE(ImagesNear(*tiny, tinyOut, 0));

    auto source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 8, 8), PixelOrganization::MakeRGB(), 4);
    // The size is the same and only the origin differs: the two images must agree in their bounds,
    // not just in width and height.
    Image<uint8_t> shifted(IntRect(1, 0, 9, 8), source->format);
    EXPECT_THROW(SharpenEnlargement(*source, shifted, 2.0, 2.0, nullptr, never, 1.0f), RenderException);
    Image<uint8_t> same(source->Bounds(), source->format);
    // Sigma contains the square root of the amount, so a negative amount has no valid blur and is
    // refused.
    EXPECT_THROW(SharpenEnlargement(*source, same, 2.0, 2.0, nullptr, never, -1.0f), RenderException);
}

TEST(SharpenEnlargement, AbortBeforeTheWarpLeavesTheDestinationAlone)
{
    auto source = MakeSoftEdge<uint16_t>();
    // The destination starts as noise, so that any row written before the abort would be noticed.
    auto destination = MakeNoiseImage<uint16_t>(source->Bounds(), source->format, 8);
    auto before = destination->Clone();
    // Each count has to run out before the first warped row is written. That depends on this
    // image's size and on how often the earlier stages poll, so a change to either may call for
    // other counts.
    for (int quietPolls : { 3, 20, 40 }) {
        SCOPED_TRACE(quietPolls);
        AbortAfterPolls abort(quietPolls);
        EXPECT_THROW(
            SharpenEnlargement(*source, *destination, 2.0, 2.0, nullptr, abort, 1.0f), RenderAbortException);
        EXPECT_TRUE(ImagesNear(*before, *destination, 0));
    }
}

TEST(SharpenLuminance, KeepsHueAndAlphaWhileSharpening)
{
    // Colour in the proportions 4 : 2 : 1 on a soft luminance edge, half transparent.
    auto image = Image<uint16_t>::Create(IntRect(0, 0, 30, 6), PixelOrganization::MakeRGB(true));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 30; ++x) {
            // The base rises from 1000 at column 10 to 3000 at column 20. Red then peaks at 12000,
            // which leaves room below 32768 for the overshoot; a clamped channel would break the 4
            // : 2 : 1 proportions.
            const int base = 1000 + 200 * std::min(std::max(x - 10, 0), 10);
            image->At(x, y, 0) = static_cast<uint16_t>(4 * base);
            image->At(x, y, 1) = static_cast<uint16_t>(2 * base);
            image->At(x, y, 2) = static_cast<uint16_t>(base);
            image->At(x, y, 3) = 16384;
        }
    }
    auto before = image->Clone();
    RecordingProgressSink sink;
    NeverAbort never;
    SharpenLuminance(*image, 0, &sink, never, 1.0f, 2.0f);
    EXPECT_GT(MaxStepAlongRow(*image, 3), MaxStepAlongRow(*before, 3));
    for (int x = 0; x < 30; ++x) {
        // Each sample is rounded on its own, so the ratios hold up to half a level per sample.
        const double red = image->At(x, 3, 0);
        const double green = image->At(x, 3, 1);
        const double blue = image->At(x, 3, 2);
        // With both samples off by up to half a level, the ratio is off by about (0.5 + 2 x 0.5) /
        // green = 1.5 / green. For red over blue it is (0.5 + 4 x 0.5) / blue = 2.5 / blue.
        EXPECT_NEAR(red / green, 2.0, 1.5 / green);
        EXPECT_NEAR(red / blue, 4.0, 2.5 / blue);
        EXPECT_EQ(image->At(x, 3, 3), 16384);
    }
    EXPECT_TRUE(sink.IsNonDecreasing());
    EXPECT_LE(sink.Last(), 0.2);
}

TEST(SharpenLuminance, AbortInsideANarrowBlurStopsBeforeTheImageChanges)
{
    // The luminance polls once per row and once more; the next poll is the blur's first column,
    // and the narrow blur reports the abort by its result instead of throwing.
    auto image = MakeNoiseImage<uint8_t>(IntRect(0, 0, 9, 7), PixelOrganization::MakeRGB(), 6);
    auto before = image->Clone();
    AbortAfterPolls abort(7 + 1);
    // Since the narrow blur only returns true on an abort, SharpenLuminance must check that result
    // and throw. If it were dropped, a partly blurred plane would go on to sharpen the image.
    EXPECT_THROW(SharpenLuminance(*image, 0, nullptr, abort, 2.0f, 0.3f), RenderAbortException);
    // Seven rows, one more poll and the blur's first column make nine. A higher count would mean
    // that work went on after the abort.
    EXPECT_EQ(abort.Polls(), 7 + 1 + 1);
    EXPECT_TRUE(ImagesNear(*before, *image, 0));

    // The copy taken above still serves, because the first call changed nothing. Here mode 1 is
    // stopped at its third poll, with a wider blur radius.
    AbortAfterPolls meanAbort(2);
    EXPECT_THROW(SharpenLuminance(*image, 1, nullptr, meanAbort, 2.0f, 3.0f), RenderAbortException);
    EXPECT_TRUE(ImagesNear(*before, *image, 0));
}

// Sharpening an area gives the whole run's pixels inside it and leaves the rest as it was, in
// both luminance modes, at both depths, with a blur that reaches across the whole image.
template <typename T> void ExpectAreaMatchesTheWholeImage(const PixelOrganization& format)
{
    const IntRect bounds(2, -1, 75, 52);
    // One area lies inside the image, one sticks out on the left and at the bottom, and one is the
    // whole image. The blur for an area must still read luminance from outside it, or the pixels
    // along its border would differ from the whole run.
    const IntRect areas[] = { IntRect(30, 10, 44, 33), IntRect(-10, 40, 20, 80), IntRect(2, -1, 75, 52) };
    NeverAbort never;
    for (int mode : { 0, 1 }) {
        for (float radius : { 0.3f, 2.0f, 9.0f }) {
            const auto original = MakeNoiseImage<T>(bounds, format, 9);
            auto whole = original->Clone();
            SharpenLuminance(*whole, mode, nullptr, never, 1.5f, radius);
            for (const IntRect& area : areas) {
                auto part = original->Clone();
                SharpenLuminance(*part, mode, nullptr, never, 1.5f, radius, area);
                // For the second area only columns 2 to 19 and rows 40 to 51 lie in the image, and
                // only these may change.
                const IntRect inside = area.Intersection(bounds);
                for (int y = bounds.top; y < bounds.bottom; ++y) {
                    for (int x = bounds.left; x < bounds.right; ++x) {
                        const Image<T>& expected = inside.Contains(x, y) ? *whole : *original;
                        // The fatal form stops at the first differing pixel; one wrong border
                        // could otherwise report thousands.
                        ASSERT_EQ(PixelSamples(*part, x, y), PixelSamples(expected, x, y))
                            << sizeof(T) * 8 << " bits, mode " << mode << ", radius " << radius << " at " << x
                            << ", " << y;
                    }
                }
            }
        }
    }
}

TEST(SharpenLuminance, AnAreaIsSharpenedAsTheWholeImageIsAndTheRestIsLeftAlone)
{
    ExpectAreaMatchesTheWholeImage<uint8_t>(PixelOrganization::MakeRGB());
    ExpectAreaMatchesTheWholeImage<uint16_t>(PixelOrganization::MakeRGB(true));
}

} // namespace

// The warp in place gives the samples of the warp into a second image: at both depths, with and
// without alpha, for amounts whose warp stays within a few rows and ones that reach over the
// whole image.
TEST(SharpenEnlargement, InPlaceEqualsTheWarpIntoASecondImage)
{
    struct Case {
        double scale;
        float amount;
    };
    // The gain is scale x amount x 4 / unit. At 8 bits the first case moves a pixel one row for an
    // edge difference of about 40 levels; the last has a gain of 256 / 255, about one row per
    // level, so its taps can be far away.
    const Case cases[] = { { 4.0, 0.4f }, { 2.0, 1.3f }, { 9.0, 3.0f }, { 30.0, 6.0f }, { 1.25, 51.2f } };
    // The first argument only carries the sample type, read back with decltype, so that one
    // generic lambda serves both depths; its value is not used.
    const auto check = [](auto sample, const PixelOrganization& format, const Case& c) {
        using T = decltype(sample);
        const auto source = MakeNoiseImage<T>(IntRect(3, -2, 83, 61), format, 7);
        Image<T> expected(source->Bounds(), format);
        NeverAbort never;
        SharpenEnlargement(*source, expected, c.scale, c.scale / 2, nullptr, never, c.amount);
        Image<T> inPlace(source->Bounds(), format);
        inPlace.CopyFrom(*source);
        // Rows are written into the image they are read from, and taps may lie above or below the
        // current row. The result must still be as if each tap had read the unchanged source, so
        // rows needed later have to be kept before they are overwritten.
        SharpenEnlargementInPlace(inPlace, c.scale, c.scale / 2, nullptr, never, c.amount);
        EXPECT_TRUE(testimages::ImagesNear(inPlace, expected, 0))
            << sizeof(T) * 8 << " bits, " << format.channels << " channels, scale " << c.scale << ", amount "
            << c.amount;
    };
    for (const Case& c : cases)
        for (const PixelOrganization& format : { PixelOrganization::MakeRGB(), PixelOrganization::MakeRGB(true) }) {
            check(uint8_t(), format, c);
            check(uint16_t(), format, c);
        }
}
