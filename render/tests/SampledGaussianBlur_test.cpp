// Tests of the sampled Gaussian kernels: mirror rule, weights, rounding, borders, abort.
#include "render/SampledGaussianBlur.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testimages::ImageIsConstant;
using testimages::MakeConstantImage;
using testimages::MakeConstantPlane;
using testimages::MakeNoisePlane;
using testimages::PlanesNear;

TEST(MirrorIndex, RepeatsTheEdgeOnTheLowSideOnly)
{
    // The range is half open. Over [0, 5) the indices read 0 1 2 3 4 3 2 1 0 and then start again,
    // so 5 reads 3, while -1 reads the repeated edge sample 0.
    struct Case {
        int v, lo, hi, expected;
    };
    const Case cases[] = {
        { -1, 0, 5, 0 }, { -2, 0, 5, 1 }, { 5, 0, 5, 3 }, { 6, 0, 5, 2 }, { 2, 0, 5, 2 },
        { 9, 0, 5, 0 }, // period 2n - 1 = 9
        { 9, 10, 14, 10 }, { 14, 10, 14, 12 }, { 3, 7, 8, 7 }, // a one-sample axis always reads itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(MirrorIndex(c.v, c.lo, c.hi), c.expected) << c.v << " in [" << c.lo << ", " << c.hi << ")";
}

// One row of a single-channel image, left to right.
template <typename T> std::vector<int> Row(const SingleChannelImage<T>& plane, int y)
{
    // Samples are widened to int so that a failed comparison prints numbers; 8-bit samples would
    // print as characters.
    std::vector<int> row;
    for (int x = plane.Bounds().left; x < plane.Bounds().right; ++x)
        row.push_back(plane.At(x, y));
    return row;
}

TEST(SampledGaussianBlurHorizontal, NarrowKernelTurnsAStepIntoOneLevelShoulders)
{
    SingleChannelImage<uint8_t> plane(IntRect(0, 0, 4, 2));
    // Columns 0 and 1 are not written, and the expected rows count on them being 0.
    plane.At(2, 0) = plane.At(3, 0) = plane.At(2, 1) = plane.At(3, 1) = 255;
    SampledGaussianKernel kernel = SampledGaussianKernel::Make(0.3, 1);
    kernel.inverseTwoSigmaSquared = 0; // recomputed from sigma by the blur
    NeverAbort never;
    SampledGaussianBlurHorizontal(kernel, plane, never, true, nullptr, 0, 1);
    // At sigma 0.3 a neighbour weighs exp(-1 / 0.18), about 0.0039 of the centre. Normalised, 255
    // contributes about 0.98 to the dark side, which rounds to 1 where truncation would give 0;
    // the bright side loses the same and lands on 254.
    EXPECT_EQ(Row(plane, 0), (std::vector<int> { 0, 1, 254, 255 }));
    EXPECT_EQ(Row(plane, 1), (std::vector<int> { 0, 1, 254, 255 }));
    // 1 / (2 x 0.3 x 0.3) = 1 / 0.18. The one-axis blurs write this back into the caller's kernel,
    // so they need a named kernel, whereas SampledGaussianBlur accepts a temporary.
    EXPECT_DOUBLE_EQ(kernel.inverseTwoSigmaSquared, 1.0 / 0.18);
}

template <typename T> void ExpectFlatAreasStayFlat()
{
    const double unit = SampleTraits<T>::unitDouble;
    // The lowest non-zero level and the two highest show a weight sum that is slightly off or a
    // wrong rounding first. The builder takes a fraction of full scale, hence level / unit below.
    for (double level : { 1.0, unit - 1, unit }) {
        for (double sigma : { 0.1, 0.3, 0.4, 0.49 }) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " sigma " << sigma);
            auto plane = MakeConstantPlane<T>(IntRect(0, 0, 7, 6), level / unit);
            auto expected = plane->Clone();
            NeverAbort never;
            // The two-axis blur returns false when it ran to the end and true when it was aborted.
            EXPECT_FALSE(SampledGaussianBlur(
                SampledGaussianKernel::Make(sigma, 2), *plane, never, true, nullptr, 0, 1));
            EXPECT_TRUE(PlanesNear(*expected, *plane, 0));
            // This pass runs on the plane blurred just above, so a level lost there fails this
            // comparison too.
            SampledGaussianKernel oneAxis = SampledGaussianKernel::Make(sigma, 1);
            SampledGaussianBlurVertical(oneAxis, *plane, never, true, nullptr, 0, 1);
            EXPECT_TRUE(PlanesNear(*expected, *plane, 0));
        }
    }
}

TEST(SampledGaussianBlur, FlatAreasKeepTheirLevelAtBothDepths)
{
    // Truncating the weighted sum would turn a flat 255 into 254 at sigma 0.4.
    ExpectFlatAreasStayFlat<uint8_t>();
    ExpectFlatAreasStayFlat<uint16_t>();
}

TEST(SampledGaussianBlur, MirroredBordersReadTheEdgeOnTheLeftAndTheSecondLastOnTheRight)
{
    // A single bright column at the left edge and one at the right edge: mirrored, the left one
    // is doubled (its own copy) while the right one is not, so the left stays brighter.
    SingleChannelImage<float> plane(IntRect(0, 0, 6, 5));
    for (int y = 0; y < 5; ++y)
        plane.At(0, y) = plane.At(5, y) = 1.0f;
    NeverAbort never;
    EXPECT_FALSE(FloatImageSampledGaussianBlur(
        SampledGaussianKernel::Make(1.0, 2), plane, never, true, nullptr, 0, 1));
    // A neighbour weighs exp(-0.5), about 0.61 of the centre, at sigma 1. Column 0 gets centre
    // plus neighbour because -1 reads 0 again; column 5 gets the centre alone because 6 reads 4.
    // The gap is far larger than 0.05.
    EXPECT_GT(plane.At(0, 2), plane.At(5, 2) + 0.05f);
}

TEST(SampledGaussianBlurHorizontal, ZeroBordersDarkenOnlyTheFirstAndLastColumns)
{
    auto image = MakeConstantImage<uint8_t>(IntRect(0, 0, 5, 3), PixelOrganization::MakeRGB(), { 1.0 });
    SampledGaussianKernel kernel = SampledGaussianKernel::Make(0.45, 1);
    NeverAbort never;
    // With the mirror flag false, taps outside the image count as zero and the weights are not
    // scaled up to make good the loss, so columns 0 and 4 must come out below 255.
    SampledGaussianBlurHorizontal(kernel, *image, never, false, nullptr, 0, 1);
    for (int y = 0; y < 3; ++y) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_LT(image->At(0, y, k), 255);
            EXPECT_LT(image->At(4, y, k), 255);
            EXPECT_EQ(image->At(2, y, k), 255);
        }
    }
    // Top and bottom rows are not affected by a horizontal blur's border.
    EXPECT_EQ(image->At(2, 0, 0), image->At(2, 1, 0));
}

TEST(SampledGaussianBlurVertical, BlursAlphaLikeEverySample)
{
    auto image = MakeConstantImage<uint16_t>(IntRect(0, 0, 2, 4), PixelOrganization::MakeRGB(true), { 0.5 });
    // The builder leaves alpha opaque while colour is at half scale, so clearing alpha in row 0
    // gives a step in the alpha channel only.
    for (int x = 0; x < 2; ++x)
        image->At(x, 0, 3) = 0;
    SampledGaussianKernel kernel = SampledGaussianKernel::Make(0.45, 1);
    NeverAbort never;
    SampledGaussianBlurVertical(kernel, *image, never, true, nullptr, 0, 1);
    EXPECT_GT(image->At(0, 0, 3), 0);
    EXPECT_LT(image->At(0, 1, 3), 32768);
    // Row 3 is three rows from the cleared one. At sigma 0.45 that weight is about exp(-22), far
    // less than half a level even at 16 bits.
    EXPECT_EQ(image->At(0, 3, 3), 32768);
    // Colour is not weighted by alpha: it stays at 16384 right beside the transparent row.
    EXPECT_EQ(image->At(0, 1, 0), 16384);
}

TEST(SampledGaussianBlur, EmptyImageIsNotVisited)
{
    SingleChannelImage<uint8_t> empty(IntRect(4, 4, 4, 9));
    RecordingProgressSink sink;
    // Zero quiet polls means that the very first poll would abort, so the false result below also
    // shows that nothing was polled.
    AbortAfterPolls abort(0);
    EXPECT_FALSE(SampledGaussianBlur(SampledGaussianKernel::Make(0.3, 2), empty, abort, true, &sink, 0, 1));
    SampledGaussianKernel kernel = SampledGaussianKernel::Make(0.3, 1);
    EXPECT_NO_THROW(SampledGaussianBlurHorizontal(kernel, empty, abort, true, &sink, 0, 1));
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(abort.Polls(), 0);
}

TEST(SampledGaussianBlur, ReportsProgressPerColumnAndStopsOnAbort)
{
    auto plane = MakeNoisePlane<uint8_t>(IntRect(0, 0, 4, 3), 2);
    auto untouched = plane->Clone();
    RecordingProgressSink sink;
    AbortAfterPolls abort(2);
    EXPECT_TRUE(
        SampledGaussianBlur(SampledGaussianKernel::Make(0.4, 2), *plane, abort, true, &sink, 0.5, 1.0));
    // Four columns share the span from 0.5 to 1.0, so each adds 0.125. Two columns finish, then
    // the third poll aborts before column 2 is touched.
    EXPECT_EQ(sink.Values(), (std::vector<double> { 0.625, 0.75 }));
    // Columns 2 and 3 were never visited.
    EXPECT_TRUE(
        PlanesNear(untouched->SubImage(IntRect(2, 0, 4, 3)), plane->SubImage(IntRect(2, 0, 4, 3)), 0));

    SampledGaussianKernel oneAxis = SampledGaussianKernel::Make(0.4, 1);
    AbortAfterPolls abortAgain(1);
    // The one-axis blurs return no abort flag; they throw instead, so callers of the two kinds
    // must handle an abort differently.
    EXPECT_THROW(SampledGaussianBlurHorizontal(oneAxis, *plane, abortAgain, true, nullptr, 0, 1),
        RenderAbortException);
}

TEST(SampledGaussianBlur, InconsistentOrNonFiniteKernelIsRefused)
{
    auto plane = MakeNoisePlane<uint8_t>(IntRect(0, 0, 4, 4), 2);
    NeverAbort never;
    SampledGaussianKernel tooWide = SampledGaussianKernel::Make(0.4, 1);
    // Make chose a size that fits sigma 0.4; changing it afterwards breaks the agreement between
    // the two that the blurs check before they run.
    tooWide.size = 7;
    EXPECT_THROW(SampledGaussianBlur(tooWide, *plane, never, true, nullptr, 0, 1), RenderException);
    EXPECT_THROW(SampledGaussianBlurVertical(tooWide, *plane, never, true, nullptr, 0, 1), RenderException);
    // Make itself lets the NaN through; the refusal comes from the blur.
    SampledGaussianKernel notANumber = SampledGaussianKernel::Make(std::nan(""), 1);
    EXPECT_THROW(
        SampledGaussianBlurHorizontal(notANumber, *plane, never, true, nullptr, 0, 1), RenderException);
}

} // namespace
