// Tests of splitting images into channel planes and merging them back.
#include "render/ChannelPlaneSet.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testimages::ImagesNear;
using testimages::MakeNoiseImage;

// A 1 x 1 image of the given format holding samples.
template <typename T> Image<T> OnePixel(const PixelOrganization& format, const std::vector<int>& samples)
{
    Image<T> image(IntRect(0, 0, 1, 1), format);
    // The loop runs over the list, not over the channels, so samples must not hold more values
    // than the format has channels.
    for (size_t k = 0; k < samples.size(); ++k)
        image.At(0, 0, static_cast<int>(k)) = static_cast<T>(samples[k]);
    return image;
}

// Reads pixel (0, 0) of each plane in plane order, which puts colour first and alpha last whatever
// layout the image has. Every plane must contain that pixel.
template <typename T> std::vector<int> PlaneSamples(const ChannelPlaneSet<T>& set)
{
    std::vector<int> values;
    for (const auto& plane : set.planes)
        values.push_back(plane->At(0, 0));
    return values;
}

// Reads the samples in the order the pixel stores them, so an alpha-first image yields its alpha
// at index 0, unlike PlaneSamples.
template <typename T> std::vector<int> PixelSamples(const Image<T>& image)
{
    std::vector<int> values;
    for (int k = 0; k < image.Channels(); ++k)
        values.push_back(image.At(0, 0, k));
    return values;
}

// One table row: a straight RGBA pixel, the planes expected after the split, and the pixel
// expected after merging them. The last differs from the first where rounding or zero alpha loses
// colour.
struct SplitMergeCase {
    std::vector<int> pixel;
    std::vector<int> planes;
    std::vector<int> merged;
};

// Gives each case its own plane set and output image, so values left by one pixel cannot hide a
// missing write for the next.
template <typename T> void ExpectSplitMergeTable(const std::vector<SplitMergeCase>& cases)
{
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    NeverAbort never;
    for (const SplitMergeCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pixel));
        ChannelPlaneSet<T> set(4, IntRect(0, 0, 1, 1), true);
        set.SplitFrom(OnePixel<T>(rgba, c.pixel), never);
        EXPECT_EQ(PlaneSamples(set), c.planes);
        Image<T> out(IntRect(0, 0, 1, 1), rgba);
        set.MergeInto(out, never);
        EXPECT_EQ(PixelSamples(out), c.merged);
    }
}

TEST(ChannelPlaneSet, PremultipliedSplitAndMergeValuesAt8Bits)
{
    // The split computes colour * alpha / 255 rounded: 200 * 128 / 255 = 100.4 gives 100. The
    // merge computes 100 * 255 / 128 = 199.2, so 200 returns as 199. Zero alpha wipes the colour
    // for good, and alpha 1 still restores 255.
    ExpectSplitMergeTable<uint8_t>({
        { { 255, 128, 7, 255 }, { 255, 128, 7, 255 }, { 255, 128, 7, 255 } },
        { { 200, 100, 50, 128 }, { 100, 50, 25, 128 }, { 199, 100, 50, 128 } },
        { { 90, 255, 3, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { { 255, 255, 255, 1 }, { 1, 1, 1, 1 }, { 255, 255, 255, 1 } },
    });
}

TEST(ChannelPlaneSet, PremultipliedSplitAndMergeValuesAt16Bits)
{
    // Full scale is 32768 here, not 65535. Halves round up: 1 * 16384 / 32768 = 0.5 becomes 1,
    // which the merge turns into 1 * 32768 / 16384 = 2.
    ExpectSplitMergeTable<uint16_t>({
        { { 32768, 32767, 0, 32768 }, { 32768, 32767, 0, 32768 }, { 32768, 32767, 0, 32768 } },
        { { 32768, 16384, 1, 16384 }, { 16384, 8192, 1, 16384 }, { 32768, 16384, 2, 16384 } },
        { { 1000, 2000, 3000, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
    });
}

TEST(ChannelPlaneSet, MergeDividesWithRoundingAndClampsAboveAlpha)
{
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    NeverAbort never;
    // The planes are filled by hand because splitting in-range samples cannot yield a colour above
    // its alpha, and the clamp needs one.
    ChannelPlaneSet<uint16_t> set(4, IntRect(0, 0, 1, 1), true);
    const int planeValues[] = { 1, 3, 4, 3 }; // colour 1, equal to alpha, above alpha; alpha 3
    for (int i = 0; i < 4; ++i)
        set.planes[i]->At(0, 0) = static_cast<uint16_t>(planeValues[i]);
    Image<uint16_t> out(IntRect(0, 0, 1, 1), rgba);
    set.MergeInto(out, never);
    // 1 * 32768 / 3 = 10922.7 rounds to 10923. The value 4 over alpha 3 would give 43691 and is
    // held at 32768.
    EXPECT_EQ(PixelSamples(out), (std::vector<int> { 10923, 32768, 32768, 3 }));

    ChannelPlaneSet<uint8_t> set8(4, IntRect(0, 0, 1, 1), true);
    const int planeValues8[] = { 200, 100, 0, 100 };
    for (int i = 0; i < 4; ++i)
        set8.planes[i]->At(0, 0) = static_cast<uint8_t>(planeValues8[i]);
    Image<uint8_t> out8(IntRect(0, 0, 1, 1), rgba);
    set8.MergeInto(out8, never);
    // 200 * 255 / 100 = 510 would not fit in 8 bits, so the clamp has to come before the
    // narrowing.
    EXPECT_EQ(PixelSamples(out8), (std::vector<int> { 255, 255, 0, 100 }));
}

TEST(ChannelPlaneSet, SamplesPassStraightThroughWithoutConversion)
{
    NeverAbort never;
    PixelOrganization premultiplied = PixelOrganization::MakeRGB(true);
    // With straightAlpha cleared the colours count as already multiplied, so the set must not
    // multiply them again even though its flag is true.
    premultiplied.straightAlpha = 0;
    struct Case {
        const char* name;
        PixelOrganization format;
        bool flag;
        std::vector<int> pixel;
    };
    // Conversion needs straight alpha in the image and the flag in the set; each row lacks one of
    // them. In the last row the colours 9, 8, 7 would become 0 if alpha were applied.
    const Case cases[] = {
        { "premultiplied image", premultiplied, true, { 200, 100, 50, 128 } },
        { "flag clear", PixelOrganization::MakeRGB(true), false, { 200, 100, 50, 128 } },
        { "no alpha", PixelOrganization::MakeRGB(false), true, { 200, 100, 50 } },
        { "zero alpha, flag clear", PixelOrganization::MakeRGB(true), false, { 9, 8, 7, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelPlaneSet<uint8_t> set(c.format.channels, IntRect(0, 0, 1, 1), c.flag);
        set.SplitFrom(OnePixel<uint8_t>(c.format, c.pixel), never);
        EXPECT_EQ(PlaneSamples(set), c.pixel);
        Image<uint8_t> out(IntRect(0, 0, 1, 1), c.format);
        set.MergeInto(out, never);
        EXPECT_EQ(PixelSamples(out), c.pixel);
    }
}

// Zero tolerance works only for full alpha, where c * unit / unit gives back c. The bounds start
// at (3, -2), so planes and image must agree on coordinates that do not begin at zero.
template <typename T> void ExpectOpaqueRoundTrip()
{
    // Every value survives premultiplying by full alpha and dividing back.
    const IntRect bounds(3, -2, 40, 9);
    auto image = MakeNoiseImage<T>(bounds, PixelOrganization::MakeRGB(true), 17);
    ChannelPlaneSet<T> set(4, bounds, true);
    NeverAbort never;
    set.SplitFrom(*image, never);
    Image<T> out(bounds, image->format);
    set.MergeInto(out, never);
    EXPECT_TRUE(ImagesNear(*image, out, 0));
}

TEST(ChannelPlaneSet, OpaqueImagesRoundTripExactlyAtBothDepths)
{
    ExpectOpaqueRoundTrip<uint8_t>();
    ExpectOpaqueRoundTrip<uint16_t>();
}

// The planes keep colour first and alpha last, so alpha 128 moves from sample 0 to plane 3 and the
// merge has to move it back to the front.
TEST(ChannelPlaneSet, AlphaFirstPixelsKeepTheirLayout)
{
    PixelOrganization alphaFirst = PixelOrganization::MakeRGB(true);
    alphaFirst.alphaLast = 0;
    NeverAbort never;
    ChannelPlaneSet<uint8_t> set(4, IntRect(0, 0, 1, 1), true);
    set.SplitFrom(OnePixel<uint8_t>(alphaFirst, { 128, 200, 100, 50 }), never);
    EXPECT_EQ(PlaneSamples(set), (std::vector<int> { 100, 50, 25, 128 }));
    Image<uint8_t> out(IntRect(0, 0, 1, 1), alphaFirst);
    set.MergeInto(out, never);
    EXPECT_EQ(PixelSamples(out), (std::vector<int> { 128, 199, 100, 50 }));
}

TEST(ChannelPlaneSet, SplitsOnlyItsRectangleOfALargerImage)
{
    auto image = MakeNoiseImage<uint16_t>(IntRect(0, 0, 10, 10), PixelOrganization::MakeRGB(), 5);
    // Planes are addressed in image coordinates. Right and bottom are exclusive, so (6, 8),
    // checked below, is the last pixel of this rectangle.
    ChannelPlaneSet<uint16_t> set(3, IntRect(4, 2, 7, 9), false);
    NeverAbort never;
    set.SplitFrom(*image, never);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(set.planes[i]->At(6, 8), image->At(6, 8, i));
    // The merge is bounded by its destination: a single pixel inside the planes is a valid target,
    // and the planes may reach beyond it.
    Image<uint16_t> out(IntRect(5, 3, 6, 4), image->format);
    set.MergeInto(out, never);
    EXPECT_TRUE(ImagesNear(image->SubImage(IntRect(5, 3, 6, 4)), out, 0));
}

TEST(ChannelPlaneSet, LayoutsThatDoNotFitAreRefused)
{
    NeverAbort never;
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    Image<uint8_t> image(IntRect(0, 0, 4, 4), rgba);
    // Rectangle not covered by the image.
    ChannelPlaneSet<uint8_t> wide(4, IntRect(0, 0, 5, 4), true);
    EXPECT_THROW(wide.SplitFrom(image, never), RenderException);
    EXPECT_THROW(wide.MergeInto(*Image<uint8_t>::Create(IntRect(0, 0, 6, 4), rgba), never), RenderException);
    // More planes than samples to read, or fewer than samples to write.
    ChannelPlaneSet<uint8_t> five(5, IntRect(0, 0, 4, 4), false);
    EXPECT_THROW(five.SplitFrom(image, never), RenderException);
    ChannelPlaneSet<uint8_t> three(3, IntRect(0, 0, 4, 4), false);
    EXPECT_THROW(three.MergeInto(image, never), RenderException);
    // A negative plane count is refused in the constructor, while zero is valid and leaves the
    // plane list empty.
    EXPECT_THROW(ChannelPlaneSet<uint8_t>(-1, IntRect(0, 0, 4, 4), false), RenderException);
    EXPECT_TRUE(ChannelPlaneSet<uint8_t>(0, IntRect(0, 0, 4, 4), false).planes.empty());
}

TEST(ChannelPlaneSet, AbortStopsSplitAndMergeBetweenRows)
{
    auto image = MakeNoiseImage<uint8_t>(IntRect(0, 0, 6, 5), PixelOrganization::MakeRGB(true), 3);
    ChannelPlaneSet<uint8_t> set(4, image->Bounds(), true);
    AbortAfterPolls splitAbort(2);
    EXPECT_THROW(set.SplitFrom(*image, splitAbort), RenderAbortException);
    // Two polls say go on and the third says stop. A count of exactly 3 shows that the split does
    // not poll again after that answer.
    EXPECT_EQ(splitAbort.Polls(), 3);
    // The image has five rows, so the fifth poll can only be reached if the merge keeps polling
    // down to the end.
    AbortAfterPolls mergeAbort(4);
    EXPECT_THROW(set.MergeInto(*image, mergeAbort), RenderAbortException);
    EXPECT_EQ(mergeAbort.Polls(), 5);
}

} // namespace
