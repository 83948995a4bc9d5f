// Average colours (plain and tiled) and content bounds.
#include "base/ImageMeasurement.h"

#include "testing/PeripheryTestImages.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace periphery_test;

namespace {

// Measures small images whose averages and content bounds can be worked out by hand. The average
// tests fill a Pixel through GetAverageColor or its tiled form and compare its samples; the tiled
// form is mostly checked against the plain one on the same area. The bounds tests look for the
// smallest rectangle around pixels with alpha, or around plane values above zero, with right and
// bottom edges exclusive.
const PixelOrganization kRGBA = PixelOrganization::MakeRGB(true);
const PixelOrganization kRGB = PixelOrganization::MakeRGB(false);

// Takes just the samples the format uses, three for kRGB and four for kRGBA, so that the vectors
// compare in length as well as in value.
std::vector<int> Samples(const Pixel<uint8_t>& pixel)
{
    return std::vector<int>(pixel.samples, pixel.samples + pixel.format.channels);
}

} // namespace

TEST(AverageColor, WeightsColourByAlpha)
{
    // (255, 0, 0, 255) and (0, 0, 255, 85): alpha 170, red 191, blue 64.
    auto image = MakeImage<uint8_t>(IntRect(0, 0, 2, 1), kRGBA, [](int x, int, int k) {
        // The alphas add up to 340. Red is 255 * 255 / 340 = 191.25 and blue 255 * 85 / 340 =
        // 63.75, both rounded to the nearest; alpha is the plain mean, 340 / 2 = 170.
        const int pixels[2][4] = { { 255, 0, 0, 255 }, { 0, 0, 255, 85 } };
        return pixels[x][k];
    });
    Pixel<uint8_t> result(kRGBA);
    QVImageUtils::GetAverageColor(*image, image->Bounds(), result);
    EXPECT_EQ(Samples(result), (std::vector<int> { 191, 0, 64, 170 }));

    // Fully transparent: all zeros; an empty rect: all zeros.
    auto clear
        = MakeImage<uint8_t>(IntRect(0, 0, 2, 2), kRGBA, [](int, int, int k) { return k == 3 ? 0 : 200; });
    // The result still holds the colour of the previous call, so the zeros have to be written, not
    // merely left. With an alpha sum of 0 there is nothing to divide by, and the colour of 200
    // must not show through.
    QVImageUtils::GetAverageColor(*clear, clear->Bounds(), result);
    EXPECT_EQ(Samples(result), (std::vector<int> { 0, 0, 0, 0 }));
    QVImageUtils::GetAverageColor(*image, IntRect(1, 0, 1, 1), result);
    EXPECT_EQ(Samples(result), (std::vector<int> { 0, 0, 0, 0 }));

    // The two pixels start at 100 and 120, so the right one alone gives 120 and both together 110.
    auto opaque = MakeImage<uint8_t>(IntRect(5, 5, 7, 6), kRGB, [](int x, int, int k) { return x * 20 + k; });
    Pixel<uint8_t> plain(kRGB);
    QVImageUtils::GetAverageColor(*opaque, IntRect(6, 5, 7, 6), plain);
    EXPECT_EQ(Samples(plain), (std::vector<int> { 120, 121, 122 }));
    QVImageUtils::GetAverageColor(*opaque, opaque->Bounds(), plain);
    EXPECT_EQ(Samples(plain), (std::vector<int> { 110, 111, 112 }));
}

TEST(AverageColor, TileWrapsAroundThePlane)
{
    auto image = MakeImage<uint8_t>(IntRect(0, 0, 6, 5), kRGBA, [](int x, int y, int k) {
        return k == 3 ? 40 + 30 * ((x + y) % 3) : (x * 41 + y * 17 + k * 60) % 256;
    });
    const IntRect tile(1, 1, 4, 4);
    Pixel<uint8_t> plain(kRGBA), tiled(kRGBA);
    QVImageUtils::GetAverageColor(*image, tile, plain);
    // The tile is 3 by 3. The second sample lies one tile to the right and reaches past the
    // image's edge; the third lies one tile to the left and two up. Each covers the tile exactly
    // once, so the averages must agree.
    for (const IntRect& sample : { tile, IntRect(4, 1, 7, 4), IntRect(-2, -5, 1, -2) }) {
        QVImageUtils::GetAverageColorTile(*image, tile, sample, tiled);
        EXPECT_EQ(Samples(tiled), Samples(plain)) << sample.left << "," << sample.top;
    }
    // A sample partly left of and above the tile reads the tile's far side.
    QVImageUtils::GetAverageColorTile(*image, tile, IntRect(0, 0, 1, 1), tiled);
    Pixel<uint8_t> corner(kRGBA);
    // With a tile of size 3 starting at 1, coordinate 0 wraps to 0 + 3 = 3 on both axes. A bare %
    // on the offset of -1 would stay negative and point outside the tile.
    QVImageUtils::GetAverageColor(*image, IntRect(3, 3, 4, 4), corner);
    EXPECT_EQ(Samples(tiled), Samples(corner));
    // An empty tile gives zeros instead of a division by zero.
    QVImageUtils::GetAverageColorTile(*image, IntRect(2, 2, 2, 4), tile, tiled);
    EXPECT_EQ(Samples(tiled), (std::vector<int> { 0, 0, 0, 0 }));
}

TEST(ContentBounds, OpaqueAndNonzeroAreas)
{
    // A single pixel has alpha 1 while colour is 255 everywhere else, so the lowest nonzero alpha
    // must count and colour must not.
    auto one = MakeImage<uint8_t>(IntRect(-4, 2, 6, 9), kRGBA, [](int x, int y, int k) {
        return k == 3 && x == 3 && y == 5 ? 1 : k == 3 ? 0 : 255;
    });
    EXPECT_EQ(QVImageUtils::OpaqueArea(*one), IntRect(3, 5, 4, 6));
    auto none
        = MakeImage<uint8_t>(IntRect(1, 1, 4, 4), kRGBA, [](int, int, int k) { return k == 3 ? 0 : 9; });
    // Without any content the answer is the zero rectangle, not an empty one at the image's own
    // corner (1, 1).
    EXPECT_EQ(QVImageUtils::OpaqueArea(*none), IntRect(0, 0, 0, 0));
    Image<uint8_t> empty(IntRect(3, 3, 3, 8), kRGBA);
    EXPECT_EQ(QVImageUtils::OpaqueArea(empty), IntRect(0, 0, 0, 0));

    // Four values per row: the 5 is at index 5, pixel (11, 11), and the 1 at index 11, pixel (13,
    // 12). The exclusive edges are therefore 14 and 13.
    auto bytes = MakePlane<uint8_t>(IntRect(10, 10, 14, 13), { 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 1 });
    EXPECT_EQ(QVImageUtils::NonzeroArea(*bytes), IntRect(11, 11, 14, 13));
    // Negative values and NaN do not count as content, although both differ from zero.
    auto floats = MakePlane<float>(IntRect(0, 0, 3, 1), { -1.0, 0.0, NAN });
    EXPECT_EQ(QVImageUtils::NonzeroArea(*floats), IntRect(0, 0, 0, 0));
    // 1e-300 is too small for a float and would become 0 there, so the doubles have to be compared
    // without narrowing.
    auto doubles = MakePlane<double>(IntRect(0, 0, 3, 1), { -1.0, 1e-300, 0.0 });
    EXPECT_EQ(QVImageUtils::NonzeroArea(*doubles), IntRect(1, 0, 2, 1));
    auto words = MakePlane<uint16_t>(IntRect(0, 0, 2, 2), { 0, 0, 0, 0 });
    EXPECT_EQ(QVImageUtils::NonzeroArea(*words), IntRect(0, 0, 0, 0));
}
