// Factories of the product pipeline's two stages.
#pragma once

#include "render/RenderStage.h"

#include <memory>

template <class T> class TolvanRenderPipeline;

// The whole-image analysis stage of a product pipeline (JPEG block grid or smart-crop
// centre, once per render). The stage keeps pipeline as a non-owning back pointer.
template <class T> std::shared_ptr<RenderStage<T>> MakeAnalysisStage(TolvanRenderPipeline<T>* pipeline);

// The resize stage of a product pipeline (one task per horizontal strip of a tile).
template <class T> std::shared_ptr<RenderStage<T>> MakeResizeStage(TolvanRenderPipeline<T>* pipeline);
