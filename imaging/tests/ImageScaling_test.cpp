// Whole-image scaling: path choice, worked shrink windows, two-pass order, progress and abort.
#include "imaging/ImageScaling.h"

#include "testing/PeripheryTestImages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace periphery_test;
using QVImageUtils::ScaleImage;

namespace {

const PixelOrganization kRGB = PixelOrganization::MakeRGB(false);
const PixelOrganization kRGBA = PixelOrganization::MakeRGB(true);

double Ramp(int x, int y, int k)
{
    return (x * 37 + y * 11 + k * 5) % 200;
}

} // namespace

template <typename T> class ScalingAllDepths : public testing::Test {
};
using SampleTypes = testing::Types<uint8_t, uint16_t, float>;
TYPED_TEST_SUITE(ScalingAllDepths, SampleTypes);

// Every path (copy, stretch, each one-axis shrink, both two-pass orders) keeps a constant constant,
// with and without alpha, at every depth.
TYPED_TEST(ScalingAllDepths, ConstantImageStaysConstantOnEveryPath)
{
    using T = TypeParam;
    const double value = std::is_same<T, float>::value ? 0.7 : std::is_same<T, uint8_t>::value ? 201 : 25117;
    const IntRect source(3, -2, 3 + 17, -2 + 13);
    const IntRect destinations[] = {
        IntRect(0, 0, 17, 13),
        IntRect(0, 0, 40, 29),
        IntRect(0, 0, 17, 5),
        IntRect(0, 0, 6, 13),
        IntRect(0, 0, 4, 3),
        IntRect(0, 0, 9, 30),
        IntRect(0, 0, 31, 7),
        IntRect(0, 0, 1, 1),
    };
    for (const PixelOrganization& format : { kRGB, kRGBA }) {
        auto input = MakeImage<T>(source, format, [&](int, int, int) { return value; });
        for (const IntRect& bounds : destinations) {
            Image<T> output(bounds, format);
            ASSERT_EQ(ScaleImage(*input, output, nullptr, nullptr, 0, 1).code, 0);
            for (int y = bounds.top; y < bounds.bottom; ++y)
                for (int x = bounds.left; x < bounds.right; ++x)
                    for (int k = 0; k < format.channels; ++k)
                        ASSERT_EQ(output.At(x, y, k), static_cast<T>(value))
                            << bounds.Width() << "x" << bounds.Height() << " at " << x << "," << y << " k"
                            << k;
        }
    }
}

TEST(ScaleImage, SameSizeIsAnOffsetCopyThatIgnoresAbort)
{
    auto input = MakeImage<uint8_t>(IntRect(10, 20, 15, 24), kRGB, Ramp);
    Image<uint8_t> output(IntRect(-3, 0, 2, 4), kRGB);
    AbortAfterPolls abort(0);
    RecordingSink sink;
    EXPECT_EQ(ScaleImage(*input, output, &abort, &sink, 0.2, 0.6).code, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = -3; x < 2; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(output.At(x, y, k), input->At(x + 13, y + 20, k));
    EXPECT_EQ(abort.polls, 0);
    EXPECT_THAT(sink.values,
        testing::Pointwise(testing::DoubleNear(1e-12), std::vector<double> { 0.3, 0.4, 0.5, 0.6 }));
}

TEST(StretchImage, SamplesCornerAlignedPositions)
{
    // 2 x 1 grey row [0, 90] stretched to 4 x 3: x positions 0, 1/3, 2/3, 1 (truncated), rows repeat.
    auto input = MakeImage<uint8_t>(
        IntRect(0, 0, 2, 1), PixelOrganization::MakeGray(), [](int x, int, int) { return x * 90; });
    Image<uint8_t> output(IntRect(0, 0, 4, 3), PixelOrganization::MakeGray());
    ASSERT_EQ(QVImageUtils::StretchImage(*input, output, nullptr, nullptr, 0, 1).code, 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(output.At(0, y, 0), 0);
        EXPECT_EQ(output.At(1, y, 0), 30);
        EXPECT_EQ(output.At(2, y, 0), 60);
        EXPECT_EQ(output.At(3, y, 0), 90);
    }

    // A destination one pixel wide samples the source's leftmost column.
    auto wide = MakeImage<uint16_t>(IntRect(5, 0, 9, 3), kRGB, Ramp);
    Image<uint16_t> column(IntRect(0, 0, 1, 7), kRGB);
    ASSERT_EQ(QVImageUtils::StretchImage(*wide, column, nullptr, nullptr, 0, 1).code, 0);
    EXPECT_EQ(column.At(0, 0, 1), wide->At(5, 0, 1));
    EXPECT_EQ(column.At(0, 6, 2), wide->At(5, 2, 2));
    EXPECT_EQ(column.At(0, 3, 0), wide->At(5, 1, 0)); // y = 3 * (2 / 6) = 1 exactly
}

TEST(StretchImage, FullyTransparentAreasGetZeroColour)
{
    auto input
        = MakeImage<uint8_t>(IntRect(0, 0, 2, 2), kRGBA, [](int, int, int k) { return k == 3 ? 0 : 180; });
    Image<uint8_t> output(IntRect(0, 0, 3, 3), kRGBA);
    output.Fill(99);
    ASSERT_EQ(QVImageUtils::StretchImage(*input, output, nullptr, nullptr, 0, 1).code, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(output.At(x, y, k), 0);
}

TEST(ShrinkImageInOneDimension, HalvingWindowHoldsTheCentreAndTheSampleBefore)
{
    // 5 -> 3 (ratio 2): destination x samples u = 2x with weights e^-2 (u - 1) and 1 (u); u + 1 is excluded.
    const double row[5] = { 0, 100, 200, 40, 80 };
    auto input = MakeImage<uint8_t>(IntRect(0, 0, 5, 2), PixelOrganization::MakeGray(),
        [&](int x, int y, int) { return y == 0 ? row[x] : 255 - row[x]; });
    Image<uint8_t> output(IntRect(0, 0, 3, 2), PixelOrganization::MakeGray());
    ASSERT_EQ(QVImageUtils::ShrinkImageInOneDimension(*input, output, true, nullptr, nullptr, 0, 1).code, 0);
    const double w = std::exp(-2.0);
    EXPECT_EQ(output.At(0, 0, 0), 0); // position -1 lies outside and is skipped
    EXPECT_EQ(output.At(1, 0, 0), 188); // (100 w + 200) / (1 + w) = 188.08
    EXPECT_EQ(output.At(2, 0, 0), 75); // (40 w + 80) / (1 + w) = 75.23
    EXPECT_EQ(output.At(1, 1, 0), static_cast<int>((155 * w + 55) / (1 + w) + 0.5));

    // A destination one pixel long keeps the first source line unchanged.
    auto tall = MakeImage<uint16_t>(IntRect(0, 4, 3, 12), kRGB, Ramp);
    Image<uint16_t> single(IntRect(7, 7, 10, 8), kRGB);
    ASSERT_EQ(QVImageUtils::ShrinkImageInOneDimension(*tall, single, false, nullptr, nullptr, 0, 1).code, 0);
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(single.At(7 + x, 7, k), tall->At(x, 4, k));
}

TEST(ShrinkImageInOneDimension, AbortBeforeFirstLineWritesNothing)
{
    auto input = MakeImage<uint8_t>(IntRect(0, 0, 8, 4), kRGB, Ramp);
    Image<uint8_t> output(IntRect(0, 0, 3, 4), kRGB);
    output.Fill(7);
    AbortAfterPolls abort(0);
    RecordingSink sink;
    EXPECT_EQ(
        QVImageUtils::ShrinkImageInOneDimension(*input, output, true, &abort, &sink, 0.25, 0.75).code, 1);
    EXPECT_EQ(sink.values, std::vector<double> { 0.25 });
    EXPECT_TRUE(
        SameSamples(output, *MakeImage<uint8_t>(output.Bounds(), kRGB, [](int, int, int) { return 7; })));

    // One line per poll: abort after two lines leaves exactly two rows written.
    AbortAfterPolls later(2);
    EXPECT_EQ(QVImageUtils::ShrinkImageInOneDimension(*input, output, true, &later, nullptr, 0, 1).code, 1);
    EXPECT_NE(output.At(1, 1, 0), 7);
    EXPECT_EQ(output.At(1, 2, 0), 7);
}

// The two-pass path runs the enlarging pass first (vertical first when both shrink) through an
// intermediate image; the result equals the two one-axis calls made by hand in that order.
TEST(ScaleImage, TwoPassOrderMatchesTheOneAxisCalls)
{
    auto input = MakeImage<uint8_t>(IntRect(2, 3, 2 + 9, 3 + 7), kRGBA, Ramp);
    const struct {
        IntRect destination;
        bool verticalFirst;
    } cases[] = {
        { IntRect(0, 0, 5, 13), true }, // narrower and taller
        { IntRect(0, 0, 15, 4), false }, // wider and shorter
        { IntRect(0, 0, 4, 3), true }, // both shrink
    };
    for (const auto& c : cases) {
        Image<uint8_t> output(c.destination, kRGBA);
        RecordingSink sink;
        ASSERT_EQ(ScaleImage(*input, output, nullptr, &sink, 0.0, 1.0).code, 0);

        const IntRect& s = input->Bounds();
        const IntRect& d = c.destination;
        Image<uint8_t> intermediate(c.verticalFirst ? IntRect(s.left, d.top, s.right, d.bottom)
                                                    : IntRect(d.left, s.top, d.right, s.bottom),
            kRGBA);
        Image<uint8_t> expected(d, kRGBA);
        if (c.verticalFirst) {
            QVImageUtils::ScaleImageVertical(*input, intermediate, nullptr, nullptr, 0, 1);
            QVImageUtils::ScaleImageHorizontal(intermediate, expected, nullptr, nullptr, 0, 1);
        } else {
            QVImageUtils::ScaleImageHorizontal(*input, intermediate, nullptr, nullptr, 0, 1);
            QVImageUtils::ScaleImageVertical(intermediate, expected, nullptr, nullptr, 0, 1);
        }
        EXPECT_TRUE(SameSamples(output, expected)) << d.Width() << "x" << d.Height();

        // The first pass reports up to the middle, the second from there to the end.
        ASSERT_FALSE(sink.values.empty());
        EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
        bool reachedMiddle = false;
        for (double v : sink.values) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
            if (v > 0.5)
                reachedMiddle = true;
        }
        EXPECT_TRUE(reachedMiddle);
    }
}

TEST(ScaleImage, AbortInTheFirstPassLeavesTheDestinationUntouched)
{
    auto input = MakeImage<uint16_t>(IntRect(0, 0, 10, 10), kRGB, Ramp);
    Image<uint16_t> output(IntRect(0, 0, 4, 20), kRGB); // narrower and taller: vertical stretch first
    output.Fill(1234);
    AbortAfterPolls abort(5);
    RecordingSink sink;
    EXPECT_EQ(ScaleImage(*input, output, &abort, &sink, 0.0, 1.0).code, 1);
    for (double v : sink.values)
        EXPECT_LE(v, 0.5);
    EXPECT_TRUE(
        SameSamples(output, *MakeImage<uint16_t>(output.Bounds(), kRGB, [](int, int, int) { return 1234; })));
}

TEST(ScaleImage, EmptyDestinationAndMismatchedFormats)
{
    auto input = MakeImage<float>(IntRect(0, 0, 4, 4), kRGB, Ramp);
    Image<float> empty(IntRect(0, 0, 0, 5), kRGB);
    RecordingSink sink;
    EXPECT_EQ(ScaleImage(*input, empty, nullptr, &sink, 0, 1).code, 0);
    EXPECT_TRUE(sink.values.empty());

    // A destination with another channel count is refused before anything is written.
    Image<float> withAlpha(IntRect(0, 0, 8, 8), kRGBA);
    withAlpha.Fill(0.5f);
    EXPECT_EQ(ScaleImage(*input, withAlpha, nullptr, nullptr, 0, 1).code, -1);
    EXPECT_EQ(withAlpha.At(3, 3, 3), 0.5f);
}
