// Direct convolution with a small sampled Gaussian: the narrow-width companions of the
// recursive blurs (5 x 5 over a plane, or 3 taps along one axis over every sample of a pixel).
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

class AbortTester;
class ProgressUpdateSink;

// Describes the sampled kernel. The recursive blurs build {sigma, 2, 5, 25, 1/(2 sigma²)} for
// the two-dimensional kernel and {sigma, 1, 3, 9, 1/(2 sigma²)} for the one-axis kernels.
struct SampledGaussianKernel {
    double sigma = 0;
    int radius = 0;
    // Taps per axis, 2 × radius + 1.
    int size = 1;
    // size × size, the weights of a two-dimensional kernel.
    int count = 1;
    double inverseTwoSigmaSquared = 0;

    static SampledGaussianKernel Make(double sigma, int radius);
};
using GaussianKernelSpec = SampledGaussianKernel;

// Common contract of the blurs below:
// - the image is blurred in place over its whole bounds; an empty image is left alone;
// - every read comes from a padded copy whose margins hold mirrored samples when
//   extendBorders is set (the edge sample repeats on the low side, not on the high side),
//   zeros otherwise;
// - integer samples are rounded to nearest and held to 0..full scale, so a flat area stays
//   flat; float samples are stored as computed;
// - progress runs from..to, reported after each column, when a sink is given;
// - the abort tester is polled at the start of every column;
// - a kernel whose size is not 2 × radius + 1, or whose sigma is not finite, is refused with
//   RenderException.

// Two-dimensional kernel over a plane. Returns true when it stopped for an abort: the columns
// already visited hold blurred values and the rest are unchanged. Callers must then stop.
template <typename T>
bool SampledGaussianBlur(const SampledGaussianKernel& kernel, SingleChannelImage<T>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to);
bool FloatImageSampledGaussianBlur(const SampledGaussianKernel& kernel, SingleChannelImage<float>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to);

// One-axis kernels over every sample of each pixel, alpha included. They store
// 1 / (2 sigma²) back into the kernel and throw RenderAbortException on abort. A sigma of 0
// or less leaves the image unchanged (the limit of an ever narrower kernel).
template <typename T>
void SampledGaussianBlurHorizontal(SampledGaussianKernel& kernel, Image<T>& image, AbortTester& abortTester,
    bool extendBorders, ProgressUpdateSink* progress, double from, double to);
template <typename T>
void SampledGaussianBlurVertical(SampledGaussianKernel& kernel, Image<T>& image, AbortTester& abortTester,
    bool extendBorders, ProgressUpdateSink* progress, double from, double to);
template <typename T>
void SampledGaussianBlurHorizontal(SampledGaussianKernel& kernel, SingleChannelImage<T>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to);
template <typename T>
void SampledGaussianBlurVertical(SampledGaussianKernel& kernel, SingleChannelImage<T>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to);

// The source coordinate that the padded copy reads for coordinate v on an axis [lo, hi):
// period 2n - 1 with n = hi - lo; lo - 1 reads lo, hi reads hi - 2.
int MirrorIndex(int v, int lo, int hi);
