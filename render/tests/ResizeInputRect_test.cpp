// The source rectangle the resize passes need for an output rectangle, with their aprons.
#include "render/ResizeInputRect.h"

#include "base/TolvanParameterKeys.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace TolvanParameterKeys;

struct InputRectCase {
    const char* what;
    IntRect scaledLayer;
    IntRect output;
    IntRect tile;
    int sharpeningMethod;
    int repairAmount;
    int textureAmount;
    IntRect expected;
};

// Resize mode: the whole scaled layer is the crop.
TEST(ResizeInputRectTest, ApronsAndMarginsFollowScaleAndPasses)
{
    const InputRectCase cases[] = {
        // By 4, Screen (web): apron max(8, 4 × 2, 0.85) = 8 output pixels, then 2 + 8 source pixels.
        { "enlarge 4", IntRect(0, 0, 100, 100), IntRect(0, 0, 400, 400), IntRect(0, 0, 40, 40), 1, 0, 0,
            IntRect(-12, -12, 22, 22) },
        // By 100: apron 4 × 10 = 40 output pixels (8 would give a left edge of 5, not 4).
        { "enlarge 100", IntRect(0, 0, 10, 10), IntRect(0, 0, 1000, 1000), IntRect(480, 480, 520, 520), 1, 0,
            0, IntRect(-6, -6, 16, 16) },
        // Reduction by 2: no enlargement margin; texture adds 2.
        { "reduce 2 with texture", IntRect(0, 0, 200, 200), IntRect(0, 0, 100, 100), IntRect(0, 0, 50, 50), 0,
            0, 50, IntRect(-19, -19, 121, 121) },
        // Any repair amount adds 4: three widths of its bilateral filter never exceed 3.75.
        { "reduce 2 with light repair", IntRect(0, 0, 200, 200), IntRect(0, 0, 100, 100),
            IntRect(0, 0, 50, 50), 0, 1, 0, IntRect(-21, -21, 123, 123) },
        { "reduce 2 with strong repair", IntRect(0, 0, 200, 200), IntRect(0, 0, 100, 100),
            IntRect(0, 0, 50, 50), 0, 100, 50, IntRect(-21, -21, 123, 123) },
        // Inkjet Matte at 300 ppi: radius 3.25 × 1.25 = 4.06, below the apron of 8.
        { "matte paper", IntRect(0, 0, 100, 100), IntRect(0, 0, 400, 400), IntRect(0, 0, 40, 40), 2, 0, 0,
            IntRect(-12, -12, 22, 22) },
        // An empty layer counts as one pixel, so the result stays finite.
        { "empty layer", IntRect(), IntRect(0, 0, 10, 10), IntRect(0, 0, 10, 10), 1, 0, 0,
            IntRect(-11, -11, 12, 12) },
    };
    for (const InputRectCase& c : cases) {
        FilterParameters parameters;
        SetParameter(parameters, kRetargetMethod, kResize);
        SetParameter(parameters, kOutputSharpeningMethod, c.sharpeningMethod);
        SetParameter(parameters, kResizedResolution, 300.0);
        SetParameter(parameters, kJpegRepairAmount, c.repairAmount);
        SetParameter(parameters, kTextureAmount, c.textureAmount);
        RenderContext<unsigned char> context;
        context.parameters = &parameters;
        context.scaledLayerRect = c.scaledLayer;
        context.outputRect = c.output;
        IntRect result;
        ComputeResizeInputRect(c.tile, context, WholeImageAnalysisResult(), result);
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST(ResizeInputRectTest, CustomSharpeningRadiusWidensTheApron)
{
    FilterParameters parameters;
    SetParameter(parameters, kRetargetMethod, kResize);
    SetParameter(parameters, kOutputSharpeningMethod, 5);
    SetParameter(parameters, kOutputSharpeningRadius, 20.0);
    RenderContext<unsigned short> context;
    context.parameters = &parameters;
    context.scaledLayerRect = IntRect(0, 0, 100, 100);
    context.outputRect = IntRect(0, 0, 100, 100);
    IntRect result;
    ComputeResizeInputRect(IntRect(40, 40, 60, 60), context, WholeImageAnalysisResult(), result);
    // Scale 1: apron 20, grown by 2, no margin.
    EXPECT_EQ(result, IntRect(18, 18, 82, 82));

    // Values that would overflow the edges saturate instead.
    SetParameter(parameters, kOutputSharpeningRadius, 1e30);
    context.outputRect = IntRect(0, 0, 0, 100);
    ComputeResizeInputRect(IntRect(0, 0, 0, 60), context, WholeImageAnalysisResult(), result);
    EXPECT_FALSE(result.IsEmpty());
}

// A scripted crop-and-resize centres its crop on the analysis's smart-crop centre once the
// analysis has run, and on the image's centre before.
TEST(ResizeInputRectTest, SmartCropCentreMovesTheCrop)
{
    FilterParameters parameters;
    SetParameter(parameters, kRetargetMethod, kCropAndResize);
    SetParameter(parameters, kScripted, true);
    SetParameter(parameters, kOriginalWidth, 200);
    SetParameter(parameters, kOriginalHeight, 100);
    SetParameter(parameters, kWidth, 100.0);
    SetParameter(parameters, kHeight, 100.0);
    RenderContext<unsigned char> context;
    context.parameters = &parameters;
    context.renderMode = kRenderModeFinal;
    context.scaledLayerRect = IntRect(0, 0, 200, 100);
    context.outputRect = IntRect(0, 0, 100, 100);

    WholeImageAnalysisResult analysis;
    analysis.smartCropCenterX = 0.9;
    IntRect result;
    ComputeResizeInputRect(context.outputRect, context, analysis, result);
    EXPECT_EQ(result, IntRect(40, -10, 160, 110)); // not done: the centre crop (50, 0, 150, 100)

    analysis.analysisDone = true;
    ComputeResizeInputRect(context.outputRect, context, analysis, result);
    EXPECT_EQ(result, IntRect(90, -10, 210, 110)); // the crop (100, 0, 200, 100)
}

} // namespace
