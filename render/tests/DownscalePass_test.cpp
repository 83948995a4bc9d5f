// Tests of the downscale pass: blur widths, constant and checkerboard images, alpha, strips,
// depths, progress, errors and abort.
#include "render/DownscalePass.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "base/RenderException.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

using testimages::ImageIsConstant;
using testimages::ImagesNear;
using testimages::MakeConstantImage;
using testimages::MakeNoiseImage;

// Empty fixture that exists only to carry the sample type, so each typed test below runs once for
// 8-bit and once for 16-bit samples.
template <typename T> class DownscalePassTest : public ::testing::Test {
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(DownscalePassTest, SampleTypes);

// The source pixels a working rectangle needs, as the resize task computes them: the working
// rectangle grown by 8 output pixels, mapped centre to centre into the crop, grown by 2.
IntRect SourceRegionFor(const IntRect& working, const IntRect& crop, const IntRect& output)
{
    // Output pixels per crop pixel, so dividing by it turns output distances into source
    // distances. Neither rectangle may be empty here, or the division yields infinities that
    // cannot be converted to int.
    const double sx = static_cast<double>(output.Width()) / crop.Width();
    const double sy = static_cast<double>(output.Height()) / crop.Height();
    // Centres are taken between the first and last pixel positions, hence the right - 1: columns 0
    // to 199 have their centre at 99.5, not 100.
    const double cx = crop.left + (crop.right - 1 - crop.left) * 0.5;
    const double cy = crop.top + (crop.bottom - 1 - crop.top) * 0.5;
    const double ox = output.left + (output.right - 1 - output.left) * 0.5;
    const double oy = output.top + (output.bottom - 1 - output.top) * 0.5;
    const IntRect g = working.Expanded(8);
    // Halving a crop of 200 columns to 100, the full output grows to -8..108. The left edge maps
    // to (-8 - 49.5) / 0.5 + 99.5 = -15.5, rounded up to -15, the right edge to 216.5, rounded up
    // to 217. The last growth gives -17..219, so the region may reach outside the source.
    return IntRect(static_cast<int>(std::ceil((g.left - ox) / sx + cx)),
        static_cast<int>(std::ceil((g.top - oy) / sy + cy)),
        static_cast<int>(std::ceil((g.right - ox) / sx + cx)),
        static_cast<int>(std::ceil((g.bottom - oy) / sy + cy)))
        .Expanded(2);
}

// Renders the output rectangle in horizontal strips of the given heights.
template <typename T>
std::shared_ptr<Image<T>> RenderStrips(
    const Image<T>& source, const IntRect& crop, const IntRect& output, const std::vector<int>& heights)
{
    // Only rows covered by the heights are rendered, so callers pass heights that add up to at
    // least the output height.
    auto result = Image<T>::Create(output, source.format);
    NeverAbort never;
    int top = output.top;
    for (int h : heights) {
        // The last strip is cut at the bottom edge: heights 7, 1, 30, 200 on 55 rows give strips
        // of 7, 1, 30 and 17 rows.
        const IntRect stripRect(output.left, top, output.right, std::min(top + h, output.bottom));
        // Surplus heights end here. On 15 rows the third strip is cut to 7 rows, but top still
        // advances to 38, past the bottom.
        if (stripRect.IsEmpty())
            break;
        Image<T> strip(stripRect, source.format);
        // Crop and output stay those of the whole picture for every strip, so the scale and the
        // centres do not depend on where the strips are cut. Only the source region follows the
        // strip.
        DownscaleStrip(SourceRegionFor(stripRect, crop, output), never, source, strip, crop, output, nullptr);
        // The pass hands its strip back with straightAlpha cleared. The result has to take over
        // that format before the copy, so that its label agrees with the premultiplied samples it
        // receives.
        result->format = strip.format;
        result->CopyFrom(strip);
        top += h;
    }
    return result;
}

TEST(DownscalePass, BlurWidthsFollowTheReductionPerAxis)
{
    struct Case {
        IntRect crop, output;
        double sigmaX, sigmaY;
        bool isotropic;
    };
    // The widths are built on the float 0.3f, which as a double differs from 0.3 by about 1e-8.
    // That is far more than EXPECT_DOUBLE_EQ accepts, so a plain 0.3 would fail.
    const double base = static_cast<double>(0.3f);
    // Each width is 0.3 * crop size / output size on its axis. Axes with nearly equal widths count
    // as isotropic although both widths are still reported separately: 100 to 90 and 100 to 80
    // give 0.333 and 0.375, a difference of 0.042.
    const Case cases[] = {
        { { 0, 0, 200, 200 }, { 0, 0, 100, 100 }, 2 * base, 2 * base, true },
        // 0.35 and 0.5 differ by 0.15: one blur per axis.
        { { 0, 0, 700, 500 }, { 0, 0, 600, 300 }, base * 7 / 6, base * 5 / 3, false },
        // Reduced along one axis only: the other keeps the light base blur.
        { { 0, 0, 100, 100 }, { 0, 0, 100, 50 }, base, 2 * base, false },
        { { 0, 0, 100, 100 }, { 0, 0, 90, 80 }, base * 10 / 9, base * 10 / 8, true },
        // A crop without width counts as 1 pixel wide.
        { { 5, 0, 5, 100 }, { 0, 0, 1, 50 }, base, 2 * base, false },
    };
    for (const Case& c : cases) {
        const DownscaleBlurWidths w = ComputeDownscaleBlurWidths(c.crop, c.output);
        EXPECT_DOUBLE_EQ(w.sigmaX, c.sigmaX);
        EXPECT_DOUBLE_EQ(w.sigmaY, c.sigmaY);
        EXPECT_EQ(w.isotropic, c.isotropic) << c.sigmaX << " " << c.sigmaY;
    }
}

TYPED_TEST(DownscalePassTest, ConstantImageStaysConstant)
{
    using T = TypeParam;
    const IntRect sourceBounds(0, 0, 160, 120);
    const IntRect crop(10, 5, 150, 115);
    // The crop is 140 x 110, so these outputs cover an even halving, a strong reduction of about
    // seven times, a width left unreduced, and mild reductions that differ per axis.
    const IntRect outputs[] = { { 0, 0, 70, 55 }, { 0, 0, 20, 15 }, { 0, 0, 140, 40 }, { 0, 0, 100, 100 } };
    for (bool alpha : { false, true }) {
        const auto format = PixelOrganization::MakeRGB(alpha);
        auto source = MakeConstantImage<T>(sourceBounds, format, { 0.8, 0.35, 0.1 });
        std::vector<double> expected = { 0.8, 0.35, 0.1 };
        if (alpha) {
            // Alpha 0.5: colour comes out premultiplied.
            const T half = testimages::SampleFromFraction<T>(0.5);
            for (int y = 0; y < sourceBounds.bottom; ++y)
                for (int x = 0; x < sourceBounds.right; ++x)
                    source->At(x, y, 3) = half;
        }
        std::vector<double> samples;
        for (double f : expected) {
            const double colour = testimages::SampleFromFraction<T>(f);
            // The expected colour repeats the premultiplication with rounding. A 16-bit colour of
            // 26214 at alpha 16384 gives (26214 * 16384 + 16384) / 32768 = 13107.5, floored to
            // 13107.
            samples.push_back(alpha
                    ? std::floor((colour * testimages::SampleFromFraction<T>(0.5) + SampleTraits<T>::unit / 2)
                        / SampleTraits<T>::unit)
                    : colour);
        }
        if (alpha)
            samples.push_back(testimages::SampleFromFraction<T>(0.5));
        for (const IntRect& output : outputs) {
            // The heights include a strip of a single row, and the surplus ones are cut off or
            // skipped for the lower outputs.
            const auto strips = RenderStrips(*source, crop, output, { 7, 1, 30, 200 });
            // The flag must be cleared for the image without alpha too, not only when colours were
            // multiplied.
            EXPECT_EQ(strips->format.straightAlpha, 0u);
            EXPECT_TRUE(ImageIsConstant(*strips, samples, 1.0))
                << "alpha " << alpha << ", output " << output.right << "x" << output.bottom;
        }
    }
}

TYPED_TEST(DownscalePassTest, OnePixelCheckerboardReducedFourTimesIsNearlyUniformGrey)
{
    using T = TypeParam;
    const T unit = SampleTraits<T>::unit;
    const IntRect bounds(0, 0, 128, 96);
    auto board = Image<T>::Create(bounds, PixelOrganization::MakeGray());
    for (int y = 0; y < bounds.bottom; ++y)
        for (int x = 0; x < bounds.right; ++x)
            board->At(x, y, 0) = (x + y) % 2 ? unit : T(0);
    // Both axes shrink four times, which gives a blur width of 0.3 * 4 = 1.2 source pixels, enough
    // to even out a pattern that alternates every pixel.
    const IntRect output(0, 0, 32, 24);
    const auto reduced = RenderStrips(*board, bounds, output, { 5, 19 });
    const double grey = SampleTraits<T>::unitDouble / 2;
    // The blur repeats the board's edge pixels beyond it, which tints the outermost corners a
    // little towards the corner pixel's value; everywhere else the board is a flat grey.
    EXPECT_TRUE(ImageIsConstant(*reduced, { grey }, 0.01 * SampleTraits<T>::unitDouble));
    // Leaves out a frame two pixels wide and halves the tolerance. At 8 bits the grey is 127.5, so
    // the whole image may range from 125 to 130, but the inner part only over 127 and 128.
    auto inner = Image<T>::Create(IntRect(2, 2, 30, 22), reduced->format);
    inner->CopyFrom(*reduced);
    EXPECT_TRUE(ImageIsConstant(*inner, { grey }, 0.005 * SampleTraits<T>::unitDouble));
}

TYPED_TEST(DownscalePassTest, StripsMatchOneWholeRender)
{
    using T = TypeParam;
    const IntRect sourceBounds(0, 0, 150, 110);
    const auto source = MakeNoiseImage<T>(sourceBounds, PixelOrganization::MakeRGB(true), 11);
    testimages::PunchAlphaHoles(*source, 7);
    const IntRect crop(4, 2, 146, 108);
    // The crop is 142 x 106. The first output halves both axes exactly; the second reduces them
    // 5.68 and 2.65 times, so the widths lie far apart and each axis gets its own blur.
    for (const IntRect& output : { IntRect(0, 0, 71, 53), IntRect(0, 0, 25, 40) }) {
        const auto whole = RenderStrips(*source, crop, output, { output.Height() });
        const auto strips = RenderStrips(*source, crop, output, { 1, 4, 13, 3, 100 });
        // Zero tolerance means that no pixel may depend on where its strip starts or on how much
        // source was read around it.
        EXPECT_TRUE(ImagesNear(*whole, *strips, 0.0)) << output.right << "x" << output.bottom;
    }
}

TEST(DownscalePass, EightAndSixteenBitAgreeAfterScaling)
{
    const IntRect bounds(0, 0, 120, 90);
    const auto narrow = MakeNoiseImage<uint8_t>(bounds, PixelOrganization::MakeRGB(), 8);
    auto wide = Image<uint16_t>::Create(bounds, narrow->format);
    // Scales 0..255 to 0..32768: 128 becomes (128 * 32768 + 128) / 255 = 16448, and 255 becomes
    // exactly 32768.
    for (int y = 0; y < bounds.bottom; ++y)
        for (int x = 0; x < bounds.right; ++x)
            for (int k = 0; k < 3; ++k)
                wide->At(x, y, k) = static_cast<uint16_t>((narrow->At(x, y, k) * 32768 + 128) / 255);
    const IntRect output(0, 0, 50, 41);
    const auto reduced8 = RenderStrips(*narrow, bounds, output, { 41 });
    const auto reduced16 = RenderStrips(*wide, bounds, output, { 41 });
    double worst = 0;
    // Brings the 16-bit result back to 8 bits with rounding, 16448 to 128, and keeps only the
    // largest difference, so a failure prints one figure instead of a message per sample.
    for (int y = 0; y < output.bottom; ++y)
        for (int x = 0; x < output.right; ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(
                    worst, std::fabs(reduced8->At(x, y, k) - ((reduced16->At(x, y, k) * 255 + 16384) >> 15)));
    // The two depths round at different precision along the way, so exact equality cannot be
    // expected.
    EXPECT_LE(worst, 2.0);
}

TYPED_TEST(DownscalePassTest, AlphaFirstAndAlphaLastGiveTheSamePremultipliedPixels)
{
    using T = TypeParam;
    const IntRect bounds(0, 0, 60, 60);
    auto last = MakeNoiseImage<T>(bounds, PixelOrganization::MakeRGB(true), 4);
    // Holes wide enough that the anti-aliasing blur leaves their middles fully transparent.
    testimages::PunchAlphaHoles(*last, 8);
    PixelOrganization firstFormat = last->format;
    firstFormat.alphaLast = 0;
    auto first = Image<T>::Create(bounds, firstFormat);
    // The copy moves samples between the two layouts, so both sources show the same picture and
    // differ only in where alpha is stored.
    first->CopyFrom(*last);

    const IntRect output(0, 0, 29, 31);
    const auto fromLast = RenderStrips(*last, bounds, output, { 31 });
    const auto fromFirst = RenderStrips(*first, bounds, output, { 31 });
    ASSERT_EQ(fromFirst->format.straightAlpha, 0u);
    // Puts the alpha-first result into the alpha-last layout, so that the comparison matches
    // colour with colour and alpha with alpha.
    auto firstAsLast = Image<T>::Create(output, fromLast->format);
    firstAsLast->CopyFrom(*fromFirst);
    EXPECT_TRUE(ImagesNear(*fromLast, *firstAsLast, 0.0));

    // Premultiplied: no colour sample exceeds its alpha, and fully transparent stays black.
    int transparent = 0;
    for (int y = 0; y < output.bottom; ++y) {
        for (int x = 0; x < output.right; ++x) {
            // Sample 3 is alpha because this image is alpha-last. Where it is 0, the bound below
            // also forces every colour to 0, which covers the black pixels without a check of
            // their own.
            const T a = fromLast->At(x, y, 3);
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(fromLast->At(x, y, k), a) << x << "," << y;
            transparent += a == 0;
        }
    }
    // Without a fully transparent pixel in the output, the check for black would have passed
    // without testing anything.
    EXPECT_GT(transparent, 0);
}

TEST(DownscalePass, ReportsSetUpStepsThenBlursUpToNineTenths)
{
    const IntRect bounds(0, 0, 80, 60);
    const auto source = MakeNoiseImage<uint8_t>(bounds, PixelOrganization::MakeRGB(true), 1);
    const IntRect output(0, 0, 40, 20);
    // The source is 80 x 60. The first output reduces it 2 and 3 times and takes one blur per
    // axis; the second halves both axes and takes a single blur. The set-up steps must be reported
    // alike for both.
    for (const IntRect& out : { output, IntRect(0, 0, 40, 30) }) {
        Image<uint8_t> working(out, source->format);
        RecordingProgressSink sink;
        NeverAbort never;
        DownscaleStrip(bounds, never, *source, working, bounds, out, &sink);
        const std::vector<double> values = sink.Values();
        // Has to be fatal, because the values are indexed below. It asks for the three set-up
        // reports and at least one from the blur.
        ASSERT_GE(values.size(), 4u);
        EXPECT_DOUBLE_EQ(values[0], 0.08);
        EXPECT_DOUBLE_EQ(values[1], 0.16);
        EXPECT_DOUBLE_EQ(values[2], 0.2);
        EXPECT_TRUE(sink.IsNonDecreasing());
        // The blurs report before each line, so the last report falls just short of 0.9.
        EXPECT_LE(sink.Last(), 0.9);
        EXPECT_GT(sink.Last(), 0.85);
    }
}

TEST(DownscalePass, RefusesMismatchedImagesAndMissingSource)
{
    const IntRect bounds(0, 0, 40, 40);
    const auto rgb = MakeNoiseImage<uint8_t>(bounds, PixelOrganization::MakeRGB(), 1);
    NeverAbort never;
    // The strip has four channels and the source three; the pass is expected to refuse this rather
    // than invent an alpha.
    Image<uint8_t> rgba(IntRect(0, 0, 20, 20), PixelOrganization::MakeRGB(true));
    EXPECT_THROW(
        DownscaleStrip(bounds, never, *rgb, rgba, bounds, IntRect(0, 0, 20, 20), nullptr), RenderException);
    Image<uint8_t> working(IntRect(0, 0, 20, 20), rgb->format);
    // The requested region lies wholly outside the 40 x 40 source, so there is no pixel to start
    // from.
    EXPECT_THROW(DownscaleStrip(IntRect(100, 100, 120, 120), never, *rgb, working, bounds,
                     IntRect(0, 0, 20, 20), nullptr),
        RenderException);
    // An empty strip has nothing to do.
    Image<uint8_t> empty;
    EXPECT_NO_THROW(DownscaleStrip(bounds, never, *rgb, empty, bounds, IntRect(0, 0, 20, 20), nullptr));
}

// Answers "stop" at exactly one poll and "go on" at every other, like a cancel that is
// noticed once.
class AbortOnce : public AbortTester {
public:
    explicit AbortOnce(int64_t poll)
        : at(poll)
    {
    }
    // Compares the zero-based number of this poll and then counts it: AbortOnce(0) stops at the
    // first poll, and -1 matches none. Later polls say go on again, so code that ignores the one
    // stop would run to its end.
    bool IsAborted() override { return polls++ == at; }
    // Read after a run to learn how often the pass polled. It is a plain integer, so the polls
    // must not come from several threads at once.
    int64_t polls = 0;

private:
    const int64_t at;
};

TEST(DownscalePass, AnAbortIsNeverLostWhateverTheBlurKind)
{
    const IntRect bounds(0, 0, 50, 50);
    const auto source = MakeNoiseImage<uint8_t>(bounds, PixelOrganization::MakeRGB(), 3);
    // Reductions by 0.8 (sampled kernel), 0.5 (recursive) and 0.5 x 0.9 (one blur per axis).
    for (const IntRect& output : { IntRect(0, 0, 40, 40), IntRect(0, 0, 25, 25), IntRect(0, 0, 25, 45) }) {
        NeverAbort never;
        Image<uint8_t> probe(output, source->format);
        // A first run that is not stopped counts the polls, so the loop below can aim at known
        // places. This relies on later runs polling in the same order and number.
        AbortOnce counter(-1);
        DownscaleStrip(bounds, counter, *source, probe, bounds, output, nullptr);
        const int64_t total = counter.polls;
        // With at least three polls, total / 3 is 1 or more, so it does not fall together with
        // poll 0.
        ASSERT_GT(total, 2);
        // Covers the first poll, two in the middle and the last one: for a total of 90 these are
        // 0, 30, 45 and 89. Even a stop at the last poll must end in the exception.
        for (int64_t poll : { int64_t(0), total / 3, total / 2, total - 1 }) {
            // Every run gets a fresh strip, since an aborted pass may leave pixels or format half
            // changed.
            Image<uint8_t> working(output, source->format);
            AbortOnce once(poll);
            EXPECT_THROW(
                DownscaleStrip(bounds, once, *source, working, bounds, output, nullptr), RenderAbortException)
                << output.right << "x" << output.bottom << " poll " << poll << " of " << total;
        }
    }
}

} // namespace
