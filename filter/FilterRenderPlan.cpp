// The plan of a render that a filter runs.
#include "filter/FilterRenderPlan.h"

#include "filter/Filter.h"

// Binds a filter's size rule to the shared render planner. The returned function captures the bare
// filter pointer, so the filter must outlive the function's last call.
OutputSizeFunction FilterOutputSize(Filter* filter)
{
    if (!filter)
        return {};
    return [filter](const FilterParameters& parameters, Vector2<int> size) {
        Vector2<int> outputSize = size;
        filter->OutputSize(0, parameters, size, outputSize);
        return outputSize;
    };
}

RenderPlan MakeFilterRenderPlan(const FilterParameters& parameters, Filter* filter)
{
    return MakeRenderPlan(parameters, FilterOutputSize(filter));
}
