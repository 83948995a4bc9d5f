// Gaussian blur of single-channel planes at a constant cost per sample whatever the width:
// a third-order recursive filter (Young and van Vliet), one causal and one anti-causal pass
// per line; narrow widths go to the sampled kernels.
#pragma once

#include "base/SingleChannelImage.h"

#include <type_traits>

class AbortTester;
class ProgressUpdateSink;

// Filter coefficients for one width, in single precision.
struct RecursiveGaussianCoefficients {
    float q = 0;
    float b0 = 0;
    float b1 = 0;
    float b2 = 0;
    float b3 = 0;
    // Gain that makes the filter's DC response 1: 1 - (b1 + b2 + b3) / b0.
    float B = 0;
};

// The width parameter q for sigma: 0.98711 sigma - 0.96330 from sigma 2.5 up, else
// 3.97156 - 4.14554 sqrt(1 - 0.26891 sigma), in double. The two formulas do not meet at 2.5.
// The filter built from it is somewhat wider than a Gaussian of width sigma (its impulse
// variance is 1.2 to 1.6 sigma² between sigma 0.5 and 10); the strengths of the passes that
// blur are set with these widths.
double RecursiveGaussianQ(double sigma);
// The coefficients for a width parameter q (narrowed to float first).
RecursiveGaussianCoefficients RecursiveGaussianCoefficientsFromQ(double q);
// The coefficients the blurs use for sigma: RecursiveGaussianCoefficientsFromQ(RecursiveGaussianQ(sigma)).
RecursiveGaussianCoefficients ComputeRecursiveGaussianCoefficients(double sigma);
// Samples of history padded at each end of a line: max(10, floor(6 sigma + 0.5)) when the
// borders are extended, max(3, floor(3 sigma + 0.5)) when the padding holds zeros.
int RecursiveGaussianPadding(double sigma, bool extendBorders);
// The type a line's recursion runs in: double for 8- and 16-bit planes, float for float planes.
template <typename T>
using RecursiveGaussianSample = std::conditional_t<std::is_same_v<T, float>, float, double>;
// A filtered value turned into a sample: + 0.5, negative gives 0, held to full scale,
// truncated. Float planes store the value unchanged. Every blur writes its lines back as this
// one function does, value for value.
template <typename T> T RecursiveGaussianWriteBack(RecursiveGaussianSample<T> value);

// How far a blur of width sigma reaches, in samples: beyond this distance the impulse response
// of the recursive filter sums below 2^-20, so no sample farther off moves a result by more
// than 2^-20 of its value. The sampled kernels reach 2; below sigma 0.01 nothing is blurred.
int RecursiveGaussianReach(double sigma);

// Widest sigma accepted; wider (or non-finite) widths are refused with RenderException.
constexpr double kMaxGaussianSigma = 1.0e6;

// Common contract of the blurs below (T = uint8_t or uint16_t; float for FloatImageGaussianBlur):
// - the plane is blurred in place over its whole bounds; sigma is in samples;
// - extendBorders repeats each line's first and last samples into its padding; otherwise the
//   padding holds zeros and the borders darken (every caller sets it);
// - from sigma 0.5 up, a plane narrower or shorter than 4 samples is left unchanged, even by
//   the one-axis blurs;
// - progress runs from..to (rows over the first half and columns over the second for the
//   isotropic blurs), reported before each line when a sink is given;
// - the abort tester is polled before every line; an abort throws RenderAbortException and
//   leaves the lines already filtered blurred.

// Rows, then columns. Below sigma 0.01 does nothing; below 0.5 uses the 5 x 5 sampled kernel.
// Returns 0, or 1 when the sampled kernel stopped for an abort: the plane is then partly
// blurred and the caller must stop (throw RenderAbortException) rather than go on.
template <typename T>
int RecursiveGaussianBlur(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to);
// RecursiveGaussianBlur of a copy of source, written into destination (source's bounds, else
// RenderException) with source left as it is, for callers that keep the unblurred plane and
// read only area of the blur: destination holds exactly what the whole blur gives inside area
// (clipped to the bounds) and samples no caller may read outside it (nothing is written when
// area misses the bounds). Every row is blurred, since the columns read them all, but only
// area's columns, and those from the bottom up to area's top only. Returns as RecursiveGaussianBlur.
template <typename T>
int RecursiveGaussianBlurInto(const SingleChannelImage<T>& source, SingleChannelImage<T>& destination,
    const IntRect& area, AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double sigma,
    double from, double to);
int FloatImageGaussianBlur(SingleChannelImage<float>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to);
// FloatImageGaussianBlur without progress, its lines spread over up to threadCount threads of
// the global pool (the calling thread takes part): bands of rows, then, once all rows are done,
// blocks of columns. Every line is filtered as the one-thread blur filters it, so the plane is
// the same for any count. Each thread polls the abort tester before each of its lines; an abort
// throws RenderAbortException once every thread has stopped. The sampled kernel (below sigma
// 0.5) runs on the calling thread, with its return value.
int FloatImageGaussianBlurThreaded(
    SingleChannelImage<float>& plane, AbortTester& abortTester, bool extendBorders, double sigma, int threadCount);

// One axis only. Below sigma 0.5 they use the 3-tap sampled kernel (sigma 0 or less leaves
// the plane unchanged). Always return 0.
template <typename T>
int RecursiveGaussianBlurHorizontal(SingleChannelImage<T>& plane, AbortTester& abortTester,
    bool extendBorders, ProgressUpdateSink* progress, double sigma, double from, double to);
template <typename T>
int RecursiveGaussianBlurVertical(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to);

// Fills the margins of plane around inner by mirroring, the edge sample repeated. A margin
// sample farther from inner than inner's own width (or height) keeps its value; the corners
// are mirrored too.
void MirrorPadFloatImage(SingleChannelImage<float>& plane, const IntRect& inner);
