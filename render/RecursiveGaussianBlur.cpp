// Recursive (Young and van Vliet) Gaussian blur of single-channel planes, with the sampled
// kernels below sigma 0.5 and the mirrored margins of float planes.
#include "render/RecursiveGaussianBlur.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"
#include "render/SampledGaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

// Defined ahead of the line filter, whose write-back loops it must be inlined into.
template <typename T> T RecursiveGaussianWriteBack(RecursiveGaussianSample<T> value)
{
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else {
        // SampleTraits::RoundToSample, written without branches so that it vectorises.
        double t = value + 0.5;
        t = t > 0 ? t : 0.0;
        t = t < SampleTraits<T>::unitDouble ? t : SampleTraits<T>::unitDouble;
        return static_cast<T>(static_cast<int32_t>(t));
    }
}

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

// Lines filtered together. Their recursions are independent, so filtering a block at once
// keeps the processor busy instead of waiting on one line's chain, and a block of columns is
// read a cache line at a time. Each line's arithmetic is that of a line filtered alone. One
// step of a line's recursion waits about thirty cycles on the step before it (three products,
// three sums and a division); 32 lines are eight vectors of four, enough to keep the divider
// busy for that long.
constexpr int kLinesPerBlock = 32;
// Samples of each line moved in and out at a time when the lines are rows.
constexpr int kTileSamples = 32;

// The recursion of 8- and 16-bit planes runs in double (RecursiveGaussianSample). In float, a
// line's state never settles to the same bits when the line starts elsewhere: the same row
// blurred whole and blurred from a tile's edge kept differing by one level well past the
// filter's reach, and the enlargement sharpening's warp magnifies one level of its blurred edge
// image into tens. In double the two settle below anything the write-back's rounding can see,
// so tiles and strips give the whole render's output. Float planes are not rounded to levels
// and keep the float recursion.
//
// Filters blocks of lines of one plane in two reusable buffers, the lines of a block
// interleaved: the forward (causal) results and the output of the backward (anti-causal) pass.
template <typename T> class LineBlockFilter {
    using Sample = RecursiveGaussianSample<T>;

public:
    LineBlockFilter(double sigma, bool extendBorders, int longestLine)
        : c(ComputeRecursiveGaussianCoefficients(sigma))
        , padding(RecursiveGaussianPadding(sigma, extendBorders))
        , extend(extendBorders)
        , forward(
              (static_cast<size_t>(longestLine) + 2 * static_cast<size_t>(padding)) * kLinesPerBlock, Sample(0))
        , output(forward.size(), Sample(0))
    {
    }

    // Filters in place `count` (1..kLinesPerBlock) lines of n samples: sample i of line j is
    // first[j × lineStep + i × sampleStep].
    void Filter(T* first, ptrdiff_t lineStep, ptrdiff_t sampleStep, int count, int n)
    {
        constexpr int L = kLinesPerBlock;
        // Buffer positions are 64-bit: a long line times the block can pass 2^31.
        const ptrdiff_t p = padding;
        const ptrdiff_t k = n + 2 * p;
        Sample* w = forward.data();
        Sample* v = output.data();
        // Locals, so the compiler need not reload them after every store through w and v.
        const Sample gain = c.B;
        const Sample b0 = c.b0;
        const Sample b1 = c.b1;
        const Sample b2 = c.b2;
        const Sample b3 = c.b3;
        for (int j = 0; j < L; ++j) {
            Sample startValue = Sample(0);
            Sample endValue = Sample(0);
            if (extend && j < count) {
                const T* line = first + j * lineStep;
                startValue = static_cast<Sample>(line[0]);
                endValue = static_cast<Sample>(line[static_cast<ptrdiff_t>(n - 1) * sampleStep]);
            }
            for (ptrdiff_t i = 0; i < p; ++i) {
                w[i * L + j] = startValue;
                w[(p + n + i) * L + j] = endValue;
            }
        }
        // Samples go through local blocks: the conversions then run over whole vectors. Lines
        // that lie across memory (rows) are moved kTileSamples at a time, a tile transposed in
        // the block, so that each line is visited once per tile instead of once per sample: 32
        // rows a power of two apart would otherwise fight over one set of the data cache.
        if (lineStep == 1) {
            T samples[L];
            for (ptrdiff_t i = 0; i < n; ++i) {
                const T* in = first + i * sampleStep;
                std::copy(in, in + count, samples);
                std::fill(samples + count, samples + L, T(0));
                Sample* out = w + (p + i) * L;
                for (int j = 0; j < L; ++j)
                    out[j] = static_cast<Sample>(samples[j]);
            }
        } else {
            for (ptrdiff_t i0 = 0; i0 < n; i0 += kTileSamples) {
                const int m = static_cast<int>(std::min<ptrdiff_t>(kTileSamples, n - i0));
                for (int j = 0; j < count; ++j) {
                    const T* in = first + j * lineStep + i0 * sampleStep;
                    for (int i = 0; i < m; ++i)
                        tile[i][j] = in[i * sampleStep];
                }
                for (int i = 0; i < m; ++i) {
                    std::fill(tile[i] + count, tile[i] + L, T(0));
                    Sample* out = w + (p + i0 + i) * L;
                    for (int j = 0; j < L; ++j)
                        out[j] = static_cast<Sample>(tile[i][j]);
                }
            }
        }

        // The left padding is the settled history of the causal pass.
        for (ptrdiff_t i = p; i < k; ++i) {
            Sample* x = w + i * L;
            for (int j = 0; j < L; ++j)
                x[j] = gain * x[j] + (b1 * x[j - L] + b2 * x[j - 2 * L] + b3 * x[j - 3 * L]) / b0;
        }
        // The anti-causal pass starts from the causal results at the far end.
        std::copy(w + (p + n) * L, w + k * L, v + (p + n) * L);
        for (ptrdiff_t i = k - 4; i >= p; --i) {
            const Sample* x = w + i * L;
            Sample* y = v + i * L;
            // Through a local block, so the compiler sees that y does not overlap x.
            Sample block[L];
            for (int j = 0; j < L; ++j)
                block[j] = gain * x[j] + (b1 * y[j + L] + b2 * y[j + 2 * L] + b3 * y[j + 3 * L]) / b0;
            std::copy(block, block + L, y);
        }

        if (lineStep == 1) {
            T samples[L];
            for (ptrdiff_t i = 0; i < n; ++i) {
                const Sample* y = v + (p + i) * L;
                for (int j = 0; j < L; ++j)
                    samples[j] = RecursiveGaussianWriteBack<T>(y[j]);
                std::copy(samples, samples + count, first + i * sampleStep);
            }
        } else {
            for (ptrdiff_t i0 = 0; i0 < n; i0 += kTileSamples) {
                const int m = static_cast<int>(std::min<ptrdiff_t>(kTileSamples, n - i0));
                for (int i = 0; i < m; ++i) {
                    const Sample* y = v + (p + i0 + i) * L;
                    for (int j = 0; j < L; ++j)
                        tile[i][j] = RecursiveGaussianWriteBack<T>(y[j]);
                }
                for (int j = 0; j < count; ++j) {
                    T* out = first + j * lineStep + i0 * sampleStep;
                    for (int i = 0; i < m; ++i)
                        out[i * sampleStep] = tile[i][j];
                }
            }
        }
    }

private:
    const RecursiveGaussianCoefficients c;
    const int padding;
    const bool extend;
    std::vector<Sample> forward;
    std::vector<Sample> output;
    // Samples of one tile of a block of rows, a tile's line a row of the array.
    T tile[kTileSamples][kLinesPerBlock];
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
    LineBlockFilter<T> filter(sigma, extendBorders, std::max(width, height));
    const double mid = (from + to) * 0.5;

    // Every line is announced (progress, then the abort poll) before its block is filtered.
    if (axes & kRowsOnly) {
        const double end = axes == kRowsThenColumns ? mid : to;
        for (int y0 = bounds.top; y0 < bounds.bottom; y0 += kLinesPerBlock) {
            const int count = std::min(kLinesPerBlock, bounds.bottom - y0);
            for (int y = y0; y < y0 + count; ++y) {
                if (progress)
                    progress->UpdateProgress(
                        from + (static_cast<double>(y - bounds.top) / height) * (end - from));
                abortTester.ThrowIfAborted();
            }
            filter.Filter(plane.PixelAddress(bounds.left, y0), plane.rowStep, 1, count, width);
        }
    }
    if (axes & kColumnsOnly) {
        const double start = axes == kRowsThenColumns ? mid : from;
        for (int x0 = bounds.left; x0 < bounds.right; x0 += kLinesPerBlock) {
            const int count = std::min(kLinesPerBlock, bounds.right - x0);
            for (int x = x0; x < x0 + count; ++x) {
                if (progress)
                    progress->UpdateProgress(
                        start + (static_cast<double>(x - bounds.left) / width) * (to - start));
                abortTester.ThrowIfAborted();
            }
            filter.Filter(plane.PixelAddress(x0, bounds.top), 1, plane.rowStep, count, height);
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

double RecursiveGaussianQ(double sigma)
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

RecursiveGaussianCoefficients ComputeRecursiveGaussianCoefficients(double sigma)
{
    return RecursiveGaussianCoefficientsFromQ(RecursiveGaussianQ(sigma));
}

int RecursiveGaussianReach(double sigma)
{
    if (!(sigma >= kNoBlurSigma) || sigma > kMaxGaussianSigma)
        return 0;
    if (sigma < kRecursiveSigma)
        return 2;
    // The tail falls below 2^-20 between 9.6 and 11.8 sigma (the ratio is largest for the
    // narrowest widths, where the two extra samples cover it).
    return static_cast<int>(std::ceil(10.75 * sigma)) + 2;
}

int RecursiveGaussianPadding(double sigma, bool extendBorders)
{
    if (extendBorders)
        return std::max(10, static_cast<int>(std::floor(6.0 * sigma + 0.5)));
    return std::max(3, static_cast<int>(std::floor(3.0 * sigma + 0.5)));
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
int RecursiveGaussianBlurHorizontal(SingleChannelImage<T>& plane, AbortTester& abortTester,
    bool extendBorders, ProgressUpdateSink* progress, double sigma, double from, double to)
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
        std::memcpy(plane.PixelAddress(bounds.left, r.top - 1 - j),
            plane.PixelAddress(bounds.left, r.top + j), rowBytes);
    const int belowCount = std::min(r.Height(), bounds.bottom - r.bottom);
    for (int j = 0; j < belowCount; ++j)
        std::memcpy(plane.PixelAddress(bounds.left, r.bottom + j),
            plane.PixelAddress(bounds.left, r.bottom - 1 - j), rowBytes);
}

#define TOLVAN_INSTANTIATE_RECURSIVE_BLURS(T)                                                                \
    template T RecursiveGaussianWriteBack<T>(RecursiveGaussianSample<T>);                                    \
    template int RecursiveGaussianBlur<T>(                                                                   \
        SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double, double);            \
    template int RecursiveGaussianBlurHorizontal<T>(                                                         \
        SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double, double);            \
    template int RecursiveGaussianBlurVertical<T>(                                                           \
        SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double, double);

TOLVAN_INSTANTIATE_RECURSIVE_BLURS(uint8_t)
TOLVAN_INSTANTIATE_RECURSIVE_BLURS(uint16_t)
template float RecursiveGaussianWriteBack<float>(float);
