// Typed images: construction forms, every CopyFrom path and Fill, at 8 bits, 16 bits and float.
#include "base/Image.h"
#include "base/SampleTraits.h"
#include "base/SingleChannelImage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Runs the same tests on images of 8-bit, 16-bit and float samples, and a last one on
// single-channel planes, which add double. The fixture supplies Numbered, which fills an image
// from the formula in Value, so that after a copy a test can compute what each sample of the
// target should hold from its source coordinates. New images start out as zeros, and the tests
// rely on this to tell samples that were written from those left alone.
template <typename T> class ImageTest : public ::testing::Test {
protected:
    using Traits = SampleTraits<T>;

    // Distinct, in-range values: sample k of pixel (x, y).
    static T Value(int x, int y, int k)
    {
        // Pixel (1, 1), sample 1 gives 7 + 13 + 3 = 23, that is 0.46 of unit. The result stays
        // below unit, at 49/50 of it at most. The weighted sum must not be negative, since % would
        // keep the sign and an unsigned sample cannot hold the result.
        return static_cast<T>(Traits::unit * (((x * 7 + y * 13 + k * 3) % 50) / 50.0));
    }

    // The loop runs over the channel count of the format passed in, so that count has to match the
    // colours and alpha the format describes.
    static std::shared_ptr<Image<T>> Numbered(const IntRect& bounds, const PixelOrganization& format)
    {
        auto image = Image<T>::Create(bounds, format);
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                for (int k = 0; k < format.channels; ++k)
                    image->At(x, y, k) = Value(x, y, k);
        return image;
    }

    // With alphaLast false the alpha is sample 0 and the colours are samples 1 to 3; otherwise the
    // colours come first and alpha is sample 3.
    static PixelOrganization Rgba(bool alphaLast)
    {
        PixelOrganization format = PixelOrganization::MakeRGB(true);
        format.alphaLast = alphaLast ? 1 : 0;
        return format;
    }
};

using SampleTypes = ::testing::Types<uint8_t, uint16_t, float>;
TYPED_TEST_SUITE(ImageTest, SampleTypes);

TYPED_TEST(ImageTest, AllocationLayoutAndZeroFill)
{
    Image<TypeParam> image(IntRect(-2, 3, 3, 5), PixelOrganization::MakeRGB(false));
    EXPECT_TRUE(image.OwnsData());
    EXPECT_EQ(image.pixelStep, 3);
    // Rows are padded to a multiple of four bytes. Five RGB pixels take 15 bytes at 8 bits and
    // become 16, 30 become 32 at 16 bits, and 60 stay 60 for float.
    const ptrdiff_t rowBytes = (5 * 3 * sizeof(TypeParam) + 3) / 4 * 4;
    EXPECT_EQ(image.buffer.rowBytes, rowBytes);
    // Counted in samples, not bytes: 16, 16 and 15 for the three types.
    EXPECT_EQ(image.rowStep, rowBytes / static_cast<ptrdiff_t>(sizeof(TypeParam)));
    // One row down and one pixel to the right.
    EXPECT_EQ(image.diagonalStep, image.rowStep + 3);
    EXPECT_EQ(image.buffer.bytesPerSample, static_cast<int>(sizeof(TypeParam)));
    for (int y = 3; y < 5; ++y)
        for (int x = -2; x < 3; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(image.At(x, y, k), TypeParam(0));
    // The channel count follows the colour count and alpha, whatever the caller wrote.
    PixelOrganization format = PixelOrganization::MakeRGB(true);
    format.channels = 99;
    EXPECT_EQ(Image<TypeParam>(IntRect(0, 0, 1, 1), format).format.channels, 4);
}

TYPED_TEST(ImageTest, SameLayoutCopiesRowsOfTheCommonRectangle)
{
    auto source = this->Numbered(IntRect(0, 0, 6, 5), PixelOrganization::MakeRGB(false));
    PixelOrganization unspecified = PixelOrganization::MakeRGB(false);
    // An unspecified colour space must not keep the samples from being copied as they are.
    unspecified.colorSpace = ColorSpace::Unspecified;
    Image<TypeParam> target(IntRect(2, 1, 9, 4), unspecified);
    // The copy covers what source, target and the requested rectangle share: columns 3 to 5 and
    // rows 1 and 2. The rectangle may reach far outside both images, since CopyFrom clips it,
    // unlike Fill.
    target.CopyFrom(*source, IntRect(3, 0, 20, 3));
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 9; ++x)
            for (int k = 0; k < 3; ++k) {
                const bool copied = x >= 3 && x < 6 && y < 3;
                EXPECT_EQ(target.At(x, y, k), copied ? this->Value(x, y, k) : TypeParam(0)) << x << "," << y;
            }
}

TYPED_TEST(ImageTest, AlphaFirstToAlphaLastMovesTheAlphaSample)
{
    auto source = this->Numbered(IntRect(0, 0, 3, 2), this->Rgba(false));
    Image<TypeParam> target(IntRect(0, 0, 3, 2), this->Rgba(true));
    target.CopyFrom(*source, source->Bounds());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The alpha moves from sample 0 to sample 3, and each colour goes down by one place.
            EXPECT_EQ(target.At(x, y, 3), this->Value(x, y, 0));
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(target.At(x, y, k), this->Value(x, y, k + 1));
        }
    // And back again.
    Image<TypeParam> back(IntRect(0, 0, 3, 2), this->Rgba(false));
    // Without a rectangle the copy takes everything the two images share, here the whole image.
    back.CopyFrom(target);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(back.At(x, y, k), source->At(x, y, k));
}

TYPED_TEST(ImageTest, PremultipliedIntoStraightCopiesColourAndKeepsAlpha)
{
    PixelOrganization premultiplied = this->Rgba(true);
    premultiplied.straightAlpha = 0;
    auto source = this->Numbered(IntRect(0, 0, 2, 2), premultiplied);
    Image<TypeParam> target(IntRect(0, 0, 2, 2), this->Rgba(true));
    // Value never reaches unit, so an alpha that still equals unit after the copy cannot have come
    // from the source.
    target.Fill(SampleTraits<TypeParam>::unit);
    target.CopyFrom(*source);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(target.At(x, y, k), this->Value(x, y, k));
            EXPECT_EQ(target.At(x, y, 3), SampleTraits<TypeParam>::unit);
        }
}

TYPED_TEST(ImageTest, LabIntoRgbCopiesTheSamplesUnchanged)
{
    auto source = this->Numbered(IntRect(0, 0, 2, 2), PixelOrganization(ColorSpace::Lab, 3, false));
    Image<TypeParam> target(IntRect(0, 0, 2, 2), PixelOrganization::MakeRGB(false));
    // The colour spaces differ but the samples are not converted; a caller who wants real RGB has
    // to convert them separately.
    target.CopyFrom(*source);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(target.At(x, y, k), this->Value(x, y, k));
}

TYPED_TEST(ImageTest, FewerSourceChannelsNeverReadPastTheSourcePixel)
{
    // Grey + alpha into RGB: only the one colour sample both have moves; each image steps by its
    // own pixel size.
    auto source = this->Numbered(IntRect(0, 0, 4, 1), PixelOrganization::MakeGray(true));
    Image<TypeParam> target(IntRect(0, 0, 4, 1), PixelOrganization::MakeRGB(false));
    target.CopyFrom(*source);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(target.At(x, 0, 0), this->Value(x, 0, 0));
        // The source's alpha is its sample 1 and must not end up as the target's second colour.
        EXPECT_EQ(target.At(x, 0, 1), TypeParam(0));
        EXPECT_EQ(target.At(x, 0, 2), TypeParam(0));
    }
    // CMYK into RGB: three samples per pixel, the source advancing by four.
    auto cmyk = this->Numbered(IntRect(0, 0, 3, 1), PixelOrganization(ColorSpace::CMYK, 4, false));
    // This target has room for a fourth sample, but it is alpha, so the fourth ink of the source
    // must not land in it.
    Image<TypeParam> rgb(IntRect(0, 0, 3, 1), PixelOrganization::MakeRGB(true));
    rgb.CopyFrom(*cmyk);
    for (int x = 0; x < 3; ++x) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rgb.At(x, 0, k), this->Value(x, 0, k));
        EXPECT_EQ(rgb.At(x, 0, 3), TypeParam(0));
    }
}

TYPED_TEST(ImageTest, DisjointOrEmptyCopyChangesNothing)
{
    auto source = this->Numbered(IntRect(0, 0, 3, 3), PixelOrganization::MakeRGB(false));
    Image<TypeParam> target(IntRect(10, 10, 13, 13), PixelOrganization::MakeRGB(false));
    target.CopyFrom(*source);
    // An empty rectangle means no pixels; it is not taken as a request for the whole image.
    target.CopyFrom(*source, IntRect(0, 0, 0, 0));
    // Reading through the clone checks at the same time that Clone keeps the bounds, as the
    // coordinates still start at 10.
    auto copy = target.Clone();
    for (int y = 10; y < 13; ++y)
        for (int x = 10; x < 13; ++x)
            EXPECT_EQ(copy->At(x, y, 0), TypeParam(0));
}

TYPED_TEST(ImageTest, FillSetsExactlyTheRectangleAndDoesNotClip)
{
    Image<TypeParam> image(IntRect(0, 0, 5, 4), PixelOrganization::MakeRGB(true));
    const TypeParam v = SampleTraits<TypeParam>::unit;
    // Only the alpha is at index 3, and the fill sets it along with the colours: all four samples
    // of the three pixels get the value.
    image.Fill(v, IntRect(1, 2, 4, 3)); // one row
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(image.At(x, y, k), (y == 2 && x >= 1 && x < 4) ? v : TypeParam(0)) << x << "," << y;
    image.Fill(v, IntRect(2, 0, 2, 4)); // zero wide: nothing
    EXPECT_EQ(image.At(2, 0, 0), TypeParam(0));
    // Full width from row 1 down. The very last sample of the image has to be set and the last one
    // of row 0 has to keep its zero.
    image.Fill(TypeParam(1), IntRect(0, 1, 5, 4));
    EXPECT_EQ(image.At(4, 3, 3), TypeParam(1));
    EXPECT_EQ(image.At(4, 0, 3), TypeParam(0));
    // A rectangle reaching outside is refused, not clipped, and writes nothing.
    EXPECT_THROW(image.Fill(TypeParam(2), IntRect(3, 0, 6, 1)), std::out_of_range);
    // Column 3 lies inside the image, so its zero shows that the rectangle is checked before the
    // first write and not when the edge is reached.
    EXPECT_EQ(image.At(3, 0, 0), TypeParam(0));
}

TYPED_TEST(ImageTest, SubImageWritesLandInTheParent)
{
    Image<TypeParam> parent(IntRect(10, 10, 20, 20), PixelOrganization::MakeRGB(false));
    Image<TypeParam> strip = parent.SubImage(IntRect(12, 14, 18, 16));
    EXPECT_FALSE(strip.OwnsData());
    // A sub-image keeps the parent's coordinates: the same x and y address the same sample in
    // both, and its own corner is not renumbered to zero.
    EXPECT_EQ(strip.PixelAddress(12, 14), parent.PixelAddress(12, 14));
    strip.Fill(TypeParam(3));
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            EXPECT_EQ(
                parent.At(x, y, 1), (x >= 12 && x < 18 && y >= 14 && y < 16) ? TypeParam(3) : TypeParam(0));
    // Begins at x = 5, left of the parent's edge at 10. A rectangle not wholly inside is refused
    // here too, but with invalid_argument where Fill throws out_of_range.
    EXPECT_THROW(parent.SubImage(IntRect(5, 10, 12, 12)), std::invalid_argument);
}

TYPED_TEST(ImageTest, WrapAndViewShareForeignMemory)
{
    // Two rows of eight samples: six for two RGB pixels and two of padding, so the row distance
    // differs from the pixel width.
    std::vector<TypeParam> rows(2 * 8, TypeParam(0));
    auto image = Image<TypeParam>::Wrap(
        rows.data(), 8 * sizeof(TypeParam), IntRect(0, 0, 2, 2), PixelOrganization::MakeRGB(false));
    image.At(1, 1, 2) = TypeParam(1);
    // Row 1 starts at sample 8, and sample 2 of pixel 1 is 1 * 3 + 2 = 5 further on.
    EXPECT_EQ(rows[8 + 5], TypeParam(1));
    auto view = Image<TypeParam>::View(image.buffer, PixelOrganization::MakeRGB(false));
    EXPECT_EQ(view.At(1, 1, 2), TypeParam(1));
    // The buffer describes three samples per pixel, so a format with four does not fit it.
    EXPECT_THROW(
        Image<TypeParam>::View(image.buffer, PixelOrganization::MakeRGB(true)), std::invalid_argument);
    // Two RGB pixels need six samples per row; a row distance of five would make the rows overlap.
    EXPECT_THROW(Image<TypeParam>::Wrap(rows.data(), 5 * sizeof(TypeParam), IntRect(0, 0, 2, 2),
                     PixelOrganization::MakeRGB(false)),
        std::invalid_argument);
}

// An empty fixture that exists to run the plane test over its own list of types.
template <typename T> class SingleChannelImageTest : public ::testing::Test {
};
using SingleChannelTypes = ::testing::Types<uint8_t, uint16_t, float, double>;
TYPED_TEST_SUITE(SingleChannelImageTest, SingleChannelTypes);

TYPED_TEST(SingleChannelImageTest, FormatCopyAndOutsideValue)
{
    SingleChannelImage<TypeParam> plane(IntRect(0, 0, 3, 3));
    EXPECT_EQ(plane.format, PixelOrganization::MakeSingleChannel());
    EXPECT_EQ(plane.pixelStep, 1);
    EXPECT_EQ(plane.outsideValue, TypeParam(0));
    plane.Fill(TypeParam(1));
    SingleChannelImage<TypeParam> target(IntRect(2, 2, 5, 5));
    // The two planes share just the pixel (2, 2), the last of the source and the first of the
    // target.
    target.CopyFrom(plane);
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x)
            EXPECT_EQ(target.At(x, y), (x == 2 && y == 2) ? TypeParam(1) : TypeParam(0));
    target.outsideValue = TypeParam(1);
    // Pixel (0, 0) is outside the target and yields the outside value, while (3, 3) is inside and
    // yields its stored 0.
    EXPECT_EQ(target.ValueOrOutside(0, 0), TypeParam(1));
    EXPECT_EQ(target.ValueOrOutside(3, 3), TypeParam(0));
    // The rectangle overlaps the plane in one pixel, which is not enough: Fill refuses it as it
    // does for images with several channels.
    EXPECT_THROW(target.Fill(TypeParam(1), IntRect(0, 0, 3, 3)), std::out_of_range);
}

} // namespace
