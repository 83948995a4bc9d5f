// The resize strip's decisions, apart from the passes that carry them out.
#include "render/ResizeTaskPlan.h"

#include "render/TolvanGeometry.h"
#include "base/TolvanParameterKeys.h"
#include "render/EnlargementPass.h"
#include "render/OutputSharpening.h"
#include "render/Sharpening.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace TolvanParameterKeys;

namespace {

// Strips and crops narrower or lower than this take the nearest-neighbour path.
constexpr int kSmallestResizedSide = 4;
// Progress share of each optional pass that runs.
constexpr double kOptionalPassWeight = 0.1;
// Margins beyond this stand for "everything"; the cap keeps rectangle arithmetic in range.
constexpr int64_t kMaxMargin = 1000000;

// Both ResizeWorkingMargin and PlanResizeTask take these from EnlargementSharpeningFor, so the
// margin is sized from the same numbers the passes run with; if the two differed, a strip's
// working image could end short of what the sharpening reads.
struct EnlargementSharpening {
    float warpAmount;
    float luminanceAmount;
    float luminanceRadius;
};

// The strengths of the enlargement sharpening, in float as the passes take them. The warp
// follows the render's own scale (its step and blur are in rendered pixels); the luminance
// radius is 0.4 output pixels per unit of the output's scale, in rendered pixels.
EnlargementSharpening EnlargementSharpeningFor(const FilterParameters& parameters, double scaleX,
    double scaleY, double px, const Vector2<double>& outputScaleOverRenderScale)
{
    // The amount is a percentage, squared below so that low settings change little.
    const float s = float(GetIntParameter(parameters, kSharpenAmount)) * 0.01f;
    const float s2 = s * s;
    const float pxf = float(px);
    const float outputScale
        = float(std::max(scaleX * outputScaleOverRenderScale.x, scaleY * outputScaleOverRenderScale.y));
    // With an amount of 50, s2 is 0.25: at px 1 the warp is 1.325 and the luminance amount 0.4875,
    // and an output scale of 3 gives a radius of 1.2. An amount of 0 still leaves 0.1 and 0.15
    // over px, so it does not switch the sharpening off.
    return { (4.9f * s2 + 0.1f) / pxf, (1.35f * s2 + 0.15f) / pxf, 0.4f * outputScale / pxf };
}

} // namespace

int ResizeWorkingMargin(const FilterParameters& parameters, double scaleX, double scaleY, double px,
    const Vector2<double>& outputScaleOverRenderScale)
{
    const double scale = std::max(scaleX, scaleY);
    const OutputSharpeningOptions options = OutputSharpeningOptionsFromParameters(parameters);
    const float radius = OutputSharpeningRadius(options);
    // The square root term passes the floor of 8 only above a scale of 4: a scale of 9 gives 12.
    const double apron = std::ceil(std::max({ 8.0, 4.0 * std::sqrt(scale), double(radius) }));
    // The cap comes before the cast because an infinite radius has no integer value. The division
    // turns output pixels into rendered ones, rounding down: 12 at px 2.5 gives 4.
    int64_t margin = int64_t(std::floor(std::min(apron, double(kMaxMargin)) / px));
    const bool enlarge = scale > 1;
    // Same test as PlanResizeTask's outputSharpen, without its check for a 2 x 2 input, so the
    // margin may be wider than needed but covers the pass when it runs.
    if (options.method != kOutputSharpeningNone || !enlarge) {
        const bool reduce = !enlarge && std::min(scaleX, scaleY) < 1;
        margin = std::max<int64_t>(margin,
            SharpenLuminanceReach(ComputeOutputSharpeningSettings(options, float(px), reduce).radius));
    }
    // The enlargement sharpening's and the luminance sharpening's reaches add up ahead of the
    // output sharpening's.
    if (enlarge) {
        const EnlargementSharpening sharpening
            = EnlargementSharpeningFor(parameters, scaleX, scaleY, px, outputScaleOverRenderScale);
        margin += SharpenEnlargementReach(scale, sharpening.warpAmount)
            + SharpenLuminanceReach(sharpening.luminanceRadius);
    }
    // The sum stays in 64 bits until it is clamped, so narrowing to int cannot overflow.
    return int(std::clamp<int64_t>(margin, 0, kMaxMargin));
}

template <class T>
ResizeReach ComputeResizeReach(const FilterParameters& parameters, double scaleX, double scaleY, double px,
    const Vector2<double>& outputScaleOverRenderScale)
{
    ResizeReach reach;
    reach.working = ResizeWorkingMargin(parameters, scaleX, scaleY, px, outputScaleOverRenderScale);
    const double scale = std::max(scaleX, scaleY);
    const double enlargementApron = std::max(8.0, 4.0 * std::sqrt(scale));
    const float sharpeningRadius = OutputSharpeningRadius(OutputSharpeningOptionsFromParameters(parameters));
    // An infinite or NaN radius counts as 0 here, which leaves the enlargement apron to decide.
    const double sharpeningApron = std::isfinite(sharpeningRadius) ? double(sharpeningRadius) : 0.0;
    const double apron = std::ceil(std::max(enlargementApron, sharpeningApron));
    reach.outputApron = int(std::clamp(apron, 0.0, double(kMaxMargin)));

    const int repairAmount = GetIntParameter(parameters, kJpegRepairAmount);
    const int enlargementMargin = scale > 1.0 ? 8 : 0;
    // Three sigmas, rounded up, with a floor of 4: a sigma of 1 gives 4, a sigma of 2.5 gives 8. T
    // matters only here, through the sigma for that sample type.
    const int repairMargin = repairAmount >= 1
        ? std::max(4, int(std::ceil(3.0 * ComputeJpegRepairSmoothing<T>(repairAmount).sigmaSpatial)))
        : 0;
    const int textureMargin = GetIntParameter(parameters, kTextureAmount) > 0 ? 2 : 0;
    reach.sourceMargin = std::max({ enlargementMargin, repairMargin, textureMargin });
    return reach;
}

// The template's body is in this source file, so another sample type needs its own instantiation
// here to link.
template ResizeReach ComputeResizeReach<uint8_t>(
    const FilterParameters&, double, double, double, const Vector2<double>&);
template ResizeReach ComputeResizeReach<uint16_t>(
    const FilterParameters&, double, double, double, const Vector2<double>&);

ResizeTaskPlan PlanResizeTask(const FilterParameters& parameters, const IntRect& strip, const IntRect& crop,
    const IntRect& outputRect, const IntRect& inputBounds, double px, bool wholeImageEnlarged,
    const Vector2<double>& outputScaleOverRenderScale)
{
    ResizeTaskPlan plan;
    const Vector2<double> factors = ScaleFactors(crop.Size(), outputRect.Size());
    plan.scaleX = factors.x;
    plan.scaleY = factors.y;
    plan.scale = std::max(factors.x, factors.y);
    // One short side is enough, so a 100 x 3 strip qualifies. The early return leaves the margin,
    // strengths and weights at 0 and the optional passes off; only the scales are set.
    if (strip.Width() < kSmallestResizedSide || strip.Height() < kSmallestResizedSide
        || crop.Width() < kSmallestResizedSide || crop.Height() < kSmallestResizedSide) {
        plan.path = ResizeTaskPlan::Path::NearestNeighbour;
        return plan;
    }

    const bool enlarge = plan.scale > 1;
    const bool reduce = !enlarge && std::min(factors.x, factors.y) < 1;
    // The larger factor decides: 1.5 by 0.8 enlarges, 1 by 0.8 reduces.
    plan.path = reduce ? ResizeTaskPlan::Path::Reduce : ResizeTaskPlan::Path::Enlarge;
    // With neither factor above 1 nor below 1, both are exactly 1.
    plan.oneToOne = !reduce && !enlarge;

    const bool inputAtLeast2x2 = inputBounds.Width() >= 2 && inputBounds.Height() >= 2;
    const int textureAmount = GetIntParameter(parameters, kTextureAmount);
    plan.texture = enlarge && textureAmount > 0;
    plan.textureStrength = float(textureAmount) * 0.01f;
    plan.enlargeSharpen = enlarge && inputAtLeast2x2;
    plan.outputSharpen = inputAtLeast2x2
        && (GetIntParameter(parameters, kOutputSharpeningMethod) != kOutputSharpeningNone || plan.scale <= 1);
    plan.grain = GetIntParameter(parameters, kGrainAmount) >= 1 && wholeImageEnlarged;

    // Filled in for reductions too; enlargeSharpen tells whether the pass runs.
    const EnlargementSharpening sharpening
        = EnlargementSharpeningFor(parameters, factors.x, factors.y, px, outputScaleOverRenderScale);
    plan.warpAmount = sharpening.warpAmount;
    plan.luminanceAmount = sharpening.luminanceAmount;
    plan.luminanceRadius = sharpening.luminanceRadius;

    plan.margin = ResizeWorkingMargin(parameters, factors.x, factors.y, px, outputScaleOverRenderScale);

    // With all four passes on, they take 0.4 of the progress and leave 0.6 to the main pass.
    plan.textureWeight = plan.texture ? kOptionalPassWeight : 0;
    plan.sharpenWeight = plan.enlargeSharpen ? kOptionalPassWeight : 0;
    plan.outputSharpenWeight = plan.outputSharpen ? kOptionalPassWeight : 0;
    plan.grainWeight = plan.grain ? kOptionalPassWeight : 0;
    return plan;
}
