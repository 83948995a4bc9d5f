// The per-render plan: held amounts, the preferences read once, the whole-image scale.
#include "render/RenderPlan.h"

#include "base/TolvanParameterKeys.h"
#include "render/TolvanGeometry.h"
#include "render/RenderContext.h"
#include "render/TileSize.h"

#include <algorithm>
#include <cmath>

using namespace TolvanParameterKeys;

namespace {

constexpr int kLowestAmount = 0;
constexpr int kHighestAmount = 100;

} // namespace

FilterParameters ClampRenderAmounts(const FilterParameters& parameters)
{
    FilterParameters held = parameters;
    for (const ParameterKey key : { kSharpenAmount, kGrainAmount, kTextureAmount, kJpegRepairAmount }) {
        if (!held.contains(key))
            continue;
        // GetIntParameter would read an infinity as the int range's end; a non-finite amount
        // is no amount at all.
        const bool finite = std::isfinite(held.value(key).toDouble());
        SetParameter(held, key, finite ? std::clamp(GetIntParameter(held, key), kLowestAmount, kHighestAmount) : 0);
    }
    return held;
}

void ComputeWholeImageScale(const FilterParameters& parameters, const OutputSizeFunction& outputSizeOf,
    RenderPlan& plan)
{
    plan.wholeImageEnlarged = false;
    plan.wholeImageScale = 0;
    const double width = GetDoubleParameter(parameters, kOriginalWidth);
    const double height = GetDoubleParameter(parameters, kOriginalHeight);
    // Truncated toward zero; sizes beyond int are no image a render could enlarge.
    if (!(width >= 1 && height >= 1 && width < 2147483647.0 && height < 2147483647.0))
        return;
    const Vector2<int> size { int(width), int(height) };
    const IntRect crop = CropRectInPixels(parameters, IntRect(0, 0, size.x, size.y), 0, Vector2<double>(0.5, 0.5));
    const Vector2<int> outputSize = outputSizeOf ? outputSizeOf(parameters, size) : size;
    const Vector2<double> factors = ScaleFactors(crop.Size(), outputSize);
    plan.wholeImageScale = std::max(factors.x, factors.y);
    plan.wholeImageEnlarged = plan.wholeImageScale > 1;
}

RenderPlan MakeRenderPlan(const FilterParameters& parameters, const OutputSizeFunction& outputSizeOf)
{
    RenderPlan plan;
    plan.parameters = ClampRenderAmounts(parameters);
    plan.cropMode = ReadCropModePreference();
    plan.favorSpeedFactor = ReadFavorSpeedFactor();
    ComputeWholeImageScale(plan.parameters, outputSizeOf, plan);
    return plan;
}

template <class T> const RenderPlan& PlanOf(const RenderContext<T>& context)
{
    if (context.plan)
        return *context.plan;
    // Contexts made by hand carry their map in `parameters`; the plan then holds only defaults.
    static const RenderPlan kDefaultPlan;
    return kDefaultPlan;
}

template const RenderPlan& PlanOf(const RenderContext<unsigned char>&);
template const RenderPlan& PlanOf(const RenderContext<unsigned short>&);
