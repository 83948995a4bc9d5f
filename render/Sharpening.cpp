// Enlargement sharpening by warping along the blurred edge strength, and luminance sharpening
// by a hue-keeping unsharp mask.
#include "render/Sharpening.h"

#include "base/SampleTraits.h"
#include "base/ScratchArena.h"
#include "base/AbortTester.h"
#include "imaging/Luminance.h"
#include "base/ProgressRange.h"
#include "render/RecursiveGaussianBlur.h"
#include "render/SharpeningKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Largest enlargement scale accepted; it keeps the edge step and margins in int range.
constexpr double kMaxSharpeningScale = 1.0e6;

int BlurReach(double sigma)
{
    return RecursiveGaussianReach(std::min(sigma, kMaxGaussianSigma));
}

} // namespace

template <typename T>
EnlargementSharpeningSettings ComputeEnlargementSharpeningSettings(double scale, float amount)
{
    EnlargementSharpeningSettings settings;
    const float scaleF = static_cast<float>(scale);
    settings.sigma = std::sqrt(amount) * (std::sqrt(scaleF) * 0.9f);
    settings.margin = std::max(1, static_cast<int>(std::ceil(4.0f * settings.sigma)));
    settings.step = static_cast<int>(std::floor(0.5f + scaleF));
    settings.gain = scaleF * amount * 4.0f / static_cast<float>(SampleTraits<T>::unit);
    return settings;
}

int SharpenEnlargementReach(double scale, float amount)
{
    if (!(scale >= 0 && scale <= kMaxSharpeningScale) || !(amount >= 0 && std::isfinite(amount)))
        return 0;
    // The pass's own settings, so the reach matches what it does.
    const EnlargementSharpeningSettings settings
        = ComputeEnlargementSharpeningSettings<uint8_t>(scale, amount);
    // Edge differences are at most full scale, so the warp moves at most scale x amount x 4.
    const double warp
        = std::ceil(static_cast<double>(static_cast<float>(scale)) * static_cast<double>(amount) * 4.0);
    const double reach = BlurReach(settings.sigma) + settings.step + warp + 2.0;
    return static_cast<int>(std::min(reach, 1.0e6));
}

int SharpenLuminanceReach(float radius)
{
    return std::isfinite(radius) ? BlurReach(radius) : 0;
}

namespace {

// The edge image SharpenEnlargement warps along: half the absolute central differences of the
// source's luminance across and down, `step` apart, over the bounds grown by the settings'
// margin, blurred.
template <typename T>
SingleChannelImage<T> BlurredEdges(const Image<T>& source, const EnlargementSharpeningSettings& settings,
    ProgressRange& range, AbortTester& abortTester)
{
    const IntRect bounds = source.Bounds();
    SingleChannelImage<T> luminance = SingleChannelImage<T>::Uncleared(bounds);
    ComputeLuminanceImage(source, luminance, abortTester);

    const int margin = settings.margin;
    const int step = settings.step;
    // Written in full below.
    SingleChannelImage<T> edges = SingleChannelImage<T>::Uncleared(bounds.Expanded(margin));
    const IntRect edgeBounds = edges.Bounds();
    const double edgePixels = static_cast<double>(edgeBounds.Area());
    // Reads beyond the luminance repeat its border pixels: rows and columns are clamped apart.
    auto clampX = [&](int x) { return std::min(std::max(x, bounds.left), bounds.right - 1); };
    auto clampY = [&](int y) { return std::min(std::max(y, bounds.top), bounds.bottom - 1); };
    // Columns whose differences reach no clamped column: [interiorLeft, interiorRight).
    const int interiorLeft = std::min(std::max(edgeBounds.left, bounds.left + step), edgeBounds.right);
    const int interiorRight = std::max(interiorLeft, std::min(edgeBounds.right, bounds.right - step));
    // The clamped columns the others read, the same in every row: for each, the luminance
    // columns (from bounds.left) right and left of it and below and above it.
    struct ClampedColumn {
        int x, right, left, centre;
    };
    std::vector<ClampedColumn> clamped;
    clamped.reserve(static_cast<size_t>(edgeBounds.Width() - (interiorRight - interiorLeft)));
    const auto addClamped = [&](int x) {
        clamped.push_back({ x - edgeBounds.left, clampX(x + step) - bounds.left, clampX(x - step) - bounds.left,
            clampX(x) - bounds.left });
    };
    for (int x = edgeBounds.left; x < interiorLeft; ++x)
        addClamped(x);
    for (int x = interiorRight; x < edgeBounds.right; ++x)
        addClamped(x);
    for (int y = edgeBounds.top; y < edgeBounds.bottom; ++y) {
        abortTester.ThrowIfAborted();
        const T* centre = luminance.PixelAddress(bounds.left, clampY(y));
        const T* above = luminance.PixelAddress(bounds.left, clampY(y - step));
        const T* below = luminance.PixelAddress(bounds.left, clampY(y + step));
        T* row = edges.PixelAddress(edgeBounds.left, y);
        for (const ClampedColumn& c : clamped)
            row[c.x] = sharpening_kernels::EdgeStrength(centre[c.right], centre[c.left], below[c.centre], above[c.centre]);
        const ptrdiff_t first = interiorLeft - bounds.left;
        sharpening_kernels::EdgeStrengthRow(centre + first, above + first, below + first, step,
            row + (interiorLeft - edgeBounds.left), interiorRight - interiorLeft);
        range.UpdateProgress(
            static_cast<double>(static_cast<int64_t>(y - edgeBounds.top + 1) * edgeBounds.Width())
            / edgePixels);
    }
    // The edges are all the warp reads of the luminance: its plane goes before the blur.
    luminance = SingleChannelImage<T>();
    if (RecursiveGaussianBlur(edges, abortTester, true, nullptr, static_cast<double>(settings.sigma), 0, 1) != 0)
        throw RenderAbortException();
    return edges;
}

// The warp's row record for source, with its edges and gain; the caller sets y and out.
template <typename T>
sharpening_kernels::WarpRow<T> WarpRowOf(const Image<T>& source, const EnlargementSharpeningSettings& settings)
{
    const IntRect bounds = source.Bounds();
    sharpening_kernels::WarpRow<T> row;
    row.source = source.PixelAddress(bounds.left, bounds.top);
    row.sourceRowStep = source.rowStep;
    row.sourcePixelStep = source.pixelStep;
    row.outPixelStep = source.pixelStep;
    row.channels = source.Channels();
    row.left = bounds.left;
    row.right = bounds.right;
    row.top = bounds.top;
    row.bottom = bounds.bottom;
    row.gain = settings.gain;
    row.lowX = static_cast<float>(bounds.left);
    row.highX = static_cast<float>(bounds.right) - 1.1f;
    row.lowY = static_cast<float>(bounds.top);
    row.highY = static_cast<float>(bounds.bottom) - 1.1f;
    return row;
}

// Points row at output row y: its edge rows (the edge image reaches at least one pixel beyond
// the bounds on every side).
template <typename T>
void AtRow(sharpening_kernels::WarpRow<T>& row, const SingleChannelImage<T>& edges, int left, int y)
{
    row.y = y;
    row.edgeRow = edges.PixelAddress(left, y);
    row.edgeAbove = edges.PixelAddress(left, y - 1);
    row.edgeBelow = edges.PixelAddress(left, y + 1);
}

bool ValidSharpening(double scale, float amount)
{
    return scale >= 0 && scale <= kMaxSharpeningScale && amount >= 0 && std::isfinite(amount);
}

} // namespace

template <typename T>
void SharpenEnlargement(const Image<T>& source, Image<T>& destination, double scaleX, double scaleY,
    ProgressUpdateSink* progress, AbortTester& abortTester, float amount)
{
    const IntRect bounds = destination.Bounds();
    if (source.Bounds() != bounds || source.Channels() != destination.Channels())
        throw RenderException();
    const double scale = std::max(scaleX, scaleY);
    if (!ValidSharpening(scale, amount))
        throw RenderException();
    if (destination.IsEmpty())
        return;
    if (bounds.Width() < 2 || bounds.Height() < 2) {
        // Bilinear taps need two columns and two rows; there is nothing to steepen.
        destination.CopyFrom(source);
        return;
    }

    ProgressRange range(progress, 0, 0.5);
    const EnlargementSharpeningSettings settings = ComputeEnlargementSharpeningSettings<T>(scale, amount);
    const SingleChannelImage<T> edges = BlurredEdges(source, settings, range, abortTester);
    sharpening_kernels::WarpRow<T> row = WarpRowOf(source, settings);
    row.outPixelStep = destination.pixelStep;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        AtRow(row, edges, bounds.left, y);
        row.out = destination.PixelAddress(bounds.left, y);
        sharpening_kernels::WarpRowPixels(row, bounds.Width());
    }
}

template <typename T>
void SharpenEnlargementInPlace(Image<T>& image, double scaleX, double scaleY, ProgressUpdateSink* progress,
    AbortTester& abortTester, float amount)
{
    const IntRect bounds = image.Bounds();
    const double scale = std::max(scaleX, scaleY);
    if (!ValidSharpening(scale, amount))
        throw RenderException();
    if (image.IsEmpty() || bounds.Width() < 2 || bounds.Height() < 2)
        return;

    ProgressRange range(progress, 0, 0.5);
    const EnlargementSharpeningSettings settings = ComputeEnlargementSharpeningSettings<T>(scale, amount);
    const SingleChannelImage<T> edges = BlurredEdges<T>(image, settings, range, abortTester);
    sharpening_kernels::WarpRow<T> row = WarpRowOf<T>(image, settings);
    // An edge difference is at most full scale, so a row's taps lie within `reach` rows of it
    // (the bilinear pair and a float's rounding included). Rows are warped into a ring of
    // reach + 2 rows and each goes back into the image only once no row still to be warped
    // reads it, so the samples are those of a warp into a second image.
    const double largest = std::ceil(double(settings.gain) * double(SampleTraits<T>::unit));
    const int height = bounds.Height();
    const int reach = std::isfinite(largest) && largest < double(height) ? int(largest) + 2 : height;
    const int slots = std::min(height, reach + 2);
    const size_t rowSamples = size_t(bounds.Width()) * size_t(image.pixelStep);
    std::vector<T, ScratchAllocator<T>> ring(rowSamples * size_t(slots));
    const size_t rowBytes = size_t(bounds.Width()) * size_t(image.buffer.pixelBytes);
    const auto writeBack = [&](int y) {
        std::memcpy(image.PixelAddress(bounds.left, y), ring.data() + size_t((y - bounds.top) % slots) * rowSamples,
            rowBytes);
    };
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        // The slot this row takes held row y - slots, which no row from y on reads.
        if (y - slots >= bounds.top)
            writeBack(y - slots);
        AtRow(row, edges, bounds.left, y);
        row.out = ring.data() + size_t((y - bounds.top) % slots) * rowSamples;
        sharpening_kernels::WarpRowPixels(row, bounds.Width());
    }
    for (int y = std::max(bounds.top, bounds.bottom - slots); y < bounds.bottom; ++y)
        writeBack(y);
}

template <typename T>
void SharpenLuminance(Image<T>& image, int mode, ProgressUpdateSink* progress, AbortTester& abortTester,
    float amount, float radius)
{
    SharpenLuminance(image, mode, progress, abortTester, amount, radius, image.Bounds());
}

template <typename T>
void SharpenLuminance(Image<T>& image, int mode, ProgressUpdateSink* progress, AbortTester& abortTester,
    float amount, float radius, const IntRect& area)
{
    ProgressRange blurRange(progress, 0, 0.2);
    ProgressRange applyRange(progress, 0.2, 1);
    const IntRect bounds = image.Bounds();
    const IntRect sharpened = area.Intersection(bounds);
    // The luminance is written in full before it is read (every row of the blur reads all of
    // it); the blurred plane is exact in the area, all that the sharpening reads of it.
    SingleChannelImage<T> luminance = SingleChannelImage<T>::Uncleared(bounds);
    if (mode == 1)
        ComputeChannelMeanImage(image, luminance, abortTester);
    else
        ComputeLuminanceImage(image, luminance, abortTester);
    SingleChannelImage<T> blurred = SingleChannelImage<T>::Uncleared(bounds);
    if (RecursiveGaussianBlurInto(
            luminance, blurred, sharpened, abortTester, true, &blurRange, static_cast<double>(radius), 0, 1)
        != 0)
        throw RenderAbortException();
    ApplyLuminanceSharpening(image, luminance, blurred, sharpened, &applyRange, amount);
}

template <typename T>
void ComputeChannelMeanImage(const Image<T>& image, SingleChannelImage<T>& out, AbortTester& abortTester)
{
    const IntRect bounds = out.Bounds();
    if (out.IsEmpty())
        return;
    if (image.IsEmpty() || !bounds.EnclosedBy(image.Bounds()))
        throw RenderException();
    const PixelOrganization& format = image.format;
    const int colours = format.colorChannels;
    const int colourOffset = format.ColorOffset();
    const int alphaOffset = format.AlphaOffset();
    const bool divides = format.hasAlpha && format.straightAlpha == 0;
    const float unit = static_cast<float>(SampleTraits<T>::unit);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        abortTester.ThrowIfAborted();
        const T* pixel = image.PixelAddress(bounds.left, y);
        T* row = out.PixelAddress(bounds.left, y);
        for (int x = 0; x < bounds.Width(); ++x, pixel += image.pixelStep) {
            if (colours <= 0) {
                row[x] = 0;
                continue;
            }
            float sum = 0;
            for (int j = 0; j < colours; ++j)
                sum += static_cast<float>(pixel[colourOffset + j]);
            float divisor = static_cast<float>(colours);
            if (divides && pixel[alphaOffset] != 0)
                divisor = static_cast<float>(colours) * (static_cast<float>(pixel[alphaOffset]) / unit);
            row[x] = SampleTraits<T>::ClampToSample(static_cast<double>(sum / divisor));
        }
    }
}

template <typename T>
void ApplyLuminanceSharpening(Image<T>& image, const SingleChannelImage<T>& luminance,
    const SingleChannelImage<T>& blurred, const IntRect& rect, float amount)
{
    if (image.IsEmpty() || luminance.IsEmpty() || blurred.IsEmpty())
        return;
    const IntRect area
        = rect.Intersection(image.Bounds()).Intersection(luminance.Bounds()).Intersection(blurred.Bounds());
    if (area.IsEmpty())
        return;
    const int colourOffset = image.format.ColorOffset();
    const int colours = image.format.colorChannels;
    for (int y = area.top; y < area.bottom; ++y) {
        sharpening_kernels::SharpenLuminanceRow(image.PixelAddress(area.left, y), image.pixelStep, colourOffset,
            colours, luminance.PixelAddress(area.left, y), blurred.PixelAddress(area.left, y), area.Width(), amount);
    }
}

template <typename T>
void ApplyLuminanceSharpening(Image<T>& image, const SingleChannelImage<T>& luminance,
    const SingleChannelImage<T>& blurred, const IntRect& rect, ProgressUpdateSink*, float amount)
{
    ApplyLuminanceSharpening(image, luminance, blurred, rect, amount);
}

#define TOLVAN_INSTANTIATE_SHARPENING(T)                                                                     \
    template EnlargementSharpeningSettings ComputeEnlargementSharpeningSettings<T>(double, float);           \
    template void SharpenEnlargement<T>(                                                                     \
        const Image<T>&, Image<T>&, double, double, ProgressUpdateSink*, AbortTester&, float);               \
    template void SharpenEnlargementInPlace<T>(Image<T>&, double, double, ProgressUpdateSink*, AbortTester&, float); \
    template void SharpenLuminance<T>(Image<T>&, int, ProgressUpdateSink*, AbortTester&, float, float);      \
    template void SharpenLuminance<T>(                                                                       \
        Image<T>&, int, ProgressUpdateSink*, AbortTester&, float, float, const IntRect&);                    \
    template void ComputeChannelMeanImage<T>(const Image<T>&, SingleChannelImage<T>&, AbortTester&);         \
    template void ApplyLuminanceSharpening<T>(                                                               \
        Image<T>&, const SingleChannelImage<T>&, const SingleChannelImage<T>&, const IntRect&, float);       \
    template void ApplyLuminanceSharpening<T>(Image<T>&, const SingleChannelImage<T>&,                       \
        const SingleChannelImage<T>&, const IntRect&, ProgressUpdateSink*, float);

TOLVAN_INSTANTIATE_SHARPENING(uint8_t)
TOLVAN_INSTANTIATE_SHARPENING(uint16_t)
