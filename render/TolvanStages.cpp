// The product pipeline's two stages.
#include "render/TolvanStages.h"

#include "render/ResizeRenderStage.h"
#include "render/TolvanRenderPipeline.h"
#include "render/WholeImageAnalysisRenderStage.h"

// Builds the concrete analysis and resize stages behind the RenderStage interface, so the
// pipeline's constructor can append them without including their headers.
template <class T>
std::shared_ptr<RenderStage<T>> MakeAnalysisStage(TolvanRenderPipeline<T>* pipeline)
{
    return std::make_shared<WholeImageAnalysisRenderStage<T>>(pipeline);
}

template <class T>
std::shared_ptr<RenderStage<T>> MakeResizeStage(TolvanRenderPipeline<T>* pipeline)
{
    return std::make_shared<ResizeRenderStage<T>>(pipeline);
}

// The template bodies are visible only in this source file, so a pipeline of another sample type
// needs its own pair of instantiations here to link.
template std::shared_ptr<RenderStage<unsigned char>> MakeAnalysisStage(TolvanRenderPipeline<unsigned char>*);
template std::shared_ptr<RenderStage<unsigned short>> MakeAnalysisStage(TolvanRenderPipeline<unsigned short>*);
template std::shared_ptr<RenderStage<unsigned char>> MakeResizeStage(TolvanRenderPipeline<unsigned char>*);
template std::shared_ptr<RenderStage<unsigned short>> MakeResizeStage(TolvanRenderPipeline<unsigned short>*);
