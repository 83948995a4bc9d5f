// Tests of the recursive Gaussian blurs: coefficients, width, invariants, small planes,
// progress, abort and the mirrored margins of float planes.
#include "render/RecursiveGaussianBlur.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/InstructionSets.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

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

TEST(RecursiveGaussianCoefficients, TheBlursUseTheClosedFormWidthParameter)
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
        const RecursiveGaussianCoefficients k = ComputeRecursiveGaussianCoefficients(c.sigma);
        EXPECT_NEAR(k.q, c.q, 2e-6);
        EXPECT_NEAR(k.b0, c.b0, 2e-6);
        EXPECT_NEAR(k.b1, c.b1, 2e-6);
        EXPECT_NEAR(k.b2, c.b2, 2e-6);
        EXPECT_NEAR(k.b3, c.b3, 2e-6);
        EXPECT_NEAR(k.B, c.B, 2e-6);
    }
    // The first recursive width, and the switch of formula at 2.5, where the two do not meet.
    EXPECT_NEAR(ComputeRecursiveGaussianCoefficients(0.5).q, 0.11477, 1e-5);
    EXPECT_NEAR(ComputeRecursiveGaussianCoefficients(2.5).q, 1.504475, 1e-6);
    EXPECT_NEAR(ComputeRecursiveGaussianCoefficients(2.4999).q, 1.5983, 1e-4);
}

TEST(RecursiveGaussianCoefficients, PaddingFollowsWidthAndBorderMode)
{
    EXPECT_EQ(RecursiveGaussianPadding(2.0, true), 12);
    EXPECT_EQ(RecursiveGaussianPadding(2.0, false), 6);
    EXPECT_EQ(RecursiveGaussianPadding(1.7, true), 10);
    EXPECT_EQ(RecursiveGaussianPadding(1.75, true), 11);
    EXPECT_EQ(RecursiveGaussianPadding(0.5, false), 3);
}

// The recursion written out once more, straight from its definition, in precision S (float for
// float planes, double for integer ones): the coefficients from the closed-form width parameter
// in single precision, the padding with the line's end values (or zeros), the causal pass from
// the left padding on, and the anti-causal pass seeded with the causal results of the right
// padding.
template <typename S> class ReferenceLineFilter {
public:
    ReferenceLineFilter(double sigma, bool extendBorders)
        : extend(extendBorders)
    {
        const double qd
            = sigma >= 2.5 ? 0.98711 * sigma - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * sigma);
        const float q = static_cast<float>(qd);
        const float q2 = q * q;
        const float q3 = q2 * q;
        b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
        b1 = 2.44413f * q + 2.85619f * q2 + 1.26661f * q3;
        b2 = -(1.4281f * q2 + 1.26661f * q3);
        b3 = 0.422205f * q3;
        B = 1.0f - (b1 + b2 + b3) / b0;
        p = extendBorders ? std::max(10, int(std::floor(6 * sigma + 0.5)))
                          : std::max(3, int(std::floor(3 * sigma + 0.5)));
    }

    std::vector<S> Filter(const std::vector<S>& line) const
    {
        const int n = int(line.size());
        const int k = n + 2 * p;
        const S start = extend ? line.front() : S(0);
        const S end = extend ? line.back() : S(0);
        std::vector<S> u(k), v(k, S(0));
        for (int i = 0; i < k; ++i)
            u[i] = i < p ? start : i >= n + p ? end : line[i - p];
        std::vector<S> w = u;
        for (int i = p; i < k; ++i)
            w[i] = B * u[i] + (b1 * w[i - 1] + b2 * w[i - 2] + b3 * w[i - 3]) / b0;
        for (int i = n + p; i < k; ++i)
            v[i] = w[i];
        for (int i = k - 4; i >= p; --i)
            v[i] = B * w[i] + (b1 * v[i + 1] + b2 * v[i + 2] + b3 * v[i + 3]) / b0;
        return std::vector<S>(v.begin() + p, v.begin() + p + n);
    }

private:
    bool extend;
    int p = 0;
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, B = 0;
};

// Rows, then columns, of a float plane through the reference filter.
std::shared_ptr<SingleChannelImage<float>> ReferenceBlur(
    const SingleChannelImage<float>& plane, double sigma, bool extendBorders)
{
    const ReferenceLineFilter<float> filter(sigma, extendBorders);
    const IntRect b = plane.Bounds();
    auto out = plane.Clone();
    for (int y = b.top; y < b.bottom; ++y) {
        std::vector<float> line;
        for (int x = b.left; x < b.right; ++x)
            line.push_back(out->At(x, y));
        const std::vector<float> filtered = filter.Filter(line);
        for (int x = b.left; x < b.right; ++x)
            out->At(x, y) = filtered[x - b.left];
    }
    for (int x = b.left; x < b.right; ++x) {
        std::vector<float> line;
        for (int y = b.top; y < b.bottom; ++y)
            line.push_back(out->At(x, y));
        const std::vector<float> filtered = filter.Filter(line);
        for (int y = b.top; y < b.bottom; ++y)
            out->At(x, y) = filtered[y - b.top];
    }
    return out;
}

TEST(RecursiveGaussianBlur, FloatBlurIsTheRecursionOfTheCoefficientTables)
{
    for (bool extend : { true, false }) {
        for (double sigma : { 0.5, 1.0, 2.0, 2.4999, 2.5, 7.0 }) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " extend " << extend);
            // An impulse off the centre, on a ground that is not zero.
            SingleChannelImage<float> plane(IntRect(-4, 3, 57, 52));
            plane.Fill(0.25f);
            plane.At(20, 30) = 1000.0f;
            const auto expected = ReferenceBlur(plane, sigma, extend);
            NeverAbort never;
            EXPECT_EQ(FloatImageGaussianBlur(plane, never, extend, nullptr, sigma, 0, 1), 0);
            double mass = 0;
            for (int y = 3; y < 52; ++y) {
                for (int x = -4; x < 57; ++x) {
                    const float want = expected->At(x, y);
                    ASSERT_NEAR(plane.At(x, y), want, 1e-6 * (1 + std::fabs(want))) << x << "," << y;
                    mass += plane.At(x, y) - 0.25;
                }
            }
            // With the borders extended and the impulse well inside, its mass is kept.
            if (extend && sigma <= 2.5) {
                EXPECT_NEAR(mass, 999.75, 0.05);
            }
        }
    }
}

// Integer planes: rows, then columns, each line through the double reference and written back
// as levels after each pass.
template <typename T>
std::shared_ptr<SingleChannelImage<T>> ReferenceIntegerBlur(
    const SingleChannelImage<T>& plane, double sigma, bool extendBorders)
{
    const ReferenceLineFilter<double> filter(sigma, extendBorders);
    const IntRect b = plane.Bounds();
    auto out = plane.Clone();
    for (bool rows : { true, false }) {
        const int lines = rows ? b.Height() : b.Width();
        const int samples = rows ? b.Width() : b.Height();
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> T& { return rows ? out->At(b.left + i, b.top + l) : out->At(b.left + l, b.top + i); };
            std::vector<double> line;
            for (int i = 0; i < samples; ++i)
                line.push_back(at(i));
            const std::vector<double> filtered = filter.Filter(line);
            for (int i = 0; i < samples; ++i)
                at(i) = RecursiveGaussianWriteBack<T>(filtered[i]);
        }
    }
    return out;
}

// The blocked, tiled filter gives every sample exactly the reference's level: planes with whole
// and partial blocks of lines and tiles (down to last tiles of one and two samples), at both
// depths, with and without extended borders (zero padding drives the borders below zero and into
// the write-back's clamp), on every instruction set the recursion is built for.
template <typename T> void ExpectIntegerBlurMatchesTheReferenceExactly()
{
    for (const IntRect& bounds :
        { IntRect(-3, 2, 69, 75), IntRect(0, 0, 64, 64), IntRect(5, -7, 12, 40), IntRect(0, 0, 33, 34) }) {
        for (bool extend : { true, false }) {
            for (double sigma : { 0.5, 2.0, 7.0 }) {
                SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " extend " << extend << " width "
                                                  << bounds.Width() << " height " << bounds.Height());
                const auto source = MakeNoisePlane<T>(bounds, 5);
                const auto expected = ReferenceIntegerBlur(*source, sigma, extend);
                testsupport::ForEachInstructionSet([&] {
                    auto plane = source->Clone();
                    NeverAbort never;
                    EXPECT_EQ(RecursiveGaussianBlur(*plane, never, extend, nullptr, sigma, 0, 1), 0);
                    EXPECT_TRUE(PlanesNear(*expected, *plane, 0));
                });
            }
        }
    }
}

TEST(RecursiveGaussianBlur, IntegerBlurIsTheDoubleRecursionRoundedAfterEachPass)
{
    ExpectIntegerBlurMatchesTheReferenceExactly<uint8_t>();
    ExpectIntegerBlurMatchesTheReferenceExactly<uint16_t>();
}

TEST(RecursiveGaussianBlur, ReachCoversTheFiltersTail)
{
    // The impulse response of one line, well away from its ends: what lies beyond the reach
    // sums below 2^-20.
    for (double sigma : { 0.5, 0.6, 0.85, 1.0, 1.7, 2.4999, 2.5, 4.0, 12.0, 40.0 }) {
        SCOPED_TRACE(sigma);
        const int reach = RecursiveGaussianReach(sigma);
        const int half = 2 * reach + 20;
        std::vector<float> line(size_t(2 * half + 1), 0.0f);
        line[size_t(half)] = 1.0f;
        const std::vector<float> response = ReferenceLineFilter<float>(sigma, true).Filter(line);
        double tail = 0;
        for (int i = half + reach + 1; i < int(response.size()); ++i)
            tail += std::fabs(response[size_t(i)]);
        EXPECT_LT(tail, 1.0 / (1 << 20));
    }
    EXPECT_EQ(RecursiveGaussianReach(0.3), 2);
    EXPECT_EQ(RecursiveGaussianReach(0.005), 0);
    EXPECT_EQ(RecursiveGaussianReach(std::nan("")), 0);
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
    // 8- and 16-bit values arrive in double and are rounded from there: narrowed to float first,
    // these would round up.
    EXPECT_EQ(RecursiveGaussianWriteBack<uint8_t>(127.49999999), 127);
    EXPECT_EQ(RecursiveGaussianWriteBack<uint16_t>(20000.4999999), 20000);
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

// Lines are filtered in blocks and moved in tiles; neither may change a line's result. Each
// line blurred within a band of five equals the same line blurred with the whole plane, on
// planes wider and taller than a block, at both integer depths.
template <typename T> void ExpectBandsMatchTheWholePlane(const IntRect& bounds)
{
    NeverAbort never;
    for (bool rows : { true, false }) {
        SCOPED_TRACE(rows ? "rows" : "columns");
        const PlaneBlur<T> blur = rows ? &RecursiveGaussianBlurHorizontal<T> : &RecursiveGaussianBlurVertical<T>;
        auto whole = MakeNoisePlane<T>(bounds, 21);
        auto banded = whole->Clone();
        blur(*whole, never, true, nullptr, 3.0, 0, 1);
        const int extent = rows ? bounds.Height() : bounds.Width();
        for (int first = 0; first < extent; first += 5) {
            const IntRect band = rows
                ? IntRect(bounds.left, bounds.top + first, bounds.right, std::min(bounds.bottom, bounds.top + first + 5))
                : IntRect(bounds.left + first, bounds.top, std::min(bounds.right, bounds.left + first + 5), bounds.bottom);
            SingleChannelImage<T> view = banded->SubImage(band);
            blur(view, never, true, nullptr, 3.0, 0, 1);
        }
        ASSERT_TRUE(PlanesNear(*whole, *banded, 0));
    }
}

TEST(RecursiveGaussianBlur, BlocksOfLinesGiveEachLineItsOwnResult)
{
    // 1024 samples a row: at 16 bits the rows lie a power of two apart.
    for (const IntRect& bounds : { IntRect(-3, 2, 72, 47), IntRect(0, 0, 1024, 40) }) {
        ExpectBandsMatchTheWholePlane<uint8_t>(bounds);
        ExpectBandsMatchTheWholePlane<uint16_t>(bounds);
    }
}

// The blur into a second plane gives the in-place blur's samples in the area asked for,
// whatever the area's place among the blocks and tiles of lines, and leaves its source alone.
template <typename T> void ExpectBlurIntoMatchesTheInPlaceBlur()
{
    const IntRect bounds(-3, 2, 97, 143);
    struct Case {
        IntRect area;
        double sigma;
    };
    const Case cases[] = { { bounds, 3.0 }, { IntRect(20, 40, 61, 100), 3.0 }, { IntRect(40, 141, 41, 142), 1.5 },
        { IntRect(-50, -9, 10, 35), 0.7 }, { IntRect(90, 66, 200, 300), 6.0 }, { IntRect(5, 30, 70, 34), 0.3 },
        { IntRect(5, 30, 70, 34), 0.005 } };
    NeverAbort never;
    for (const Case& c : cases) {
        const auto source = MakeNoisePlane<T>(bounds, 11);
        const auto original = source->Clone();
        auto expected = source->Clone();
        RecursiveGaussianBlur(*expected, never, true, nullptr, c.sigma, 0, 1);
        SingleChannelImage<T> blurred = SingleChannelImage<T>::Uncleared(bounds);
        ASSERT_EQ(RecursiveGaussianBlurInto(*source, blurred, c.area, never, true, nullptr, c.sigma, 0, 1), 0);
        const IntRect inside = c.area.Intersection(bounds);
        EXPECT_TRUE(PlanesNear(expected->SubImage(inside), blurred.SubImage(inside), 0))
            << sizeof(T) * 8 << " bits, area " << c.area.left << ", " << c.area.top << " .. " << c.area.right
            << ", " << c.area.bottom << ", sigma " << c.sigma;
        EXPECT_TRUE(PlanesNear(*original, *source, 0));
    }
    {
        // A destination whose rows lie farther apart than the source's.
        const auto source = MakeNoisePlane<T>(bounds, 12);
        auto expected = source->Clone();
        RecursiveGaussianBlur(*expected, never, true, nullptr, 3.0, 0, 1);
        const SingleChannelImage<T> wide(bounds.Expanded(40));
        SingleChannelImage<T> view = wide.SubImage(bounds);
        ASSERT_NE(view.rowStep, source->rowStep);
        ASSERT_EQ(RecursiveGaussianBlurInto(*source, view, bounds, never, true, nullptr, 3.0, 0, 1), 0);
        EXPECT_TRUE(PlanesNear(*expected, view, 0)) << sizeof(T) * 8 << " bits, rows apart";
    }
    SingleChannelImage<T> other(IntRect(0, 0, 10, 10));
    const auto source = MakeNoisePlane<T>(IntRect(0, 0, 10, 11), 3);
    EXPECT_THROW(RecursiveGaussianBlurInto(*source, other, other.Bounds(), never, true, nullptr, 2.0, 0, 1),
        RenderException);
}

TEST(RecursiveGaussianBlur, BlurIntoASecondPlaneMatchesTheInPlaceBlurInItsArea)
{
    ExpectBlurIntoMatchesTheInPlaceBlur<uint8_t>();
    ExpectBlurIntoMatchesTheInPlaceBlur<uint16_t>();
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

// True when two float planes hold the same bits everywhere.
bool SameBits(const SingleChannelImage<float>& a, const SingleChannelImage<float>& b)
{
    const IntRect bounds = a.Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y)
        if (std::memcmp(a.PixelAddress(bounds.left, y), b.PixelAddress(bounds.left, y),
                static_cast<size_t>(bounds.Width()) * sizeof(float))
            != 0)
            return false;
    return true;
}

TEST(FloatImageGaussianBlurThreaded, EveryThreadCountGivesTheOneThreadPlaneBitForBit)
{
    NeverAbort never;
    // Sizes around the 32-line blocks, too small to blur, and a power-of-two row length.
    const IntRect sizes[] = { IntRect(0, 0, 3, 40), IntRect(-4, 7, 37, 12), IntRect(0, 0, 100, 70),
        IntRect(5, -3, 38, 230), IntRect(0, 0, 1024, 65) };
    for (const IntRect& bounds : sizes) {
        for (const double sigma : { 0.005, 0.3, 2.0, 7.5 }) {
            for (const bool extend : { true, false }) {
                const auto source = MakeNoisePlane<float>(bounds, 21, -0.5, 1.5);
                auto expected = source->Clone();
                const int expectedResult = FloatImageGaussianBlur(*expected, never, extend, nullptr, sigma, 0, 1);
                for (const int threads : { 1, 2, 3, 8, 40 }) {
                    SCOPED_TRACE(::testing::Message() << bounds.Width() << " x " << bounds.Height() << ", sigma "
                                                      << sigma << ", extend " << extend << ", " << threads
                                                      << " threads");
                    auto plane = source->Clone();
                    EXPECT_EQ(FloatImageGaussianBlurThreaded(*plane, never, extend, sigma, threads), expectedResult);
                    EXPECT_TRUE(SameBits(*plane, *expected));
                }
            }
        }
    }
}

TEST(FloatImageGaussianBlurThreaded, AbortsAreThrownOnceEveryThreadHasStopped)
{
    const auto source = MakeNoisePlane<float>(IntRect(0, 0, 200, 300), 4);
    NeverAbort never;
    // One poll per row: the first column's poll fires, once every row is blurred.
    auto rowsOnly = source->Clone();
    AbortAfterPolls rowsAbort(300);
    EXPECT_THROW(FloatImageGaussianBlur(*rowsOnly, rowsAbort, true, nullptr, 2.0, 0, 1), RenderAbortException);
    for (const int threads : { 1, 4 }) {
        SCOPED_TRACE(threads);
        auto plane = source->Clone();
        AbortAfterPolls abort(300);
        EXPECT_THROW(FloatImageGaussianBlurThreaded(*plane, abort, true, 2.0, threads), RenderAbortException);
        EXPECT_TRUE(SameBits(*plane, *rowsOnly));

        auto early = source->Clone();
        AbortAfterPolls sooner(40);
        EXPECT_THROW(FloatImageGaussianBlurThreaded(*early, sooner, true, 2.0, threads), RenderAbortException);
        EXPECT_TRUE(sooner.Fired());
    }
    // Below sigma 0.5 the sampled kernel reports the abort.
    auto sampled = source->Clone();
    AbortAfterPolls abort(3);
    EXPECT_EQ(FloatImageGaussianBlurThreaded(*sampled, abort, true, 0.3, 4), 1);
    EXPECT_THROW(FloatImageGaussianBlurThreaded(*sampled, never, true, HUGE_VAL, 4), RenderException);
}

} // namespace
