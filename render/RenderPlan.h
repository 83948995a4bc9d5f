// What one render depends on, decided once on the thread that starts it.
#pragma once

#include "base/FilterParameters.h"
#include "base/PreferenceKeys.h"
#include "base/Vector2.h"
#include "render/CropModePreference.h"

#include <functional>

// Made by whoever starts a render (the final-render job, a preview pass) before any stage
// runs, and read by stages, tasks and passes through the render context. Nothing in it
// changes while the render runs, so a preference changed meanwhile takes effect at the next
// render, and no worker thread reads the settings store.
struct RenderPlan {
    // The render's parameter map with its amounts held to their controls' ranges
    // (ClampRenderAmounts).
    FilterParameters parameters;
    // The "Crop Mode" preference: kSmartCropMode or kCentreCropMode.
    int cropMode = kSmartCropMode;
    // The "Favor Speed Factor" preference, 0..100.
    int favorSpeedFactor = PreferenceKeys::kDefaultFavorSpeedFactor;
    // Whether the filter's output for the whole original ('SSow' x 'SSoh') is larger than the
    // original's crop, and by how much (the larger axis); false and 0 when the original's size
    // is unknown. Only the grain depends on it.
    bool wholeImageEnlarged = false;
    double wholeImageScale = 0;
};

// The map with the sharpening, grain, texture and repair amounts held to 0..100 (a value
// that does not read as a finite number reads as 0), every other key as it was.
FilterParameters ClampRenderAmounts(const FilterParameters& parameters);

// The output size the render's filter gives an original of `size` under `parameters`. An empty
// function stands for a filter that keeps the size.
using OutputSizeFunction = std::function<Vector2<int>(const FilterParameters& parameters, Vector2<int> size)>;

// The whole-image scale of the plan, from 'SSow' x 'SSoh' and the output size for it.
void ComputeWholeImageScale(const FilterParameters& parameters, const OutputSizeFunction& outputSizeOf,
    RenderPlan& plan);

// Reads the preferences once (the only place a render reads them), holds the amounts and
// decides the whole-image scale. Call on the thread that starts the render.
RenderPlan MakeRenderPlan(const FilterParameters& parameters, const OutputSizeFunction& outputSizeOf);

// The plan of a context made without one: default preferences, the context's map unclamped.
// For tests and tools that build contexts by hand.
template <class T> struct RenderContext;
template <class T> const RenderPlan& PlanOf(const RenderContext<T>& context);
