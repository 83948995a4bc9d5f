// Output sharpening: radius and amount rules per medium, and the sharpening run of a strip.
#include "render/OutputSharpening.h"

#include "base/TolvanParameterKeys.h"

#include "base/Image.h"
#include "imaging/Luminance.h"
#include "render/Sharpening.h"

#include <algorithm>
#include <cstdint>

namespace {

// Turns the output sharpening choices into a radius, an amount and a mode, and runs
// SharpenLuminance with them. Options read from the filter parameters go to ApplyOutputSharpening,
// which premultiplies a straight-alpha image, has ComputeOutputSharpeningSettings convert the
// options to the scale of the rendered pixels, and then sharpens the given area. The tables are
// indexed directly by method and amount level, so their order must follow those constants.
const char* const kMethodNames[] = {
    "None",
    "Screen (web)",
    "Inkjet Matte Paper",
    "Inkjet Luster Paper",
    "Inkjet Glossy Paper",
    "Custom",
};
const char* const kAmountNames[] = { "Low", "Medium", "High" };

// Base radius in output pixels, by method 0 to 4.
const float kBaseRadius[] = { 0.85f, 0.85f, 3.25f, 2.25f, 1.75f };
// Base amount by amount level: for the screen, and for every other method.
const float kScreenAmount[] = { 0.3f, 0.6f, 0.9f };
const float kOtherAmount[] = { 0.18f, 0.35f, 0.5f };

// The inkjet radii are set for 240 pixels per inch.
constexpr float kReferenceResolution = 240.0f;
// A reduced image is sharpened harder, and even with the method None.
constexpr float kReducedAmountFactor = 1.75f;
constexpr float kReducedAmountWithoutMethod = 0.45f;

} // namespace

const char* OutputSharpeningMethodName(int method)
{
    return method >= 0 && method <= kOutputSharpeningCustom ? kMethodNames[method] : nullptr;
}

const char* OutputSharpeningAmountName(int amount)
{
    return amount >= 0 && amount <= kOutputSharpeningHigh ? kAmountNames[amount] : nullptr;
}

// The values are taken over unchecked; out-of-range methods and amounts are dealt with where they
// are used.
OutputSharpeningOptions OutputSharpeningOptionsFromParameters(const FilterParameters& parameters)
{
    OutputSharpeningOptions options;
    options.method = GetIntParameter(parameters, TolvanParameterKeys::kOutputSharpeningMethod);
    options.amount = GetIntParameter(parameters, TolvanParameterKeys::kOutputSharpeningAmount);
    options.customRadius = GetFloatParameter(parameters, TolvanParameterKeys::kOutputSharpeningRadius);
    options.resolution = GetFloatParameter(parameters, TolvanParameterKeys::kResizedResolution);
    return options;
}

float OutputSharpeningRadius(const OutputSharpeningOptions& options)
{
    switch (options.method) {
    case kOutputSharpeningNone:
    case kOutputSharpeningScreen:
        return kBaseRadius[options.method];
    case kOutputSharpeningInkjetMatte:
    case kOutputSharpeningInkjetLuster:
    case kOutputSharpeningInkjetGlossy: {
        float factor = options.resolution / kReferenceResolution;
        // Limits the factor to 0.5 .. 2. For matte paper, 360 pixels per inch gives 1.5 * 3.25 =
        // 4.875, and 600 is held at 2 * 3.25 = 6.5. Written this way round, a NaN fails the
        // comparison and gives 0.5 too.
        factor = factor >= 0.5f ? std::min(factor, 2.0f) : 0.5f;
        return factor * kBaseRadius[options.method];
    }
    case kOutputSharpeningCustom:
        // Used as given, neither scaled by the resolution nor limited.
        return options.customRadius;
    default:
        return 1.0f;
    }
}

OutputSharpeningSettings ComputeOutputSharpeningSettings(
    const OutputSharpeningOptions& options, float outputPixelsPerRenderedPixel, bool reduced)
{
    const float px = outputPixelsPerRenderedPixel;
    const int method = options.method;
    const bool knownMethod = method >= kOutputSharpeningNone && method <= kOutputSharpeningCustom;
    OutputSharpeningSettings settings;
    // Dividing by px turns output pixels into rendered ones, so px must not be zero: with two
    // output pixels to a rendered one, the screen radius 0.85 becomes 0.425. An unknown method
    // gets 1.0 without that division.
    settings.radius = knownMethod ? OutputSharpeningRadius(options) / px : 1.0f;
    float amount = 0.0f;
    // The test also guards the table index; an amount outside the levels stays 0. Custom and
    // unknown methods read the table of the inkjet papers.
    if (options.amount >= kOutputSharpeningLow && options.amount <= kOutputSharpeningHigh)
        amount = (method == kOutputSharpeningScreen ? kScreenAmount : kOtherAmount)[options.amount] / px;
    if (reduced) {
        settings.mode = 1;
        // Screen at Medium with px 1 gives 0.6 * 1.75 = 1.05. The method None gets its fixed
        // amount whatever the level and px are.
        settings.amount
            = method != kOutputSharpeningNone ? amount * kReducedAmountFactor : kReducedAmountWithoutMethod;
    } else {
        settings.mode = 0;
        settings.amount = amount;
    }
    return settings;
}

template <typename T>
void ApplyOutputSharpening(Image<T>& image, const OutputSharpeningOptions& options,
    double outputPixelsPerRenderedPixel, bool reduced, ProgressUpdateSink* progress, AbortTester& abortTester)
{
    ApplyOutputSharpening(image, options, outputPixelsPerRenderedPixel, reduced, progress, abortTester, image.Bounds());
}

template <typename T>
void ApplyOutputSharpening(Image<T>& image, const OutputSharpeningOptions& options,
    double outputPixelsPerRenderedPixel, bool reduced, ProgressUpdateSink* progress, AbortTester& abortTester,
    const IntRect& area)
{
    // Converts the whole image, not just the area, and leaves it premultiplied on return.
    // PremultiplyAlpha clears the flag, so a second call on the same image does not multiply by
    // alpha again.
    if (image.format.hasAlpha && image.format.straightAlpha != 0)
        PremultiplyAlpha(image);
    const OutputSharpeningSettings settings
        = ComputeOutputSharpeningSettings(options, static_cast<float>(outputPixelsPerRenderedPixel), reduced);
    SharpenLuminance(image, settings.mode, progress, abortTester, settings.amount, settings.radius, area);
}

template void ApplyOutputSharpening<uint8_t>(
    Image<uint8_t>&, const OutputSharpeningOptions&, double, bool, ProgressUpdateSink*, AbortTester&);
template void ApplyOutputSharpening<uint16_t>(
    Image<uint16_t>&, const OutputSharpeningOptions&, double, bool, ProgressUpdateSink*, AbortTester&);
template void ApplyOutputSharpening<uint8_t>(Image<uint8_t>&, const OutputSharpeningOptions&, double, bool,
    ProgressUpdateSink*, AbortTester&, const IntRect&);
template void ApplyOutputSharpening<uint16_t>(Image<uint16_t>&, const OutputSharpeningOptions&, double, bool,
    ProgressUpdateSink*, AbortTester&, const IntRect&);
