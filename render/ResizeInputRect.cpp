// Output rectangle to source rectangle of the resize passes, with the passes' aprons.
#include "render/ResizeInputRect.h"

#include "render/ResizeTaskPlan.h"

#include "base/FilterParameters.h"
#include "render/TolvanGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Aprons beyond this stand for "the whole source" anyway; the cap keeps edge arithmetic
// inside int for any parameter values.
constexpr int kMaxApron = 1000000;

// ceil(v) as int; NaN gives 0 and values beyond a safe range saturate, so that the later
// growth by margins cannot overflow.
int CeilToIntSaturated(double v)
{
    // About 1.07 billion, so growing an edge by 2 and then by kMaxApron still fits in an int.
    constexpr double kLimit = std::numeric_limits<int>::max() / 2;
    // NaN passes through std::clamp unchanged, and casting it to int is undefined.
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(std::ceil(v), -kLimit, kLimit));
}

} // namespace

template <class T>
IntRect RenderCropRect(const FilterParameters& parameters, const RenderContext<T>& context,
    const WholeImageAnalysisResult& analysis)
{
    // The centre is a fraction of the image, so 0.5, 0.5 is its middle.
    const Vector2<double> centre = analysis.analysisDone
        ? Vector2<double>(analysis.smartCropCenterX, analysis.smartCropCenterY)
        : Vector2<double>(0.5, 0.5);
    return CropRectInPixels(parameters, context.scaledLayerRect, context.renderMode, centre);
}

template <class T>
void ComputeResizeInputRect(const IntRect& r, const RenderContext<T>& context, const IntRect& crop,
    const ResizeReach& reach, IntRect& result)
{
    const IntRect& o = context.outputRect;
    // An empty crop counts as one pixel wide, which avoids dividing by zero here.
    const double cropWidth = crop.Width() <= 0 ? 1.0 : crop.Width();
    const double cropHeight = crop.Height() <= 0 ? 1.0 : crop.Height();
    const double sx = o.Width() / cropWidth;
    const double sy = o.Height() / cropHeight;
    // Centres are taken between the first and last pixel index, so a crop 0..100 has 49.5 and an
    // output 0..200 has 99.5; mapping centre to centre keeps the two grids aligned.
    const double cx = crop.left + (crop.right - 1.0 - crop.left) * 0.5;
    const double cy = crop.top + (crop.bottom - 1.0 - crop.top) * 0.5;
    const double ox = o.left + (o.right - 1.0 - o.left) * 0.5;
    const double oy = o.top + (o.bottom - 1.0 - o.top) * 0.5;

    // The output apron is in output pixels, so it is added before mapping; sourceMargin is in
    // source pixels, so it comes after. With sx 2, those centres, r.left 50, apron 10 and margin
    // 3: 40 maps to 19.75, rounds up to 20, and ends at 15.
    const IntRect g = r.Expanded(std::min(reach.outputApron, kMaxApron));
    IntRect source(CeilToIntSaturated((g.left - ox) / sx + cx), CeilToIntSaturated((g.top - oy) / sy + cy),
        CeilToIntSaturated((g.right - ox) / sx + cx), CeilToIntSaturated((g.bottom - oy) / sy + cy));
    // Rounding up can move the left and top edges inward by less than a pixel; the 2 pixels make
    // up for that.
    result = source.Expanded(2).Expanded(std::min(reach.sourceMargin, kMaxApron));
}

template <class T>
void ComputeResizeInputRect(const IntRect& r, const RenderContext<T>& context,
    const WholeImageAnalysisResult& analysis, IntRect& result)
{
    // Static because the reference below may be bound to it for the whole call.
    static const FilterParameters kNoParameters;
    const FilterParameters& parameters = context.parameters ? *context.parameters : kNoParameters;
    const IntRect crop = RenderCropRect(parameters, context, analysis);
    const Vector2<double> factors = ScaleFactors(crop.Size(), context.outputRect.Size());
    // ComputeTileResize in the resize stage gets crop and reach by the same calls; change both
    // together, or the two give different rectangles.
    const ResizeReach reach = ComputeResizeReach<T>(parameters, factors.x, factors.y,
        context.outputPixelsPerRenderedPixel, context.outputScaleOverRenderScale);
    ComputeResizeInputRect(r, context, crop, reach, result);
}

// The templates are defined in this file, so each sample type has to be instantiated here for both
// overloads and RenderCropRect.
template void ComputeResizeInputRect(
    const IntRect&, const RenderContext<unsigned char>&, const WholeImageAnalysisResult&, IntRect&);
template void ComputeResizeInputRect(
    const IntRect&, const RenderContext<unsigned short>&, const WholeImageAnalysisResult&, IntRect&);
template void ComputeResizeInputRect(
    const IntRect&, const RenderContext<unsigned char>&, const IntRect&, const ResizeReach&, IntRect&);
template void ComputeResizeInputRect(
    const IntRect&, const RenderContext<unsigned short>&, const IntRect&, const ResizeReach&, IntRect&);
template IntRect RenderCropRect(
    const FilterParameters&, const RenderContext<unsigned char>&, const WholeImageAnalysisResult&);
template IntRect RenderCropRect(
    const FilterParameters&, const RenderContext<unsigned short>&, const WholeImageAnalysisResult&);
