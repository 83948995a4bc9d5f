// The product's pipeline: its two stages, its analysis record and its memory-sized tiles.
#include "render/TolvanRenderPipeline.h"

#include "render/RenderPlan.h"
#include "render/TileSize.h"
#include "render/TolvanStages.h"

#include <QTime>

template <class T>
TolvanRenderPipeline<T>::TolvanRenderPipeline(Filter* owner)
    : filter(owner)
    , seed(0)
{
    this->AppendStage(MakeAnalysisStage<T>(this));
    this->AppendStage(MakeResizeStage<T>(this));
    // Virtual dispatch from a constructor stops here, which is the override wanted.
    Reset(true);
    seed = QTime::currentTime().msec();
}

template <class T> void TolvanRenderPipeline<T>::Reset(bool full)
{
    if (full)
        analysisResult.analysisDone = false;
}

template <class T> IntRectList TolvanRenderPipeline<T>::GetTiles(const IntRect& outputRect)
{
    const int factor = this->TilePlan() ? this->TilePlan()->favorSpeedFactor : ReadFavorSpeedFactor();
    const float favorSpeed = static_cast<float>(factor) * 0.01f;
    const int side = ComputeTileEdgeLength(2000, 360, favorSpeed, 0.05f, 0.75f);
    return outputRect.DivideIntoBlocks(side);
}

template <class T> std::shared_ptr<RenderPipeline<T>> TolvanRenderPipeline<T>::CreateFresh() const
{
    return std::make_shared<TolvanRenderPipeline<T>>(filter);
}

template class TolvanRenderPipeline<unsigned char>;
template class TolvanRenderPipeline<unsigned short>;
