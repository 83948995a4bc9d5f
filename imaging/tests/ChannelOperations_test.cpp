// Channel copies and fills: overlap rules, alpha position, and untouched samples.
#include "imaging/ChannelOperations.h"

#include "testing/PeripheryTestImages.h"

#include <gtest/gtest.h>

using namespace periphery_test;

namespace {

// With alphaLast cleared, alpha is sample 0 and the colours are samples 1 to 3, so code that
// assumes alpha comes last fails on this format.
PixelOrganization AlphaFirst()
{
    PixelOrganization format = PixelOrganization::MakeRGB(true);
    format.alphaLast = 0;
    return format;
}

// A value that shifts with x, y and sample alike, so a copy from the wrong place shows up. It is
// at least 1 inside these images, apart from the fills of 0 and -1; (2, 1, 0) gives 1 + 20 + 3 + 0
// = 24.
double Code(int x, int y, int k)
{
    return 1 + x * 10 + y * 3 + k;
}

} // namespace

TEST(ChannelCopies, CopyOnlyTheChosenChannelOverTheOverlap)
{
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    auto source = MakeImage<float>(IntRect(0, 0, 4, 4), rgba, Code);
    // Overlaps source in columns 2 and 3 of rows 1 and 2; columns 4 and 5 lie beyond it and must
    // keep -1.
    auto destination = MakeImage<float>(IntRect(2, 1, 6, 3), rgba, [](int, int, int) { return -1; });
    QVImageUtils::CopyArbitraryChannel(*source, 1, *destination, 2);
    for (int y = 1; y < 3; ++y) {
        for (int x = 2; x < 6; ++x) {
            const bool inside = x < 4;
            EXPECT_EQ(destination->At(x, y, 2), inside ? Code(x, y, 1) : -1) << x << "," << y;
            EXPECT_EQ(destination->At(x, y, 1), -1);
        }
    }
    // Out-of-range channels and disjoint images change nothing.
    QVImageUtils::CopyArbitraryChannel(*source, 4, *destination, 0);
    // RGB with alpha has samples 0 to 3, so 4 and -1 miss on either side, once as source channel
    // and once as destination channel.
    QVImageUtils::CopyArbitraryChannel(*source, 0, *destination, -1);
    auto far = MakeImage<float>(IntRect(50, 50, 52, 52), rgba, [](int, int, int) { return 7; });
    QVImageUtils::CopyArbitraryChannel(*source, 0, *far, 0);
    EXPECT_EQ(destination->At(2, 1, 0), -1);
    EXPECT_EQ(far->At(50, 50, 0), 7);
}

TEST(ChannelCopies, OpacityMovesBetweenAlphaPositions)
{
    auto source = MakeImage<uint8_t>(IntRect(0, 0, 3, 2), AlphaFirst(), Code);
    auto destination = MakeImage<uint8_t>(
        IntRect(0, 0, 3, 2), PixelOrganization::MakeRGB(true), [](int, int, int) { return 0; });
    QVImageUtils::CopyOpacityChannel(*source, *destination);
    // Alpha travels from sample 0 to sample 3, so 24 arrives there. Copying by equal index would
    // have changed sample 0 instead.
    EXPECT_EQ(destination->At(2, 1, 3), Code(2, 1, 0));
    EXPECT_EQ(destination->At(2, 1, 0), 0);

    // A mask smaller than the image sets the alpha of the overlap only.
    auto mask = MakePlane<uint16_t>(IntRect(1, 0, 2, 2), { 111, 222 });
    auto deep = MakeImage<uint16_t>(
        IntRect(0, 0, 3, 2), PixelOrganization::MakeRGB(true), [](int, int, int) { return 5; });
    QVImageUtils::CopyImage1ToOpacity(*mask, *deep);
    // The mask covers column 1 only, with 111 in row 0 and 222 in row 1; column 0 keeps its alpha
    // of 5.
    EXPECT_EQ(deep->At(1, 0, 3), 111);
    EXPECT_EQ(deep->At(1, 1, 3), 222);
    EXPECT_EQ(deep->At(0, 0, 3), 5);
    EXPECT_EQ(deep->At(1, 0, 0), 5);
}

TEST(ChannelFills, FillColorsKeepsAlphaAndFillOpacityKeepsColour)
{
    for (const PixelOrganization& format : { AlphaFirst(), PixelOrganization::MakeRGB(true) }) {
        auto image = MakeImage<uint16_t>(IntRect(0, 0, 4, 3), format, Code);
        Pixel<uint16_t> colour(format);
        // The alpha of 9 is a decoy: FillColors must not carry it into the image.
        colour.Color(0) = 100, colour.Color(1) = 200, colour.Color(2) = 300, colour.Alpha() = 9;
        QVImageUtils::FillColors(*image, colour, IntRect(1, 1, 3, 3));
        EXPECT_EQ(image->PixelAt(2, 2).Color(1), 200);
        // Alpha still holds its original code, 27 with alpha first and 30 with alpha last.
        EXPECT_EQ(image->PixelAt(2, 2).Alpha(), Code(2, 2, format.AlphaOffset()));
        EXPECT_EQ(image->PixelAt(0, 0).Color(0), Code(0, 0, format.ColorOffset()));
        // A rect reaching past the image is cut to it.
        QVImageUtils::FillColors(*image, colour, IntRect(3, -5, 40, 1));
        // Cut to the 4 × 3 image, the rect leaves the single pixel (3, 0).
        EXPECT_EQ(image->PixelAt(3, 0).Color(2), 300);
        QVImageUtils::FillColors(*image, colour);
        EXPECT_EQ(image->PixelAt(0, 0).Color(0), 100);
    }
    auto floats = MakeImage<float>(IntRect(0, 0, 2, 2), PixelOrganization::MakeRGB(true), Code);
    QVImageUtils::FillOpacity(*floats, 0.25f, IntRect(0, 1, 2, 2));
    EXPECT_EQ(floats->At(1, 1, 3), 0.25f);
    // The rect holds row 1 only, so row 0 keeps its alpha until the call without a rect fills the
    // whole image.
    EXPECT_EQ(floats->At(1, 0, 3), Code(1, 0, 3));
    EXPECT_EQ(floats->At(1, 1, 2), Code(1, 1, 2));
    QVImageUtils::FillOpacity(*floats, 1.0f);
    EXPECT_EQ(floats->At(1, 0, 3), 1.0f);
}
