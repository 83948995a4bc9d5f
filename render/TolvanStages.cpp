// Stand-in product stages for builds without the analysis and resize stages: any render
// through them fails with a clear message instead of producing an image.
#include "render/TolvanStages.h"

#include "render/RenderException.h"
#include "render/TolvanRenderPipeline.h"

#include <QtGlobal>

namespace {

class StageNotAvailableException : public RenderException {
public:
    explicit StageNotAvailableException(const char* stageText)
        : text(stageText)
    {
    }
    const char* what() const noexcept override { return text; }

private:
    const char* text;
};

template <class T> class UnavailableStage : public RenderStage<T> {
public:
    explicit UnavailableStage(const char* stageText)
        : text(stageText)
    {
    }

    RenderStageTaskList<T> CreateTasks(int, RenderContext<T>&) override
    {
        qWarning("%s", text);
        throw StageNotAvailableException(text);
    }
    void GetInputRect(
        const IntRect&, const IntRect&, const RenderContext<T>&, Vector2<int>&, IntRect&) override
    {
    }
    double GetProgressWeight(const RenderContext<T>&) override { return 1.0; }

private:
    const char* text;
};

} // namespace

template <class T> std::shared_ptr<RenderStage<T>> MakeAnalysisStage(TolvanRenderPipeline<T>*)
{
    return std::make_shared<UnavailableStage<T>>(
        "The whole-image analysis stage is not available in this build.");
}

template <class T> std::shared_ptr<RenderStage<T>> MakeResizeStage(TolvanRenderPipeline<T>*)
{
    return std::make_shared<UnavailableStage<T>>("The resize stage is not available in this build.");
}

template std::shared_ptr<RenderStage<unsigned char>> MakeAnalysisStage(TolvanRenderPipeline<unsigned char>*);
template std::shared_ptr<RenderStage<unsigned short>> MakeAnalysisStage(
    TolvanRenderPipeline<unsigned short>*);
template std::shared_ptr<RenderStage<unsigned char>> MakeResizeStage(TolvanRenderPipeline<unsigned char>*);
template std::shared_ptr<RenderStage<unsigned short>> MakeResizeStage(TolvanRenderPipeline<unsigned short>*);
