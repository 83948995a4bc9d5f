// Output sharpening: the radius and amount rules for the screen, the inkjet papers and a
// custom radius, and the one luminance-sharpening run that adapts a strip to its medium.
#pragma once

#include "base/FilterParameters.h"

class AbortTester;
class ProgressUpdateSink;
template <class T> class Image;
class IntRect;

// "Output Sharpening Method" ('SSom') values.
enum OutputSharpeningMethod {
    kOutputSharpeningNone = 0,
    kOutputSharpeningScreen = 1,
    kOutputSharpeningInkjetMatte = 2,
    kOutputSharpeningInkjetLuster = 3,
    kOutputSharpeningInkjetGlossy = 4,
    kOutputSharpeningCustom = 5,
};

// "Output Sharpening Amount" ('SSoa') values.
enum OutputSharpeningAmount {
    kOutputSharpeningLow = 0,
    kOutputSharpeningMedium = 1,
    kOutputSharpeningHigh = 2,
};

// Display names: "None", "Screen (web)", ..., "Custom"; nullptr outside 0..5.
const char* OutputSharpeningMethodName(int method);
// Display names: "Low", "Medium", "High"; nullptr outside 0..2.
const char* OutputSharpeningAmountName(int amount);

// The output-sharpening parameters of one render, as read from the parameter map.
struct OutputSharpeningOptions {
    int method = kOutputSharpeningNone; // 'SSom'
    int amount = kOutputSharpeningLow; // 'SSoa'
    float customRadius = 0.0f; // 'SSso', output pixels
    float resolution = 0.0f; // 'SSrr', pixels per inch
};

// What one output-sharpening run does: the luminance mode (0 weighted luminance, 1 mean of
// the colour channels), the unsharp amount and the blur radius in rendered pixels.
struct OutputSharpeningSettings {
    int mode = 0;
    float amount = 0.0f;
    float radius = 0.0f;
};

// Radius in full-size output pixels, before the division by the output scale. The inkjet
// papers scale their base radius with the resolution / 240, held to [0.5, 2]. The resize
// input rectangle and the resize task's margin use the same rule.
float OutputSharpeningRadius(const OutputSharpeningOptions& options);

// The options of a render's parameter map ('SSom', 'SSoa', 'SSso', 'SSrr').
OutputSharpeningOptions OutputSharpeningOptionsFromParameters(const FilterParameters& parameters);

// Settings of the run for a strip rendered at outputPixelsPerRenderedPixel (1 at full size,
// 2 at half size). A reduced strip sharpens the channel mean, harder, and is sharpened
// even with the method None.
OutputSharpeningSettings ComputeOutputSharpeningSettings(
    const OutputSharpeningOptions& options, float outputPixelsPerRenderedPixel, bool reduced);

// Sharpens the working image of a strip for its medium. A straight image with alpha is
// premultiplied first and stays premultiplied. Throws RenderAbortException on abort.
template <class T>
void ApplyOutputSharpening(Image<T>& image, const OutputSharpeningOptions& options,
    double outputPixelsPerRenderedPixel, bool reduced, ProgressUpdateSink* progress,
    AbortTester& abortTester);
// The same with only the pixels of area sharpened (each as the whole run sharpens it), for a
// caller that reads no more than area of the image.
template <class T>
void ApplyOutputSharpening(Image<T>& image, const OutputSharpeningOptions& options,
    double outputPixelsPerRenderedPixel, bool reduced, ProgressUpdateSink* progress,
    AbortTester& abortTester, const IntRect& area);
