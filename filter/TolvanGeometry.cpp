// Scale factors, crop rectangle and output-sharpening radii of the product filter.
#include "filter/TolvanGeometry.h"

#include "render/RenderLimits.h"

#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"

#include <algorithm>
#include <cmath>

using namespace TolvanParameterKeys;

namespace {

// Works out scale ratios, a sharpening radius and the pixel rectangle a render uses, from the
// arguments alone and with no state kept between calls. CropRectInPixels first obtains a crop in
// fractions of the image, either from the stored edges or from CropForAspect, then scales it to
// pixels and rounds each edge into the image rectangle. RoundClamped does the conversions from
// double to int, so an extreme stored number never reaches the cast.
constexpr float kOutputSharpeningRadii[] = { 0.85f, 0.85f, 3.25f, 2.25f, 1.75f };

bool IsPreview(int renderMode)
{
    return renderMode == 1 || renderMode == 2;
}

// floor(v + 0.5) held to [low, high] before the conversion; NaN gives low.
int RoundClamped(double v, int low, int high)
{
    const double rounded = std::floor(v + 0.5);
    // The negated test also catches NaN, which fails every comparison. Written as rounded <= low,
    // it would let NaN through to the next return, which would give high.
    if (!(rounded > low))
        return low;
    // Only values strictly between low and high are cast, so the cast cannot overflow. Halves go
    // upward: 2.5 gives 3 and -2.5 gives -2.
    return rounded < high ? static_cast<int>(rounded) : high;
}

struct NormalisedCrop {
    double x, y, width, height;
};

// The largest crop of the target's aspect ratio inside the unit square, centred on centre
// and moved back inside the square.
NormalisedCrop CropForAspect(
    const Vector2<int>& sourceSize, const Vector2<int>& targetSize, const Vector2<double>& centre)
{
    const double sx = static_cast<double>(targetSize.x) / std::max(1, sourceSize.x);
    const double sy = static_cast<double>(targetSize.y) / std::max(1, sourceSize.y);
    // Dividing by the larger ratio makes that side 1 and the other at most 1. A 4000 x 3000 source
    // and a 1000 x 1000 target give 0.25 and 0.333, so the crop is 0.75 wide and 1 high, or 3000 x
    // 3000 pixels.
    const double m = std::max(sx, sy);
    // With both target sides 0 the divisions below would be 0 / 0, so the whole image is taken.
    if (!(m > 0))
        return { 0.0, 0.0, 1.0, 1.0 };
    const double width = sx / m;
    const double height = sy / m;
    const double cx = std::isfinite(centre.x) ? centre.x : 0.5;
    const double cy = std::isfinite(centre.y) ? centre.y : 0.5;
    // With width 0.75 and centre 0.9 the start 0.525 is pulled back to 0.25. The inner max keeps
    // the upper bound from falling below 0, as std::clamp needs ordered bounds.
    const double x = std::clamp(cx - width / 2, 0.0, std::max(0.0, 1.0 - width));
    const double y = std::clamp(cy - height / 2, 0.0, std::max(0.0, 1.0 - height));
    return { x, y, width, height };
}

} // namespace

Vector2<double> ScaleFactors(const Vector2<int>& sourceSize, const Vector2<int>& targetSize)
{
    return Vector2<double>(static_cast<double>(targetSize.x) / std::max(1, sourceSize.x),
        static_cast<double>(targetSize.y) / std::max(1, sourceSize.y));
}

bool IsEnlargement(const Vector2<double>& scaleFactors)
{
    return std::max(scaleFactors.x, scaleFactors.y) > 1.0;
}

bool IsReduction(const Vector2<double>& scaleFactors)
{
    if (IsEnlargement(scaleFactors))
        return false;
    // Ratios of 0.5 and 2 count as an enlargement, and 1 and 1 as neither.
    return std::min(scaleFactors.x, scaleFactors.y) < 1.0;
}

float OutputSharpeningRadius(int method)
{
    if (method < 0 || method > 4)
        return 1.0f;
    return kOutputSharpeningRadii[method];
}

IntRect CropRectInPixels(const FilterParameters& parameters, const IntRect& imageRect, int renderMode,
    const Vector2<double>& smartCropCentre)
{
    IntRect result = imageRect;
    if (!IsPreview(renderMode) && GetIntParameter(parameters, kRetargetMethod) == kCropAndResize) {
        NormalisedCrop crop;
        if (GetBoolParameter(parameters, kScripted)) {
            const Vector2<int> sourceSize(
                GetIntParameter(parameters, kOriginalWidth), GetIntParameter(parameters, kOriginalHeight));
            const Vector2<int> targetSize(
                RoundClamped(GetDoubleParameter(parameters, kWidth), 0, kMaxRenderSide),
                RoundClamped(GetDoubleParameter(parameters, kHeight), 0, kMaxRenderSide));
            crop = CropForAspect(sourceSize, targetSize, smartCropCentre);
        } else {
            const double left = GetDoubleParameter(parameters, ParameterKeys::kCropLeft);
            const double top = GetDoubleParameter(parameters, ParameterKeys::kCropTop);
            crop = { left, top, GetDoubleParameter(parameters, ParameterKeys::kCropRight) - left,
                GetDoubleParameter(parameters, ParameterKeys::kCropBottom) - top };
        }
        // Measured from 0, not from the rectangle's own left and top.
        const double width = imageRect.Width();
        const double height = imageRect.Height();
        result.left = RoundClamped(width * crop.x, imageRect.left, imageRect.right);
        result.top = RoundClamped(height * crop.y, imageRect.top, imageRect.bottom);
        result.right = RoundClamped(width * (crop.x + crop.width), imageRect.left, imageRect.right);
        result.bottom = RoundClamped(height * (crop.y + crop.height), imageRect.top, imageRect.bottom);
    }
    // Equal or crossed edges, such as a stored right edge left of the left one, become one pixel.
    // This also applies to an imageRect passed through whole.
    if (result.right <= result.left)
        result.right = result.left + 1;
    if (result.bottom <= result.top)
        result.bottom = result.top + 1;
    return result;
}
