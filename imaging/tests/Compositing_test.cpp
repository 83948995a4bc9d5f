// Over compositing of straight-alpha pixels and rectangles at 8 and 16 bits.
#include "imaging/Compositing.h"
#include "base/SampleTraits.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using QVImageUtils::CompositeFramebuffer;
using testimages::ImagesNear;
using testimages::MakeNoiseImage;

namespace {

// One-colour pixels: grey with alpha last, grey without alpha.
template <typename T> Pixel<T> GrayAlpha(T colour, T alpha)
{
    Pixel<T> p(PixelOrganization::MakeGray(true));
    p[0] = colour;
    p[1] = alpha;
    return p;
}

template <typename T> Pixel<T> Gray(T colour)
{
    Pixel<T> p(PixelOrganization::MakeGray(false));
    p[0] = colour;
    return p;
}

// The over rule written out in plain integers, as the reference for both depths.
template <typename T>
void ReferenceOver(
    int64_t top, int64_t ta, int64_t bottom, int64_t ba, bool bottomHasAlpha, int64_t& colour, int64_t& alpha)
{
    // Full opacity is 255 for bytes but 32768 for 16-bit samples, as the two case tables below
    // show, so the reference must take it from the traits and not from the range of T.
    const int64_t max = SampleTraits<T>::unit;
    if (bottomHasAlpha) {
        // The bottom's share is cut down to a whole number before it is used again, and the order
        // of these divisions decides the last digit. With ta = ba = 128 in bytes, w = 128 * 127 /
        // 255 = 63 and out = 191, so 255 over 0 gives 255 * 128 / 191 = 170.
        const int64_t w = ba * (max - ta) / max;
        const int64_t out = ta + w;
        // A zero sum means there is no colour to weight, and dividing would fail. The colour then
        // keeps the value passed in, so callers must start it with the destination's old colour;
        // alpha still becomes 0.
        if (out != 0)
            colour = (top * ta + bottom * w) / out;
        alpha = out;
    } else {
        // The difference can be negative and the division truncates toward zero, so rounding
        // depends on direction: at ta = 128, 255 over 0 gives 128, while 0 over 255 gives 255 -
        // 128 = 127. Alpha is not written on this branch.
        colour = bottom + (top - bottom) * ta / max;
    }
}

} // namespace

TEST(CompositePixel, WorkedValues)
{
    struct Case {
        int top, bottom, ta, ba; // ba < 0: bottom without alpha
        int colour, alpha; // alpha < 0: untouched
    };
    // The third entry traced: w = 200 * 191 / 255 = 149, alpha = 64 + 149 = 213, colour = (200 *
    // 64 + 100 * 149) / 213 = 130.
    const Case bytes[] = {
        { 255, 0, 128, 255, 128, 255 }, { 255, 0, 128, 128, 170, 191 }, { 200, 100, 64, 200, 130, 213 },
        { 255, 0, 128, -1, 128, -1 }, { 0, 255, 128, -1, 127, -1 },
        { 10, 90, 255, 40, 10, 255 }, // opaque top
        { 10, 90, 0, 40, 90, 40 }, // transparent top
    };
    // Opacity runs to 32768 here. In the second entry w = 16384 * 16384 / 32768 = 8192, alpha =
    // 24576 and colour = 32768 * 16384 / 24576 = 21845.
    const Case words[] = {
        { 32768, 0, 16384, 32768, 16384, 32768 },
        { 32768, 0, 16384, 16384, 21845, 24576 },
        { 1000, 30000, 32768, 5, 1000, 32768 }, // w = 0: the top's colour
        { 1000, 30000, 0, 200, 30000, 200 },
    };
    // Only the type of the first argument matters; it picks the sample depth, so both tables share
    // one check.
    auto check = [](auto sample, const Case& c) {
        using T = decltype(sample);
        Pixel<T> top = GrayAlpha<T>(T(c.top), T(c.ta));
        // The old alpha of 99 matches no expected alpha in the tables, so a write and a missing
        // write can be told apart.
        Pixel<T> destination = GrayAlpha<T>(T(0), T(99));
        if (c.ba >= 0) {
            CompositeFramebuffer(destination, top, GrayAlpha<T>(T(c.bottom), T(c.ba)));
            EXPECT_EQ(destination[1], c.alpha) << c.top << " over " << c.bottom;
        } else {
            CompositeFramebuffer(destination, top, Gray<T>(T(c.bottom)));
            EXPECT_EQ(destination[1], 99) << "alpha of the destination stays";
        }
        EXPECT_EQ(destination[0], c.colour) << c.top << " over " << c.bottom << " ta " << c.ta;
    };
    for (const Case& c : bytes)
        check(uint8_t(), c);
    for (const Case& c : words)
        check(uint16_t(), c);
}

TEST(CompositePixel, ByteTableMatchesTheRuleForEveryAlphaPair)
{
    const int colours[][2] = { { 255, 0 }, { 0, 255 }, { 200, 100 }, { 17, 233 } };
    // All 65536 alpha pairs are run for each colour pair. ASSERT ends the test at the first
    // mismatch, which keeps a systematic error from printing thousands of lines.
    for (int ta = 0; ta < 256; ++ta) {
        for (int ba = 0; ba < 256; ++ba) {
            for (const auto& tb : colours) {
                for (bool bottomAlpha : { true, false }) {
                    // These start values must equal the destination's 5 and 6 below. The reference
                    // leaves colour alone when both alphas are 0, and leaves alpha alone when the
                    // bottom has none, so different start values would report false mismatches.
                    int64_t colour = 5, alpha = 6;
                    ReferenceOver<uint8_t>(tb[0], ta, tb[1], ba, bottomAlpha, colour, alpha);
                    Pixel<uint8_t> destination = GrayAlpha<uint8_t>(5, 6);
                    const Pixel<uint8_t> bottom = bottomAlpha
                        ? GrayAlpha<uint8_t>(uint8_t(tb[1]), uint8_t(ba))
                        : Gray<uint8_t>(uint8_t(tb[1]));
                    CompositeFramebuffer(
                        destination, GrayAlpha<uint8_t>(uint8_t(tb[0]), uint8_t(ta)), bottom);
                    ASSERT_EQ(destination[0], colour) << ta << " " << ba << " " << bottomAlpha;
                    ASSERT_EQ(destination[1], alpha) << ta << " " << ba << " " << bottomAlpha;
                }
            }
        }
    }
}

TEST(CompositePixel, TransparentOverTransparentKeepsTheOldColour)
{
    for (bool wide : { false, true }) {
        if (wide) {
            Pixel<uint16_t> destination = GrayAlpha<uint16_t>(1234, 99);
            CompositeFramebuffer(destination, GrayAlpha<uint16_t>(500, 0), GrayAlpha<uint16_t>(700, 0));
            // Neither input colour (500 or 700) may show through: with a result alpha of 0 only
            // the alpha is written.
            EXPECT_EQ(destination[0], 1234);
            EXPECT_EQ(destination[1], 0);
        } else {
            Pixel<uint8_t> destination = GrayAlpha<uint8_t>(123, 99);
            CompositeFramebuffer(destination, GrayAlpha<uint8_t>(50, 0), GrayAlpha<uint8_t>(70, 0));
            EXPECT_EQ(destination[0], 123);
            EXPECT_EQ(destination[1], 0);
        }
    }
}

TEST(CompositeImage, InPlaceOverTheBottomEqualsASeparateDestination)
{
    const IntRect bounds(3, 4, 40, 30);
    PixelOrganization alphaFirst = PixelOrganization::MakeRGB(true);
    // Alpha moves to channel 0 and the top's colours to channels 1 to 3, while the bottom stays
    // alpha last. Copying channel by channel with one shared index would mix alpha into colour in
    // this round.
    alphaFirst.alphaLast = 0;
    for (const PixelOrganization& topFormat : { PixelOrganization::MakeRGB(true), alphaFirst }) {
        const auto top = MakeNoiseImage<uint16_t>(bounds, topFormat, 31);
        testimages::PunchAlphaHoles(*top, 3);
        auto bottom = MakeNoiseImage<uint16_t>(bounds, PixelOrganization::MakeRGB(true), 32);
        testimages::PunchAlphaHoles(*bottom, 5);
        // The spot check needs the bottom as it was before the in-place call overwrites it.
        const auto original = bottom->Clone();
        // Where the result is fully transparent the colour stays as it was, so the separate
        // destination starts as a copy of the bottom too.
        auto separateCopy = bottom->Clone();
        Image<uint16_t>& separate = *separateCopy;
        // This call has to come first, because the next one replaces the bottom that both read.
        CompositeFramebuffer(bounds, *top, *bottom, separate);
        CompositeFramebuffer(bounds, *top, *bottom, *bottom);
        EXPECT_TRUE(ImagesNear(separate, *bottom, 0));

        // Spot check one pixel against the rule, each image addressed through its own format.
        const int x = 10, y = 11;
        // Seeding with the result's own colour covers a fully transparent pixel: the reference
        // then leaves the value alone and the comparison still holds.
        int64_t colour = separate.At(x, y, 0), alpha = 0;
        const Pixel<uint16_t> topPixel = top->PixelAt(x, y);
        ReferenceOver<uint16_t>(topPixel.Color(0), topPixel.Alpha(), original->At(x, y, 0),
            original->At(x, y, 3), true, colour, alpha);
        EXPECT_EQ(separate.At(x, y, 0), colour);
        EXPECT_EQ(separate.At(x, y, 3), alpha);
    }
}

TEST(CompositeImage, OpaqueBottomWithoutAlphaAndEmptyRectangles)
{
    const IntRect bounds(0, 0, 16, 16);
    const auto top = MakeNoiseImage<uint8_t>(bounds, PixelOrganization::MakeRGB(true), 33);
    testimages::PunchAlphaHoles(*top, 2);
    const auto white = testimages::MakeConstantImage<uint8_t>(bounds, PixelOrganization::MakeRGB(), { 1.0 });
    Image<uint8_t> shown(bounds, PixelOrganization::MakeRGB());
    shown.Fill(9);

    // Left equals right, so the rectangle has no width, and the fill value 9 must survive.
    CompositeFramebuffer(IntRect(4, 4, 4, 10), *top, *white, shown); // empty
    EXPECT_TRUE(testimages::ImageIsConstant(shown, { 9 }, 0));

    CompositeFramebuffer(bounds, *top, *white, shown);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int ta = top->At(x, y, 3);
            // This is the rule for a bottom without alpha, with 255 below. A top value of 55 at
            // alpha 51 gives 255 - 200 * 51 / 255 = 215.
            const int expected = 255 + (top->At(x, y, 1) - 255) * ta / 255;
            ASSERT_EQ(shown.At(x, y, 1), expected);
        }
}

TEST(CompositeImage, UnsafeFormatsAreRefused)
{
    const IntRect bounds(0, 0, 4, 4);
    Image<uint8_t> noAlpha(bounds, PixelOrganization::MakeRGB());
    Image<uint8_t> withAlpha(bounds, PixelOrganization::MakeRGB(true));
    Image<uint8_t> gray(bounds, PixelOrganization::MakeGray(true));
    EXPECT_THROW(CompositeFramebuffer(bounds, noAlpha, withAlpha, withAlpha),
        std::invalid_argument); // top without alpha
    // The bottom's alpha makes the result carry one, and an RGB destination has no channel for it.
    // With an RGB bottom, as in the test above, the same destination is accepted.
    EXPECT_THROW(CompositeFramebuffer(bounds, withAlpha, withAlpha, noAlpha),
        std::invalid_argument); // alpha to nowhere
    EXPECT_THROW(
        CompositeFramebuffer(bounds, gray, withAlpha, withAlpha), std::invalid_argument); // too few colours
}

TEST(CompositeImage, FirstUseFromManyThreadsGivesOneResult)
{
    const IntRect bounds(0, 0, 64, 64);
    const auto top = MakeNoiseImage<uint8_t>(bounds, PixelOrganization::MakeRGB(true), 34);
    const auto bottom = MakeNoiseImage<uint8_t>(bounds, PixelOrganization::MakeRGB(true), 35);
    std::vector<std::shared_ptr<Image<uint8_t>>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(Image<uint8_t>::Create(bounds, bottom->format));
    std::vector<std::thread> threads;
    // The threads share top and bottom for reading, and each writes only to its own image. The
    // references stay valid because all threads are joined before the locals go away.
    for (auto& result : results)
        threads.emplace_back([&, result] { CompositeFramebuffer(bounds, *top, *bottom, *result); });
    // Joining must precede the comparison so that the writes are complete, and a std::thread
    // destroyed while still joinable ends the program.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_TRUE(ImagesNear(*results[0], *result, 0));
    // Indexing is by the two alphas: 128 * 127 / 255 = 63 for the bottom, and 128 + 63 = 191 for
    // the result.
    EXPECT_EQ(QVImageUtils::CompositeTableEntry(128, 128).bottomWeight, 63);
    EXPECT_EQ(QVImageUtils::CompositeTableEntry(128, 128).alpha, 191);
}
