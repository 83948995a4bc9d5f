// The preview's zoom rules: the fixed zoom steps, the limits of a requested zoom, and the fit.
#pragma once

// Zooms are display pixels per output pixel.
constexpr int kPreviewZoomStepCount = 15;
// From 1:1 down to the smallest zoom.
extern const double kPreviewZoomSteps[kPreviewZoomStepCount];
constexpr double kMinimumPreviewZoom = 0.01;
constexpr double kMaximumPreviewZoom = 1.0;
// An image is never shown smaller than this many display pixels either way.
constexpr double kMinimumDisplayedImageSide = 3.0;

// The smallest step above zoom; 1 when there is none.
double NextZoomInStep(double zoom);
// The largest step below zoom; 0.01 when there is none.
double NextZoomOutStep(double zoom);

// The zoom a request gives for an output of outputWidth × outputHeight pixels: held to
// [0.01, 1], then raised until the image covers 3 display pixels in width, then in height. An
// output below 1 pixel either way (no image) keeps the held zoom. The request must be finite.
double PreviewZoomForRequest(double requested, int outputWidth, int outputHeight);

// The zoom that shows the whole output in a view of viewWidth × viewHeight pixels, keeping 20
// pixels of width and 25 pixels plus the document name line of height free; never above 1. The
// output must be at least 1 pixel either way.
double FitPreviewZoom(int viewWidth, int viewHeight, int nameLineHeight, int outputWidth, int outputHeight);
