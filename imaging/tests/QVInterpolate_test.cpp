// Bilinear point sampling: alpha weighting, edge rules, truncation and exactness on flat areas.
#include "imaging/QVInterpolate.h"

#include "imaging/FastGaussianEvaluator.h"
#include "testing/PeripheryTestImages.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace periphery_test;
using QVInterpolate::Interpolate;
using QVInterpolate::InterpolatePremultiplied;

namespace {

const PixelOrganization kRGBA = PixelOrganization::MakeRGB(true);

// Wraps the two call forms so each test can state a point and get a pixel back by value. The
// output takes its format from the image, so gray and RGBA images use the same helper. By default
// the alpha-weighted form runs.
template <typename T> Pixel<T> Sample(const Image<T>& image, double x, double y, bool premultiplied = false)
{
    Pixel<T> out(image.format);
    if (premultiplied)
        InterpolatePremultiplied(image, Vector2<double>(x, y), out);
    else
        Interpolate(image, Vector2<double>(x, y), out);
    return out;
}

} // namespace

TEST(Interpolate, WholeNumberPointReturnsThePixelIncludingEdgesAndOddAlphas)
{
    // Alphas such as 49, where x * (1 / x) < 1, must not truncate the colour down by one.
    auto image = MakeImage<uint8_t>(IntRect(4, 2, 8, 5), kRGBA,
        [](int x, int y, int k) { return k == 3 ? 49 + 13 * x + y : 200 - 3 * x - 7 * y + k; });
    // Walks the whole rectangle, whose origin is (4, 2), so a mix-up of absolute coordinates and
    // buffer offsets would show. On the last row and column the neighbours outside have weight
    // zero and must not dim the alpha.
    for (int y = 2; y < 5; ++y) {
        for (int x = 4; x < 8; ++x) {
            const Pixel<uint8_t> out = Sample(*image, x, y);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(out[k], image->At(x, y, k)) << x << "," << y << " k" << k;
        }
    }
}

TEST(Interpolate, FlatOpaqueAreaStaysFlatAtFractionalPoints)
{
    for (uint8_t alpha : { uint8_t(255), uint8_t(49), uint8_t(3) }) {
        auto image = MakeImage<uint8_t>(
            IntRect(0, 0, 6, 6), kRGBA, [&](int, int, int k) { return k == 3 ? alpha : 201; });
        // Points stay below 5 on both axes (at most 4.9 and 4.44), so all four neighbours lie
        // inside the 6x6 image. Closer to the edge the alpha would fade and the flat check would
        // no longer hold.
        for (int i = 0; i < 50; ++i) {
            const Pixel<uint8_t> out = Sample(*image, 0.1 * i, 0.37 * (i % 13));
            ASSERT_EQ(out[0], 201) << i;
            ASSERT_EQ(out[3], alpha) << i;
        }
    }
}

TEST(Interpolate, OpaqueInteriorMatchesPlainBilinearAndFadesPastTheEdge)
{
    auto image = MakeImage<uint16_t>(IntRect(0, 0, 3, 3), kRGBA,
        [](int x, int y, int k) { return k == 3 ? 32768 : 1000 * x + 300 * y + 10 * k; });
    // With equal alpha everywhere the weighting cancels out. Channel 0 is 1000 * 0.25 + 300 * 1.5
    // = 700 in both forms.
    const Pixel<uint16_t> inside = Sample(*image, 0.25, 1.5);
    const Pixel<uint16_t> plain = Sample(*image, 0.25, 1.5, true);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(inside[k], plain[k]);

    // Between the last column and the outside: alpha fades, colour keeps the edge's colour.
    const Pixel<uint16_t> fading = Sample(*image, 2.25, 1.0);
    // Column 2 has weight 0.75 and the outside 0.25 with alpha 0, so alpha is 0.75 * 32768 =
    // 24576. Dividing the weighted colour by that alpha gives back 1000 * 2 + 300 * 1 = 2300.
    EXPECT_EQ(fading[3], 24576);
    EXPECT_EQ(fading[0], 2300);
    // The premultiplied form holds the point inside and repeats the edge.
    const Pixel<uint16_t> held = Sample(*image, 7.0, 1.0, true);
    EXPECT_EQ(held[3], 32768);
    EXPECT_EQ(held[0], 2300);
}

TEST(Interpolate, TruncatesIntegersAndRoundsFloats)
{
    const PixelOrganization gray = PixelOrganization::MakeGray();
    auto bytes = MakeImage<uint8_t>(IntRect(0, 0, 2, 1), gray, [](int x, int, int) { return 10 + x; });
    auto words = MakeImage<uint16_t>(IntRect(0, 0, 2, 1), gray, [](int x, int, int) { return 10 + x; });
    auto floats = MakeImage<float>(IntRect(0, 0, 2, 1), gray, [](int x, int, int) { return 10 + x; });
    // The exact value is 10.5, which integer samples cut to 10 and float samples keep.
    EXPECT_EQ(Sample(*bytes, 0.5, 0)[0], 10);
    EXPECT_EQ(Sample(*words, 0.5, 0)[0], 10);
    EXPECT_FLOAT_EQ(Sample(*floats, 0.5, 0)[0], 10.5f);
    // Last row: plain linear interpolation along x.
    EXPECT_EQ(Sample(*bytes, 0.75, 0.5, true)[0], 10);
    // The image has a single row, so the fraction 0.9 in y changes nothing: 10 + 0.75 = 10.75.
    EXPECT_FLOAT_EQ(Sample(*floats, 0.75, 0.9, true)[0], 10.75f);
}

TEST(Interpolate, AllTransparentNeighboursGiveZeroAlphaAndZeroColour)
{
    auto image
        = MakeImage<float>(IntRect(0, 0, 2, 2), kRGBA, [](int, int, int k) { return k == 3 ? 0.0 : 0.8; });
    // Starts from non-zero values, so the zeros below prove that the call wrote every channel.
    // With a total alpha of 0, dividing the colour by it would give NaN.
    Pixel<float> out(kRGBA);
    for (int k = 0; k < 4; ++k)
        out[k] = 0.3f;
    Interpolate(*image, Vector2<double>(0.5, 0.5), out);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out[k], 0.0f);
    // Far outside the image and NaN points behave alike.
    Interpolate(*image, Vector2<double>(1e12, NAN), out);
    EXPECT_EQ(out[3], 0.0f);
}

TEST(InterpolateSingleChannel, WorkedValues)
{
    auto plane
        = MakePlane<uint8_t>(IntRect(0, 0, 2, 2), { 0, 255, 0, 255 }); // P00 0, P10 255, P01 0, P11 255
    // The mean of 0, 255, 0 and 255 is 127.5, truncated to 127.
    EXPECT_EQ(Interpolate(*plane, Vector2<double>(0.5, 0.5)), 127);
    EXPECT_EQ(Interpolate(*plane, Vector2<double>(1, 0)), 255);

    auto edge = MakePlane<uint16_t>(IntRect(0, 0, 2, 1), { 200, 200 });
    // Half the weight falls on the outside, which counts as 0 until outsideValue is set: 0.5 * 200
    // = 100.
    EXPECT_EQ(Interpolate(*edge, Vector2<double>(-0.5, 0)), 100);
    EXPECT_EQ(Interpolate(*edge, Vector2<double>(0.5, 0)), 200);
    edge->outsideValue = 9;
    EXPECT_EQ(Interpolate(*edge, Vector2<double>(-500.25, 1e7)), 9);
}

TEST(FastGaussianEvaluator, FillsEntriesAtEvenSteps)
{
    FastGaussianEvaluator evaluator;
    evaluator.sigma = 2.0;
    evaluator.step = 0.25;
    // Entries lie two steps apart, at 0, 0.5, 1.0 and so on. The range of 25 is itself excluded,
    // which leaves 50 entries ending at 24.5.
    evaluator.range = 100 * evaluator.step;
    evaluator.table[0.0] = -1; // replaced
    EXPECT_EQ(evaluator.Initialize().code, 0);
    ASSERT_EQ(evaluator.table.size(), 50u);
    EXPECT_DOUBLE_EQ(evaluator.table.begin()->first, 0.0);
    EXPECT_DOUBLE_EQ(evaluator.table.begin()->second, 1.0);
    EXPECT_DOUBLE_EQ(evaluator.table.rbegin()->first, 98 * 0.25);
    // Multiples of 0.25 are exact in binary, so looking up a double key works here. The value is
    // exp(-x² / (2 * sigma²)) with x = 2 and sigma = 2, not scaled to unit area.
    EXPECT_DOUBLE_EQ(evaluator.table.at(2.0), std::exp(-4.0 / 8.0));

    FastGaussianEvaluator none;
    none.range = 0;
    none.table[1.0] = 5;
    none.Initialize();
    // A range of 0 must leave the table with one entry, the same count as before the call.
    EXPECT_EQ(none.table.size(), 1u);
}
