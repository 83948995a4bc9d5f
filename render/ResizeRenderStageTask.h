// The task of the resize stage: renders one horizontal strip of the output tile through the
// resize passes (reduction, or repaired triangulation enlargement, then texture, sharpening,
// output sharpening and grain).
#pragma once

#include "base/FilterParameters.h"
#include "render/TileRenderStageTask.h"

template <class T> class ResizeRenderStage;

template <class T>
class ResizeRenderStageTask : public TileRenderStageTask<T> {
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    // Writes the strip (`image`) from the context's input image; reports through the task's
    // sink; ends by exception on abort or failure, leaving the strip as it was.
    void Run() override;

private:
    ResizeRenderStage<T>& Stage() const;
};

extern template class ResizeRenderStageTask<uint8_t>;
extern template class ResizeRenderStageTask<uint16_t>;
