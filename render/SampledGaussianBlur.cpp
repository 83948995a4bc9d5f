// Direct convolution with a small sampled Gaussian over a mirrored or zero-padded copy.
#include "render/SampledGaussianBlur.h"

#include "base/QVMath.h"
#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// sqrt(2π); it cancels in the normalisation but is kept so the weights are true densities.
constexpr double kSqrtTwoPi = 2.5066282747946493;

// Must run before a kernel's fields are used. The padded copy grows by radius while the tap loops
// run for size steps, so only size = 2 × radius + 1 keeps every tap inside the copy: radius 2 with
// size 5 reads from x - 2 to x + 2.
void CheckKernel(const SampledGaussianKernel& kernel)
{
    if (kernel.radius < 0 || kernel.size != 2 * kernel.radius + 1 || !std::isfinite(kernel.sigma))
        throw RenderException();
}

// The image's samples over its bounds grown by (dx, dy), margins mirrored or zero. Reading
// from it needs no bounds tests.
template <typename T> struct PaddedCopy {
    std::vector<T> samples;
    IntRect rect;
    int channels = 1;
    // Counted in samples, not bytes; rows are packed with no gap, so it is width times channels.
    ptrdiff_t rowStep = 0;

    PaddedCopy(const ImageBase<T>& image, int dx, int dy, bool extendBorders)
        : rect(image.Bounds().Expanded(dx, dy))
        , channels(image.Channels())
    {
        const IntRect& bounds = image.Bounds();
        rowStep = static_cast<ptrdiff_t>(rect.Width()) * channels;
        // The zero fill is what the margins keep when extendBorders is off, because the loop below
        // then skips every pixel outside the image.
        samples.assign(static_cast<size_t>(rowStep) * static_cast<size_t>(rect.Height()), T(0));
        for (int y = rect.top; y < rect.bottom; ++y) {
            const bool rowInside = y >= bounds.top && y < bounds.bottom;
            if (!extendBorders && !rowInside)
                continue;
            // Only coordinates in the margin are mirrored; inside the bounds MirrorIndex would
            // return y itself, so the modulo is spared.
            const int sourceY = rowInside ? y : MirrorIndex(y, bounds.top, bounds.bottom);
            T* out = At(rect.left, y);
            for (int x = rect.left; x < rect.right; ++x, out += channels) {
                const bool columnInside = x >= bounds.left && x < bounds.right;
                if (!extendBorders && !columnInside)
                    continue;
                const int sourceX = columnInside ? x : MirrorIndex(x, bounds.left, bounds.right);
                const T* in = image.PixelAddress(sourceX, sourceY);
                for (int k = 0; k < channels; ++k)
                    out[k] = in[k];
            }
        }
    }

    // Takes the image's own coordinates, which may be negative in the margin, and needs (x, y)
    // inside rect. With rect.left = -2, x = 0 lies 2 × channels samples into its row. The operands
    // are widened before multiplying so that large images do not overflow int.
    T* At(int x, int y)
    {
        return samples.data() + (static_cast<ptrdiff_t>(y) - rect.top) * rowStep
            + (static_cast<ptrdiff_t>(x) - rect.left) * channels;
    }
    const T* At(int x, int y) const { return const_cast<PaddedCopy*>(this)->At(x, y); }
};

// Maps the finished share of the pixels onto from..to: half done between 0.2 and 0.6 reports 0.4.
// The total must not be zero, which the blurs ensure by returning early for an empty image.
void ReportColumn(ProgressUpdateSink* progress, double from, double to, int64_t done, int64_t total)
{
    if (progress)
        progress->UpdateProgress(
            from + (to - from) * (static_cast<double>(done) / static_cast<double>(total)));
}

// Weighs a size × size window around each pixel in a single pass. Neighbouring taps are one sample
// apart and one value is written per pixel, so the image must have a single channel.
template <typename T>
bool BlurTwoDimensional(const SampledGaussianKernel& kernel, ImageBase<T>& plane, AbortTester& abortTester,
    bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    CheckKernel(kernel);
    if (plane.IsEmpty())
        return false;
    const int radius = kernel.radius;
    const int size = kernel.size;
    // Taken before the first write, so every window reads unblurred samples although the results
    // go back into the same plane.
    const PaddedCopy<T> copy(plane, radius, radius, extendBorders);

    std::vector<double> weights(static_cast<size_t>(size) * size);
    double sum = 0;
    for (int a = 0; a < size; ++a) {
        for (int b = 0; b < size; ++b) {
            const double da = radius - a;
            const double db = radius - b;
            // Relies on the inverseTwoSigmaSquared stored in the kernel, which is const here and
            // not recomputed. With 0.5 (sigma 1) and radius 2, the centre weighs 1 and a corner
            // exp(-8 × 0.5), about 0.018.
            const double w = std::exp(-(da * da + db * db) * kernel.inverseTwoSigmaSquared);
            weights[static_cast<size_t>(a) * size + b] = w;
            sum += w;
        }
    }
    // Scaling the weights to a sum of one keeps flat areas flat. Zero margins still count towards
    // that sum, so without extendBorders the result fades towards the edges.
    const double normaliser = 1.0 / sum;
    for (double& w : weights)
        w *= normaliser;

    const IntRect& bounds = plane.Bounds();
    const int64_t total = bounds.Area();
    int64_t done = 0;
    for (int x = bounds.left; x < bounds.right; ++x) {
        if (abortTester.IsAborted())
            return true;
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            double s = 0;
            // Walks the table in the order it was filled, row a then column b, and so must start
            // again for each pixel.
            const double* w = weights.data();
            for (int a = 0; a < size; ++a) {
                const T* in = copy.At(x - radius, y - radius + a);
                for (int b = 0; b < size; ++b)
                    s += static_cast<double>(in[b]) * *w++;
            }
            *plane.PixelAddress(x, y) = SampleTraits<T>::RoundToSample(s);
        }
        done += bounds.Height();
        ReportColumn(progress, from, to, done, total);
    }
    return false;
}

// Shared body of the horizontal and vertical blurs; the flag decides which axis gets margins and
// how far apart the taps lie.
template <typename T>
void BlurOneAxis(SampledGaussianKernel& kernel, ImageBase<T>& image, bool horizontal,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    CheckKernel(kernel);
    // Written as a negated comparison and placed before the division by sigma² below. On this
    // return the kernel is left as it was and no progress is reported.
    if (image.IsEmpty() || !(kernel.sigma > 0))
        return;
    // Recomputed from sigma, so whatever value the caller left in this field has no effect on the
    // weights.
    kernel.inverseTwoSigmaSquared = 1.0 / (2.0 * kernel.sigma * kernel.sigma);
    const int radius = kernel.radius;
    const int size = kernel.size;
    const PaddedCopy<T> copy(image, horizontal ? radius : 0, horizontal ? 0 : radius, extendBorders);

    std::vector<double> weights(static_cast<size_t>(size));
    double sum = 0;
    for (int i = 0; i < size; ++i) {
        const double d = radius - i;
        // For sigma 1 and radius 1 the weights stand as 0.607 : 1 : 0.607, which normalise to
        // about 0.274, 0.452 and 0.274.
        weights[i] = std::exp(-d * d * kernel.inverseTwoSigmaSquared) * kernel.sigma * kSqrtTwoPi;
        sum += weights[i];
    }
    const double normaliser = 1.0 / sum;
    for (double& w : weights)
        w *= normaliser;

    const int channels = image.Channels();
    // Distance in the copy between two taps.
    const ptrdiff_t tapStep = horizontal ? channels : copy.rowStep;
    // One running sum per channel, allocated once and cleared for each pixel.
    std::vector<double> accumulators(static_cast<size_t>(channels));
    const IntRect& bounds = image.Bounds();
    const int64_t total = bounds.Area();
    int64_t done = 0;
    for (int x = bounds.left; x < bounds.right; ++x) {
        // Throwing here leaves the columns to the left already blurred and the others untouched.
        abortTester.ThrowIfAborted();
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            std::fill(accumulators.begin(), accumulators.end(), 0.0);
            // Starts radius pixels before the output pixel, so tap number radius falls on the
            // pixel itself.
            const T* tap = horizontal ? copy.At(x - radius, y) : copy.At(x, y - radius);
            for (int i = 0; i < size; ++i, tap += tapStep) {
                for (int k = 0; k < channels; ++k)
                    accumulators[k] += static_cast<double>(tap[k]) * weights[i];
            }
            T* out = image.PixelAddress(x, y);
            for (int k = 0; k < channels; ++k)
                out[k] = SampleTraits<T>::RoundToSample(accumulators[k]);
        }
        done += bounds.Height();
        ReportColumn(progress, from, to, done, total);
    }
}

} // namespace

// Derives the dependent fields without checking the arguments; a bad radius or sigma is refused
// when a blur runs. Sigma 1 with radius 2 gives size 5, count 25 and an inverse of 0.5.
SampledGaussianKernel SampledGaussianKernel::Make(double sigma, int radius)
{
    SampledGaussianKernel kernel;
    kernel.sigma = sigma;
    kernel.radius = radius;
    kernel.size = 2 * radius + 1;
    kernel.count = kernel.size * kernel.size;
    kernel.inverseTwoSigmaSquared = 1.0 / (2.0 * sigma * sigma);
    return kernel;
}

// Needs hi > lo. The modulo lets a margin be wider than the image, and an axis of length 1 has
// period 1, so every coordinate reads lo.
int MirrorIndex(int v, int lo, int hi)
{
    const int n = hi - lo;
    const int m = Positive_iMod(v - lo, 2 * n - 1);
    // Positions past the end fold back. On [0, 5) the period is 9: v = -1 becomes 8 and reads 8 -
    // 8 = 0, while v = 5 reads 8 - 5 = 3.
    return lo + m < hi ? lo + m : 2 * hi - 2 - (lo + m);
}

template <typename T>
bool SampledGaussianBlur(const SampledGaussianKernel& kernel, SingleChannelImage<T>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    return BlurTwoDimensional<T>(kernel, plane, abortTester, extendBorders, progress, from, to);
}

// The entry point for float planes, as the instantiations at the end cover integer samples only.
bool FloatImageSampledGaussianBlur(const SampledGaussianKernel& kernel, SingleChannelImage<float>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    return BlurTwoDimensional<float>(kernel, plane, abortTester, extendBorders, progress, from, to);
}

template <typename T>
void SampledGaussianBlurHorizontal(SampledGaussianKernel& kernel, Image<T>& image, AbortTester& abortTester,
    bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    BlurOneAxis<T>(kernel, image, true, abortTester, extendBorders, progress, from, to);
}

// The Gaussian is separable, so this pass after the horizontal one with the same kernel applies
// the two-dimensional weights, though integer samples are rounded after each pass.
template <typename T>
void SampledGaussianBlurVertical(SampledGaussianKernel& kernel, Image<T>& image, AbortTester& abortTester,
    bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    BlurOneAxis<T>(kernel, image, false, abortTester, extendBorders, progress, from, to);
}

template <typename T>
void SampledGaussianBlurHorizontal(SampledGaussianKernel& kernel, SingleChannelImage<T>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    BlurOneAxis<T>(kernel, plane, true, abortTester, extendBorders, progress, from, to);
}

template <typename T>
void SampledGaussianBlurVertical(SampledGaussianKernel& kernel, SingleChannelImage<T>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    BlurOneAxis<T>(kernel, plane, false, abortTester, extendBorders, progress, from, to);
}

// The template bodies live in this source file, so other files can link only against the sample
// types instantiated here; a new type needs its own line below.
#define TOLVAN_INSTANTIATE_SAMPLED_BLURS(T)                                                                  \
    template bool SampledGaussianBlur<T>(const SampledGaussianKernel&, SingleChannelImage<T>&, AbortTester&, \
        bool, ProgressUpdateSink*, double, double);                                                          \
    template void SampledGaussianBlurHorizontal<T>(                                                          \
        SampledGaussianKernel&, Image<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double);         \
    template void SampledGaussianBlurVertical<T>(                                                            \
        SampledGaussianKernel&, Image<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double);         \
    template void SampledGaussianBlurHorizontal<T>(SampledGaussianKernel&, SingleChannelImage<T>&,           \
        AbortTester&, bool, ProgressUpdateSink*, double, double);                                            \
    template void SampledGaussianBlurVertical<T>(SampledGaussianKernel&, SingleChannelImage<T>&,             \
        AbortTester&, bool, ProgressUpdateSink*, double, double);

TOLVAN_INSTANTIATE_SAMPLED_BLURS(uint8_t)
TOLVAN_INSTANTIATE_SAMPLED_BLURS(uint16_t)
