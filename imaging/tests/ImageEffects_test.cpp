// Checkerboard cells, whole-pixel shifts, the anisotropic blur and rotated copies.
#include "imaging/ImageEffects.h"
#include "imaging/RotatedCopy.h"

#include "testing/PeripheryTestImages.h"

#include <gtest/gtest.h>

using namespace periphery_test;

namespace {

// Within the x range 5 to 14 used by the shift test, a row spans 60 to 150 and the next starts at
// 160, so a value identifies its pixel. Code(5, 7, 1) is 60 + 700 + 1 = 761.
double Code(int x, int y, int k)
{
    return (x + 1) * 10 + y * 100 + k;
}

} // namespace

TEST(Checkerboard, PaintsCellsAnchoredAtTheOrigin)
{
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    // Alpha is 0 everywhere except in column 7, where it is 1, the smallest non-zero value.
    auto image = MakeImage<uint16_t>(
        IntRect(-6, -10, 8, 12), rgba, [](int x, int, int k) { return k == 3 ? (x == 7 ? 1 : 0) : 123; });
    QVImageUtils::CheckerboardInTransparentAreas(*image);
    // Cells are 3 wide and 5 tall. Even column with even row is magenta, odd with odd is green,
    // and mixed is black. Cell numbers must round down: (-1, -1) is in cell (-1, -1) and green,
    // whereas truncation would put it in cell (0, 0) and make it magenta.
    const struct {
        int x, y;
        std::vector<int> rgb;
    } cells[] = {
        { 0, 0, { 32768, 0, 32768 } },
        { 3, 0, { 0, 0, 0 } },
        { 3, 5, { 0, 32768, 0 } },
        { 0, 5, { 0, 0, 0 } },
        { 2, 4, { 32768, 0, 32768 } },
        { -1, -1, { 0, 32768, 0 } },
        { -6, -10, { 32768, 0, 32768 } },
    };
    for (const auto& c : cells) {
        EXPECT_EQ(
            std::vector<int>({ image->At(c.x, c.y, 0), image->At(c.x, c.y, 1), image->At(c.x, c.y, 2) }),
            c.rgb)
            << c.x << "," << c.y;
        // Painting changes the colours only, so the area stays transparent.
        EXPECT_EQ(image->At(c.x, c.y, 3), 0);
    }
    EXPECT_EQ(image->At(7, 3, 0), 123); // alpha 1 is kept

    PixelOrganization grayFirst = PixelOrganization::MakeGray(true);
    grayFirst.alphaLast = 0;
    auto gray = MakeImage<float>(IntRect(0, 0, 4, 1), grayFirst, [](int, int, int) { return 0; });
    QVImageUtils::CheckerboardInTransparentAreas(*gray);
    // With alpha in channel 0 the grey sample is channel 1. It takes the first colour of the
    // pattern: full at (0, 0), zero one cell to the right.
    EXPECT_EQ(gray->At(0, 0, 1), 1.0f);
    EXPECT_EQ(gray->At(3, 0, 1), 0.0f);
    EXPECT_EQ(gray->At(0, 0, 0), 0.0f);

    auto cmyk = MakeImage<uint8_t>(
        IntRect(0, 0, 4, 6), PixelOrganization(ColorSpace::CMYK, 4, true), [](int, int, int) { return 0; });
    QVImageUtils::CheckerboardInTransparentAreas(*cmyk);
    // Pixel (3, 5) is in an odd column and an odd row, so the green pattern carries on into the
    // fourth colour: channels 1 and 3 are full.
    EXPECT_EQ(
        std::vector<int>({ cmyk->At(3, 5, 0), cmyk->At(3, 5, 1), cmyk->At(3, 5, 2), cmyk->At(3, 5, 3) }),
        (std::vector<int> { 0, 255, 0, 255 }));

    auto opaque = MakeImage<uint8_t>(IntRect(0, 0, 2, 2), PixelOrganization::MakeRGB(false), Code);
    QVImageUtils::CheckerboardInTransparentAreas(*opaque);
    // Without an alpha channel nothing counts as transparent. Painting would have put 255 here in
    // place of 10.
    EXPECT_EQ(opaque->At(0, 0, 0), Code(0, 0, 0));
}

TEST(ShiftImageData, MovesWithinBoundsAndKeepsTheRest)
{
    const PixelOrganization rgb = PixelOrganization::MakeRGB(false);
    const struct {
        // The bounds are 10 by 3, so (10, 0) and (0, -3) are the smallest shifts along each axis
        // that leave no pixel with a source inside.
        int dx, dy;
    } offsets[]
        = { { 2, 0 }, { 0, -1 }, { -3, 2 }, { 1, 1 }, { 0, 0 }, { 10, 0 }, { 0, -3 }, { -2147483647, 0 } };
    const IntRect bounds(5, 7, 15, 10);
    for (const auto& o : offsets) {
        auto image = MakeImage<uint16_t>(bounds, rgb, Code);
        QVImageUtils::ShiftImageData(*image, Vector2<int>(o.dx, o.dy));
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            for (int x = bounds.left; x < bounds.right; ++x) {
                // For the offset -2147483647 the source of x = 14 is 2147483661, which does not
                // fit in an int.
                const int64_t fromX = int64_t(x) - o.dx, fromY = int64_t(y) - o.dy;
                const bool fromInside = fromX >= bounds.left && fromX < bounds.right && fromY >= bounds.top
                    && fromY < bounds.bottom && (o.dx != 0 || o.dy != 0);
                // A pixel whose source lies outside keeps its old value: for (2, 0), x = 5 and 6
                // stay and x = 7 gets the value of x = 5. Expected values come from Code and not
                // from the image, so a copy that reads pixels it has already moved is caught.
                const double expected = fromInside ? Code(int(fromX), int(fromY), 1) : Code(x, y, 1);
                ASSERT_EQ(image->At(x, y, 1), expected) << o.dx << "," << o.dy << " at " << x << "," << y;
            }
        }
    }
}

TEST(AnisotropicBlur, FollowsEdgesOnlyWhereTheGradientIsStrong)
{
    // Vertical step: pixels next to it average with the samples straight above and below.
    auto step = MakePlane<uint8_t>(IntRect(0, 0, 6, 5), {});
    for (int y = 0; y < 5; ++y)
        for (int x = 3; x < 6; ++x)
            step->At(x, y) = 255;
    auto original = step->Clone();
    NeverAbort never;
    RecordingSink sink;
    ProgressRange progress(&sink, 0, 1);
    QVImageUtils::AnisotropicBlur(*step, 0.5, never, progress);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(step->At(x, y), original->At(x, y)) << x << "," << y;
    // There is one report per row, the last at the end of the range. The later blurs use the same
    // progress range, so the sink has to be checked before them.
    ASSERT_EQ(sink.values.size(), 5u);
    EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);

    // A constant image is untouched at a positive threshold.
    auto flat = MakePlane<uint16_t>(IntRect(0, 0, 4, 4), { 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 });
    QVImageUtils::AnisotropicBlur(*flat, 0.5, never, progress);
    EXPECT_EQ(flat->At(2, 2), 9);

    // A threshold of 0 changes the ring too: the first pixel blurs along (1, 0), i.e. vertically.
    auto dot = MakePlane<uint8_t>(IntRect(0, 0, 3, 3), { 90, 0, 0, 30, 0, 0, 0, 0, 0 });
    QVImageUtils::AnisotropicBlur(*dot, 0.0, never, progress);
    // The result is (30 + 90 + 0) / 3 = 40; the missing neighbour counts as 0 and the divisor
    // stays 3.
    EXPECT_EQ(
        dot->At(0, 0), static_cast<uint8_t>((30 + (90 + 0)) / 3.0)); // s1 above is outside (0), s2 below 30
}

TEST(AnisotropicBlur, AbortAtRowStartKeepsFinishedRows)
{
    auto ramp = MakePlane<uint8_t>(
        IntRect(0, 0, 4, 4), { 0, 80, 160, 240, 0, 80, 160, 240, 0, 80, 160, 240, 0, 80, 160, 240 });
    AbortAfterPolls abort(1);
    ProgressRange progress;
    EXPECT_THROW(QVImageUtils::AnisotropicBlur(*ramp, 0.0, abort, progress), RenderAbortException);
    // Abort is polled once at the start of a row: the first poll lets row 0 through, the second
    // throws before row 1 is changed.
    EXPECT_EQ(abort.polls, 2);
    EXPECT_EQ(ramp->At(1, 0), 53); // first row processed: (80 below + (80 + 0 above)) / 3
    EXPECT_EQ(ramp->At(1, 1), 80); // second row untouched

    SingleChannelImage<uint16_t> empty(IntRect(0, 0, 0, 0));
    AbortAfterPolls never(100);
    EXPECT_NO_THROW(QVImageUtils::AnisotropicBlur(empty, 0.0, never, progress));
    // No rows means no polls, even at threshold 0.
    EXPECT_EQ(never.polls, 0);
}

TEST(RotatedCopy, IdentityGrowsTheRectByThreeAndQuarterTurnSwapsSides)
{
    auto source = MakePlane<uint8_t>(IntRect(0, 0, 4, 3), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
    const RotationTransform identity;
    auto copy = QVImageUtils::CreateRotatedCopy(identity, IntRect(1, 1, 3, 2), *source);
    // The requested rectangle is only 2 by 1, but the copy covers it with three more pixels on
    // each side. That margin shows real source samples where they exist and 0 elsewhere.
    EXPECT_EQ(copy->Bounds(), IntRect(-2, -2, 6, 5));
    EXPECT_EQ(copy->format, PixelOrganization::MakeSingleChannel());
    EXPECT_EQ(copy->outsideValue, 0);
    for (int y = -2; y < 5; ++y)
        for (int x = -2; x < 6; ++x)
            ASSERT_EQ(copy->At(x, y), source->Bounds().Contains(x, y) ? source->At(x, y) : 0)
                << x << "," << y;

    RotationTransform quarter;
    quarter.a11 = 0, quarter.a12 = -1, quarter.a21 = 1, quarter.a22 = 0;
    // The b entries are the inverse of the a entries, so the two sets have to be changed together.
    quarter.b11 = 0, quarter.b12 = 1, quarter.b21 = -1, quarter.b22 = 0;
    auto turned = QVImageUtils::CreateRotatedCopy(quarter, IntRect(0, 0, 4, 3), *source); // w 4, h 3
    // The 4 by 3 rectangle turns into 3 by 4, and the margin adds three pixels on both sides of
    // each axis.
    EXPECT_EQ(turned->Width(), 3 + 6);
    EXPECT_EQ(turned->Height(), 4 + 6);
    // (X, Y) samples (Y, -X): source pixel (2, 1) lands at (-1, 2).
    EXPECT_EQ(turned->At(-1, 2), source->At(2, 1));

    RotationTransform huge;
    // A width of 4 scaled by 1e12 is far beyond 32-bit coordinates, so the size has to be refused
    // before it is used as one.
    huge.a11 = 1e12;
    EXPECT_THROW(QVImageUtils::CreateRotatedCopy(huge, IntRect(0, 0, 4, 3), *source), ImageSizeException);
}
