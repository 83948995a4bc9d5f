// The host's colour services: probing what it converts, conversions with fallbacks.
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/QVPhotoshopUtil.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr short kProbe[4] = { 50, 100, 150, 200 };

bool gSimpleChecked = false;
bool gSimpleCanConvert = false;
bool gPairsChecked = false;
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
    ColorServicesInfo info = ConvertInfo(from, to, kProbe);
    return QVPhotoshopUtil::SafeColorServices(&info) == 0;
}

bool HasColorServices()
{
    return gFilterRecord != nullptr && gFilterRecord->colorServices != nullptr;
}

} // namespace

int QVPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(int space)
{
    return space >= 0 && space <= 4 ? space : 666;
}

int16_t QVPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(ColorSpace space)
{
    switch (space) {
    case ColorSpace::RGB:
    case ColorSpace::HSB:
    case ColorSpace::CMYK:
    case ColorSpace::Lab:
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

int16_t QVPhotoshopUtil::SafeColorServices(ColorServicesInfo* info)
{
    if (!HasColorServices())
        return kHostErrGeneral;
    return gFilterRecord->colorServices(info);
}

bool QVPhotoshopUtil::Host_Can_Convert_Colors()
{
    if (!gSimpleChecked) {
        gSimpleChecked = true;
        gSimpleCanConvert = HasColorServices() && HostConverts(kColorServicesRGB, kColorServicesCMYK);
    }
    return gSimpleCanConvert;
}

bool QVPhotoshopUtil::Host_Can_Convert_Colors(short from, short to)
{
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
    gPairsChecked = false;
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
        out[0] = in[3];
    } else if (to == kColorServicesGray && from == kColorServicesRGB) {
        out[0] = static_cast<short>((in[0] + in[1] + in[2] + 1) / 3);
    } else if (to == kColorServicesCMYK && from == kColorServicesGray) {
        // No ink in the three colours, the gray in black: white stays white.
        out[0] = out[1] = out[2] = 255;
        out[3] = in[0];
    } else if (to == kColorServicesCMYK && from == kColorServicesRGB) {
        const short m = std::max({ in[0], in[1], in[2] });
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<short>(in[i] + 255 - m);
        out[3] = m;
    } else if (to == kColorServicesRGB && from == kColorServicesGray) {
        out[0] = out[1] = out[2] = in[0];
    } else if (to == kColorServicesRGB && from == kColorServicesCMYK) {
        const double k = in[3] / 255.0;
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<short>(std::floor(in[i] * k + 0.5));
    } else {
        std::copy(in, in + 4, out);
    }
}
