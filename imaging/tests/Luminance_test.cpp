// Pixel luminance, luminance planes and alpha premultiplication at both depths.
#include "imaging/Luminance.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "testing/ImageBuilders.h"
#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// Lets the work run to its end while counting how often it was asked to stop, so a test can pin
// the exact number of polls and not just the pixels.
class CountingAbort : public AbortTester {
public:
    bool IsAborted() override
    {
        ++polls;
        return false;
    }
    int polls = 0;
};

// Holds no state. It exists so that each typed test body is compiled and run once for 8-bit and
// once for 16-bit samples. Full scale is 255 for the first but 32768, not 65535, for the second,
// which is why the tests scale by SampleTraits<T>::unit.
template <class T>
class LuminanceTyped : public ::testing::Test {
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(LuminanceTyped, SampleTypes);

} // namespace

TYPED_TEST(LuminanceTyped, PixelLuminanceByColourSpace)
{
    using T = TypeParam;
    const T full = SampleTraits<T>::unit;
    const T white[4] = {full, full, full, full};
    EXPECT_EQ(GetPixelLuminance(PixelOrganization::MakeRGB(), white), full);
    // The three weights 9798, 19234 and 3736 add up to 32768, so equal channels come back exactly:
    // (50 * 32768 + 16384) >> 15 = 50.
    const T grey[3] = {50, 50, 50};
    EXPECT_EQ(GetPixelLuminance(PixelOrganization::MakeRGB(), grey), 50);
    // With green and blue at zero just the red weight acts: 9798 * 200 + 16384 = 1975984, and
    // shifting right by 15 gives 60.
    const T red[3] = {200, 0, 0};
    EXPECT_EQ(GetPixelLuminance(PixelOrganization::MakeRGB(), red), (9798u * 200 + 16384) >> 15);

    // Alpha first: the colour starts at sample 1.
    PixelOrganization alphaFirst = PixelOrganization::MakeRGB(true);
    alphaFirst.alphaLast = 0;
    // Alpha is zero so that reading from the wrong sample shows. Taking samples 0 to 2 as the
    // colour would give 179 instead of 255 at 8 bits.
    const T alphaThenWhite[4] = {0, full, full, full};
    EXPECT_EQ(GetPixelLuminance(alphaFirst, alphaThenWhite), full);

    // HSB and Lab are not weighted: the third sample is returned for HSB and the first for Lab.
    // The other samples hold different numbers, so picking a wrong one fails.
    const T hsb[3] = {10, 20, 77};
    EXPECT_EQ(GetPixelLuminance(PixelOrganization(ColorSpace::HSB, 3, false), hsb), 77);
    const T lab[3] = {42, 1, 2};
    EXPECT_EQ(GetPixelLuminance(PixelOrganization(ColorSpace::Lab, 3, false), lab), 42);
    // CMYK samples are stored inverted, with full scale meaning no ink. A zero fourth sample is
    // therefore full black and gives 0 although the other three are at full scale.
    const T cmyk[4] = {full, full, full, 0};
    EXPECT_EQ(GetPixelLuminance(PixelOrganization(ColorSpace::CMYK, 4, false), cmyk), 0);
    const T cmykFull[4] = {full, full, full, full};
    EXPECT_EQ(GetPixelLuminance(PixelOrganization(ColorSpace::CMYK, 4, false), cmykFull), full);
    PixelOrganization greyAlphaFirst(ColorSpace::Gray, 1, true);
    greyAlphaFirst.alphaLast = 0;
    const T greyPixel[2] = {33, 99};
    EXPECT_EQ(GetPixelLuminance(greyAlphaFirst, greyPixel), 33); // sample 0 whatever the alpha position
    // An unspecified colour space has no luminance rule, so even full-scale samples give 0.
    EXPECT_EQ(GetPixelLuminance(PixelOrganization(ColorSpace::Unspecified, 3, false), white), 0);
}

TYPED_TEST(LuminanceTyped, PremultiplyRoundTrips)
{
    using T = TypeParam;
    const uint32_t full = SampleTraits<T>::unit;
    Image<T> image(IntRect(0, 0, 4, 1), PixelOrganization::MakeRGB(true));
    // Writes one value to the three colour samples and the alpha to sample 3. The four pixels
    // cover partial alpha, full alpha, zero alpha, and full colour under half alpha.
    auto set = [&](int x, uint32_t value, uint32_t alpha) {
        for (int c = 0; c < 3; ++c)
            image.At(x, 0, c) = static_cast<T>(value);
        image.At(x, 0, 3) = static_cast<T>(alpha);
    };
    set(0, 200, 128);
    set(1, 77, full);
    set(2, 123, 0);
    set(3, full, full / 2);

    PremultiplyAlpha(image);
    // The conversion also flips the format flag, which is how later code learns whether the colour
    // has been multiplied by alpha.
    EXPECT_EQ(image.format.straightAlpha, 0u);
    // 200 * 128 / 255 = 100.4, stored as 100. The number holds just for 8 bits, because 128 is a
    // tiny alpha when full scale is 32768.
    if constexpr (sizeof(T) == 1) {
        EXPECT_EQ(image.At(0, 0, 0), 100);
    }
    EXPECT_EQ(image.At(1, 0, 0), 77);
    EXPECT_EQ(image.At(2, 0, 0), 0);
    EXPECT_EQ(image.At(3, 0, 0), full / 2);
    EXPECT_EQ(image.At(3, 0, 3), full / 2); // alpha untouched

    UnpremultiplyAlpha(image);
    EXPECT_EQ(image.format.straightAlpha, 1u);
    // Going back gives 100 * 255 / 128 = 199.2, so 199: the fraction dropped when multiplying
    // cannot be recovered.
    if constexpr (sizeof(T) == 1) {
        EXPECT_EQ(image.At(0, 0, 0), 199); // not exact below full opacity
    }
    EXPECT_EQ(image.At(1, 0, 0), 77);
    EXPECT_EQ(image.At(2, 0, 0), 0); // transparent colour is lost for good
    // Full colour under half alpha survives because it was stored equal to alpha: at 8 bits 127 *
    // 255 / 127 = 255.
    EXPECT_EQ(image.At(3, 0, 0), full);
}

TYPED_TEST(LuminanceTyped, OpaqueRoundTripIsExactAndNoAlphaIsUntouched)
{
    using T = TypeParam;
    const uint32_t full = SampleTraits<T>::unit;
    // With 256 columns the ramp x * full / 255 takes each 8-bit value once. At 16 bits it spreads
    // 256 samples from 0 to 32768, in steps of about 128.
    const int width = 256;
    Image<T> image(IntRect(0, 0, width, 1), PixelOrganization::MakeRGB(true));
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c)
            image.At(x, 0, c) = static_cast<T>(uint32_t(x) * full / (width - 1));
        image.At(x, 0, 3) = static_cast<T>(full);
    }
    // Both conversions work in place, so the original has to be copied first for the comparison.
    auto before = image.Clone();
    PremultiplyAlpha(image);
    UnpremultiplyAlpha(image);
    for (int x = 0; x < width; ++x)
        ASSERT_EQ(image.At(x, 0, 1), before->At(x, 0, 1)) << x;

    Image<T> rgb(IntRect(0, 0, 2, 1), PixelOrganization::MakeRGB());
    rgb.Fill(9);
    PremultiplyAlpha(rgb);
    // Without an alpha sample there is nothing to multiply by, so the flag must stay at 1 as well
    // as the samples staying at 9.
    EXPECT_EQ(rgb.format.straightAlpha, 1u);
    EXPECT_EQ(rgb.At(1, 0, 2), 9);
    UnpremultiplyAlpha(rgb);
    EXPECT_EQ(rgb.At(1, 0, 2), 9);
}

TYPED_TEST(LuminanceTyped, LuminanceImageDividesPremultipliedColour)
{
    using T = TypeParam;
    const uint32_t full = SampleTraits<T>::unit;
    // The bounds start at (2, 3), not at the origin, so coordinates are absolute. This is one row
    // of three pixels: half alpha, opaque and transparent.
    Image<T> image(IntRect(2, 3, 5, 4), PixelOrganization::MakeRGB(true));
    for (int c = 0; c < 3; ++c) {
        image.At(2, 3, c) = 100;
        image.At(3, 3, c) = static_cast<T>(full);
        image.At(4, 3, c) = 100;
    }
    // About half of full scale at either depth. At 8 bits 100 is premultiplied to 50, and 50 * 255
    // / 128 = 99.6 has to be rounded to get 100 back. At 16 bits the halving and doubling are
    // exact.
    image.At(2, 3, 3) = static_cast<T>(full == 255 ? 128 : 16384);
    image.At(3, 3, 3) = static_cast<T>(full);
    image.At(4, 3, 3) = 0;
    PremultiplyAlpha(image);

    SingleChannelImage<T> luminance(IntRect(2, 3, 5, 4));
    CountingAbort abort;
    ComputeLuminanceImage(image, luminance, abort);
    EXPECT_EQ(*luminance.PixelAddress(2, 3), 100); // divided back by alpha
    EXPECT_EQ(*luminance.PixelAddress(3, 3), full);
    EXPECT_EQ(*luminance.PixelAddress(4, 3), 0); // alpha 0 keeps its plain (zero) luminance
    EXPECT_EQ(abort.polls, 2); // one row plus the final poll

    // Zero rows leave just the final poll, so an empty output still asks once.
    SingleChannelImage<T> empty(IntRect(2, 3, 2, 3));
    CountingAbort emptyAbort;
    ComputeLuminanceImage(image, empty, emptyAbort);
    EXPECT_EQ(emptyAbort.polls, 1);
}

// Straight RGB rows go through the vector kernel: every pixel must equal the one-pixel form,
// at every width (the vector tails), every start (unaligned rows) and with or without a fourth
// sample, on each instruction set, including the largest sample values the type can hold.
TYPED_TEST(LuminanceTyped, RgbRowsMatchThePixelFormOnEveryInstructionSet)
{
    using T = TypeParam;
    const IntRect bounds(0, 0, 203, 6);
    for (const bool withAlpha : { false, true }) {
        SCOPED_TRACE(withAlpha ? "four samples" : "three samples");
        const PixelOrganization format = PixelOrganization::MakeRGB(withAlpha);
        auto image = testimages::MakeNoiseImage<T>(bounds, format, withAlpha ? 7 : 8);
        // At 8 bits full scale is also the type's maximum, so two entries coincide. At 16 bits
        // they differ: 32768 and 65535.
        const T extremes[] = { 0, static_cast<T>(SampleTraits<T>::unit), static_cast<T>(SampleTraits<T>::unit - 1),
            std::numeric_limits<T>::max() };
        for (int x = 0; x < bounds.right; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The offset by c gives the three channels of a pixel different extremes, and the
                // pattern repeats after four columns.
                image->At(x, 0, c) = extremes[(x + c) % 4];
                // This row produces the largest possible sum. At 16 bits it is 65535 * 32768 +
                // 16384 = 2147467264, just below 2^31, so a kernel that adds in a narrower range
                // or loses a carry shows here.
                image->At(x, 1, c) = std::numeric_limits<T>::max();
            }
        }
        // The output is allocated inside the callback, so no instruction set can pass on pixels
        // left by the one before. A failed ASSERT leaves just this lambda.
        testsupport::ForEachInstructionSet([&] {
            NeverAbort never;
            // The output's bounds choose the part of the image that is read. The widths are 203,
            // 1, 17, 33, 65 and 129 (twice); those after the first are one more than zero or a
            // power of two, which leaves a single pixel for the tail. Left edges such as 1, 3, 5
            // and 7 shift the start of the row.
            for (const IntRect rect : { IntRect(0, 0, 203, 6), IntRect(1, 0, 2, 6), IntRect(3, 1, 20, 5),
                     IntRect(5, 0, 38, 6), IntRect(2, 2, 67, 4), IntRect(7, 0, 136, 6), IntRect(0, 3, 129, 6) }) {
                SingleChannelImage<T> luminance(rect);
                ComputeLuminanceImage(*image, luminance, never);
                for (int y = rect.top; y < rect.bottom; ++y) {
                    for (int x = rect.left; x < rect.right; ++x) {
                        ASSERT_EQ(luminance.At(x, y), GetPixelLuminance(format, image->PixelAddress(x, y)))
                            << "at " << x << ", " << y << " of a row " << rect.Width() << " wide";
                    }
                }
            }
        });
    }
}

namespace {

// The formula written out, in 64 bits.
uint32_t Rec601Formula(uint32_t r, uint32_t g, uint32_t b)
{
    // The added 16384 is half of 32768, so the shift rounds to nearest. The ull constants widen
    // the products before they are added, which keeps this reference free of overflow whatever the
    // samples are.
    return static_cast<uint32_t>((9798ull * r + 19234ull * g + 3736ull * b + 16384ull) >> 15);
}

// Fills a straight RGB image of `width` columns (three or four samples a pixel) with `pixels`,
// row after row, takes its luminance on every instruction set and compares each pixel with the
// formula. The last row may be short; its remainder repeats the first pixel.
template <class T>
void ExpectFormulaOverPixels(const std::vector<std::array<T, 3>>& pixels, int width, bool fourSamples)
{
    SCOPED_TRACE(fourSamples ? "four samples" : "three samples");
    // Rounds up, so a partly filled last row is kept.
    const int height = static_cast<int>((pixels.size() + size_t(width) - 1) / size_t(width));
    const IntRect bounds(0, 0, width, height);
    const PixelOrganization format = PixelOrganization::MakeRGB(fourSamples);
    auto image = testimages::MakeConstantImage<T>(bounds, format, { 0.0, 0.0, 0.0 });
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const std::array<T, 3>& pixel = pixels[i < pixels.size() ? i : 0];
        for (int c = 0; c < 3; ++c)
            image->At(static_cast<int>(i % size_t(width)), static_cast<int>(i / size_t(width)), c) = pixel[c];
        // 37 is odd, so the truncated product runs through all values of T before repeating. The
        // alpha is straight, so none of them may change the luminance.
        if (fourSamples)
            image->At(static_cast<int>(i % size_t(width)), static_cast<int>(i / size_t(width)), 3) = T(i * 37);
    }
    testsupport::ForEachInstructionSet([&] {
        NeverAbort never;
        SingleChannelImage<T> luminance(bounds);
        ComputeLuminanceImage(*image, luminance, never);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const T* pixel = image->PixelAddress(x, y);
                const uint32_t expected = Rec601Formula(pixel[0], pixel[1], pixel[2]);
                // The cast loses nothing: the weights sum to 32768, so the result cannot exceed
                // the largest sample. The unary plus below prints 8-bit samples as numbers, not
                // characters.
                ASSERT_EQ(luminance.At(x, y), static_cast<T>(expected))
                    << "r " << +pixel[0] << " g " << +pixel[1] << " b " << +pixel[2];
            }
        }
    });
}

} // namespace

// Every combination of 8-bit red, green and blue, laid in rows of an odd width (so the vector
// groups meet every phase of the rows' ends), through the row kernels of every instruction set.
TEST(LuminanceRgbRows, EveryEightBitColourGivesTheFormula)
{
    std::vector<std::array<uint8_t, 3>> pixels;
    pixels.reserve(size_t(1) << 24);
    // The low three bytes of i are red, green and blue: i = 0x010203 gives 1, 2, 3.
    for (uint32_t i = 0; i < (1u << 24); ++i)
        pixels.push_back({ uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i) });
    // 2^24 pixels fill 4099 rows of 4093 and leave 9 over, so there are 4100 rows and the last one
    // is padded with the first pixel.
    ExpectFormulaOverPixels<uint8_t>(pixels, 4093, false);
    ExpectFormulaOverPixels<uint8_t>(pixels, 4093, true);
}

// 16-bit samples over their whole range: every value in each channel against extremes and a
// random sweep in the others, including values past the format's 32768.
TEST(LuminanceRgbRows, SixteenBitRangeGivesTheFormula)
{
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(16);
    std::uniform_int_distribution<int> any(0, 65535);
    const uint16_t extremes[] = { 0, 1, 32767, 32768, 32769, 65535 };
    std::vector<std::array<uint16_t, 3>> pixels;
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint16_t value = uint16_t(v);
        // Neighbouring values are paired with different extremes; v = 7, for example, meets
        // extremes[1] = 1. The same value then visits red, green and blue in turn.
        const uint16_t other = extremes[v % 6];
        pixels.push_back({ value, other, uint16_t(any(random)) });
        pixels.push_back({ uint16_t(any(random)), value, other });
        pixels.push_back({ other, uint16_t(any(random)), value });
    }
    // Adds the 6 * 6 * 6 = 216 combinations of extremes, which the sweep above need not hit. The
    // total is 196824 pixels, or 193 rows of 1021.
    for (const uint16_t r : extremes)
        for (const uint16_t g : extremes)
            for (const uint16_t b : extremes)
                pixels.push_back({ r, g, b });
    ExpectFormulaOverPixels<uint16_t>(pixels, 1021, false);
    ExpectFormulaOverPixels<uint16_t>(pixels, 1021, true);
}

TEST(LuminanceFloat, WeightedInFloatingPointUnclampedAndDividedByPremultipliedAlpha)
{
    PixelOrganization format = PixelOrganization::MakeRGB(true);
    Image<float> image(IntRect(0, 0, 3, 1), format);
    // The weighted sums are 0.1242, 0.3 and 0.467. The third pixel detects clamped input: its
    // samples cut to 0..1 would give 0.413.
    const float pixels[3][4] = { { 0.2f, 0.1f, 0.05f, 0.5f }, { 0.3f, 0.3f, 0.3f, 0.0f }, { 2.0f, -1.0f, 4.0f, 1.0f } };
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            image.At(x, 0, c) = pixels[x][c];
    auto weighted = [](const float* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
    NeverAbort never;
    SingleChannelImage<float> luminance(image.Bounds());
    // Only the flag changes, not the samples, so the same numbers are now read as premultiplied
    // and the first pixel becomes 0.1242 / 0.5 = 0.2484.
    image.format.straightAlpha = 0;
    ComputeLuminanceImage(image, luminance, never);
    EXPECT_NEAR(luminance.At(0, 0), weighted(pixels[0]) / 0.5, 1e-6);
    EXPECT_NEAR(luminance.At(1, 0), weighted(pixels[1]), 1e-6); // alpha 0: left as it is
    EXPECT_NEAR(luminance.At(2, 0), weighted(pixels[2]), 1e-6); // beyond 0..1, not clamped
    // With the flag back at straight alpha the division must disappear: the first pixel gives
    // 0.1242 despite its alpha of 0.5.
    image.format.straightAlpha = 1;
    ComputeLuminanceImage(image, luminance, never);
    EXPECT_NEAR(luminance.At(0, 0), weighted(pixels[0]), 1e-6);
    EXPECT_NEAR(GetPixelLuminance(image.format, image.PixelAddress(2, 0)), weighted(pixels[2]), 1e-6);
}
