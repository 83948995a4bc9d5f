// Tests of the output-sharpening rules and run.
#include "render/OutputSharpening.h"

#include "base/Image.h"
#include "base/AbortTester.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testimages::ImagesNear;
using testimages::MakeConstantImage;

// Pins the name lookups, the rules that turn options into a mode, an amount and a radius, and one
// run on real pixels. The rules are tested as plain numbers: OutputSharpeningRadius gives the
// full-size radius, and ComputeOutputSharpeningSettings then accounts for px and for whether the
// image is being reduced. The run uses flat images, where sharpening has no edges to act on, so a
// changed sample can only come from alpha handling or an arithmetic error.
TEST(OutputSharpening, MethodAndAmountNames)
{
    const char* const methods[] = { "None", "Screen (web)", "Inkjet Matte Paper", "Inkjet Luster Paper",
        "Inkjet Glossy Paper", "Custom" };
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ(std::string(OutputSharpeningMethodName(m)), methods[m]);
    // Indices just past either end give a null pointer, so callers must check the result before
    // making a string of it.
    EXPECT_EQ(OutputSharpeningMethodName(6), nullptr);
    EXPECT_EQ(OutputSharpeningMethodName(-1), nullptr);
    EXPECT_EQ(std::string(OutputSharpeningAmountName(0)), "Low");
    EXPECT_EQ(std::string(OutputSharpeningAmountName(1)), "Medium");
    EXPECT_EQ(std::string(OutputSharpeningAmountName(2)), "High");
    EXPECT_EQ(OutputSharpeningAmountName(3), nullptr);
}

TEST(OutputSharpening, RadiusAndAmountFollowMethodResolutionScaleAndPath)
{
    struct Case {
        const char* name;
        int method;
        int amount;
        float resolution;
        float customRadius;
        float px;
        bool reduced;
        float fullSizeRadius; // before the division by px
        int mode;
        float expectedAmount;
        float expectedRadius;
    };
    // In the reducing luster row, the radius 2.25 over px 2 gives 1.125, and the amount is 0.18 *
    // 1.75 / 2 = 0.1575. An unknown method keeps its radius of 1.0 undivided even at px 2. An
    // unknown amount yields strength 0 while the radius is still divided, 0.85 / 2 = 0.425.
    const Case cases[] = {
        { "screen medium", 1, 1, 300, 0, 1, false, 0.85f, 0, 0.6f, 0.85f },
        { "matte high at 300 ppi", 2, 2, 300, 0, 1, false, 4.0625f, 0, 0.5f, 4.0625f },
        { "glossy at 100 ppi", 4, 0, 100, 0, 1, false, 0.875f, 0, 0.18f, 0.875f },
        { "glossy at 720 ppi", 4, 1, 720, 0, 1, false, 3.5f, 0, 0.35f, 3.5f },
        { "luster, resolution unset", 3, 1, 0, 0, 1, false, 1.125f, 0, 0.35f, 1.125f },
        { "screen low at half size", 1, 0, 300, 0, 2, false, 0.85f, 0, 0.15f, 0.425f },
        { "custom", 5, 2, 300, 3.0f, 2, false, 3.0f, 0, 0.25f, 1.5f },
        { "none, reducing", 0, 1, 300, 0, 2, true, 0.85f, 1, 0.45f, 0.425f },
        { "luster low, reducing", 3, 0, 240, 0, 2, true, 2.25f, 1, 0.18f * 1.75f / 2, 1.125f },
        { "screen high, reducing", 1, 2, 240, 0, 1, true, 0.85f, 1, 0.9f * 1.75f, 0.85f },
        { "unknown method", 7, 2, 300, 0, 2, false, 1.0f, 0, 0.25f, 1.0f },
        { "unknown amount", 1, 3, 300, 0, 2, false, 0.85f, 0, 0.0f, 0.425f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputSharpeningOptions options;
        options.method = c.method;
        options.amount = c.amount;
        options.resolution = c.resolution;
        options.customRadius = c.customRadius;
        EXPECT_FLOAT_EQ(OutputSharpeningRadius(options), c.fullSizeRadius);
        // In these rows mode 1 goes with the reduced flag alone, even for method 0.
        const OutputSharpeningSettings s = ComputeOutputSharpeningSettings(options, c.px, c.reduced);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_FLOAT_EQ(s.amount, c.expectedAmount);
        EXPECT_FLOAT_EQ(s.radius, c.expectedRadius);
    }
}

TEST(ApplyOutputSharpening, PremultipliesStraightImagesAndKeepsFlatOnesFlat)
{
    auto image = MakeConstantImage<uint16_t>(IntRect(0, 0, 12, 9), PixelOrganization::MakeRGB(true), { 0.5 });
    // Alpha becomes half of the 16-bit full scale of 32768, so premultiplying has a visible
    // effect: 0.5 * 0.5 = 0.25.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            image->At(x, y, 3) = 16384;
    OutputSharpeningOptions options;
    options.method = kOutputSharpeningInkjetMatte;
    options.amount = kOutputSharpeningHigh;
    options.resolution = 300;
    NeverAbort never;
    ApplyOutputSharpening(*image, options, 1.0, false, nullptr, never);
    EXPECT_EQ(image->format.straightAlpha, 0u);
    // Built from the image's format after the run, which is now premultiplied, so the comparison
    // is like for like. Alpha is set again below because premultiplying must leave it at 16384.
    auto expected = MakeConstantImage<uint16_t>(image->Bounds(), image->format, { 0.25 });
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            expected->At(x, y, 3) = 16384;
    EXPECT_TRUE(ImagesNear(*expected, *image, 0));

    // A premultiplied image is not premultiplied twice; reduction sharpens the channel mean.
    ApplyOutputSharpening(*image, options, 2.0, true, nullptr, never);
    EXPECT_TRUE(ImagesNear(*expected, *image, 0));
}

} // namespace
