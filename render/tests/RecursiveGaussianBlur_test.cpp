// Tests of the recursive Gaussian blurs: coefficients, width, invariants, small planes,
// progress, abort and the mirrored margins of float planes.
#include "render/RecursiveGaussianBlur.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using testimages::MakeConstantPlane;
using testimages::MakeNoisePlane;
using testimages::PlanesNear;

template <typename T>
using PlaneBlur
    = int (*)(SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double, double);

template <typename T> std::vector<std::pair<const char*, PlaneBlur<T>>> AllBlurs()
{
    return { { "isotropic", &RecursiveGaussianBlur<T> },
        { "horizontal", &RecursiveGaussianBlurHorizontal<T> },
        { "vertical", &RecursiveGaussianBlurVertical<T> } };
}

TEST(RecursiveGaussianCoefficients, PolynomialsOfTheWidthParameterMatchTheTable)
{
    struct Case {
        double sigma;
        double q, b0, b1, b2, b3, B;
    };
    const Case cases[] = {
        { 1.0, 0.426966, 2.915015, 1.662830, -0.358930, 0.032863, 0.541422 },
        { 2.0, 1.153263, 6.943975, 8.560308, -3.842199, 0.647603, 0.227285 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        const RecursiveGaussianCoefficients k
            = RecursiveGaussianCoefficientsFromQ(RecursiveGaussianQEstimate(c.sigma));
        EXPECT_NEAR(k.q, c.q, 2e-6);
        EXPECT_NEAR(k.b0, c.b0, 2e-6);
        EXPECT_NEAR(k.b1, c.b1, 2e-6);
        EXPECT_NEAR(k.b2, c.b2, 2e-6);
        EXPECT_NEAR(k.b3, c.b3, 2e-6);
        EXPECT_NEAR(k.B, c.B, 2e-6);
    }
    // The closed form switches formula at 2.5; the two do not meet.
    EXPECT_NEAR(RecursiveGaussianQEstimate(0.5), 0.11477, 1e-5);
    EXPECT_NEAR(RecursiveGaussianQEstimate(2.5), 1.504475, 1e-6);
    EXPECT_GT(RecursiveGaussianQEstimate(2.4999), 1.598);
}

TEST(RecursiveGaussianCoefficients, PaddingFollowsWidthAndBorderMode)
{
    EXPECT_EQ(RecursiveGaussianPadding(2.0, true), 12);
    EXPECT_EQ(RecursiveGaussianPadding(2.0, false), 6);
    EXPECT_EQ(RecursiveGaussianPadding(1.7, true), 10);
    EXPECT_EQ(RecursiveGaussianPadding(1.75, true), 11);
    EXPECT_EQ(RecursiveGaussianPadding(0.5, false), 3);
}

// The impulse response of the float blur: its mass and its spread along each axis.
struct ImpulseMoments {
    double sum = 0;
    double varianceX = 0;
    double varianceY = 0;
};

ImpulseMoments BlurImpulse(double sigma)
{
    const int size = 241;
    const int centre = size / 2;
    SingleChannelImage<float> plane(IntRect(0, 0, size, size));
    plane.At(centre, centre) = 1.0f;
    NeverAbort never;
    EXPECT_EQ(FloatImageGaussianBlur(plane, never, true, nullptr, sigma, 0, 1), 0);
    ImpulseMoments m;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double v = plane.At(x, y);
            m.sum += v;
            m.varianceX += v * (x - centre) * (x - centre);
            m.varianceY += v * (y - centre) * (y - centre);
        }
    }
    m.varianceX /= m.sum;
    m.varianceY /= m.sum;
    return m;
}

TEST(RecursiveGaussianBlur, ImpulseResponseHasUnitMassAndVarianceSigmaSquared)
{
    for (double sigma : { 0.6, 2.0, 10.0 }) {
        SCOPED_TRACE(sigma);
        const ImpulseMoments m = BlurImpulse(sigma);
        EXPECT_NEAR(m.sum, 1.0, 1e-4);
        EXPECT_NEAR(m.varianceX / (sigma * sigma), 1.0, 0.02);
        EXPECT_NEAR(m.varianceY / (sigma * sigma), 1.0, 0.02);
    }
}

TEST(RecursiveGaussianBlur, CalibratedWidthParameterIsContinuousAcrossTheFormulaSwitch)
{
    EXPECT_NEAR(RecursiveGaussianQ(2.4999), RecursiveGaussianQ(2.5), 1e-3);
    EXPECT_NEAR(RecursiveGaussianVariance(RecursiveGaussianQ(7.0)), 49.0, 1e-9);
}

TEST(RecursiveGaussianBlur, WriteBackRoundsAndHoldsToFullScale)
{
    struct Case {
        float filtered;
        uint8_t at8;
        uint16_t at16;
    };
    const Case cases[] = {
        { 254.6f, 255, 255 },
        { 255.7f, 255, 256 },
        { -0.3f, 0, 0 },
        { 0.4f, 0, 0 },
        { 127.5f, 128, 128 },
        { 32767.6f, 255, 32768 },
        { 32768.7f, 255, 32768 },
        { 40000.0f, 255, 32768 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filtered);
        EXPECT_EQ(RecursiveGaussianWriteBack<uint8_t>(c.filtered), c.at8);
        EXPECT_EQ(RecursiveGaussianWriteBack<uint16_t>(c.filtered), c.at16);
    }
    EXPECT_EQ(RecursiveGaussianWriteBack<float>(-0.3f), -0.3f);
}

template <typename T> void ExpectConstantPlanesStayConstant()
{
    const double unit = SampleTraits<T>::unitDouble;
    const double levels[] = { 0, 1, unit - 1, unit };
    for (double level : levels) {
        for (double sigma : { 0.3, 0.4, 0.5, 1.0, 2.5, 7.0 }) {
            for (const auto& blur : AllBlurs<T>()) {
                SCOPED_TRACE(::testing::Message() << blur.first << " level " << level << " sigma " << sigma);
                auto plane = MakeConstantPlane<T>(IntRect(-3, 5, 37, 29), level / unit);
                auto expected = plane->Clone();
                NeverAbort never;
                EXPECT_EQ(blur.second(*plane, never, true, nullptr, sigma, 0, 1), 0);
                EXPECT_TRUE(PlanesNear(*expected, *plane, 0));
            }
        }
    }
}

TEST(RecursiveGaussianBlur, ConstantPlaneStaysConstantAtEveryWidthAndDepth)
{
    ExpectConstantPlanesStayConstant<uint8_t>();
    ExpectConstantPlanesStayConstant<uint16_t>();
}

TEST(RecursiveGaussianBlur, ZeroPaddingDarkensTheBordersOnly)
{
    auto plane = MakeConstantPlane<uint8_t>(IntRect(0, 0, 40, 40), 1.0);
    NeverAbort never;
    RecursiveGaussianBlur(*plane, never, false, nullptr, 2.0, 0, 1);
    EXPECT_LT(plane->At(0, 20), 200);
    EXPECT_LT(plane->At(20, 39), 200);
    EXPECT_EQ(plane->At(20, 20), 255);
}

TEST(RecursiveGaussianBlur, PlanesNarrowerOrShorterThanFourAreLeftUnchanged)
{
    for (const IntRect& bounds : { IntRect(0, 0, 3, 50), IntRect(0, 0, 50, 3), IntRect(0, 0, 0, 0) }) {
        for (const auto& blur : AllBlurs<uint8_t>()) {
            SCOPED_TRACE(
                ::testing::Message() << blur.first << " " << bounds.Width() << "x" << bounds.Height());
            auto plane = MakeNoisePlane<uint8_t>(bounds, 7);
            auto expected = plane->Clone();
            RecordingProgressSink sink;
            NeverAbort never;
            EXPECT_EQ(blur.second(*plane, never, true, &sink, 0.5, 0, 1), 0);
            EXPECT_EQ(blur.second(*plane, never, true, &sink, 6.0, 0, 1), 0);
            EXPECT_TRUE(PlanesNear(*expected, *plane, 0));
            EXPECT_EQ(sink.Count(), 0u);
        }
    }
}

TEST(RecursiveGaussianBlur, NegligibleWidthLeavesThePlaneBitIdentical)
{
    auto plane = MakeNoisePlane<uint16_t>(IntRect(0, 0, 20, 20), 3);
    auto expected = plane->Clone();
    NeverAbort never;
    for (const auto& blur : AllBlurs<uint16_t>()) {
        SCOPED_TRACE(blur.first);
        EXPECT_EQ(blur.second(*plane, never, true, nullptr, 0.005, 0, 1), 0);
        EXPECT_TRUE(PlanesNear(*expected, *plane, 0));
    }
    auto floats = MakeNoisePlane<float>(IntRect(0, 0, 20, 20), 3);
    auto floatsBefore = floats->Clone();
    EXPECT_EQ(FloatImageGaussianBlur(*floats, never, true, nullptr, 0.005, 0, 1), 0);
    EXPECT_TRUE(PlanesNear(*floatsBefore, *floats, 0));
}

TEST(RecursiveGaussianBlur, OneAxisBlursSmoothOnlyTheirAxis)
{
    // Vertical stripes: a horizontal blur changes them, a vertical blur does not.
    SingleChannelImage<uint8_t> stripes(IntRect(0, 0, 16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            stripes.At(x, y) = (x % 2) ? 255 : 0;
    auto before = stripes.Clone();
    NeverAbort never;
    for (double sigma : { 0.3, 2.0 }) {
        SCOPED_TRACE(sigma);
        RecursiveGaussianBlurVertical(stripes, never, true, nullptr, sigma, 0, 1);
        EXPECT_TRUE(PlanesNear(*before, stripes, 0));
    }
    RecursiveGaussianBlurHorizontal(stripes, never, true, nullptr, 2.0, 0, 1);
    EXPECT_NEAR(stripes.At(8, 3), 128, 3);
    EXPECT_EQ(stripes.At(8, 3), stripes.At(8, 12));
}

TEST(RecursiveGaussianBlur, EightAndSixteenBitResultsAgreeAfterScaling)
{
    auto plane8 = MakeNoisePlane<uint8_t>(IntRect(0, 0, 30, 30), 11);
    SingleChannelImage<uint16_t> plane16(plane8->Bounds());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            plane16.At(x, y) = static_cast<uint16_t>(plane8->At(x, y) * 128);
    NeverAbort never;
    RecursiveGaussianBlur(*plane8, never, true, nullptr, 1.5, 0, 1);
    RecursiveGaussianBlur(plane16, never, true, nullptr, 1.5, 0, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            // The row pass writes back whole levels before the column pass: up to one 8-bit level.
            ASSERT_NEAR(plane16.At(x, y) / 128.0, plane8->At(x, y), 1.0) << x << "," << y;
}

TEST(RecursiveGaussianBlur, IsotropicProgressSplitsRowsAndColumnsAtTheMiddle)
{
    auto plane = MakeNoisePlane<uint8_t>(IntRect(0, 0, 8, 10), 5);
    RecordingProgressSink sink;
    NeverAbort never;
    RecursiveGaussianBlur(*plane, never, true, &sink, 2.0, 0.2, 0.6);
    const std::vector<double> values = sink.Values();
    ASSERT_EQ(values.size(), 18u);
    EXPECT_DOUBLE_EQ(values[0], 0.2);
    EXPECT_DOUBLE_EQ(values[9], 0.2 + 0.9 * 0.2); // last row, just below the middle
    EXPECT_DOUBLE_EQ(values[10], 0.4); // first column, at the middle
    EXPECT_DOUBLE_EQ(values[17], 0.4 + 7.0 / 8.0 * 0.2);
    EXPECT_TRUE(sink.IsNonDecreasing());
}

TEST(RecursiveGaussianBlur, AbortInTheColumnsPassLeavesThePlaneBlurredAlongRowsOnly)
{
    auto plane = MakeNoisePlane<uint8_t>(IntRect(0, 0, 12, 10), 9);
    auto rowsOnly = plane->Clone();
    NeverAbort never;
    RecursiveGaussianBlurHorizontal(*rowsOnly, never, true, nullptr, 1.0, 0, 1);
    AbortAfterPolls abort(10); // one quiet poll per row, then the first column's poll fires
    EXPECT_THROW(RecursiveGaussianBlur(*plane, abort, true, nullptr, 1.0, 0, 1), RenderAbortException);
    EXPECT_TRUE(PlanesNear(*rowsOnly, *plane, 0));

    auto untouched = plane->Clone();
    AbortAfterPolls immediate(0);
    EXPECT_THROW(
        RecursiveGaussianBlurVertical(*plane, immediate, true, nullptr, 3.0, 0, 1), RenderAbortException);
    EXPECT_TRUE(PlanesNear(*untouched, *plane, 0));
}

TEST(RecursiveGaussianBlur, AbortInsideTheSampledKernelIsReportedNotThrown)
{
    auto plane = MakeNoisePlane<uint8_t>(IntRect(0, 0, 12, 12), 9);
    AbortAfterPolls abort(3);
    EXPECT_EQ(RecursiveGaussianBlur(*plane, abort, true, nullptr, 0.3, 0, 1), 1);
    EXPECT_TRUE(abort.Fired());
    // The one-axis kernels throw instead.
    AbortAfterPolls abortAgain(3);
    EXPECT_THROW(
        RecursiveGaussianBlurVertical(*plane, abortAgain, true, nullptr, 0.3, 0, 1), RenderAbortException);
}

TEST(RecursiveGaussianBlur, NonFiniteOrHugeWidthIsRefused)
{
    auto plane = MakeNoisePlane<uint8_t>(IntRect(0, 0, 8, 8), 1);
    NeverAbort never;
    for (double sigma : { std::nan(""), HUGE_VAL, 1e9 }) {
        SCOPED_TRACE(sigma);
        for (const auto& blur : AllBlurs<uint8_t>())
            EXPECT_THROW(blur.second(*plane, never, true, nullptr, sigma, 0, 1), RenderException);
    }
}

// A float plane whose sample (x, y) is 100 x + y, so every copy shows where it came from.
SingleChannelImage<float> MakeCoordinatePlane(const IntRect& bounds)
{
    SingleChannelImage<float> plane(bounds);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            plane.At(x, y) = static_cast<float>(100 * x + y);
    return plane;
}

TEST(MirrorPadFloatImage, RightMarginMirrorsTheLeftHalfWithTheEdgeRepeated)
{
    SingleChannelImage<float> plane = MakeCoordinatePlane(IntRect(0, 0, 8, 3));
    MirrorPadFloatImage(plane, IntRect(0, 0, 4, 3));
    for (int y = 0; y < 3; ++y)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(plane.At(4 + k, y), 100 * (3 - k) + y) << k << "," << y;
}

TEST(MirrorPadFloatImage, MarginsFartherThanTheInnerWidthKeepTheirValues)
{
    SingleChannelImage<float> plane = MakeCoordinatePlane(IntRect(0, 0, 9, 6));
    MirrorPadFloatImage(plane, IntRect(5, 2, 7, 4));
    // Left: only the two columns next to inner, from inner.left and inner.left + 1.
    EXPECT_EQ(plane.At(4, 2), 100 * 5 + 2);
    EXPECT_EQ(plane.At(3, 2), 100 * 6 + 2);
    EXPECT_EQ(plane.At(2, 2), 100 * 2 + 2);
    // Right: two columns mirrored.
    EXPECT_EQ(plane.At(7, 3), 100 * 6 + 3);
    EXPECT_EQ(plane.At(8, 3), 100 * 5 + 3);
    // Above and below, whole rows copied, corners included; rows beyond the inner height stay.
    EXPECT_EQ(plane.At(4, 1), plane.At(4, 2));
    EXPECT_EQ(plane.At(8, 0), plane.At(8, 3));
    EXPECT_EQ(plane.At(7, 4), plane.At(7, 3));
    EXPECT_EQ(plane.At(3, 5), plane.At(3, 2));
    SingleChannelImage<float> tall = MakeCoordinatePlane(IntRect(0, 0, 3, 9));
    MirrorPadFloatImage(tall, IntRect(0, 4, 3, 6));
    EXPECT_EQ(tall.At(1, 1), 100 * 1 + 1);
    EXPECT_EQ(tall.At(1, 8), 100 * 1 + 8);
}

TEST(MirrorPadFloatImage, InnerOutsideThePlaneChangesNothing)
{
    SingleChannelImage<float> plane = MakeCoordinatePlane(IntRect(0, 0, 4, 4));
    auto before = plane.Clone();
    MirrorPadFloatImage(plane, IntRect(10, 10, 12, 12));
    EXPECT_TRUE(PlanesNear(*before, plane, 0));
}

} // namespace
