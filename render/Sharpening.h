// Sharpening of the resize task: the warp that steepens the edges an enlargement widened, and
// the hue-keeping unsharp mask on luminance that also serves as output sharpening.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

class AbortTester;
class ProgressUpdateSink;

// T is uint8_t (full scale 255) or uint16_t (full scale 32768) throughout.

// Builds an edge-strength image from the source's luminance, blurs it, and resamples the
// source bilinearly at positions moved down its slope, writing every pixel of destination.
// Source and destination must share bounds and channel count (RenderException otherwise); a
// source smaller than 2 x 2 is copied unchanged. scaleX and scaleY are the enlargement's
// scales; amount (>= 0) is the strength. Progress covers [0, 0.5] of the sink. The
// destination is untouched until the warp, which polls no abort. Results are rounded to
// nearest, so a flat image comes back unchanged.
template <typename T>
void SharpenEnlargement(const Image<T>& source, Image<T>& destination, double scaleX, double scaleY,
    ProgressUpdateSink* progress, AbortTester& abortTester, float amount);
// The same warp with the image as both source and destination: the same samples, with a few
// rows' worth of memory in place of a second image (invalid arguments throw RenderException; an
// image smaller than 2 x 2 stays as it is).
template <typename T>
void SharpenEnlargementInPlace(Image<T>& image, double scaleX, double scaleY, ProgressUpdateSink* progress,
    AbortTester& abortTester, float amount);

// What SharpenEnlargement derives from the scale S = max(scaleX, scaleY) and the amount a, in
// float as the pass works: the width sqrt(a) (sqrt(S) 0.9) of the blur of the edge image, the
// margin max(1, ceil(4 sigma)) by which the edge image exceeds the destination, the step
// floor(0.5 + S) of the edge differences, and the warp gain S a 4 / full scale.
struct EnlargementSharpeningSettings {
    float sigma = 0;
    int margin = 1;
    int step = 0;
    float gain = 0;
};
template <typename T>
EnlargementSharpeningSettings ComputeEnlargementSharpeningSettings(double scale, float amount);

// How far, in pixels, SharpenEnlargement with these arguments reaches: a pixel's result
// depends only on source pixels within this distance (the edge blur's reach, the edge step,
// the largest warp and the bilinear tap). Capped at 1e6.
int SharpenEnlargementReach(double scale, float amount);
// The same for SharpenLuminance (or any unsharp mask) with a Gaussian of width radius.
int SharpenLuminanceReach(float radius);

// Unsharp mask on luminance (mode 1: the mean of the colour channels; any other mode: the
// weighted luminance) with a Gaussian of width radius; every colour sample of a pixel is
// scaled by the same ratio, so hue is kept. Alpha is untouched, straight or premultiplied
// colour alike. Throws RenderAbortException on abort.
template <typename T>
void SharpenLuminance(Image<T>& image, int mode, ProgressUpdateSink* progress, AbortTester& abortTester,
    float amount, float radius);

// The same with only the pixels of area (clipped to the bounds) sharpened, each exactly as the
// whole-image run sharpens it (its blur still reads every pixel of the image); the others are
// left as they are. For callers that read no more than area of the result.
template <typename T>
void SharpenLuminance(Image<T>& image, int mode, ProgressUpdateSink* progress, AbortTester& abortTester,
    float amount, float radius, const IntRect& area);

// out(x, y) = mean of the colour samples of image(x, y), truncated; a premultiplied pixel's
// mean is divided by its alpha fraction (not when alpha is 0) and held to full scale. The
// image must cover out's bounds (RenderException otherwise). Polls ThrowIfAborted per row.
template <typename T>
void ComputeChannelMeanImage(const Image<T>& image, SingleChannelImage<T>& out, AbortTester& abortTester);

// Scales the colour samples of every pixel of rect (clipped to the three images) by
// (L + amount (L - B)) / L, with L and B the luminance and blurred luminance there (ratio 1
// where L is 0); rounded to nearest and held to 0..full scale. No progress, no abort polling.
template <typename T>
void ApplyLuminanceSharpening(Image<T>& image, const SingleChannelImage<T>& luminance,
    const SingleChannelImage<T>& blurred, const IntRect& rect, float amount);
// The same; the sink is accepted for callers that pass one and is not used.
template <typename T>
void ApplyLuminanceSharpening(Image<T>& image, const SingleChannelImage<T>& luminance,
    const SingleChannelImage<T>& blurred, const IntRect& rect, ProgressUpdateSink* progress, float amount);
