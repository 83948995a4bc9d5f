// Scale factors, crop rectangle and output-sharpening radii of the product filter.
#include "render/TolvanGeometry.h"

#include "render/RenderLimits.h"

#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"

#include <algorithm>
#include <cmath>

using namespace TolvanParameterKeys;

namespace {

constexpr float kOutputSharpeningRadii[] = { 0.85f, 0.85f, 3.25f, 2.25f, 1.75f };

bool IsPreview(int renderMode)
{
    return renderMode == 1 || renderMode == 2;
}

// floor(v + 0.5) held to [low, high] before the conversion; NaN gives low.
int RoundClamped(double v, int low, int high)
{
    const double rounded = std::floor(v + 0.5);
    if (!(rounded > low))
        return low;
    return rounded < high ? static_cast<int>(rounded) : high;
}

struct NormalisedCrop {
    double x, y, width, height;
};

// One axis of the clip to the unit square: the near edge never passes the far edge and stays
// inside [0, 1] (a negative extent or a centre far outside the square could take it out); the far
// edge stays inside [near edge, 1].
void ClipAxisToUnit(double& position, double& extent)
{
    const double far = position + extent;
    const double near = std::clamp(std::min(position, far), 0.0, 1.0);
    const double clippedFar = std::max(std::min(far, 1.0), near);
    position = near;
    extent = clippedFar - near;
}

// Moves (position, extent) about centre by 1/scale: the axis that did not fit is shrunk so that
// the other keeps the pixel aspect.
void ScaleAxisAbout(double centre, double scale, double& position, double& extent)
{
    const double near = centre + (position - centre) / scale;
    const double far = centre + (position + extent - centre) / scale;
    position = near;
    extent = far - near;
}

// Fits one axis that is at most 1 long by shifting it back inside [0, 1].
void ShiftAxisInside(double& position, double extent)
{
    if (position + extent > 1)
        position = 1 - extent;
    if (position < 0)
        position = 0;
}

} // namespace

Vector2<double> ScaleFactors(const Vector2<int>& sourceSize, const Vector2<int>& targetSize)
{
    return Vector2<double>(static_cast<double>(targetSize.x) / std::max(1, sourceSize.x),
        static_cast<double>(targetSize.y) / std::max(1, sourceSize.y));
}

QRectF CropRectForAspect(const QSize& original, const QSize& target, const QPointF& centre)
{
    const double sx = static_cast<double>(target.width()) / std::max(original.width(), 1);
    const double sy = static_cast<double>(target.height()) / std::max(original.height(), 1);
    const double m = std::max(sx, sy);
    // 0 / 0 otherwise; there is no aspect to keep.
    if (m == 0)
        return QRectF(0, 0, 1, 1);
    const double cx = std::isfinite(centre.x()) ? centre.x() : 0.5;
    const double cy = std::isfinite(centre.y()) ? centre.y() : 0.5;
    const double halfWidth = (sx / m) * 0.5;
    const double halfHeight = (sy / m) * 0.5;
    double x = cx - halfWidth;
    double y = cy - halfHeight;
    double w = (cx + halfWidth) - x;
    double h = (cy + halfHeight) - y;

    if (w > 1) {
        const double scale = w;
        x = 0;
        w = 1;
        ScaleAxisAbout(cy, scale, y, h);
    } else {
        ShiftAxisInside(x, w);
    }
    if (h > 1) {
        const double scale = h;
        y = 0;
        h = 1;
        ScaleAxisAbout(cx, scale, x, w);
    } else {
        ShiftAxisInside(y, h);
    }
    ClipAxisToUnit(x, w);
    ClipAxisToUnit(y, h);
    return QRectF(x, y, w, h);
}

bool IsEnlargement(const Vector2<double>& scaleFactors)
{
    return std::max(scaleFactors.x, scaleFactors.y) > 1.0;
}

bool IsReduction(const Vector2<double>& scaleFactors)
{
    if (IsEnlargement(scaleFactors))
        return false;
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
            const QSize sourceSize(
                GetIntParameter(parameters, kOriginalWidth), GetIntParameter(parameters, kOriginalHeight));
            const QSize targetSize(RoundClamped(GetDoubleParameter(parameters, kWidth), 0, kMaxRenderSide),
                RoundClamped(GetDoubleParameter(parameters, kHeight), 0, kMaxRenderSide));
            const QRectF placed
                = CropRectForAspect(sourceSize, targetSize, QPointF(smartCropCentre.x, smartCropCentre.y));
            crop = { placed.x(), placed.y(), placed.width(), placed.height() };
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
    if (result.right <= result.left)
        result.right = result.left + 1;
    if (result.bottom <= result.top)
        result.bottom = result.top + 1;
    return result;
}
