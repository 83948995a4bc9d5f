// First stage of the product pipeline: analyses the whole source once per render, for the
// JPEG block grid (phase and blockiness) or the smart-crop centre.
#pragma once

#include "base/FilterParameters.h"
#include "render/RenderStage.h"
#include "render/TileRenderStageTask.h"

template <class T> class TolvanRenderPipeline;

// True when a render of this mode wants the smart-crop centre estimated: a final render of a
// scripted crop ('SScp') with the "Crop Mode" preference on smart crop.
bool IsSmartCropEstimateWanted(int renderMode, const FilterParameters& parameters, int cropMode);


template <class T>
class WholeImageAnalysisRenderStage : public RenderStage<T> {
public:
    explicit WholeImageAnalysisRenderStage(TolvanRenderPipeline<T>* owner)
        : pipeline(owner)
    {
    }

    // Always one task, whatever the thread count.
    RenderStageTaskList<T> CreateTasks(int threadCount, RenderContext<T>& context) override;
    // The whole source at document size for the JPEG analysis, or reduced to at most 1024
    // pixels a side for the smart-crop estimate; nothing once this render's analysis is done.
    void GetInputRect(const IntRect& tile, const IntRect& region, const RenderContext<T>& context,
        Vector2<int>& inputSize, IntRect& inputRect) override;
    // 0.1 when the render has analysis work, else 0.
    double GetProgressWeight(const RenderContext<T>& context) override;
    // The analysis only reads its input, and the resize stage after it writes every sample of
    // the tile: a copy of the input into the tile would only be overwritten.
    bool CopiesInputIntoTile(const RenderContext<T>&) const override { return false; }

    TolvanRenderPipeline<T>* pipeline;
};

template <class T>
class WholeImageAnalysisRenderStageTask : public TileRenderStageTask<T> {
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    // Writes the pipeline's analysis record unless this render's analysis is already done.
    void Run() override;
};

extern template class WholeImageAnalysisRenderStage<uint8_t>;
extern template class WholeImageAnalysisRenderStage<uint16_t>;
