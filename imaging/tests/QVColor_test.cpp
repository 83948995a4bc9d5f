// QVColor: text form round trips, malformed words, clamping, contrast, percentages and conversions.
#include "base/ColorConversionHook.h"
#include "imaging/QVColor.h"

#include <gtest/gtest.h>

namespace {

// Writes the fields directly, without clamping, so tests can start from values outside a model's
// range such as -5 or 400.
QVColor Make(ColorSpace space, int c0, int c1, int c2, int c3)
{
    QVColor colour;
    colour.space = space;
    colour.components[0] = int16_t(c0);
    colour.components[1] = int16_t(c1);
    colour.components[2] = int16_t(c2);
    colour.components[3] = int16_t(c3);
    return colour;
}

// A host that converts only RGB to Gray, as the stand-alone host does, and records the calls.
int gHookCalls = 0;
// For any other pair it counts the call but leaves result as it was, which lets a test see what
// the caller had put there beforehand.
void GrayHost(ColorSpace from, const int16_t source[4], ColorSpace to, int16_t result[4])
{
    ++gHookCalls;
    if (from == to) {
        std::copy(source, source + 4, result);
    } else if (from == ColorSpace::RGB && to == ColorSpace::Gray) {
        // The added 1 rounds the mean to nearest: (10 + 20 + 31 + 1) / 3 = 20.
        const int16_t gray = int16_t((source[0] + source[1] + source[2] + 1) / 3);
        std::fill(result, result + 4, gray);
    }
}

// The hook and the counter are global, so they would leak from one test into the next. The
// constructor installs the hook and restarts the count, and the destructor clears the hook even
// when an ASSERT leaves the test early.
class HookGuard {
public:
    explicit HookGuard(ColorConversionHook hook)
    {
        gColorConversionHook = hook;
        gHookCalls = 0;
    }
    ~HookGuard() { gColorConversionHook = nullptr; }
};

} // namespace

TEST(QVColorText, EveryModelRoundTrips)
{
    // The last entry lies outside the 0..255 range on purpose: writing and reading keep such
    // values and do not clamp.
    const QVColor colours[] = {
        QVColor(),
        Make(ColorSpace::RGB, 204, 204, 204, 0),
        Make(ColorSpace::HSB, 359, 0, 255, 0),
        Make(ColorSpace::CMYK, 0, 12, 255, 77),
        Make(ColorSpace::Lab, 255, 128, 3, 0),
        Make(ColorSpace::Gray, 100, 0, 0, 0),
        Make(ColorSpace::RGB, -5, 300, 32767, 0),
    };
    for (const QVColor& colour : colours) {
        // The target starts as another model with other numbers, so a reader that did nothing
        // could not pass.
        QVColor read = Make(ColorSpace::HSB, 1, 2, 3, 4);
        read.FromString(colour.ToString());
        EXPECT_EQ(read, colour) << colour.ToString().toStdString();
        EXPECT_EQ(read.ToString(), colour.ToString());
    }
    // Each number is followed by a space, including the last one. Gray writes one number and CMYK
    // four.
    EXPECT_EQ(QVColor().ToString(), "RGB: 192 192 192 ");
    EXPECT_EQ(Make(ColorSpace::CMYK, 1, 2, 3, 4).ToString(), "CMYK: 1 2 3 4 ");
    EXPECT_EQ(Make(ColorSpace::Gray, 9, 8, 7, 6).ToString(), "Gray: 9 ");
    // An unspecified space writes three numbers and no model name. Such text does not read back,
    // as the "1 2 3 " case in the next test shows.
    EXPECT_EQ(Make(ColorSpace::Unspecified, 1, 2, 3, 4).ToString(), "1 2 3 ");
}

TEST(QVColorText, ReadingFollowsTheWordRules)
{
    // The text is taken word by word, and the first word must match a model name with its colon
    // exactly, including case. Numbers are stored as they are read, so a bad one keeps those
    // before it, and 192 marks a component that was never reached.
    const struct {
        const char* text;
        QVColor expected; // read into a default colour
    } cases[] = {
        { "RGB: 204 204 204 ", Make(ColorSpace::RGB, 204, 204, 204, 0) },
        { "RGB: 255 255 255  ", Make(ColorSpace::RGB, 255, 255, 255, 0) },
        { "Gray: 100 ", Make(ColorSpace::Gray, 100, 192, 192, 0) },
        { "CMYK: 1 2 3 4", Make(ColorSpace::CMYK, 1, 2, 3, 4) },
        { "CMYK: 10 20", Make(ColorSpace::CMYK, 10, 20, 192, 0) },
        { "HSB: 7 x 9", Make(ColorSpace::HSB, 7, 192, 192, 0) }, // stops at the first non-number
        { "Lab: 1 2 99999", Make(ColorSpace::Lab, 1, 2, 192, 0) }, // not a 16-bit integer
        { "rgb: 1 2 3", QVColor() },
        { "RGB:1 2 3", QVColor() },
        { "Colour: 1 2 3", QVColor() },
        { "1 2 3 ", QVColor() },
        { "", QVColor() },
    };
    for (const auto& c : cases) {
        QVColor read;
        read.FromString(QString::fromUtf8(c.text));
        EXPECT_EQ(read.space, c.expected.space) << c.text;
        // Compares the raw fields, since operator== skips the ones that Gray does not use.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(read.components[k], c.expected.components[k]) << c.text << " k" << k;
    }
    // Gray ignores the unused components in equality and in its text.
    QVColor gray;
    gray.FromString("Gray: 100 ");
    EXPECT_EQ(gray, Make(ColorSpace::Gray, 100, 0, 0, 0));
    EXPECT_EQ(gray.ToString(), "Gray: 100 ");
    // Equal numbers in different models are different colours.
    EXPECT_NE(Make(ColorSpace::RGB, 10, 10, 10, 0), Make(ColorSpace::Lab, 10, 10, 10, 0));
}

TEST(QVColor, ClampKeepsEachModelInRange)
{
    // Hue stops at 359 while the other two components stop at 255. Components the model does not
    // use are set to zero, and they are checked directly because equality may not look at them.
    QVColor hsb = Make(ColorSpace::HSB, 400, -5, 300, 9);
    hsb.Clamp();
    EXPECT_EQ(hsb, Make(ColorSpace::HSB, 359, 0, 255, 0));
    EXPECT_EQ(hsb.components[3], 0);
    QVColor gray = Make(ColorSpace::Gray, 300, 5, 6, 7);
    gray.Clamp();
    EXPECT_EQ(gray.components[0], 255);
    EXPECT_EQ(gray.components[1], 0);
    EXPECT_EQ(gray.components[3], 0);
    QVColor cmyk = Make(ColorSpace::CMYK, -1, 256, 3, 999);
    cmyk.Clamp();
    EXPECT_EQ(cmyk, Make(ColorSpace::CMYK, 0, 255, 3, 255));
    // An unspecified space has no ranges to clamp to, so the whole colour is replaced by the
    // default.
    QVColor unknown = Make(ColorSpace::Unspecified, 1, 2, 3, 4);
    unknown.Clamp();
    EXPECT_EQ(unknown, QVColor());
}

TEST(QVColor, MakeContrastingTable)
{
    // Values far from the middle are inverted: 200 gives 55 and 50 gives 205. Inverting one near
    // 128 would barely change it, so it moves by 100 instead: 128 and 103 go up, 150 goes down.
    const struct {
        int in, out;
    } cases[] = { { 200, 55 }, { 128, 228 }, { 150, 50 }, { 50, 205 }, { 103, 203 } };
    for (const auto& c : cases) {
        QVColor colour = Make(ColorSpace::RGB, c.in, c.in, c.in, 5);
        colour.MakeContrasting();
        EXPECT_EQ(colour, Make(ColorSpace::RGB, c.out, c.out, c.out, 0)) << c.in;
        EXPECT_EQ(colour.components[3], 0);
    }
    // Adding 156 wraps at 256 and so subtracts 100: 140 + 156 = 296, which becomes 40. All three
    // channels move by the same amount.
    QVColor mixed = Make(ColorSpace::RGB, 140, 110, 120, 0); // M - 128 = 12 > 128 - m = 8: add 156
    mixed.MakeContrasting();
    EXPECT_EQ(mixed, Make(ColorSpace::RGB, 40, 10, 20, 0));
}

TEST(QVColor, PercentConversions)
{
    // 50 percent of 255 is 127.5 and rounds up to 128. The ink forms run the other way, with 0
    // percent ink stored as 255, and out-of-range input is limited to the nearest end.
    EXPECT_EQ(QVColor::PercentToComponent(50), 128);
    EXPECT_EQ(QVColor::PercentToComponent(-3), 0);
    EXPECT_EQ(QVColor::PercentToComponent(250), 255);
    EXPECT_EQ(QVColor::InkPercentToComponent(0), 255);
    EXPECT_EQ(QVColor::InkPercentToComponent(100), 0);
    EXPECT_EQ(QVColor::InkPercentToComponent(-1), 255);
    EXPECT_DOUBLE_EQ(QVColor::ComponentToInkPercent(0), 100.0);
    EXPECT_DOUBLE_EQ(QVColor::ComponentToInkPercent(-4), 100.0);
    EXPECT_DOUBLE_EQ(QVColor::ComponentToInkPercent(300), 0.0);
    EXPECT_DOUBLE_EQ(QVColor::ComponentToPercent(255), 100.0);
    EXPECT_DOUBLE_EQ(QVColor::ComponentToPercent(-1), 0.0);
    // The percentage is seldom exact in a double, so the way back has to round; cutting a result
    // just below v would give v - 1.
    for (int v = 0; v <= 255; ++v) {
        ASSERT_EQ(QVColor::PercentToComponent(QVColor::ComponentToPercent(v)), v);
        ASSERT_EQ(QVColor::InkPercentToComponent(QVColor::ComponentToInkPercent(v)), v);
    }
}

TEST(QVColorConversion, WithoutHookComponentsComeBackUnchanged)
{
    // Depends on earlier tests having removed their hook, which HookGuard does.
    ASSERT_EQ(gColorConversionHook.load(), nullptr);
    const QVColor cmyk = Make(ColorSpace::CMYK, 10, 300, 20, 40);
    uint8_t r, g, b;
    cmyk.GetRGB(r, g, b);
    EXPECT_EQ(r, 10);
    // 300 does not fit a byte and is not clamped, so 300 - 256 = 44 arrives.
    EXPECT_EQ(g, 300 & 0xFF); // low byte
    EXPECT_EQ(b, 20);
    EXPECT_EQ(QVColor(QColor(1, 2, 3)).ToQColor(), QColor(1, 2, 3, 255));
}

TEST(QVColorConversion, GoesThroughTheHookAndKeepsUnconvertedPairsDefined)
{
    HookGuard guard(GrayHost);
    const QVColor rgb = Make(ColorSpace::RGB, 10, 20, 31, 0);
    uint8_t gray[4];
    // The count is checked after each step because the two getters differ: GetComponents skips the
    // hook when the model is the same, while GetRGB calls it even for a colour that is already
    // RGB.
    rgb.GetComponents(ColorSpace::Gray, gray);
    EXPECT_EQ(gray[0], 20);
    EXPECT_EQ(gHookCalls, 1);
    uint8_t own[4];
    rgb.GetComponents(ColorSpace::RGB, own); // same model: no hook
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(own[2], 31);
    uint8_t bytes[3];
    rgb.GetRGB(bytes); // always through the hook
    EXPECT_EQ(gHookCalls, 2);
    EXPECT_EQ(bytes[1], 20);

    // A pair the host leaves alone gives the source components, not stale memory.
    const QVColor lab = Make(ColorSpace::Lab, 50, 60, 70, 0);
    double rgbDouble[3];
    // GrayHost writes nothing for Lab to RGB, so the result must have been filled with the source
    // before the call. The double form also divides by 255.
    lab.GetRGB(rgbDouble[0], rgbDouble[1], rgbDouble[2]);
    EXPECT_DOUBLE_EQ(rgbDouble[1], 60 / 255.0);
}

TEST(QVColorConversion, ToPixelScalesByDepthAndLeavesAlpha)
{
    // Components are scaled from 255 to the depth's full scale: 255 becomes 32768, and 128 * 32768
    // / 255 = 16448.3 becomes 16448.
    const QVColor colour = Make(ColorSpace::RGB, 255, 128, 0, 0);
    Pixel<uint16_t> deep(PixelOrganization::MakeRGB(true));
    deep.Alpha() = 5;
    colour.ToPixel(deep);
    EXPECT_EQ(deep.Color(0), 32768);
    EXPECT_EQ(deep.Color(1), 16448);
    EXPECT_EQ(deep.Color(2), 0);
    EXPECT_EQ(deep.Alpha(), 5);

    PixelOrganization alphaFirst = PixelOrganization::MakeRGB(true);
    alphaFirst.alphaLast = 0;
    Pixel<uint8_t> bytes(alphaFirst);
    // With alpha first the colour has to start at index 1 and leave this 9 alone.
    bytes[0] = 9;
    colour.ToPixel(bytes);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 128);

    Pixel<float> floats(PixelOrganization::MakeRGB(false));
    colour.ToPixel(floats);
    EXPECT_FLOAT_EQ(floats[1], 128 / 255.0f);

    Pixel<double> unscaled(PixelOrganization::MakeRGB(false));
    // The unscaled form neither divides by 255 nor clamps, so -3 and 400 arrive as they are.
    Make(ColorSpace::RGB, -3, 400, 7, 0).ToPixelUnscaled(unscaled);
    EXPECT_EQ(unscaled[0], -3.0);
    EXPECT_EQ(unscaled[1], 400.0);
}
