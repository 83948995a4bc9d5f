// The product's render pipeline: whole-image analysis, then resize, over memory-sized tiles.
#pragma once

#include "render/RenderPipeline.h"
#include "render/WholeImageAnalysisResult.h"

class Filter;

// Stages, in order: the whole-image analysis stage and the resize stage, each holding a
// back pointer to this pipeline. The analysis record is kept between tiles of one render and
// forgotten by Reset(true). Tiles are squares whose side follows the machine's memory and the
// "Favor Speed Factor" preference.
template <class T> class TolvanRenderPipeline : public RenderPipeline<T> {
public:
    // owner: the filter that owns this pipeline (not owned).
    explicit TolvanRenderPipeline(Filter* owner);

    // full = true marks the analysis record not done; nothing else.
    void Reset(bool full) override;
    // Squares of side ComputeTileEdgeLength(2000, 360, factor × 0.01, 0.05, 0.75), bottom row
    // first, where factor is the "Favor Speed Factor" of the render's plan (of a plan made now
    // when called without one).
    IntRectList GetTiles(const IntRect& outputRect) override;
    // Another product pipeline for the same filter.
    std::shared_ptr<RenderPipeline<T>> CreateFresh() const override;

    Filter* filter;
    int seed; // millisecond field of the clock at construction (0..999)
    WholeImageAnalysisResult analysisResult;
};

extern template class TolvanRenderPipeline<unsigned char>;
extern template class TolvanRenderPipeline<unsigned short>;
