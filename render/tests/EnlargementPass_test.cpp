// The enlargement pass: the repair smoothing's widths, which renders repair, and that a repaired
// strip is the triangulation of the deblocked and smoothed source with exactly those widths.
#include "render/EnlargementPass.h"

#include "base/TolvanParameterKeys.h"
#include "imaging/BilateralFilter.h"
#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "render/JpegDeblocking.h"
#include "imaging/Luminance.h"
#include "render/RenderContext.h"
#include "render/ddt/EnlargeByTriangulation.h"
#include "testing/ImageCompare.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TolvanParameterKeys;

namespace {

TEST(EnlargementPass, RepairSmoothingWidthsFollowTheRepairAmount)
{
    // Both depths share the window and the spatial width; only the range width differs, so it has
    // two columns. Amount 18 at 8 bits: 0.038 x 18 + 0.3 = 0.984 keeps the window at 3, and 18 x
    // 24 / 100 + 1.5 = 5.82 is floored to 5.
    struct Case {
        int amount;
        int size;
        double sigmaSpatial;
        double range8, range16;
    };
    // sigmaSpatial = 0.038 r + 0.3 up to r = 24, then 1.25; the window is 3 wide up to
    // sigmaSpatial 1 and 5 above; the range width is floor(r K / 100 + 1.5) with K = 24 at 8
    // bits and 25 x 32768 / 255 - 1 at 16 bits.
    const Case cases[] = {
        { 1, 3, 0.338, 1, 33 },
        { 18, 3, 0.984, 5, 579 },
        { 19, 5, 1.022, 6, 611 },
        { 24, 5, 1.212, 7, 772 },
        { 25, 5, 1.25, 7, 804 },
        { 50, 5, 1.25, 13, 1607 },
        { 100, 5, 1.25, 25, 3213 },
    };
    // Amounts 18 and 19 stand on either side of the window change. At 25 the sloping line itself
    // reaches 1.25, so the rows for 50 and 100 are the ones that show the width staying there: the
    // line would give 2.2 at 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const JpegRepairSmoothing at8 = ComputeJpegRepairSmoothing<uint8_t>(c.amount);
        const JpegRepairSmoothing at16 = ComputeJpegRepairSmoothing<uint16_t>(c.amount);
        EXPECT_EQ(at8.size, c.size);
        EXPECT_NEAR(at8.sigmaSpatial, c.sigmaSpatial, 1e-12);
        // The range width is floored to a whole number and so is compared exactly; the spatial
        // width is a decimal fraction and needs a tolerance.
        EXPECT_EQ(at8.sigmaRange, c.range8);
        EXPECT_EQ(at16.size, c.size);
        EXPECT_NEAR(at16.sigmaSpatial, c.sigmaSpatial, 1e-12);
        EXPECT_EQ(at16.sigmaRange, c.range16);
    }
}

TEST(EnlargementPass, OnlyFinalRendersAndFullResolutionPreviewsRepair)
{
    for (int mode : { 0, 1, 2, 3, 4 }) {
        for (int amount : { 0, 1, 50 }) {
            FilterParameters parameters;
            SetParameter(parameters, kJpegRepairAmount, amount);
            EXPECT_EQ(IsJpegRepairWanted(mode, parameters), (mode == 0 || mode == 2) && amount >= 1)
                << "mode " << mode << " amount " << amount;
        }
    }
}

// 8 x 8 blocks of different grey levels with a little texture inside, as a coarse JPEG leaves
// them, in an RGB image.
template <typename T> Image<T> BlockySource(const IntRect& bounds)
{
    Image<T> image(bounds, PixelOrganization::MakeRGB());
    const double unit = SampleTraits<T>::unitDouble;
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x) {
            // One block to the right adds 3 and one block down adds 5, neither a multiple of 7, so
            // adjoining blocks differ by at least 2 x 0.04 = 0.08. The texture spans only 4 x
            // 0.004 = 0.016, which keeps the block edges the strongest steps in the image.
            const int block = (x / 8) * 3 + (y / 8) * 5;
            const double level = 0.3 + 0.04 * (block % 7) + 0.004 * ((x * 7 + y * 3) % 5);
            // The level stays between 0.3 and 0.556, so no sample is clamped, and the falling
            // factors 1, 0.9 and 0.8 make the channels differ.
            for (int c = 0; c < 3; ++c)
                image.At(x, y, c) = SampleTraits<T>::RoundToSample(level * unit * (1.0 - 0.1 * c));
        }
    return image;
}

// Holds one source, its luminance and a hand-filled analysis, shared by the pass under test and by
// the reference built from the separate passes, so that the two can differ only in how the repair
// is done. The output is twice the source in each direction.
template <typename T> struct EnlargeFixture {
    const IntRect sourceRect { 0, 0, 40, 32 };
    const IntRect outputRect { 0, 0, 80, 64 };
    // Members are initialised in the order of their declaration, so sourceRect has to stay above
    // source and luminance, which are built from it.
    Image<T> source = BlockySource<T>(sourceRect);
    SingleChannelImage<T> luminance { sourceRect };
    WholeImageAnalysisResult analysis;
    NeverAbort never;

    EnlargeFixture()
    {
        // The luminance is taken from the unrepaired source, and RepairedByHand triangulates with
        // it too: the repair changes the colour, not the luminance that goes with it.
        ComputeLuminanceImage(source, luminance, never);
        analysis.analysisDone = true;
        // The blocks of BlockySource end at columns and rows 7, 15, 23 and so on, all 7 modulo 8.
        // RepairedByHand passes the same phase.
        analysis.jpegGridPhaseX = 7;
        analysis.jpegGridPhaseY = 7;
        analysis.jpegBlockiness = 3.0f;
    }

    std::shared_ptr<Image<T>> Enlarge(int renderMode, int repairAmount)
    {
        FilterParameters parameters;
        SetParameter(parameters, kJpegRepairAmount, repairAmount);
        auto working = Image<T>::Create(outputRect, source.format);
        RecordingProgressSink sink;
        // Everything but the mode and the repair amount is the same from call to call, so two
        // results can be compared directly.
        EnlargeStrip<T>(parameters, renderMode, analysis, [&]() -> Image<T>& { return *working; }, source, luminance,
            sourceRect, sourceRect, outputRect, sink, never);
        return working;
    }

    // The triangulation of the source after deblocking and smoothing with the given widths,
    // from the other passes alone.
    std::shared_ptr<Image<T>> RepairedByHand(
        int repairAmount, int size, double sigmaSpatial, double sigmaRange)
    {
        // The repair works in place, so it gets a clone; source must stay unrepaired for later
        // calls.
        auto repaired = source.Clone();
        const int32_t phase[2] = { 7, 7 };
        RecordingProgressSink sink;
        // Deblocking comes before smoothing, and swapping them would change the samples. The
        // amount goes in as a fraction: 50 becomes 0.5.
        RemoveJpegBlocking<T>(IntRect(0, 0, 0, 0), *repaired, phase, 8, float(repairAmount) * 0.01f,
            analysis.jpegBlockiness, never, sink);
        BilateralFilter<T>(size, sigmaSpatial, sigmaRange)
            .Filter(*repaired, *repaired, repaired->Bounds(), never, &sink, 0, 1);
        // No repair amount is set here; the repair reaches the triangulation only through the
        // repaired image.
        FilterParameters parameters;
        auto working = Image<T>::Create(outputRect, source.format);
        EnlargeByTriangulation<T>(nullptr, parameters, *working, *repaired, luminance, sourceRect, outputRect,
            sourceRect, sink, never);
        return working;
    }
};

template <typename T> class EnlargementPassTyped : public ::testing::Test {
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(EnlargementPassTyped, SampleTypes);

TYPED_TEST(EnlargementPassTyped, RepairedStripsUseTheWidthsOfTheRepairAmountInModesZeroAndTwo)
{
    using T = TypeParam;
    EnlargeFixture<T> fixture;
    const bool deep = sizeof(T) == 2;
    // Amount 0 asks for no repair, which makes this the reference for the modes that must ignore
    // the amount.
    const auto plain = fixture.Enlarge(0, 0);
    struct Case {
        int amount, size;
        double sigmaSpatial, range8, range16;
    };
    // The widths are written out instead of taken from ComputeJpegRepairSmoothing, so a wrong
    // width there cannot hide. Amount 10 gives 0.038 x 10 + 0.3 = 0.68 and, at 8 bits, 2.4 + 1.5 =
    // 3.9, floored to 3.
    for (const Case& c : { Case { 10, 3, 0.68, 3, 322 }, Case { 50, 5, 1.25, 13, 1607 } }) {
        SCOPED_TRACE(c.amount);
        const auto expected
            = fixture.RepairedByHand(c.amount, c.size, c.sigmaSpatial, deep ? c.range16 : c.range8);
        // Were the two references equal, the checks below would pass whether or not a mode
        // repaired.
        EXPECT_FALSE(testimages::ImagesNear(*plain, *expected, 0)); // the repair shows
        for (int mode : { 0, 2 })
            EXPECT_TRUE(testimages::ImagesNear(*fixture.Enlarge(mode, c.amount), *expected, 0))
                << "mode " << mode;
        for (int mode : { 1, 4 })
            EXPECT_TRUE(testimages::ImagesNear(*fixture.Enlarge(mode, c.amount), *plain, 0))
                << "mode " << mode;
    }
}

// The working image is made once, when the strip's mesh is ready, and ends marked premultiplied
// exactly when the colour drawn into it is: a source with alpha, repaired or not.
TEST(EnlargementPass, MakesTheWorkingImageOnceMarkedAsTheColourDrawn)
{
    const IntRect sourceRect(0, 0, 24, 16);
    const IntRect outputRect(0, 0, 48, 32);
    NeverAbort never;
    WholeImageAnalysisResult analysis;
    analysis.analysisDone = true;
    for (const bool alpha : { false, true }) {
        for (const int repairAmount : { 0, 50 }) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << " repair " << repairAmount);
            Image<uint8_t> source(sourceRect, PixelOrganization::MakeRGB(alpha));
            for (int y = 0; y < sourceRect.bottom; ++y)
                for (int x = 0; x < sourceRect.right; ++x)
                    for (int c = 0; c < source.Channels(); ++c)
                        source.At(x, y, c) = uint8_t((x * 11 + y * 5 + c * 40) % 200 + 20);
            SingleChannelImage<uint8_t> luminance(sourceRect);
            ComputeLuminanceImage(source, luminance, never);
            FilterParameters parameters;
            SetParameter(parameters, kJpegRepairAmount, repairAmount);
            // Declared outside the callback because the callback hands out a reference to it,
            // which must stay valid until the pass returns and the checks are done.
            Image<uint8_t> working;
            int made = 0;
            RecordingProgressSink sink;
            EnlargeStrip<uint8_t>(parameters, kRenderModeFinal, analysis,
                [&]() -> Image<uint8_t>& {
                    ++made;
                    // The image starts with the source's own alpha mark, so with alpha the
                    // premultiplied mark expected below has to be set during the pass.
                    working = Image<uint8_t>(outputRect, source.format);
                    return working;
                },
                source, luminance, sourceRect, sourceRect, outputRect, sink, never);
            EXPECT_EQ(made, 1);
            EXPECT_EQ(working.Bounds(), outputRect);
            EXPECT_EQ(working.format.straightAlpha, alpha ? 0u : source.format.straightAlpha);
        }
    }
}

} // namespace
