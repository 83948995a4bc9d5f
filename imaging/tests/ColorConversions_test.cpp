// Colour-space conversions: worked values, degenerate inputs, round trips and the pixel helpers.
#include "imaging/ColorConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

} // namespace

TEST(ColorConversions, WhiteInLabAndLuvKeepsTheMatrixWhite)
{
    const double white[3] = { 1, 1, 1 };
    double lab[3];
    RGBToLab(white, lab);
    // L reaches 100 but a and b do not reach 0: the white that the RGB matrix produces differs
    // from the reference white Lab divides by. Swapping either constant would move these values.
    EXPECT_NEAR(lab[0], 100.0, 1e-3);
    EXPECT_NEAR(lab[1], -6.036, 1e-3);
    EXPECT_NEAR(lab[2], 12.406, 1e-3);

    const float whiteF[3] = { 1, 1, 1 };
    float labF[3];
    RGBToLab(whiteF, labF);
    // The float overload computes the same value with fewer digits, hence the wider tolerance.
    EXPECT_NEAR(labF[1], -6.036f, 2e-3f);

    double luv[3];
    RGBToLuv(white, luv);
    EXPECT_NEAR(luv[0], 100.0, 1e-3);
    EXPECT_NEAR(luv[1], -12.879, 1e-3);
    EXPECT_NEAR(luv[2], 1.610, 1e-3);

    // Black has no chromaticity: defined zeros rather than a division by zero.
    const double black[3] = { 0, 0, 0 };
    RGBToLuv(black, luv);
    EXPECT_EQ(luv[0], 0.0);
    EXPECT_EQ(luv[1], 0.0);
    EXPECT_EQ(luv[2], 0.0);
    // Starting from 9 shows that the zeros are really written. L = 0 needs its own case, since
    // recovering the chromaticity divides by L.
    double xyz[3] = { 9, 9, 9 };
    LuvToXYZ(luv, xyz);
    EXPECT_EQ(xyz[0], 0.0);
    EXPECT_EQ(xyz[2], 0.0);
}

TEST(ColorConversions, SrgbCurveIsContinuousNearBlack)
{
    // 0.04045 is where the sRGB curve passes from its linear piece to its power piece. The two
    // inputs fall on either side, and the pieces must nearly meet there.
    const double below[3] = { 0.04045, 0.04045, 0.04045 };
    const double above[3] = { 0.04045 + 1e-9, 0.04045 + 1e-9, 0.04045 + 1e-9 };
    double labBelow[3], labAbove[3];
    RGBToLab(below, labBelow);
    RGBToLab(above, labAbove);
    EXPECT_NEAR(labBelow[0], labAbove[0], 1e-4);
}

TEST(ColorConversions, RoundTripsRecoverTheColour)
{
    // Blue, red and green each lead once, so every branch of the HSV and HSL hue is taken, and the
    // grey covers zero saturation.
    const double colours[][3]
        = { { 0.2, 0.5, 0.8 }, { 0.9, 0.1, 0.3 }, { 0.5, 0.5, 0.5 }, { 0.05, 0.8, 0.02 } };
    for (const auto& rgb : colours) {
        double other[3], back[3];
        RGBToLab(rgb, other);
        LabToRGB(other, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], rgb[i], 1e-5) << "Lab " << i;
        // HSV, HSL and CMYK are plain arithmetic and come back to 1e-12; Lab and Luv pass through
        // matrices and powers, so they are allowed more.
        RGBToHSV(rgb, other);
        HSVToRGB(other, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], rgb[i], 1e-12) << "HSV " << i;
        RGBToHSL(rgb, other);
        HSLToRGB(other, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], rgb[i], 1e-12) << "HSL " << i;
        RGBToLuv(rgb, other);
        LuvToRGB(other, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], rgb[i], 1e-4) << "Luv " << i;
        double lch[3], lab[3], labBack[3];
        RGBToLab(rgb, lab);
        LabToLCh(lab, lch);
        // Compared with lab, not rgb, so that only the polar step is measured.
        LChToLab(lch, labBack);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(labBack[i], lab[i], 1e-6) << "LCh " << i;
        double cmyk[4];
        RGBToCMYK(rgb, cmyk);
        CMYKToRGB(cmyk, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], rgb[i], 1e-12) << "CMYK " << i;

        const float rgbF[3] = { float(rgb[0]), float(rgb[1]), float(rgb[2]) };
        float otherF[3], backF[3];
        RGBToLab(rgbF, otherF);
        LabToRGB(otherF, backF);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(backF[i], rgbF[i], 1e-3f) << "Lab float " << i;
        float x, y, z, r, g, b;
        RGBToXYZ(rgbF[0], rgbF[1], rgbF[2], x, y, z);
        XYZToRGB(x, y, z, r, g, b);
        EXPECT_NEAR(r, rgbF[0], 1e-4f);
        EXPECT_NEAR(b, rgbF[2], 1e-4f);
    }
}

TEST(ColorConversions, LChHueConventions)
{
    double lch[3];
    // With a = b = 0 the hue is undefined, and 0 is the agreed value.
    const double grey[3] = { 50, 0, 0 };
    LabToLCh(grey, lch);
    EXPECT_EQ(lch[1], 0.0);
    EXPECT_EQ(lch[2], 0.0);
    // The angle of (10, -10) is -π/4, which must come out as 7π/4, about 5.498: hues run from 0 up
    // to a full turn.
    const double negativeB[3] = { 50, 10, -10 };
    LabToLCh(negativeB, lch);
    EXPECT_GT(lch[2], kPi);
    EXPECT_LT(lch[2], 2 * kPi);

    double lab[3];
    const double hueZero[3] = { 40, 25, 0 };
    LChToLab(hueZero, lab);
    EXPECT_EQ(lab[1], 25.0);
    EXPECT_EQ(lab[2], 0.0);
    // Slightly more than π/2, so a is a tiny non-zero number and needs the tolerance.
    const double quarter[3] = { 40, 25, 1.570796327 };
    LChToLab(quarter, lab);
    EXPECT_NEAR(lab[1], 0.0, 1e-6);
    EXPECT_NEAR(lab[2], 25.0, 1e-6);
    // Rounding never turns b into NaN.
    for (int i = 0; i < 1000; ++i) {
        // The steps reach 999 × 0.00628, about 6.27, nearly a full turn. A b taken as the root of
        // chroma² - a² would be NaN wherever rounding made a² the larger.
        const double turning[3] = { 40, 7.3, i * 0.00628 };
        LChToLab(turning, lab);
        ASSERT_FALSE(std::isnan(lab[2])) << i;
    }
}

TEST(ColorConversions, LChToLabPutsEveryHueInItsQuadrant)
{
    // a = chroma cos h and b = chroma sin h all round the circle, right up to either side of
    // the quarter turns where the signs change.
    const double quarter = 1.5707963267948966;
    // At least two hues fall inside each quadrant, along with 0 and a value just short of the full
    // turn that must not wrap.
    std::vector<double> hues = { 0.0, 0.3, 1.2, 2.0, 2.9, 3.6, 4.4, 5.1, 5.9, 6.2831 };
    for (int k = 1; k <= 3; ++k) {
        // This close to an axis the small component is about 50 × 1e-5 = 5e-4, far above the 1e-7
        // tolerance, so a wrong sign cannot pass.
        hues.push_back(k * quarter - 1e-5);
        hues.push_back(k * quarter + 1e-5);
    }
    for (double hue : hues) {
        const double lch[3] = { 60, 50, hue };
        double lab[3];
        LChToLab(lch, lab);
        EXPECT_EQ(lab[0], 60.0);
        EXPECT_NEAR(lab[1], 50 * std::cos(hue), 1e-7) << hue;
        EXPECT_NEAR(lab[2], 50 * std::sin(hue), 1e-7) << hue;
        // And back: the hue comes out where it went in.
        double back[3];
        LabToLCh(lab, back);
        EXPECT_NEAR(back[1], 50, 1e-9) << hue;
        EXPECT_NEAR(back[2], hue, 1e-6) << hue;
    }
}

TEST(ColorConversions, CmykEdges)
{
    double rgb[3];
    // Full black leaves no light, whatever the other inks are.
    const double fullBlack[4] = { 0.3, 0.9, 0.1, 1.0 };
    CMYKToRGB(fullBlack, rgb);
    EXPECT_EQ(rgb[0], 0.0);
    EXPECT_EQ(rgb[2], 0.0);
    // Red would be (1 + 2) × (1 - 0.2) = 2.4 and is held to 1.
    const double negativeInk[4] = { -2.0, 0.5, 0.0, 0.2 };
    CMYKToRGB(negativeInk, rgb);
    EXPECT_EQ(rgb[0], 1.0);

    double cmyk[4];
    // Black is 1 minus the largest component, so a component at 1 gives exactly 0.
    const double noBlack[3] = { 1.0, 0.4, 0.2 };
    RGBToCMYK(noBlack, cmyk);
    EXPECT_EQ(cmyk[3], 0.0);
    // With black at 1 the other inks would be 0 / 0; they are defined as 0.
    const double black[3] = { 0, 0, 0 };
    RGBToCMYK(black, cmyk);
    EXPECT_EQ(cmyk[0], 0.0);
    EXPECT_EQ(cmyk[1], 0.0);
    EXPECT_EQ(cmyk[2], 0.0);
    EXPECT_EQ(cmyk[3], 1.0);
}

TEST(ColorConversions, HsvAndHslEdges)
{
    double a[3], b[3];
    // Hue is a fraction of a turn, so 1.0 must give exactly what 0.0 gives.
    HSVToRGB(1.0, 0.7, 0.9, a[0], a[1], a[2]);
    HSVToRGB(0.0, 0.7, 0.9, b[0], b[1], b[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], b[i]);

    // Times 6 these give sectors 7 and -3, outside 0 to 5, and the output is then left as the
    // caller had it. Callers must bring hues into range first.
    for (double hue : { 1.2, -0.5 }) {
        double untouched[3] = { -7, -7, -7 };
        const double hsv[3] = { hue, 0.5, 0.5 };
        HSVToRGB(hsv, untouched);
        EXPECT_EQ(untouched[0], -7.0) << hue;
    }
    // -0.1 truncates to sector 0 and uses a negative fraction: (V, t, p) with t = V (1 - S (1 + 0.6)).
    const double slightlyNegative[3] = { -0.1, 0.5, 0.8 };
    // -0.1 × 6 = -0.6 has integer part 0, so t = 0.8 × (1 - 0.5 × 1.6) = 0.16 and p = 0.8 × 0.5 =
    // 0.4.
    HSVToRGB(slightlyNegative, a);
    EXPECT_DOUBLE_EQ(a[0], 0.8);
    EXPECT_DOUBLE_EQ(a[1], 0.8 * (1 - 0.5 * 1.6));
    EXPECT_DOUBLE_EQ(a[2], 0.4);

    const double grey[3] = { 0.4, 0.4, 0.4 };
    RGBToHSV(grey, a);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[1], 0.0);
    const double black[3] = { 0, 0, 0 };
    // Saturation divides by the largest component, which is 0 for black, so this case must yield 0
    // and not NaN.
    RGBToHSV(black, a);
    EXPECT_EQ(a[1], 0.0);

    // Without saturation the lightness is passed straight through, even 1.5, so no clamping
    // happens on this path.
    const float unsaturated[3] = { 0.3f, 0.0f, 1.5f };
    float rgbF[3];
    HSLToRGB(unsaturated, rgbF);
    EXPECT_EQ(rgbF[0], 1.5f);
    EXPECT_EQ(rgbF[2], 1.5f);

    // Below 1/6 the channel climbs from the first value to the second: 0.2 + (0.8 - 0.2) × 6 × 0.1
    // = 0.56. Up to 1/2 it stays at the second, and past 2/3 it is the first.
    EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, 0.1), 0.2 + 0.6 * 0.6);
    EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, 1.4), 0.8); // wraps to 0.4
    EXPECT_DOUBLE_EQ(HueToChannel(0.2, 0.8, 0.9), 0.2);
}

TEST(PixelHelpers, ContrastingBlackOrWhiteAndInvert)
{
    // The first and last colours both sum to 350 yet expect opposite answers, so the choice cannot
    // rest on the plain mean.
    const struct {
        double r, g, b, expected;
    } cases[] = {
        { 200, 100, 50, 0 },
        { 100, 200, 150, 0 },
        { 100, 120, 50, 255 },
        { 50, 200, 100, 255 },
    };
    PixelOrganization alphaFirst = PixelOrganization::MakeRGB(true);
    alphaFirst.alphaLast = 0;
    for (const auto& c : cases) {
        Pixel<double> source(alphaFirst), destination(alphaFirst);
        // Sample 0 is alpha in this format. The different values 17 and 33 reveal whether a helper
        // copies the source's alpha or leaves the destination's alone, as it must.
        source[0] = 17;
        source.Color(0) = c.r, source.Color(1) = c.g, source.Color(2) = c.b;
        destination[0] = 33;
        ContrastingBlackOrWhite(source, destination);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(destination.Color(k), c.expected);
        EXPECT_EQ(destination[0], 33);

        InvertColor(source, destination);
        EXPECT_EQ(destination.Color(0), 255 - c.r);
        EXPECT_EQ(destination.Color(2), 255 - c.b);
        EXPECT_EQ(destination[0], 33);
    }
}

TEST(PixelHelpers, DarkenByColourModelAndMakeOpaque)
{
    // The first scaled colour channels are darkened and the rest must stay at 255: in Lab only the
    // lightness changes, while CMYK scales all four.
    const struct {
        ColorSpace space;
        int colours;
        int scaled; // channels that change
    } models[] = {
        { ColorSpace::RGB, 3, 3 },
        { ColorSpace::CMYK, 4, 4 },
        { ColorSpace::Lab, 3, 1 },
        { ColorSpace::Gray, 1, 1 },
        { ColorSpace::HSB, 3, 3 },
    };
    for (const auto& m : models) {
        Pixel<uint8_t> pixel(PixelOrganization(m.space, m.colours, true));
        for (int k = 0; k < m.colours; ++k)
            pixel.Color(k) = 255;
        pixel.Alpha() = 77;
        DarkenPixel(pixel, 0.5);
        // 255 × 0.5 = 127.5 is rounded up to 128; truncation would give 127.
        for (int k = 0; k < m.colours; ++k)
            EXPECT_EQ(pixel.Color(k), k < m.scaled ? 128 : 255) << int(m.space) << " k" << k;
        EXPECT_EQ(pixel.Alpha(), 77);
        // The ends of the factor's range: 1 changes nothing and 0 gives 0.
        DarkenPixel(pixel, 1.0);
        EXPECT_EQ(pixel.Color(0), 128);
        DarkenPixel(pixel, 0.0);
        EXPECT_EQ(pixel.Color(0), 0);
    }
    Pixel<uint16_t> deep(PixelOrganization::MakeRGB(true));
    deep.Color(0) = 32768;
    deep.Color(1) = 1000;
    // Scaling works on 16-bit samples as well: 32768 × 0.25 = 8192 and 1000 × 0.25 = 250.
    DarkenPixel(deep, 0.25);
    EXPECT_EQ(deep.Color(0), 8192);
    EXPECT_EQ(deep.Color(1), 250);
    DarkenPixel(deep, 7.0); // held to 1: unchanged
    EXPECT_EQ(deep.Color(0), 8192);

    MakeOpaque(deep);
    EXPECT_EQ(deep.Alpha(), 32768);
    Pixel<uint8_t> flat(PixelOrganization::MakeRGB(false));
    flat[0] = 1, flat[1] = 2, flat[2] = 3;
    // There is no alpha to set here, so neither the last colour nor the unused fourth slot of
    // store may be written.
    MakeOpaque(flat);
    EXPECT_EQ(flat[2], 3);
    EXPECT_EQ(flat.store[3], 0);
}
