// The stand-in host's colour conversions and picker.
#include "testing/hostkit/HostColorServices.h"

#include <algorithm>

namespace {

void ToRGB(int16_t from, const int16_t in[4], int16_t rgb[3])
{
    switch (from) {
    case kColorServicesRGB:
        std::copy(in, in + 3, rgb);
        break;
    case kColorServicesGray:
        rgb[0] = rgb[1] = rgb[2] = in[0];
        break;
    case kColorServicesCMYK:
        // Each component is capped by the fourth: (200, 100, 50, 120) becomes (120, 100, 50).
        for (int i = 0; i < 3; ++i)
            rgb[i] = std::min(in[i], in[3]);
        break;
    default: // HSB, Lab, HSL, XYZ: reversed
        rgb[0] = in[2];
        rgb[1] = in[1];
        rgb[2] = in[0];
        break;
    }
}

void FromRGB(int16_t to, const int16_t rgb[3], int16_t out[4])
{
    // Clearing all four first leaves zeros in whatever the target space does not fill, such as the
    // last three components of gray.
    std::fill(out, out + 4, int16_t(0));
    switch (to) {
    case kColorServicesRGB:
        std::copy(rgb, rgb + 3, out);
        break;
    case kColorServicesGray:
        // The weights add up to 1000 and the 500 rounds to nearest: (255, 0, 0) gives 76745 / 1000
        // = 76.
        out[0] = static_cast<int16_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
        break;
    case kColorServicesCMYK:
        std::copy(rgb, rgb + 3, out);
        out[3] = 255;
        break;
    default:
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        break;
    }
}

} // namespace

bool HostColorServices::Convert(int16_t from, int16_t to, const int16_t in[4], int16_t out[4])
{
    if (from < kColorServicesRGB || from > kColorServicesXYZ || to < kColorServicesRGB
        || to > kColorServicesXYZ)
        return false;
    // A detour through RGB would not give the same colour back: CMYK (200, 100, 50, 120) would
    // return as (120, 100, 50, 255).
    if (from == to) {
        std::copy(in, in + 4, out);
        return true;
    }
    int16_t rgb[3];
    ToRGB(from, in, rgb);
    FromRGB(to, rgb, out);
    return true;
}

HostError HostColorServices::Serve(ColorServicesInfo* info)
{
    // A null or wrongly sized block is answered before anything else is read from it, and leaves
    // no entry in the call log.
    if (info == nullptr || info->infoSize != static_cast<int32_t>(sizeof(ColorServicesInfo)))
        return kHostErrGeneral;
    // Copied now because a successful call overwrites the components, and a pick also the result
    // space; the log is to show what was asked.
    Call call { info->selector, info->sourceSpace, info->resultSpace, {}, kHostNoError };
    std::copy(info->colorComponents, info->colorComponents + 4, call.components.begin());
    HostError result = kHostErrGeneral;
    if (info->selector == kColorServicesChooseColor) {
        if (pick.cancel) {
            result = kHostErrUserCanceled;
        } else {
            info->resultSpace = pick.space;
            std::copy(pick.components.begin(), pick.components.end(), info->colorComponents);
            result = kHostNoError;
        }
    } else if (info->selector == kColorServicesConvertColor) {
        int16_t out[4];
        // Refusals are looked up as an ordered pair, so refusing RGB to Lab leaves Lab to RGB
        // working.
        if (!refused.count({ info->sourceSpace, info->resultSpace })
            && Convert(info->sourceSpace, info->resultSpace, info->colorComponents, out)) {
            std::copy(out, out + 4, info->colorComponents);
            result = kHostNoError;
        }
    }
    // Every outcome is logged, including an unknown selector, which keeps the general error set
    // above.
    call.result = result;
    calls.push_back(call);
    return result;
}
