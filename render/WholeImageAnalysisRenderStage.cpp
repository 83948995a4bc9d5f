// Whole-image analysis stage: JPEG block grid or smart-crop centre, once per render.
#include "render/WholeImageAnalysisRenderStage.h"

#include "base/TolvanParameterKeys.h"
#include "base/SingleChannelImage.h"
#include "base/AbortTester.h"
#include "render/EnlargementPass.h"
#include "render/JpegBlockGridAnalyzer.h"
#include "imaging/Luminance.h"
#include "render/RenderPlan.h"
#include "base/ProgressRange.h"
#include "render/SmartCrop.h"
#include "render/TolvanRenderPipeline.h"

#include <algorithm>

// Analyses the whole input once per render and leaves the outcome in the pipeline's
// analysisResult. GetInputRect requests the image at the size the chosen analysis needs,
// CreateTasks makes a single task, and Run fills the record. GetInputRect and Run must test JPEG
// repair and smart crop in the same order, since Run works on what was fetched for its branch.
// Once analysisDone is set, later tiles fetch and compute nothing until the pipeline is reset.
bool IsSmartCropEstimateWanted(int renderMode, const FilterParameters& parameters, int cropMode)
{
    return renderMode == kRenderModeFinal && cropMode == kSmartCropMode
        && GetBoolParameter(parameters, TolvanParameterKeys::kScripted);
}

namespace {

template <class T>
bool HasAnalysisWork(const RenderContext<T>& context)
{
    if (!context.parameters)
        return false;
    return IsJpegRepairWanted(context.renderMode, *context.parameters)
        || IsSmartCropEstimateWanted(context.renderMode, *context.parameters, PlanOf(context).cropMode);
}

} // namespace

template <class T>
RenderStageTaskList<T> WholeImageAnalysisRenderStage<T>::CreateTasks(int, RenderContext<T>& context)
{
    // The analysis is not split, so the int argument is ignored. The task holds a plain pointer to
    // context, which must outlive it.
    return {std::make_shared<WholeImageAnalysisRenderStageTask<T>>(this, &context)};
}

// Writes inputSize and inputRect only when an analysis is due; otherwise they keep the caller's
// values.
template <class T>
void WholeImageAnalysisRenderStage<T>::GetInputRect(const IntRect&, const IntRect&, const RenderContext<T>& context,
    Vector2<int>& inputSize, IntRect& inputRect)
{
    // The analysis runs once per render: later tiles fetch nothing.
    if (!context.parameters || pipeline->analysisResult.analysisDone)
        return;
    const IntRect& document = context.documentRect;
    if (IsJpegRepairWanted(context.renderMode, *context.parameters)) {
        // Full size, because scaling would destroy the block grid being looked for.
        inputSize = Vector2<int>(document.Width(), document.Height());
        inputRect = IntRect(0, 0, inputSize.x, inputSize.y);
    } else if (IsSmartCropEstimateWanted(context.renderMode, *context.parameters, PlanOf(context).cropMode)) {
        IntRect reduced = document;
        // Limits the longer side to about 1024: a 4096 x 2048 document has m = 4 and is requested
        // at 1024 x 512, while 800 x 600 gives m below 1 and is not enlarged.
        const double m = std::max(document.Width() / 1024.0, document.Height() / 1024.0);
        if (m > 1)
            reduced = document.ScaledWithRounding(1 / m);
        inputSize = Vector2<int>(reduced.Width(), reduced.Height());
        inputRect = IntRect(0, 0, inputSize.x, inputSize.y);
    }
}

template <class T>
double WholeImageAnalysisRenderStage<T>::GetProgressWeight(const RenderContext<T>& context)
{
    // analysisDone is not consulted, so the weight is the same before and after the analysis has
    // run.
    return HasAnalysisWork(context) ? 0.1 : 0.0;
}

template <class T>
void WholeImageAnalysisRenderStageTask<T>::Run()
{
    RenderContext<T>& context = *this->context;
    // Declared at function scope because abortTester may refer to it until Run ends.
    NeverAbort neverAbort;
    AbortTester& abortTester = context.abortTester ? *context.abortTester : neverAbort;
    abortTester.ThrowIfAborted();

    auto* stage = static_cast<WholeImageAnalysisRenderStage<T>*>(this->stage);
    WholeImageAnalysisResult& result = stage->pipeline->analysisResult;
    // An empty or absent input returns without setting analysisDone, so a later tile can still do
    // the work.
    if (result.analysisDone || !context.parameters || !context.inputImage || context.inputImage->IsEmpty())
        return;
    const Image<T>& input = *context.inputImage;

    if (IsJpegRepairWanted(context.renderMode, *context.parameters)) {
        SingleChannelImage<T> luminance(input.Bounds());
        ComputeLuminanceImage(input, luminance, abortTester);
        ProgressRange range(this->progressSink.get(), 0, 1);
        // The analyzer is given pointers to input and luminance, so both are declared before it
        // and outlive it.
        JpegBlockGridAnalyzer<T> analyzer(&input, &luminance, &abortTester);
        const JpegGridPhase phase = analyzer.Analyze(range);
        result.jpegGridPhaseX = phase.x;
        result.jpegGridPhaseY = phase.y;
        result.jpegBlockiness = analyzer.GetBlockiness();
        // No crop estimate is made in this branch; the centre is set to the middle so the record
        // holds defined values.
        result.smartCropCenterX = 0.5;
        result.smartCropCenterY = 0.5;
        // Set last: if an abort exception leaves the analysis early, the record stays marked not
        // done and the next run starts over.
        result.analysisDone = true;
    } else if (IsSmartCropEstimateWanted(context.renderMode, *context.parameters, PlanOf(context).cropMode)) {
        result.smartCropCenterX = 0.5;
        result.smartCropCenterY = 0.5;
        const Vector2<double> centre = EstimateSmartCropCenter(input);
        result.smartCropCenterX = centre.x;
        result.smartCropCenterY = centre.y;
        result.analysisDone = true;
    }
}

template class WholeImageAnalysisRenderStage<uint8_t>;
template class WholeImageAnalysisRenderStage<uint16_t>;
template class WholeImageAnalysisRenderStageTask<uint8_t>;
template class WholeImageAnalysisRenderStageTask<uint16_t>;
