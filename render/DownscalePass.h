// Reduction of one strip: per-plane Gaussian anti-aliasing sized to the reduction, then a
// bicubic resample onto the output grid, with colour premultiplied by alpha throughout.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"

class AbortTester;
class ProgressUpdateSink;

// Blur widths of the anti-aliasing for reduction factors sx, sy (output size / crop size,
// each at most 1): 0.3 / s per axis.
struct DownscaleBlurWidths {
    double sigmaX = 0;
    double sigmaY = 0;
    // One isotropic blur when the widths differ by less than 0.1, else one blur per axis.
    bool isotropic = true;
};
DownscaleBlurWidths ComputeDownscaleBlurWidths(const IntRect& crop, const IntRect& outputRect);

// Fills working (the strip plus its apron, in output coordinates) with crop of source mapped
// onto outputRect (the whole output of the render).
// - sourceRegion: the source pixels the strip needs (the resize input rectangle of working's
//   bounds); it is clipped to source's bounds here and must not end up empty while working is
//   not (RenderException).
// - source and working have the same samples per pixel (RenderException otherwise); with
//   straight alpha the source is premultiplied on the way in.
// - On return working holds premultiplied colour, never above its alpha, and its format's
//   straightAlpha is 0 (also when working is empty).
// - Progress 0..1 goes to progress (may be null): 0.08, 0.16 and 0.2 after the set-up steps,
//   then the blurs within 0.2..0.9, nothing after.
// - The abort tester is polled per row and per line; an abort throws RenderAbortException
//   and leaves working incomplete. Allocation failures throw std::bad_alloc.
// T = uint8_t, uint16_t.
template <typename T>
void DownscaleStrip(const IntRect& sourceRegion, AbortTester& abortTester, const Image<T>& source,
    Image<T>& working, const IntRect& crop, const IntRect& outputRect, ProgressUpdateSink* progress);
