// The stand-in host's colour services: a documented conversion rule and a scripted colour picker.
#pragma once

#include "plugin/hostabi/HostInterface.h"

#include <array>
#include <set>
#include <utility>
#include <vector>

// Conversion (selector 1), components 0..255; deliberately unlike any plug-in's own fallbacks,
// so a test sees whether the host converted:
//   RGB to gray: (299 r + 587 g + 114 b + 500) / 1000; gray to RGB: (g, g, g);
//   RGB to CMYK: (r, g, b, 255), 255 meaning no ink; CMYK to RGB: (min(c, k), min(m, k), min(y, k));
//   HSB, Lab, HSL and XYZ to and from RGB: the three components in reverse order;
//   any other pair through RGB; the same space: unchanged.
// Components a result does not use are 0. A refused pair, or a space outside 0..6, answers -1
// with the components untouched.
// Choosing (selector 0) answers the scripted pick, or -128 when the script cancels.
class HostColorServices {
public:
    struct Pick {
        bool cancel = false;
        int16_t space = kColorServicesRGB;
        std::array<int16_t, 4> components { 0, 0, 0, 0 };
    };
    struct Call {
        int16_t selector;
        int16_t sourceSpace;
        int16_t resultSpace;
        std::array<int16_t, 4> components;
        HostError result;
    };

    HostError Serve(ColorServicesInfo* info);

    static bool Convert(int16_t from, int16_t to, const int16_t in[4], int16_t out[4]);

    void Refuse(int16_t from, int16_t to) { refused.insert({ from, to }); }
    void SetPick(const Pick& answer) { pick = answer; }
    const std::vector<Call>& Calls() const { return calls; }

private:
    std::set<std::pair<int16_t, int16_t>> refused;
    Pick pick;
    std::vector<Call> calls;
};
