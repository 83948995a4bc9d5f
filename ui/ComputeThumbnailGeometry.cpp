/*
 * Works out the drawn size of a batch thumbnail and the size and scale of the image copy it is
 * rendered from. The filter's output size alone decides the drawn rectangle; the crop fractions
 * then decide whether the copy may simply have that size too. Both fits go through ScaleRectToFit,
 * and the second overwrites the scale of the first. Nothing is kept between calls: the results
 * leave through the three reference parameters.
 */
#include "ui/ComputeThumbnailGeometry.h"

#include "base/ParameterKeys.h"
#include "base/Vector2.h"
#include "filter/Filter.h"
#include "render/RenderContext.h"
#include "ui/BatchStripRules.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBoxMargin = 0.9;

// A crop fraction: the default when absent or not a finite number, otherwise held to [0, 1].
double CropFraction(const FilterParameters& parameters, int key, double fallback)
{
    const auto it = parameters.constFind(key);
    if (it == parameters.constEnd())
        return fallback;
    bool ok = false;
    const double value = it.value().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return fallback;
    return std::clamp(value, 0.0, 1.0);
}

int RoundHalfUp(double value)
{
    // Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

void ComputeThumbnailGeometry(const Filter& filter, const QSize& sourceSize, const QSize& boxSize,
    const FilterParameters& parameters, IntRect& sourceRect, IntRect& thumbnailRect, double& scale)
{
    const int width = sourceSize.width();
    const int height = sourceSize.height();

    // Starts as the source size, which stands if the filter leaves it untouched.
    Vector2<int> outputSize(width, height);
    filter.OutputSize(kRenderModeThumbnail, parameters, Vector2<int>(width, height), outputSize);
    if (outputSize.x < 1 || outputSize.y < 1)
        outputSize = Vector2<int>(width, height);

    ScaleRectToFit(IntRect(0, 0, outputSize.x, outputSize.y), boxSize, thumbnailRect, scale, kBoxMargin, kBoxMargin);

    IntRect crop(RoundHalfUp(CropFraction(parameters, ParameterKeys::kCropLeft, 0.0) * width),
        RoundHalfUp(CropFraction(parameters, ParameterKeys::kCropTop, 0.0) * height),
        RoundHalfUp(CropFraction(parameters, ParameterKeys::kCropRight, 1.0) * width),
        RoundHalfUp(CropFraction(parameters, ParameterKeys::kCropBottom, 1.0) * height));
    if (crop.Width() < 1 || crop.Height() < 1)
        crop = IntRect(0, 0, width, height);

    // Comparing sizes is enough for the crop: its edges lie within the image, so one of full width
    // and height must start at the origin.
    if (outputSize.x == width && outputSize.y == height && crop.Width() == width && crop.Height() == height) {
        sourceRect = thumbnailRect;
        return;
    }

    IntRect fitted;
    ScaleRectToFit(crop, boxSize, fitted, scale, kBoxMargin, kBoxMargin);
    // The negated test also catches a scale that is not a number.
    if (scale >= 1.0 || !(scale > 0.0)) {
        sourceRect = IntRect(0, 0, width, height);
        scale = 1.0;
        return;
    }
    // For a 4000 x 3000 image cropped to its middle 2000 x 1500 and a box of 200, the fit is 180 /
    // 2000 = 0.09, so the copy is 360 x 270 and the crop fills 180 of its columns. At least one
    // pixel remains on each side of a very thin image.
    sourceRect = IntRect(0, 0, std::max(1, RoundHalfUp(width * scale)), std::max(1, RoundHalfUp(height * scale)));
}
