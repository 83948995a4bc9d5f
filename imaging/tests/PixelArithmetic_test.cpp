// Per-pixel arithmetic: brighten, scalar plane operations, colour lerp and the quick grey copy.
#include "imaging/PixelArithmetic.h"

#include "testing/PeripheryTestImages.h"

#include <gtest/gtest.h>

using namespace periphery_test;

TEST(Brighten, ScalesColourOnlyAndClampsAtBothEnds)
{
    // Alpha sits at sample 0, so the function has to follow the format to leave it alone. Code
    // that took the last sample for alpha would scale the 99.
    PixelOrganization alphaFirst = PixelOrganization::MakeRGB(true);
    alphaFirst.alphaLast = 0;
    // Results are cut, not rounded: 3 * 0.5 = 1.5 gives 1. Out-of-range products stop at the ends:
    // 200 * 1.5 = 300 gives 255, and 77 * -2 gives 0.
    const struct {
        double factor;
        int in, out;
    } cases[] = { { 1.5, 100, 150 }, { 1.5, 200, 255 }, { 0.5, 3, 1 }, { 1.0, 77, 77 }, { 0.0, 77, 0 },
        { -2.0, 77, 0 } };
    for (const auto& c : cases) {
        auto image = MakeImage<uint8_t>(
            IntRect(0, 0, 2, 1), alphaFirst, [&](int, int, int k) { return k == 0 ? 99 : c.in; });
        QVImageUtils::Brighten(*image, c.factor);
        EXPECT_EQ(image->At(1, 0, 2), c.out) << c.factor << " " << c.in;
        EXPECT_EQ(image->At(1, 0, 0), 99);
    }
}

TEST(ScalarOperations, MultiplyAndAddWithoutClamping)
{
    auto floats = MakePlane<float>(IntRect(0, 0, 2, 2), { 1, 2, 3, 4 });
    QVImageUtils::ImageScalarMultiply(*floats, 0.1);
    EXPECT_EQ(floats->At(1, 1), static_cast<float>(4 * 0.1));
    // The first sample is now 1 * 0.1 - 1 = -0.9. A plane may hold negative values, so nothing is
    // cut at zero.
    QVImageUtils::ImageScalarAdd(*floats, -1.0);
    EXPECT_LT(floats->At(0, 0), 0.0f);
    auto doubles = MakePlane<double>(IntRect(0, 0, 1, 1), { 2.5 });
    QVImageUtils::ImageScalarAdd(*doubles, -3.0);
    // 2.5, 3 and 0.5 are exact in binary, which allows a plain equality here.
    EXPECT_EQ(doubles->At(0, 0), -0.5);
}

TEST(LerpColors, TruncatesTowardZeroAndKeepsAlpha)
{
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    // The step from a to b is cut toward zero before it is added to a, so direction matters: 10 +
    // 5.5 becomes 15, but 21 - 5.5 becomes 16.
    const struct {
        double t;
        int a, b, out;
    } cases[] = { { 0.5, 10, 21, 15 }, { 0.5, 21, 10, 16 }, { 0.0, 10, 200, 10 }, { 1.0, 10, 200, 200 } };
    for (const auto& c : cases) {
        auto a = MakeImage<uint8_t>(IntRect(0, 0, 2, 2), rgba, [&](int, int, int) { return c.a; });
        auto b = MakeImage<uint8_t>(IntRect(0, 0, 2, 2), rgba, [&](int, int, int) { return c.b; });
        // The 3 differs from both inputs, so the check on sample 3 shows that the destination
        // keeps its own alpha.
        auto destination = MakeImage<uint8_t>(IntRect(0, 0, 2, 2), rgba, [](int, int, int) { return 3; });
        QVImageUtils::LerpColors(c.t, *a, *b, *destination);
        EXPECT_EQ(destination->At(1, 1, 1), c.out) << c.t << " " << c.a << " " << c.b;
        EXPECT_EQ(destination->At(1, 1, 3), 3);
    }
    // Images that do not cover a's bounds are only touched where all three overlap.
    auto a = MakeImage<uint16_t>(IntRect(0, 0, 4, 1), rgba, [](int, int, int) { return 0; });
    auto b = MakeImage<uint16_t>(IntRect(0, 0, 2, 1), rgba, [](int, int, int) { return 32768; });
    auto destination = MakeImage<uint16_t>(IntRect(1, 0, 4, 1), rgba, [](int, int, int) { return 5; });
    // Column 1 is the one column shared by all three images. It becomes 0.25 * 32768 = 8192, while
    // column 2, beyond b, keeps 5.
    QVImageUtils::LerpColors(0.25, *a, *b, *destination);
    EXPECT_EQ(destination->At(1, 0, 0), 8192);
    EXPECT_EQ(destination->At(2, 0, 0), 5);
}

TEST(QuickRGBToGray, MeansTheChannelsAndCarriesAlpha)
{
    auto rgb
        = MakeImage<uint8_t>(IntRect(3, 4, 5, 5), PixelOrganization::MakeRGB(false), [](int x, int, int k) {
              // The lambda receives absolute coordinates and the image starts at x = 3, hence x -
              // 3. The first pixel's mean is 61 / 3 = 20.3, stored as 20.
              const int pixels[2][3] = { { 10, 20, 31 }, { 255, 255, 255 } };
              return pixels[x - 3][k];
          });
    auto gray = QVImageUtils::QuickRGBToGray(*rgb);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->format, PixelOrganization::MakeGray(false));
    EXPECT_EQ(gray->Bounds(), rgb->Bounds());
    EXPECT_EQ(gray->At(3, 4, 0), 20);
    EXPECT_EQ(gray->At(4, 4, 0), 255);

    auto rgba = MakeImage<uint8_t>(IntRect(0, 0, 1, 1), PixelOrganization::MakeRGB(true),
        [](int, int, int k) { return k == 3 ? 42 : 90; });
    auto grayAlpha = QVImageUtils::QuickRGBToGray(*rgba);
    ASSERT_TRUE(grayAlpha);
    // The channel count includes alpha, so grey with alpha has two samples and the alpha moves
    // from index 3 to 1.
    EXPECT_EQ(grayAlpha->format.channels, 2);
    EXPECT_EQ(grayAlpha->At(0, 0, 1), 42);

    auto single = MakeImage<uint8_t>(
        IntRect(0, 0, 1, 1), PixelOrganization::MakeGray(false), [](int, int, int) { return 1; });
    // Input that is not RGB yields a null pointer, so callers must test the result before using
    // it.
    EXPECT_EQ(QVImageUtils::QuickRGBToGray(*single), nullptr);
}
