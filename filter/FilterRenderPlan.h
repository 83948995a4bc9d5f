// The plan of a render that a filter runs.
#pragma once

#include "render/RenderPlan.h"

class Filter;

// The filter's output size (render mode 0) for an original; a null filter keeps the size.
OutputSizeFunction FilterOutputSize(Filter* filter);

// MakeRenderPlan with the filter's output size for the whole original.
RenderPlan MakeFilterRenderPlan(const FilterParameters& parameters, Filter* filter);
