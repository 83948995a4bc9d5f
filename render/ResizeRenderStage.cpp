// Resize stage: strips of a tile and the source part they need.
#include "render/ResizeRenderStage.h"

#include "filter/TolvanGeometry.h"
#include "render/ResizeInputRect.h"
#include "render/ResizeRenderStageTask.h"
#include "render/ResizeTaskPlan.h"
#include "render/TolvanRenderPipeline.h"

#include <algorithm>

template <class T>
RenderStageTaskList<T> ResizeRenderStage<T>::CreateStripTasks(int threadCount, RenderContext<T>& context)
{
    RenderStageTaskList<T> tasks;
    if (!context.outputTile)
        return tasks;
    Image<T>& tile = *context.outputTile;
    const IntRect bounds = tile.Bounds();
    const int stripCount = std::max(1, std::min(threadCount, bounds.Height() / kMinimumStripRows));
    for (const IntRect& strip : bounds.DivideIntoHorizontalStrips(unsigned(stripCount))) {
        std::shared_ptr<Image<T>> view = strip.IsEmpty() ? std::make_shared<Image<T>>() : tile.SharedSubImage(strip);
        tasks.push_back(std::make_shared<ResizeRenderStageTask<T>>(this, &context, std::move(view)));
    }
    return tasks;
}

template <class T>
void ResizeRenderStage<T>::GetInputRect(
    const IntRect& tile, const IntRect&, const RenderContext<T>& context, Vector2<int>&, IntRect& inputRect)
{
    // Every strip renders a working image that reaches beyond the strip (and so beyond the tile)
    // by the working margin; the input must serve all of it, or a tile's edge would show. The
    // strips use the same reach (ResizeRenderStageTask::Run).
    static const FilterParameters kNoParameters;
    const FilterParameters& parameters = context.parameters ? *context.parameters : kNoParameters;
    const IntRect crop = RenderCropRect(parameters, context, pipeline->analysisResult);
    const Vector2<double> factors = ScaleFactors(crop.Size(), context.outputRect.Size());
    const ResizeReach reach
        = ComputeResizeReach<T>(parameters, factors.x, factors.y, context.outputPixelsPerRenderedPixel);
    const IntRect working = tile.Expanded(reach.working).Intersection(context.outputRect);
    ComputeResizeInputRect(working.IsEmpty() ? tile : working, context, crop, reach, inputRect);
}

template class ResizeRenderStage<uint8_t>;
template class ResizeRenderStage<uint16_t>;
