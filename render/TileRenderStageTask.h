// A stage task that writes its share of the output tile.
#pragma once

#include "base/Image.h"
#include "render/RenderStageTask.h"

// `image` is the task's part of the output tile, usually a non-owning view that shares the
// tile's samples; none for tasks that write nothing. The task keeps the tile alive through
// the context's outputTile while it runs.
template <class T> class TileRenderStageTask : public RenderStageTask<T> {
public:
    TileRenderStageTask(RenderStage<T>* owningStage, RenderContext<T>* renderContext,
        std::shared_ptr<Image<T>> taskImage = nullptr)
        : RenderStageTask<T>(owningStage, renderContext)
        , image(std::move(taskImage))
    {
    }

    std::shared_ptr<Image<T>> image;
};
