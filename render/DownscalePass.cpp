// Downscale pass: Gaussian anti-aliasing sized to the reduction on each axis, then a bicubic
// resample of every plane onto the strip's part of the output grid.
#include "render/DownscalePass.h"

#include "imaging/ResampleImage.h"
#include "base/AbortTester.h"
#include "render/ChannelPlaneSet.h"
#include "base/ProgressRange.h"
#include "render/RecursiveGaussianBlur.h"
#include "base/RenderException.h"

#include <algorithm>
#include <cmath>

namespace {

// The blur width at a reduction factor of 1; smaller factors widen it in proportion.
constexpr float kBaseSigma = 0.3f;
constexpr double kIsotropicTolerance = 0.1;

// Progress reported after each set-up step, and the span of the blurs.
constexpr double kSourcePlanesDone = 0.08;
constexpr double kOutputPlanesDone = 0.16;
constexpr double kSplitDone = 0.2;
constexpr double kBlursDone = 0.9;
// Share of a plane's blur progress taken by the horizontal pass of a two-pass blur.
constexpr double kHorizontalShare = 0.4;

double AxisScale(int32_t outputSide, int32_t cropSide)
{
    return static_cast<double>(outputSide) / static_cast<double>(cropSide > 0 ? cropSide : 1);
}

// A view of a plane as a one-channel image, for the resampler.
template <typename T> Image<T> PlaneAsImage(const SingleChannelImage<T>& plane)
{
    return Image<T>::View(plane.buffer, PixelOrganization::MakeSingleChannel());
}

template <typename T>
void BlurPlane(SingleChannelImage<T>& plane, AbortTester& abortTester, const DownscaleBlurWidths& widths,
    ProgressUpdateSink* share)
{
    // A blur that stopped for an abort leaves the plane half done: never carry on with it.
    if (widths.isotropic) {
        if (RecursiveGaussianBlur(plane, abortTester, true, share, widths.sigmaX, 0, 1) != 0)
            throw RenderAbortException();
        return;
    }
    ProgressRange horizontal(share, 0, kHorizontalShare);
    ProgressRange vertical(share, kHorizontalShare, 1);
    if (RecursiveGaussianBlurHorizontal(plane, abortTester, true, &horizontal, widths.sigmaX, 0, 1) != 0
        || RecursiveGaussianBlurVertical(plane, abortTester, true, &vertical, widths.sigmaY, 0, 1) != 0)
        throw RenderAbortException();
}

// The bicubic kernel overshoots, and on separate planes it can leave a colour above its alpha
// near a transparent edge: no premultiplied pixel may hold more colour than coverage, or the
// later division by alpha turns the overshoot into a visible tint.
template <typename T> void HoldColourToAlpha(Image<T>& image)
{
    if (!image.format.hasAlpha)
        return;
    const IntRect bounds = image.Bounds();
    const int colourFirst = image.format.ColorOffset();
    const int colourEnd = colourFirst + image.format.colorChannels;
    const int alpha = image.format.AlphaOffset();
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        T* pixel = image.PixelAddress(bounds.left, y);
        for (int x = bounds.left; x < bounds.right; ++x, pixel += image.pixelStep) {
            for (int k = colourFirst; k < colourEnd; ++k)
                pixel[k] = std::min(pixel[k], pixel[alpha]);
        }
    }
}

void Report(ProgressUpdateSink* progress, double value)
{
    if (progress)
        progress->UpdateProgress(value);
}

} // namespace

DownscaleBlurWidths ComputeDownscaleBlurWidths(const IntRect& crop, const IntRect& outputRect)
{
    const double sx = AxisScale(outputRect.Width(), crop.Width());
    const double sy = AxisScale(outputRect.Height(), crop.Height());
    DownscaleBlurWidths widths;
    widths.sigmaX = static_cast<double>(kBaseSigma) / sx;
    widths.sigmaY = static_cast<double>(kBaseSigma) / sy;
    widths.isotropic = std::fabs(widths.sigmaX - widths.sigmaY) < kIsotropicTolerance;
    return widths;
}

template <typename T>
void DownscaleStrip(const IntRect& sourceRegion, AbortTester& abortTester, const Image<T>& source,
    Image<T>& working, const IntRect& crop, const IntRect& outputRect, ProgressUpdateSink* progress)
{
    working.format.straightAlpha = 0;
    if (working.IsEmpty())
        return;
    const IntRect region = sourceRegion.Intersection(source.Bounds());
    const int32_t channels = source.Channels();
    if (region.IsEmpty() || source.IsEmpty() || crop.IsEmpty() || outputRect.IsEmpty()
        || working.Channels() != channels)
        throw RenderException();

    ChannelPlaneSet<T> sourcePlanes(channels, region, true);
    Report(progress, kSourcePlanesDone);
    ChannelPlaneSet<T> outputPlanes(channels, working.Bounds(), true);
    Report(progress, kOutputPlanesDone);
    sourcePlanes.SplitFrom(source, abortTester);
    if (source.format.hasAlpha && source.format.straightAlpha != 0 && !source.format.alphaLast) {
        // Premultiplying puts alpha in the last plane; the premultiplied working image takes
        // its planes by position, so alpha goes back in front of the colour.
        std::rotate(sourcePlanes.planes.begin(), sourcePlanes.planes.end() - 1, sourcePlanes.planes.end());
    }
    Report(progress, kSplitDone);

    const DownscaleBlurWidths widths = ComputeDownscaleBlurWidths(crop, outputRect);
    ProgressRange blurRange(progress, kSplitDone, kBlursDone);
    for (int32_t i = 0; i < channels; ++i) {
        ProgressRange share(
            &blurRange, static_cast<double>(i) / channels, static_cast<double>(i + 1) / channels);
        BlurPlane(*sourcePlanes.planes[i], abortTester, widths, &share);
    }

    for (int32_t i = 0; i < channels; ++i) {
        Image<T> destination = PlaneAsImage(*outputPlanes.planes[i]);
        ResampleImage(destination, PlaneAsImage(*sourcePlanes.planes[i]), crop, outputRect, kResampleBicubic);
    }

    outputPlanes.MergeInto(working, abortTester);
    HoldColourToAlpha(working);
}

template void DownscaleStrip<uint8_t>(const IntRect&, AbortTester&, const Image<uint8_t>&, Image<uint8_t>&,
    const IntRect&, const IntRect&, ProgressUpdateSink*);
template void DownscaleStrip<uint16_t>(const IntRect&, AbortTester&, const Image<uint16_t>&, Image<uint16_t>&,
    const IntRect&, const IntRect&, ProgressUpdateSink*);
