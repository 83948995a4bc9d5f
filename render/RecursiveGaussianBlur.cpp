// Recursive (Young and van Vliet) Gaussian blur of single-channel planes, with the sampled
// kernels below sigma 0.5 and the mirrored margins of float planes.
#include "render/RecursiveGaussianBlur.h"

#include "imaging/SampleTraits.h"
#include "render/AbortTester.h"
#include "render/ProgressUpdateSink.h"
#include "render/SampledGaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

enum BlurAxes { kRowsOnly = 1, kColumnsOnly = 2, kRowsThenColumns = 3 };

// Widths below these go to the sampled kernels or do nothing at all.
constexpr double kNoBlurSigma = 0.01;
constexpr double kRecursiveSigma = 0.5;

void CheckSigma(double sigma)
{
    if (!std::isfinite(sigma) || sigma > kMaxGaussianSigma)
        throw RenderException();
}

// Filters lines of one plane in two reusable float buffers: the forward (causal) results and
// the output of the backward (anti-causal) pass.
template <typename T>
class LineFilter {
public:
    LineFilter(double sigma, bool extendBorders, int longestLine)
        : c(ComputeRecursiveGaussianCoefficients(sigma))
        , padding(RecursiveGaussianPadding(sigma, extendBorders))
        , extend(extendBorders)
        , forward(static_cast<size_t>(longestLine) + 2 * static_cast<size_t>(padding), 0.0f)
        , output(forward.size(), 0.0f)
    {
    }

    // Filters the n samples first[0], first[stride], ... in place.
    void Filter(T* first, ptrdiff_t stride, int n)
    {
        const int p = padding;
        const int k = n + 2 * p;
        float* w = forward.data();
        float* v = output.data();
        const float startValue = extend ? static_cast<float>(first[0]) : 0.0f;
        const float endValue = extend ? static_cast<float>(first[static_cast<ptrdiff_t>(n - 1) * stride]) : 0.0f;
        std::fill(w, w + p, startValue);
        const T* in = first;
        for (int i = 0; i < n; ++i, in += stride)
            w[p + i] = static_cast<float>(*in);
        std::fill(w + p + n, w + k, endValue);

        // The left padding is the settled history of the causal pass.
        for (int i = p; i < k; ++i)
            w[i] = c.B * w[i] + (c.b1 * w[i - 1] + c.b2 * w[i - 2] + c.b3 * w[i - 3]) / c.b0;
        // The anti-causal pass starts from the causal results at the far end.
        std::copy(w + p + n, w + k, v + p + n);
        for (int i = k - 4; i >= p; --i)
            v[i] = c.B * w[i] + (c.b1 * v[i + 1] + c.b2 * v[i + 2] + c.b3 * v[i + 3]) / c.b0;

        T* out = first;
        for (int i = 0; i < n; ++i, out += stride)
            *out = RecursiveGaussianWriteBack<T>(v[p + i]);
    }

private:
    const RecursiveGaussianCoefficients c;
    const int padding;
    const bool extend;
    std::vector<float> forward;
    std::vector<float> output;
};

template <typename T>
int BlurRecursively(SingleChannelImage<T>& plane, BlurAxes axes, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    const IntRect bounds = plane.Bounds();
    const int width = bounds.Width();
    const int height = bounds.Height();
    if (plane.IsEmpty() || width < 4 || height < 4)
        return 0;
    LineFilter<T> filter(sigma, extendBorders, std::max(width, height));
    const double mid = (from + to) * 0.5;

    if (axes & kRowsOnly) {
        const double end = axes == kRowsThenColumns ? mid : to;
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            if (progress)
                progress->UpdateProgress(from + (static_cast<double>(y - bounds.top) / height) * (end - from));
            abortTester.ThrowIfAborted();
            filter.Filter(plane.PixelAddress(bounds.left, y), 1, width);
        }
    }
    if (axes & kColumnsOnly) {
        const double start = axes == kRowsThenColumns ? mid : from;
        for (int x = bounds.left; x < bounds.right; ++x) {
            if (progress)
                progress->UpdateProgress(start + (static_cast<double>(x - bounds.left) / width) * (to - start));
            abortTester.ThrowIfAborted();
            filter.Filter(plane.PixelAddress(x, bounds.top), plane.rowStep, height);
        }
    }
    return 0;
}

// The sampled two-dimensional kernel of each sample type.
template <typename T>
bool BlurTwoDimensional(const SampledGaussianKernel& kernel, SingleChannelImage<T>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    return SampledGaussianBlur(kernel, plane, abortTester, extendBorders, progress, from, to);
}

bool BlurTwoDimensional(const SampledGaussianKernel& kernel, SingleChannelImage<float>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    return FloatImageSampledGaussianBlur(kernel, plane, abortTester, extendBorders, progress, from, to);
}

template <typename T>
int BlurIsotropic(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    CheckSigma(sigma);
    if (sigma < kNoBlurSigma)
        return 0;
    if (sigma < kRecursiveSigma) {
        const SampledGaussianKernel kernel = SampledGaussianKernel::Make(sigma, 2);
        return BlurTwoDimensional(kernel, plane, abortTester, extendBorders, progress, from, to) ? 1 : 0;
    }
    return BlurRecursively(plane, kRowsThenColumns, abortTester, extendBorders, progress, sigma, from, to);
}

} // namespace

double RecursiveGaussianQEstimate(double sigma)
{
    return sigma >= 2.5 ? 0.98711 * sigma - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
}

RecursiveGaussianCoefficients RecursiveGaussianCoefficientsFromQ(double qd)
{
    RecursiveGaussianCoefficients c;
    const float q = static_cast<float>(qd);
    const float q2 = q * q;
    const float q3 = q2 * q;
    c.q = q;
    c.b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
    c.b1 = 2.44413f * q + 2.85619f * q2 + 1.26661f * q3;
    c.b2 = -(1.4281f * q2 + 1.26661f * q3);
    c.b3 = 0.422205f * q3;
    c.B = 1.0f - (c.b1 + c.b2 + c.b3) / c.b0;
    return c;
}

double RecursiveGaussianVariance(double q)
{
    // One pass y[n] = B x[n] + a1 y[n-1] + a2 y[n-2] + a3 y[n-3] (a_k = b_k / b0) has the
    // cumulant generating function ln B - ln(1 - sum a_k e^(k t)); its second derivative at 0
    // is the variance of one pass, and the backward pass adds the same again.
    const double q2 = q * q;
    const double q3 = q2 * q;
    const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    const double a1 = (2.44413 * q + 2.85619 * q2 + 1.26661 * q3) / b0;
    const double a2 = -(1.4281 * q2 + 1.26661 * q3) / b0;
    const double a3 = 0.422205 * q3 / b0;
    const double gain = 1.0 - (a1 + a2 + a3);
    const double firstMoment = a1 + 2 * a2 + 3 * a3;
    const double secondMoment = a1 + 4 * a2 + 9 * a3;
    return 2.0 * (secondMoment / gain + firstMoment * firstMoment / (gain * gain));
}

double RecursiveGaussianQ(double sigma)
{
    const double target = sigma * sigma;
    double low = 0.0;
    double high = std::max(RecursiveGaussianQEstimate(sigma), 1.0);
    while (RecursiveGaussianVariance(high) < target)
        high *= 2.0;
    // The variance grows with q; 60 halvings reach double precision.
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (low + high);
        (RecursiveGaussianVariance(mid) < target ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

RecursiveGaussianCoefficients ComputeRecursiveGaussianCoefficients(double sigma)
{
    return RecursiveGaussianCoefficientsFromQ(RecursiveGaussianQ(sigma));
}

int RecursiveGaussianPadding(double sigma, bool extendBorders)
{
    if (extendBorders)
        return std::max(10, static_cast<int>(std::floor(6.0 * sigma + 0.5)));
    return std::max(3, static_cast<int>(std::floor(3.0 * sigma + 0.5)));
}

template <typename T>
T RecursiveGaussianWriteBack(float value)
{
    return SampleTraits<T>::RoundToSample(static_cast<double>(value));
}

template <>
float RecursiveGaussianWriteBack<float>(float value)
{
    return value;
}

template <typename T>
int RecursiveGaussianBlur(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    return BlurIsotropic(plane, abortTester, extendBorders, progress, sigma, from, to);
}

int FloatImageGaussianBlur(SingleChannelImage<float>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    return BlurIsotropic(plane, abortTester, extendBorders, progress, sigma, from, to);
}

template <typename T>
int RecursiveGaussianBlurHorizontal(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    CheckSigma(sigma);
    if (sigma < kRecursiveSigma) {
        SampledGaussianKernel kernel = SampledGaussianKernel::Make(sigma, 1);
        SampledGaussianBlurHorizontal(kernel, plane, abortTester, extendBorders, progress, from, to);
        return 0;
    }
    return BlurRecursively(plane, kRowsOnly, abortTester, extendBorders, progress, sigma, from, to);
}

template <typename T>
int RecursiveGaussianBlurVertical(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    CheckSigma(sigma);
    if (sigma < kRecursiveSigma) {
        SampledGaussianKernel kernel = SampledGaussianKernel::Make(sigma, 1);
        SampledGaussianBlurVertical(kernel, plane, abortTester, extendBorders, progress, from, to);
        return 0;
    }
    return BlurRecursively(plane, kColumnsOnly, abortTester, extendBorders, progress, sigma, from, to);
}

void MirrorPadFloatImage(SingleChannelImage<float>& plane, const IntRect& inner)
{
    if (plane.IsEmpty())
        return;
    const IntRect bounds = plane.Bounds();
    const IntRect r = bounds.Intersection(inner);
    if (r.IsEmpty())
        return;
    const int leftCount = std::min(r.Width(), r.left - bounds.left);
    const int rightCount = std::min(r.Width(), bounds.right - r.right);
    for (int y = r.top; y < r.bottom; ++y) {
        for (int j = 0; j < leftCount; ++j)
            plane.At(r.left - 1 - j, y) = plane.At(r.left + j, y);
        for (int k = 0; k < rightCount; ++k)
            plane.At(r.right + k, y) = plane.At(r.right - 1 - k, y);
    }
    const size_t rowBytes = static_cast<size_t>(bounds.Width()) * sizeof(float);
    const int aboveCount = std::min(r.Height(), r.top - bounds.top);
    for (int j = 0; j < aboveCount; ++j)
        std::memcpy(plane.PixelAddress(bounds.left, r.top - 1 - j), plane.PixelAddress(bounds.left, r.top + j), rowBytes);
    const int belowCount = std::min(r.Height(), bounds.bottom - r.bottom);
    for (int j = 0; j < belowCount; ++j)
        std::memcpy(plane.PixelAddress(bounds.left, r.bottom + j), plane.PixelAddress(bounds.left, r.bottom - 1 - j),
            rowBytes);
}

#define TOLVAN_INSTANTIATE_RECURSIVE_BLURS(T)                                                                     \
    template T RecursiveGaussianWriteBack<T>(float);                                                              \
    template int RecursiveGaussianBlur<T>(SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, double, \
        double, double);                                                                                          \
    template int RecursiveGaussianBlurHorizontal<T>(SingleChannelImage<T>&, AbortTester&, bool,                    \
        ProgressUpdateSink*, double, double, double);                                                             \
    template int RecursiveGaussianBlurVertical<T>(SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, \
        double, double, double);

TOLVAN_INSTANTIATE_RECURSIVE_BLURS(uint8_t)
TOLVAN_INSTANTIATE_RECURSIVE_BLURS(uint16_t)
