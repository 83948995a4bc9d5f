// Depth conversion values and region clipping of the region copies.
#include "base/RegionCopy.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace QVImageUtils;
using testimages::ImageIsConstant;
using testimages::ImagesNear;
using testimages::MakeNoiseImage;

// Pins the sample formulas between 8-bit, 16-bit and float, then checks that the image copies
// apply them to all channels and write only where source, destination and requested rectangle
// overlap. Full scale at 16 bits is 32768, so larger samples saturate to 255. The copy tests lean
// on the single-sample functions for expected values, which makes the worked values here their
// anchor.
TEST(DepthConversion, WorkedValues)
{
    // 64 * 255 / 32768 is 0.498 and goes to 0, while 65 gives 0.506 and goes to 1; 16384 is
    // exactly 127.5 and goes up to 128.
    const std::pair<uint16_t, uint8_t> toByte[]
        = { { 0, 0 }, { 64, 0 }, { 65, 1 }, { 16384, 128 }, { 32767, 255 }, { 32768, 255 }, { 65535, 255 } };
    for (const auto& [in, out] : toByte)
        EXPECT_EQ(SixteenBitToByte(in), out) << in;

    // 254 gives 32640 although 254 * 32768 / 255 is just under 32639.5. The way back still yields
    // 254, since 32640 * 255 / 32768 is about 254.004.
    const std::pair<uint8_t, uint16_t> fromByte[]
        = { { 0, 0 }, { 1, 129 }, { 128, 16448 }, { 254, 32640 }, { 255, 32768 } };
    for (const auto& [in, out] : fromByte)
        EXPECT_EQ(ByteToSixteenBit(in), out) << int(in);

    // NaN needs a result of its own, as converting it straight to an integer is undefined in C++.
    const std::pair<float, uint8_t> floatToByte[] = { { -0.1f, 0 }, { 0.001f, 0 }, { 0.002f, 1 },
        { 0.5f, 128 }, { 1.0f, 255 }, { 1.5f, 255 }, { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 255 } };
    for (const auto& [in, out] : floatToByte)
        EXPECT_EQ(FloatToByte(in), out) << in;
}

TEST(DepthConversion, EveryByteSurvivesTheRoundTripsThroughSixteenBitsAndFloat)
{
    // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would not
    // end.
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(SixteenBitToByte(ByteToSixteenBit(uint8_t(v))), v);
        EXPECT_EQ(FloatToByte(ByteToFloat(uint8_t(v))), v);
    }
    // 16 to 8 bits is the nearest level, halves up, over the whole range.
    for (int s = 0; s <= 32768; ++s) {
        // Dividing by a power of two is exact here, so ties are real ties: 16384 gives 127.5 and
        // must become 128.
        const double exact = s * 255.0 / 32768.0;
        ASSERT_EQ(SixteenBitToByte(uint16_t(s)), int(std::floor(exact + 0.5))) << s;
    }
}

TEST(RegionCopy, ConvertsEverySampleAlphaIncluded)
{
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    const auto source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 13, 9), rgba, 21);
    source->At(3, 4, 3) = 1; // alpha goes through the same formula
    Image<uint16_t> wide(source->Bounds(), rgba);
    Image<float> real(source->Bounds(), rgba);
    CopyFromByteImage(*source, wide);
    CopyFromByteImage(*source, real);
    EXPECT_EQ(wide.At(3, 4, 3), 129);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(wide.At(x, y, k), ByteToSixteenBit(source->At(x, y, k)));
                // Compared without a tolerance: multiplying by a rounded 1/255 instead of dividing
                // could differ in the last bit.
                ASSERT_EQ(real.At(x, y, k), source->At(x, y, k) / 255.0f);
            }

    Image<uint8_t> fromWide(source->Bounds(), rgba);
    Image<uint8_t> fromReal(source->Bounds(), rgba);
    CopyRegionToByte(wide, fromWide);
    CopyRegionToByte(real, fromReal);
    EXPECT_TRUE(ImagesNear(*source, fromWide, 0));
    EXPECT_TRUE(ImagesNear(*source, fromReal, 0));
}

TEST(RegionCopy, OnlyTheOverlapIsTouched)
{
    const PixelOrganization rgb = PixelOrganization::MakeRGB();
    const auto source = MakeNoiseImage<uint16_t>(IntRect(0, 0, 10, 10), rgb, 22);

    // Two-argument form of images that do not meet: nothing written.
    Image<uint8_t> apart(IntRect(20, 20, 30, 30), rgb);
    // 77 marks untouched samples, so a stray write shows up as another value.
    apart.Fill(77);
    CopyRegionToByte(*source, apart);
    EXPECT_TRUE(ImageIsConstant(apart, { 77 }, 0));

    // A rectangle reaching past both images converts only what lies inside both.
    Image<uint8_t> shifted(IntRect(5, -3, 15, 7), rgb);
    shifted.Fill(77);
    CopyRegionToByte(*source, shifted, IntRect(-100, -100, 100, 100));
    for (int y = -3; y < 7; ++y)
        for (int x = 5; x < 15; ++x) {
            // The rectangle covers both images, so only their bounds clip. Source columns 0..9
            // meet 5..14 in 5..9, and rows 0..9 meet -3..6 in 0..6; right and bottom edges are
            // exclusive.
            const bool inside = x < 10 && y >= 0;
            ASSERT_EQ(shifted.At(x, y, 1), inside ? SixteenBitToByte(source->At(x, y, 1)) : 77)
                << x << "," << y;
        }

    // CopyRegion clips to both images as well.
    Image<uint16_t> copy(IntRect(-5, 2, 5, 12), rgb);
    copy.Fill(7);
    CopyRegion(*source, copy, IntRect(-20, 0, 3, 20));
    for (int y = 2; y < 12; ++y)
        for (int x = -5; x < 5; ++x) {
            // Here the rectangle clips too: columns end at 2 because its right edge is 3, and rows
            // end at 9 with the source. The lower row limit, 2, is the destination's own top.
            const bool inside = x >= 0 && x < 3 && y < 10;
            ASSERT_EQ(copy.At(x, y, 2), inside ? source->At(x, y, 2) : 7) << x << "," << y;
        }
}

TEST(RegionCopy, DifferentSamplesPerPixelAreRefused)
{
    const auto source = MakeNoiseImage<uint16_t>(IntRect(0, 0, 4, 4), PixelOrganization::MakeRGB(true), 23);
    // The bounds equal the source's, so the differing sample count is the only reason to refuse.
    Image<uint8_t> destination(IntRect(0, 0, 4, 4), PixelOrganization::MakeRGB());
    EXPECT_THROW(CopyRegionToByte(*source, destination), std::invalid_argument);
    Image<uint16_t> narrow(IntRect(0, 0, 4, 4), PixelOrganization::MakeGray());
    EXPECT_THROW(CopyRegion(*source, narrow, narrow.Bounds()), std::invalid_argument);
}
