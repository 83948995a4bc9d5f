// Colour-space conversions: one templated body per conversion, instantiated for double and float.
#include "imaging/ColorConversions.h"

#include "base/QVMath.h"
#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>

namespace {

// Converts single colours between RGB, XYZ, Luv, Lab, LCh, HSV, HSL and CMYK, and adjusts pixels
// in place or into another pixel. Most public functions are thin overloads over shared templates,
// so the double and float versions follow the same steps. XYZ is the hub for Lab and Luv: RGB is
// first taken to XYZ, then to the target space, and the way back runs in reverse. The Lab route
// applies the sRGB curve around the matrix, while the Luv route uses the matrix on its own.
template <typename T> struct Constants {
    static constexpr T epsilon = T(0.008856);
    static constexpr T kappa = T(903.3);
    // About 7.9996, the L at which the linear and the cubic parts of the lightness curve meet.
    static constexpr T kappaEpsilon = T(0.008856) * T(903.3);
    static constexpr T third = T(1.0 / 3.0);
    static constexpr T twoThirds = T(2.0 / 3.0);
};

// With X = Y = Z = 1 the divisor X + 15Y + 3Z is 19, which gives 4/19 and 9/19.
constexpr double kWhiteU = 4.0 / 19.0; // u'n of the white X = Y = Z = 1
constexpr double kWhiteV = 9.0 / 19.0; // v'n

template <typename T> struct Matrices {
    static constexpr T d65RgbToXyz[9] = { T(0.412453), T(0.357580), T(0.180423), T(0.212671), T(0.715160),
        T(0.072169), T(0.019334), T(0.119193), T(0.950227) };
    static constexpr T d65XyzToRgb[9] = { T(3.240479), T(-1.537150), T(-0.498535), T(-0.969256), T(1.875991),
        T(0.041556), T(0.055648), T(-0.204043), T(1.057311) };
    static constexpr T d50RgbToXyz[9] = { T(0.4360747), T(0.3850649), T(0.1430804), T(0.2225045),
        T(0.7168786), T(0.0606169), T(0.0139322), T(0.0971045), T(0.7141733) };
    static constexpr T d50XyzToRgb[9] = { T(3.1338561), T(-1.6168667), T(-0.4906146), T(-0.9787684),
        T(1.9161415), T(0.0334540), T(0.0719453), T(-0.2289914), T(1.4052427) };
    // Against this white the D50 result for RGB 1, 1, 1 has a near -6.0 and b near 12.4. RGBToLab
    // and LabToRGB must use the same white for a round trip to hold.
    static constexpr T unitWhite[3] = { T(1), T(1), T(1) };
};

// NaN fails both comparisons and is returned unchanged.
template <typename T> T Clamp01(T v)
{
    if (v < T(0))
        return T(0);
    if (v > T(1))
        return T(1);
    return v;
}

template <typename T> void Multiply(const T m[9], const T in[3], T out[3])
{
    // The inputs are read before the first write, so in and out may be the same array.
    const T c0 = in[0], c1 = in[1], c2 = in[2];
    out[0] = (m[0] * c0 + m[1] * c1) + m[2] * c2;
    out[1] = (m[3] * c0 + m[4] * c1) + m[5] * c2;
    out[2] = (m[6] * c0 + m[7] * c1) + m[8] * c2;
}

template <typename T> void MultiplyClamped(const T m[9], const T in[3], T out[3])
{
    Multiply(m, in, out);
    for (int i = 0; i < 3; ++i)
        out[i] = Clamp01(out[i]);
}

// The straight part near black also takes negative values, so pow never gets a negative base. For
// example, 0.5 decodes to about 0.214.
template <typename T> T SrgbDecode(T v)
{
    return v <= T(0.04045) ? v / T(12.92) : std::pow((v + T(0.055)) / T(1.055), T(2.4));
}

// Negative linear values, which a matrix can produce for colours outside the RGB gamut, take the
// straight branch and stay negative until the caller clamps them.
template <typename T> T SrgbEncode(T v)
{
    return v < T(0.0031308) ? T(12.92) * v : T(1.055) * std::pow(v, T(1) / T(2.4)) - T(0.055);
}

// Both branches give about 0.2069 at epsilon, so the curve has no visible step there. The straight
// part avoids the steep slope of the cube root near 0.
template <typename T> T LabF(T t)
{
    return t > Constants<T>::epsilon ? std::pow(t, Constants<T>::third)
                                     : (Constants<T>::kappa * t + T(16)) / T(116);
}

template <typename T> T LabFInverse(T w)
{
    const T cube = w * w * w;
    // The cube is compared with epsilon because LabF chose its branch by the uncubed value. The
    // straight branch can go below 0: w = 0.1 gives about -0.0049, which LabToXyz clamps.
    return cube > Constants<T>::epsilon ? cube : (T(116) * w - T(16)) / Constants<T>::kappa;
}

template <typename T> void RgbToXyzWithMatrix(const T rgb[3], T xyz[3], const T matrix[9])
{
    // The curve must be removed before the matrix, which holds only for linear light.
    const T linear[3] = { SrgbDecode(rgb[0]), SrgbDecode(rgb[1]), SrgbDecode(rgb[2]) };
    MultiplyClamped(matrix, linear, xyz);
}

template <typename T> void XyzToRgbWithMatrix(const T xyz[3], T rgb[3], const T matrix[9])
{
    T linear[3];
    Multiply(matrix, xyz, linear);
    // Clamping comes after encoding, so values above 1 and below 0 are both cut in the encoded
    // result.
    for (int i = 0; i < 3; ++i)
        rgb[i] = Clamp01(SrgbEncode(linear[i]));
}

// Each white component is a divisor and must not be 0. Only L is limited; a and b can take either
// sign. For example, a relative Y of 0.18 gives an L of about 49.5.
template <typename T> void XyzToLab(const T xyz[3], T lab[3], const T white[3])
{
    const T fx = LabF(xyz[0] / white[0]);
    const T fy = LabF(xyz[1] / white[1]);
    const T fz = LabF(xyz[2] / white[2]);
    lab[0] = std::min(T(100), std::max(T(0), T(116) * fy - T(16)));
    lab[1] = T(500) * (fx - fy);
    lab[2] = T(200) * (fy - fz);
}

template <typename T> void LabToXyz(const T lab[3], T xyz[3], const T white[3])
{
    const T L = lab[0];
    // L alone fixes Y: L = 50 gives (66 / 116) cubed, about 0.184.
    const T yr
        = L > Constants<T>::kappaEpsilon ? std::pow((L + T(16)) / T(116), T(3)) : L / Constants<T>::kappa;
    // On the straight branch kappa * yr undoes the division above, so fy comes out as (L + 16) /
    // 116 on either branch.
    const T lPrime = yr > Constants<T>::epsilon ? L : Constants<T>::kappa * yr;
    const T fy = (lPrime + T(16)) / T(116);
    const T fx = fy + lab[1] / T(500);
    const T fz = fy - lab[2] / T(200);
    xyz[0] = Clamp01(LabFInverse(fx) * white[0]);
    xyz[1] = Clamp01(yr * white[1]);
    xyz[2] = Clamp01(LabFInverse(fz) * white[2]);
}

// Hue is the position among six sectors, divided by 6. For 0.2, 0.4, 0.6 the maximum is blue and
// delta is 0.4, so hue is (0.2 - 0.4) / 0.4 + 4 = 3.5, giving h = 0.583, s = 0.667 and v = 0.6.
template <typename T> void RgbToHsv(T r, T g, T b, T& h, T& s, T& v)
{
    const T maximum = std::max(r, std::max(g, b));
    const T minimum = std::min(r, std::min(g, b));
    const T delta = maximum - minimum;
    v = maximum;
    s = maximum > T(1e-7) ? delta / maximum : T(0);
    // Greys have no hue; 0 is stored and the divisions by delta below are skipped.
    if (delta < T(1e-7)) {
        h = T(0);
        return;
    }
    T hue;
    // Exact comparison works because maximum is a copy of one of the three. In a tie the earlier
    // channel wins.
    if (r == maximum)
        hue = (g - b) / delta;
    else if (g == maximum)
        hue = (b - r) / delta + T(2);
    else
        hue = (r - g) / delta + T(4);
    hue /= T(6);
    // Only the red branch can be negative: magenta gives -1, then -1/6, and wraps to 5/6.
    if (hue < T(0))
        hue += T(1);
    h = hue;
}

template <typename T> void HsvToRgb(T h, T s, T v, T& r, T& g, T& b)
{
    if (h == T(1))
        h = T(0);
    const T scaled = T(6) * h;
    // Written as a negated test so that NaN is turned away too. The outputs then keep what they
    // held before the call.
    if (!(scaled > T(-1) && scaled < T(6))) // truncation toward zero must give 0..5
        return;
    // The whole part picks the sector and f is the position inside it. Continuing the example of
    // RgbToHsv, h = 0.583 gives i = 3 and f = 0.5, so p = 0.2, q = 0.4 and the result is 0.2, 0.4,
    // 0.6 again.
    const int i = static_cast<int>(scaled);
    const T f = scaled - T(i);
    const T p = v * (T(1) - s);
    const T q = v * (T(1) - s * f);
    const T t = v * (T(1) - s * (T(1) - f));
    switch (i) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
}

// The arrays must be distinct, because hsl is partly written before rgb is read for the hue.
template <typename T> void RgbToHsl(const T rgb[3], T hsl[3])
{
    const T maximum = std::max(rgb[0], std::max(rgb[1], rgb[2]));
    const T minimum = std::min(rgb[0], std::min(rgb[1], rgb[2]));
    const T delta = maximum - minimum;
    const T L = Clamp01((maximum + minimum) / T(2));
    hsl[2] = L;
    if (delta < T(1e-7)) {
        hsl[0] = T(0);
        hsl[1] = T(0);
        return;
    }
    // The divisor is the largest delta possible at this lightness, so S reaches 1 at the edge of
    // the range. For 0.2, 0.4, 0.6, L is 0.4 and S is 0.4 / 0.8 = 0.5.
    hsl[1] = L < T(0.5) ? Clamp01(delta / (maximum + minimum)) : Clamp01(delta / (T(2) - maximum - minimum));
    T h, s, v;
    // HSL and HSV share the same hue, so only h is used here.
    RgbToHsv(rgb[0], rgb[1], rgb[2], h, s, v);
    hsl[0] = Clamp01(h);
}

// Over one turn the channel rises from p to q, stays at q, falls back and stays at p. The wrap
// adds or subtracts a single turn, so t should lie in -1..2.
template <typename T> T HueToChannelT(T p, T q, T t)
{
    if (t < T(0))
        t += T(1);
    if (t > T(1))
        t -= T(1);
    if (T(6) * t < T(1))
        return p + (q - p) * T(6) * t;
    if (T(2) * t < T(1))
        return q;
    if (T(3) * t < T(2))
        return p + (q - p) * (Constants<T>::twoThirds - t) * T(6);
    return p;
}

template <typename T> void HslToRgb(const T hsl[3], T rgb[3])
{
    const T H = hsl[0], S = hsl[1], L = hsl[2];
    if (S < T(1e-7)) {
        rgb[0] = rgb[1] = rgb[2] = L;
        return;
    }
    // p and q are the smallest and largest channel values, with L halfway between them. H = 0.583,
    // S = 0.5, L = 0.4 gives q = 0.6 and p = 0.2, and the three lookups return 0.2, 0.4 and 0.6.
    const T q = L < T(0.5) ? L * (T(1) + S) : L + S - L * S;
    const T p = T(2) * L - q;
    rgb[0] = Clamp01(HueToChannelT(p, q, H + Constants<T>::third));
    rgb[1] = Clamp01(HueToChannelT(p, q, H));
    rgb[2] = Clamp01(HueToChannelT(p, q, H - Constants<T>::third));
}

} // namespace

// The input must already be linear, as no curve is applied here; RGBToXYZWithMatrix decodes first.
void RGBToXYZ(const double rgb[3], double xyz[3])
{
    MultiplyClamped(Matrices<double>::d65RgbToXyz, rgb, xyz);
}
void RGBToXYZ(const float rgb[3], float xyz[3])
{
    MultiplyClamped(Matrices<float>::d65RgbToXyz, rgb, xyz);
}

void RGBToXYZ(double r, double g, double b, double& x, double& y, double& z)
{
    const double in[3] = { r, g, b };
    double out[3];
    RGBToXYZ(in, out);
    x = out[0], y = out[1], z = out[2];
}

void RGBToXYZ(float r, float g, float b, float& x, float& y, float& z)
{
    const float in[3] = { r, g, b };
    float out[3];
    RGBToXYZ(in, out);
    x = out[0], y = out[1], z = out[2];
}

void XYZToRGB(const double xyz[3], double rgb[3])
{
    MultiplyClamped(Matrices<double>::d65XyzToRgb, xyz, rgb);
}
void XYZToRGB(const float xyz[3], float rgb[3])
{
    MultiplyClamped(Matrices<float>::d65XyzToRgb, xyz, rgb);
}

void XYZToRGB(double x, double y, double z, double& r, double& g, double& b)
{
    const double in[3] = { x, y, z };
    double out[3];
    XYZToRGB(in, out);
    r = out[0], g = out[1], b = out[2];
}

void XYZToRGB(float x, float y, float z, float& r, float& g, float& b)
{
    const float in[3] = { x, y, z };
    float out[3];
    XYZToRGB(in, out);
    r = out[0], g = out[1], b = out[2];
}

void XYZToLuv(const double xyz[3], double luv[3])
{
    const double X = xyz[0], Y = xyz[1], Z = xyz[2];
    const double L = Y > Constants<double>::epsilon ? 116.0 * std::pow(Y, 1.0 / 3.0) - 16.0
                                                    : Constants<double>::kappa * Y;
    const double d = X + 15.0 * Y + 3.0 * Z;
    luv[0] = L;
    // Checked before the divisions by d below.
    if (d == 0.0) {
        // Black has no chromaticity.
        luv[1] = luv[2] = 0.0;
        return;
    }
    // 4X / d and 9Y / d are the chromaticity; the offset from white is scaled by L, so u and v
    // shrink towards 0 in dark colours.
    luv[1] = 13.0 * L * (4.0 * X / d - kWhiteU);
    luv[2] = 13.0 * L * (9.0 * Y / d - kWhiteV);
}

void RGBToLuv(const double rgb[3], double luv[3])
{
    double xyz[3];
    RGBToXYZ(rgb, xyz);
    XYZToLuv(xyz, luv);
}

void LuvToXYZ(const double luv[3], double xyz[3])
{
    const double L = luv[0], u = luv[1], v = luv[2];
    const double Y = Clamp01(L >= Constants<double>::kappaEpsilon ? std::pow((L + 16.0) / 116.0, 3.0)
                                                                  : L / Constants<double>::kappa);
    // Adding the white term back leaves 13 * L times the chromaticity, the form that the divisions
    // below rely on.
    const double uDenominator = u + 13.0 * L * kWhiteU;
    const double vDenominator = v + 13.0 * L * kWhiteV;
    if (L == 0.0 || uDenominator == 0.0 || vDenominator == 0.0) {
        // No chromaticity to recover: the grey of this lightness.
        xyz[0] = xyz[2] = Y;
        xyz[1] = Y;
        return;
    }
    // This a equals (5Y + Z) / X, which is why Z is later recovered as X * a - 5Y. Z uses the
    // clamped X, so the order of these lines matters.
    const double a = (52.0 * L / uDenominator - 1.0) / 3.0;
    const double X = Clamp01(((39.0 * L / vDenominator - 5.0) * Y + 5.0 * Y) / (a + 1.0 / 3.0));
    const double Z = Clamp01(X * a - 5.0 * Y);
    xyz[0] = X;
    xyz[1] = Y;
    xyz[2] = Z;
}

void LuvToRGB(const double luv[3], double rgb[3])
{
    double xyz[3];
    LuvToXYZ(luv, xyz);
    XYZToRGB(xyz, rgb);
}

void RGBToXYZWithMatrix(const double rgb[3], double xyz[3], const double matrix[9])
{
    RgbToXyzWithMatrix(rgb, xyz, matrix);
}
void RGBToXYZWithMatrix(const float rgb[3], float xyz[3], const float matrix[9])
{
    RgbToXyzWithMatrix(rgb, xyz, matrix);
}
void XYZToRGBWithMatrix(const double xyz[3], double rgb[3], const double matrix[9])
{
    XyzToRgbWithMatrix(xyz, rgb, matrix);
}
void XYZToRGBWithMatrix(const float xyz[3], float rgb[3], const float matrix[9])
{
    XyzToRgbWithMatrix(xyz, rgb, matrix);
}

void RGBToLab(const double rgb[3], double lab[3])
{
    double xyz[3];
    RgbToXyzWithMatrix(rgb, xyz, Matrices<double>::d50RgbToXyz);
    XyzToLab(xyz, lab, Matrices<double>::unitWhite);
}

void RGBToLab(const float rgb[3], float lab[3])
{
    float xyz[3];
    RgbToXyzWithMatrix(rgb, xyz, Matrices<float>::d50RgbToXyz);
    XyzToLab(xyz, lab, Matrices<float>::unitWhite);
}

void LabToRGB(const double lab[3], double rgb[3])
{
    double xyz[3];
    LabToXyz(lab, xyz, Matrices<double>::unitWhite);
    XyzToRgbWithMatrix(xyz, rgb, Matrices<double>::d50XyzToRgb);
}

void LabToRGB(const float lab[3], float rgb[3])
{
    float xyz[3];
    LabToXyz(lab, xyz, Matrices<float>::unitWhite);
    XyzToRgbWithMatrix(xyz, rgb, Matrices<float>::d50XyzToRgb);
}

void XYZToLab(const double xyz[3], double lab[3], const double white[3])
{
    XyzToLab(xyz, lab, white);
}
void XYZToLab(const float xyz[3], float lab[3], const float white[3])
{
    XyzToLab(xyz, lab, white);
}
void LabToXYZ(const double lab[3], double xyz[3], const double white[3])
{
    LabToXyz(lab, xyz, white);
}
void LabToXYZ(const float lab[3], float xyz[3], const float white[3])
{
    LabToXyz(lab, xyz, white);
}

// lab and lch must be distinct arrays, because chroma is stored before a and b are read again for
// the hue.
void LabToLCh(const double lab[3], double lch[3])
{
    constexpr double kTurn = 6.283185308;
    lch[0] = lab[0];
    lch[1] = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    // atan2 returns -pi..pi, and negative angles move up by a turn, so -1.5708 becomes about
    // 4.7124. The upper limit keeps a result rounded up to a full turn below it.
    lch[2] = std::min(Positive_Mod(std::atan2(lab[2], lab[1]), kTurn), kTurn - 0.000001);
}

// Takes the size of the cosine from the tangent and restores the signs from the quadrant. Chroma
// 10 at h = 2.0944 has a tangent of -1.732, so a is -5 and b about 8.66. The sign tests cover one
// turn only, so h must lie in 0..2 pi.
void LChToLab(const double lch[3], double lab[3])
{
    const double chroma = lch[1], h = lch[2];
    const double tangent = std::tan(h);
    const double aSign = (h > 1.570796327 && h < 4.712388981) ? -1.0 : 1.0;
    const double bSign = h <= 3.141592654 ? 1.0 : -1.0;
    const double a = aSign * chroma / std::sqrt(tangent * tangent + 1.0);
    lab[0] = lch[0];
    lab[1] = a;
    // Rounding can make a^2 pass chroma^2 by an ulp; that must not turn b into NaN.
    lab[2] = std::sqrt(std::max(0.0, chroma * chroma - a * a)) * bSign;
}

void RGBToCMYK(const double rgb[3], double cmyk[4])
{
    // K is the ink shared by all three, 1 minus the largest component. For 0.2, 0.4, 0.6, K is 0.4
    // and C, M, Y are 0.667, 0.333 and 0.
    const double k = std::min(1.0 - rgb[0], std::min(1.0 - rgb[1], 1.0 - rgb[2]));
    cmyk[3] = k;
    // Without this exit, black would divide by 1 - k = 0.
    if (k >= 1.0) {
        cmyk[0] = cmyk[1] = cmyk[2] = 0.0;
        return;
    }
    for (int i = 0; i < 3; ++i)
        cmyk[i] = (1.0 - rgb[i] - k) / (1.0 - k);
}

void CMYKToRGB(const double cmyk[4], double rgb[3])
{
    const double k = cmyk[3];
    // Adds the black back to each ink: C = 0.667 with K = 0.4 gives 0.8, so red is 0.2 again.
    for (int i = 0; i < 3; ++i)
        rgb[i] = 1.0 - Clamp01(cmyk[i] * (1.0 - k) + k);
}

void RGBToHSV(const double rgb[3], double hsv[3])
{
    RgbToHsv(rgb[0], rgb[1], rgb[2], hsv[0], hsv[1], hsv[2]);
}
void RGBToHSV(const float rgb[3], float hsv[3])
{
    RgbToHsv(rgb[0], rgb[1], rgb[2], hsv[0], hsv[1], hsv[2]);
}
void RGBToHSV(double r, double g, double b, double& h, double& s, double& v)
{
    RgbToHsv(r, g, b, h, s, v);
}
void RGBToHSV(float r, float g, float b, float& h, float& s, float& v)
{
    RgbToHsv(r, g, b, h, s, v);
}
void HSVToRGB(const double hsv[3], double rgb[3])
{
    HsvToRgb(hsv[0], hsv[1], hsv[2], rgb[0], rgb[1], rgb[2]);
}
void HSVToRGB(const float hsv[3], float rgb[3])
{
    HsvToRgb(hsv[0], hsv[1], hsv[2], rgb[0], rgb[1], rgb[2]);
}
void HSVToRGB(double h, double s, double v, double& r, double& g, double& b)
{
    HsvToRgb(h, s, v, r, g, b);
}
void HSVToRGB(float h, float s, float v, float& r, float& g, float& b)
{
    HsvToRgb(h, s, v, r, g, b);
}

void RGBToHSL(const double rgb[3], double hsl[3])
{
    RgbToHsl(rgb, hsl);
}
void RGBToHSL(const float rgb[3], float hsl[3])
{
    RgbToHsl(rgb, hsl);
}
void HSLToRGB(const double hsl[3], double rgb[3])
{
    HslToRgb(hsl, rgb);
}
void HSLToRGB(const float hsl[3], float rgb[3])
{
    HslToRgb(hsl, rgb);
}
double HueToChannel(double p, double q, double t)
{
    return HueToChannelT(p, q, t);
}
float HueToChannel(float p, float q, float t)
{
    return HueToChannelT(p, q, t);
}

void ContrastingBlackOrWhite(const Pixel<double>& source, Pixel<double>& destination)
{
    const double t = std::max(source.Color(0), std::min(source.Color(1), source.Color(2)));
    const double value = t > 127 ? 0.0 : 255.0;
    for (int k = 0; k < 3; ++k)
        destination.Color(k) = value;
}

void InvertColor(const Pixel<double>& source, Pixel<double>& destination)
{
    for (int k = 0; k < 3; ++k)
        destination.Color(k) = 255.0 - source.Color(k);
}

namespace {

template <typename T> void MakeOpaqueT(Pixel<T>& pixel)
{
    if (pixel.format.hasAlpha)
        pixel.Alpha() = SampleTraits<T>::unit;
}

// Scales in whole numbers, so the result is rounded down. For 8 bits, x = 0.5 gives a = 128 and a
// sample of 200 becomes 128 * 200 / 255 = 100; x = 1 leaves samples unchanged.
template <typename T> void DarkenPixelT(Pixel<T>& pixel, double x)
{
    // 64 bits are needed because the product of two 16-bit full-scale values, 4294836225, does not
    // fit a signed 32-bit int.
    const int64_t full = SampleTraits<T>::unit;
    const double held = x > 1 ? 1.0 : (x >= 0 ? x : 0.0); // NaN reads as 0
    const int64_t a = static_cast<int64_t>(std::floor(full * held + 0.5));
    // The limits below only ever lower this count, so a pixel with fewer channels is not overrun.
    int count = pixel.format.colorChannels;
    switch (pixel.format.colorSpace) {
    case ColorSpace::RGB:
        count = std::min(count, 3);
        break;
    case ColorSpace::CMYK:
        count = std::min(count, 4);
        break;
    case ColorSpace::Lab:
        // Only L carries lightness; scaling a and b would shift the colour.
        count = std::min(count, 1);
        break;
    default:
        break;
    }
    // CMYK moves towards an all-zero reference pixel, r + (v - r) * a / MAX with r = 0: the same formula.
    for (int k = 0; k < count; ++k)
        pixel.Color(k) = static_cast<T>(a * pixel.Color(k) / full);
}

} // namespace

void MakeOpaque(Pixel<uint8_t>& pixel)
{
    MakeOpaqueT(pixel);
}
void MakeOpaque(Pixel<uint16_t>& pixel)
{
    MakeOpaqueT(pixel);
}
void DarkenPixel(Pixel<uint8_t>& pixel, double x)
{
    DarkenPixelT(pixel, x);
}
void DarkenPixel(Pixel<uint16_t>& pixel, double x)
{
    DarkenPixelT(pixel, x);
}
