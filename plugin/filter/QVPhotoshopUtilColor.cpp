// The host's colour services: probing what it converts, conversions with fallbacks.
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/QVPhotoshopUtil.h"

#include <algorithm>
#include <cmath>

namespace {

// Converts colours through the host's colour service and falls back on plain arithmetic for pairs
// the host does not convert. Each probe asks the host once and keeps its answer in file-level
// flags, so later calls cost no host call until ResetColorProbesForTests drops them. Convert_Color
// consults the pair table before choosing host or formula, while GrayFramebuffer keeps a separate
// probe per sample type. Requests reach the host through SafeColorServices, which needs a current
// gFilterRecord. Components run 0..255, and in the CMYK formulas 255 means no ink.
constexpr short kProbe[4] = { 50, 100, 150, 200 };

bool gSimpleChecked = false;
bool gSimpleCanConvert = false;
bool gPairsChecked = false;
// Indexed [source][target] in PairIndex order. The entries mean something only once gPairsChecked
// is set.
bool gPairs[3][3] = {};

// Index of RGB, Gray, CMYK in the probe table; -1 for any other space.
int PairIndex(short space)
{
    switch (space) {
    case kColorServicesRGB:
        return 0;
    case kColorServicesGray:
        return 1;
    case kColorServicesCMYK:
        return 2;
    default:
        return -1;
    }
}

// Reads four samples from in whatever the space, so a gray caller must still pass an array of
// four. The host's answer replaces the input in colorComponents.
ColorServicesInfo ConvertInfo(short from, short to, const short in[4])
{
    ColorServicesInfo info {};
    info.infoSize = 56;
    info.selector = kColorServicesConvertColor;
    info.sourceSpace = from;
    info.resultSpace = to;
    std::copy(in, in + 4, info.colorComponents);
    info.selectorParameter.pickerPrompt = nullptr;
    return info;
}

bool HostConverts(short from, short to)
{
    // Only the result code counts here; the converted probe colour is dropped.
    ColorServicesInfo info = ConvertInfo(from, to, kProbe);
    return QVPhotoshopUtil::SafeColorServices(&info) == 0;
}

bool HasColorServices()
{
    return gFilterRecord != nullptr && gFilterRecord->colorServices != nullptr;
}

// The sample range of each type GrayFramebuffer takes, and its 8-bit form for the host's
// 0..255 components.
template <typename T> struct GraySamples;

template <> struct GraySamples<uint8_t> {
    static constexpr double kFull = 255.0;
    static constexpr uint8_t kMid = 127;
    static short ToByte(uint8_t gray) { return gray; }
    static uint8_t FromByte(int value) { return static_cast<uint8_t>(value); }
    // Truncates rather than rounds: 0.5 gives 127, the same as kMid.
    static uint8_t FromUnit(double value) { return static_cast<uint8_t>(std::min(1.0, value) * kFull); }
};

template <> struct GraySamples<uint16_t> {
    static constexpr double kFull = 32768.0;
    static constexpr uint16_t kMid = 16384;
    // Samples above full scale give 255.
    static short ToByte(uint16_t gray)
    {
        // Adding half of 32768 before the shift rounds to nearest: 16384 gives (16384 * 255 +
        // 16384) >> 15 = 128.
        return static_cast<short>(std::min(255, (gray * 255 + 16384) >> 15));
    }
    // The 128 rounds the division by 255 to nearest, and 255 comes back as exactly 32768, the full
    // scale.
    static uint16_t FromByte(int value) { return static_cast<uint16_t>((value * 32768 + 128) / 255); }
    // A 16-bit gray may exceed 32768, which makes the unit value exceed 1; the cap holds the
    // result at full scale.
    static uint16_t FromUnit(double value) { return static_cast<uint16_t>(std::min(1.0, value) * kFull); }
};

template <> struct GraySamples<float> {
    static constexpr double kFull = 1.0;
    static constexpr float kMid = 0.5f;
    static short ToByte(float gray)
    {
        const double byte = std::floor(static_cast<double>(gray) * 255.0 + 0.5);
        // NaN and anything below 0 give 0.
        return static_cast<short>(byte >= 255.0 ? 255 : byte > 0.0 ? byte : 0);
    }
    static float FromByte(int value) { return static_cast<float>(value / 255.0); }
    // Not capped, so a gray above 1.0 stays above 1.0 in the samples derived from it.
    static float FromUnit(double value) { return static_cast<float>(value); }
};

// Whether the host converts gray to CMYK, asked once per sample type.
template <typename T> struct GrayToCmykProbe {
    static bool initialized;
    static bool hostConversionAvailable;
};
template <typename T> bool GrayToCmykProbe<T>::initialized = false;
template <typename T> bool GrayToCmykProbe<T>::hostConversionAvailable = false;

template <typename T> void ResetGrayToCmykProbe()
{
    GrayToCmykProbe<T>::initialized = false;
    GrayToCmykProbe<T>::hostConversionAvailable = false;
}

} // namespace

int QVPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(int space)
{
    // The numbers 0 to 4 pass through unchanged; anything else becomes 666, which is outside that
    // range and so can be told apart.
    return space >= 0 && space <= 4 ? space : 666;
}

int16_t QVPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(ColorSpace space)
{
    switch (space) {
    case ColorSpace::RGB:
    case ColorSpace::HSB:
    case ColorSpace::CMYK:
    case ColorSpace::Lab:
        // These four spaces are cast directly, which relies on ColorSpace and the host's numbering
        // agreeing on them. Duotone is handled as gray, and an unlisted space as RGB.
        return static_cast<int16_t>(space);
    case ColorSpace::Gray:
    case ColorSpace::Duotone:
        return kColorServicesGray;
    default:
        return kColorServicesRGB;
    }
}

int QVPhotoshopUtil::Color_Space_Channels(int space)
{
    switch (space) {
    case kColorServicesCMYK:
        return 4;
    case kColorServicesGray:
        return 1;
    default:
        return 3;
    }
}

// On success the host has rewritten info in place. Without a record or a callback the result is an
// error code, so callers need only compare with 0.
int16_t QVPhotoshopUtil::SafeColorServices(ColorServicesInfo* info)
{
    if (!HasColorServices())
        return kHostErrGeneral;
    return gFilterRecord->colorServices(info);
}

bool QVPhotoshopUtil::Host_Can_Convert_Colors()
{
    if (!gSimpleChecked) {
        // Set before asking, so a refusal is remembered like a success and the host is not asked
        // again.
        gSimpleChecked = true;
        gSimpleCanConvert = HasColorServices() && HostConverts(kColorServicesRGB, kColorServicesCMYK);
    }
    return gSimpleCanConvert;
}

bool QVPhotoshopUtil::Host_Can_Convert_Colors(short from, short to)
{
    // The first call fills all nine pairs, even when from or to is a space outside the table. This
    // cache is separate from that of the overload without arguments.
    if (!gPairsChecked) {
        gPairsChecked = true;
        const bool available = HasColorServices();
        const short spaces[3] = { kColorServicesRGB, kColorServicesGray, kColorServicesCMYK };
        for (int target = 0; target < 3; ++target)
            for (int source = 0; source < 3; ++source)
                gPairs[source][target] = available && HostConverts(spaces[source], spaces[target]);
    }
    const int source = PairIndex(from);
    const int target = PairIndex(to);
    return source >= 0 && target >= 0 && gPairs[source][target];
}

void QVPhotoshopUtil::ResetColorProbesForTests()
{
    gSimpleChecked = false;
    gSimpleCanConvert = false;
    // The gPairs entries can stay as they are: with this flag down, the table is refilled before
    // it is read again.
    gPairsChecked = false;
    ResetGrayToCmykProbe<uint8_t>();
    ResetGrayToCmykProbe<uint16_t>();
    ResetGrayToCmykProbe<float>();
}

void QVPhotoshopUtil::Convert_Color(short from, const short in[4], short to, short out[4])
{
    if (from == to) {
        std::copy(in, in + 4, out);
        return;
    }
    if (Host_Can_Convert_Colors(from, to)) {
        ColorServicesInfo info = ConvertInfo(from, to, in);
        if (SafeColorServices(&info) == 0)
            std::copy(info.colorComponents, info.colorComponents + 4, out);
        else
            std::copy(in, in + 4, out);
        return;
    }
    if (to == kColorServicesGray && from == kColorServicesCMYK) {
        // The two branches to gray write out[0] alone; out[1] to out[3] keep what the caller had
        // there.
        out[0] = in[3];
    } else if (to == kColorServicesGray && from == kColorServicesRGB) {
        // Adding 1 before dividing by 3 rounds to nearest: 10, 10, 12 gives 33 / 3 = 11, and 10,
        // 10, 11 gives 32 / 3 = 10.
        out[0] = static_cast<short>((in[0] + in[1] + in[2] + 1) / 3);
    } else if (to == kColorServicesCMYK && from == kColorServicesGray) {
        // No ink in the three colours, the gray in black: white stays white.
        out[0] = out[1] = out[2] = 255;
        out[3] = in[0];
    } else if (to == kColorServicesCMYK && from == kColorServicesRGB) {
        // The brightest channel becomes black and the others are raised by the same shift: 200,
        // 100, 50 gives m = 200 and 255, 155, 105, 200. Equal channels give 255 in all three
        // colours, which matches the gray branch above.
        const short m = std::max({ in[0], in[1], in[2] });
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<short>(in[i] + 255 - m);
        out[3] = m;
    } else if (to == kColorServicesRGB && from == kColorServicesGray) {
        out[0] = out[1] = out[2] = in[0];
    } else if (to == kColorServicesRGB && from == kColorServicesCMYK) {
        // Black scales the three colours: k of 255 leaves them as they are, and 0 turns all three
        // to 0.
        const double k = in[3] / 255.0;
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<short>(std::floor(in[i] * k + 0.5));
    } else {
        // A pair without a formula, such as one with Lab, passes its numbers through unchanged.
        std::copy(in, in + 4, out);
    }
}

template <typename T> void QVPhotoshopUtil::GrayFramebuffer(Pixel<T>& pixel, T gray)
{
    using Samples = GraySamples<T>;
    // The probe sends gray 0 once per T and marks itself done first, so a refusal is not retried
    // for every pixel.
    if (!GrayToCmykProbe<T>::initialized) {
        GrayToCmykProbe<T>::initialized = true;
        const short zero[4] = { 0, 0, 0, 0 };
        ColorServicesInfo info = ConvertInfo(kColorServicesGray, kColorServicesCMYK, zero);
        GrayToCmykProbe<T>::hostConversionAvailable = HasColorServices() && SafeColorServices(&info) == 0;
    }
    // A format may claim fewer colour samples than its model has: those it lacks are not written.
    const int colors
        = std::clamp<int>(pixel.format.colorChannels, 0, Pixel<T>::kMaxChannels - pixel.format.ColorOffset());
    // The CMYK and Lab branches use fixed indexes up to 3, so this check keeps them inside the
    // format. A CMYK format claiming three colour samples simply loses its black.
    auto set = [&](int k, T value) {
        if (k < colors)
            pixel.Color(k) = value;
    };
    switch (pixel.format.colorSpace) {
    case ColorSpace::CMYK: {
        if (GrayToCmykProbe<T>::hostConversionAvailable) {
            // The host works on 0..255 whatever T is, so the sample is brought down here and its
            // answer is scaled back up by FromByte.
            const short in[4] = { Samples::ToByte(gray), 0, 0, 0 };
            ColorServicesInfo info = ConvertInfo(kColorServicesGray, kColorServicesCMYK, in);
            if (SafeColorServices(&info) == 0) {
                // The mask keeps FromByte's argument within 0..255 whatever the host left in the
                // component.
                for (int k = 0; k < 4; ++k)
                    set(k, Samples::FromByte(info.colorComponents[k] & 0xff));
                return;
            }
            // A refusal of this colour: the host's components are not an answer, so the own
            // formulas below stand in.
        }
        // Full gray makes all four samples full, which is white. Gray 0 in 8 bits gives 102, 127,
        // 127 and 0.
        const double unit = static_cast<double>(gray) / Samples::kFull;
        set(0, Samples::FromUnit(0.6 * unit + 0.4));
        set(1, Samples::FromUnit((unit + 1.0) / 2.0));
        set(2, Samples::FromUnit((unit + 1.0) / 2.0));
        set(3, gray);
        return;
    }
    // Gray goes into lightness, and the midpoint in the other two samples means no colour cast.
    case ColorSpace::Lab:
        set(0, gray);
        set(1, Samples::kMid);
        set(2, Samples::kMid);
        return;
    default:
        for (int k = 0; k < colors; ++k)
            pixel.Color(k) = gray;
        return;
    }
}

// The template body lives in this source file, so other translation units can link only against
// the sample types instantiated here.
template void QVPhotoshopUtil::GrayFramebuffer<uint8_t>(Pixel<uint8_t>&, uint8_t);
template void QVPhotoshopUtil::GrayFramebuffer<uint16_t>(Pixel<uint16_t>&, uint16_t);
template void QVPhotoshopUtil::GrayFramebuffer<float>(Pixel<float>&, float);
