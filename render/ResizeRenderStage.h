// Second stage of the product pipeline: resizes each output tile in horizontal strips, one
// task per strip, from the part of the source the tile needs.
#pragma once

#include "render/RenderStage.h"

template <class T> class TolvanRenderPipeline;

template <class T>
class ResizeRenderStage : public RenderStage<T> {
public:
    // Strips are never cut under this many rows: fewer strips are made instead, so a strip's
    // quality never falls back to nearest neighbour because of the thread count.
    static constexpr int kMinimumStripRows = 4;

    explicit ResizeRenderStage(TolvanRenderPipeline<T>* owner)
        : pipeline(owner)
    {
    }

    RenderStageTaskList<T> CreateTasks(int threadCount, RenderContext<T>& context) override
    {
        return CreateStripTasks(threadCount, context);
    }
    // One task per strip of the context's output tile, top to bottom; each task's image is a
    // view of its strip of the tile.
    RenderStageTaskList<T> CreateStripTasks(int threadCount, RenderContext<T>& context);
    // The resize input rectangle of the tile, at render scale; the input size is left as preset.
    void GetInputRect(const IntRect& tile, const IntRect& region, const RenderContext<T>& context,
        Vector2<int>& inputSize, IntRect& inputRect) override;
    double GetProgressWeight(const RenderContext<T>&) override { return 1.0; }

    TolvanRenderPipeline<T>* pipeline;
};

extern template class ResizeRenderStage<uint8_t>;
extern template class ResizeRenderStage<uint16_t>;
