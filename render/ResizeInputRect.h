// The source rectangle that rendering an output rectangle through the resize passes needs.
#pragma once

#include "base/IntRect.h"
#include "render/RenderContext.h"
#include "render/ResizeTaskPlan.h"
#include "render/WholeImageAnalysisResult.h"

// result: the part of the source at render scale (the whole source resampled to the size of
// the context's scaledLayerRect) that the resize passes read to render output rectangle r,
// with an apron for every filter they run. It may reach outside the source; callers clip.
// Reads the context's parameters, scaledLayerRect, renderMode and outputRect; safe to call
// from several tasks at once.
// The part of the source at render scale that maps onto the whole output: the crop around the
// analysed smart-crop centre when the analysis has run, else around the middle.
template <class T>
IntRect RenderCropRect(const FilterParameters& parameters, const RenderContext<T>& context,
    const WholeImageAnalysisResult& analysis);

// With the reach of the resize passes (ResizeTaskPlan.h) and the render's crop decided by the
// caller: r grown by reach.outputApron, mapped into the source, grown by 2 and by
// reach.sourceMargin.
template <class T>
void ComputeResizeInputRect(const IntRect& r, const RenderContext<T>& context, const IntRect& crop,
    const ResizeReach& reach, IntRect& result);
// The same, deciding crop and reach from the context's parameters.
template <class T>
void ComputeResizeInputRect(const IntRect& r, const RenderContext<T>& context,
    const WholeImageAnalysisResult& analysis, IntRect& result);
