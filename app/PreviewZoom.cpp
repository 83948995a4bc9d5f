// Zoom steps, zoom limits and the fit zoom of the preview.
#include "app/PreviewZoom.h"

#include <algorithm>

// Steps, limits and fits the preview zoom with plain arithmetic on the arguments and no stored
// state. Both step searches walk this table and depend on its descending order, so a new step has
// to be inserted in its place.
const double kPreviewZoomSteps[kPreviewZoomStepCount]
    = { 1, 0.6667, 0.5, 0.3333, 0.25, 0.167, 0.125, 0.0833, 0.0625, 0.05, 0.04, 0.03, 0.02, 0.015, 0.01 };

double NextZoomInStep(double zoom)
{
    // The steps descend: the last one above zoom is the smallest such step.
    double step = kPreviewZoomSteps[0];
    for (const double candidate : kPreviewZoomSteps) {
        if (candidate > zoom)
            step = candidate;
    }
    return step;
}

double NextZoomOutStep(double zoom)
{
    for (const double candidate : kPreviewZoomSteps) {
        if (candidate < zoom)
            return candidate;
    }
    return kPreviewZoomSteps[kPreviewZoomStepCount - 1];
}

double PreviewZoomForRequest(double requested, int outputWidth, int outputHeight)
{
    double zoom = std::clamp(requested, kMinimumPreviewZoom, kMaximumPreviewZoom);
    if (outputWidth < 1 || outputHeight < 1)
        return zoom;
    // At zoom 0.01 an output 100 pixels wide would cover 1 display pixel, so the zoom becomes 3 /
    // 100 = 0.03. An output 2 pixels wide gives 1.5, above the maximum, because this rule outranks
    // the clamp.
    if (zoom * outputWidth < kMinimumDisplayedImageSide)
        zoom = kMinimumDisplayedImageSide / outputWidth;
    if (zoom * outputHeight < kMinimumDisplayedImageSide)
        zoom = kMinimumDisplayedImageSide / outputHeight;
    return zoom;
}

double FitPreviewZoom(int viewWidth, int viewHeight, int nameLineHeight, int outputWidth, int outputHeight)
{
    const double fitX = (viewWidth - 20.0) / outputWidth;
    const double fitY = (viewHeight - 25.0 - nameLineHeight) / outputHeight;
    return std::min({ 1.0, fitX, fitY });
}
