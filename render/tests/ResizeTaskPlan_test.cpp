// The resize strip's decisions: which path makes it, which passes run with what strength, and
// the nearest-neighbour fill of tiny strips and crops, checked against the rules worked by hand.
#include "filter/FilterRenderPlan.h"
#include "render/RenderPlan.h"
#include "render/ResizeTaskPlan.h"

#include "filter/Tolvan.h"
#include "base/TolvanParameterKeys.h"
#include "base/AbortTester.h"
#include "render/ResizeRenderStage.h"
#include "render/ResizeRenderStageTask.h"
#include "render/TolvanRenderPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace TolvanParameterKeys;

namespace {

using Path = ResizeTaskPlan::Path;

struct PlanCase {
    const char* name;
    IntRect strip, crop, output, input;
    int method; // 'SSom'
    int texture; // 'Ssta'
    int grainAmount; // 'Ssgr'
    bool wholeImageEnlarged;
    Path path;
    bool oneToOne, texturePass, enlargeSharpen, outputSharpen, grain;
};

FilterParameters ParametersOf(int method, int texture, int grain, int sharpen = 25)
{
    FilterParameters parameters;
    SetParameter(parameters, kOutputSharpeningMethod, method);
    SetParameter(parameters, kTextureAmount, texture);
    SetParameter(parameters, kGrainAmount, grain);
    SetParameter(parameters, kSharpenAmount, sharpen);
    return parameters;
}

TEST(ResizeTaskPlan, PathAndPassesFollowTheSizesAndSettings)
{
    const IntRect crop(0, 0, 50, 40);
    const IntRect twice(0, 0, 100, 80);
    const IntRect stripOfTwice(0, 20, 100, 44);
    // clang-format off
    const PlanCase cases[] = {
        // name                      strip                 crop                 output              input               om ta gr whole  path               1:1    tex    sharp  out    grain
        {"crop 3 wide",              IntRect(0, 0, 300, 90), IntRect(0, 0, 3, 40), IntRect(0, 0, 300, 400), crop,    1, 50, 15, true,  Path::NearestNeighbour, false, false, false, false, false},
        {"crop 4 wide",              IntRect(0, 0, 8, 80),  IntRect(0, 0, 4, 40), IntRect(0, 0, 8, 80), crop,        1, 0, 0,  false, Path::Enlarge,          false, false, true,  true,  false},
        {"crop 3 high",              stripOfTwice,          IntRect(0, 0, 50, 3), twice,                crop,        1, 0, 0,  false, Path::NearestNeighbour, false, false, false, false, false},
        {"output 1 x 1",             IntRect(0, 0, 1, 1),   crop,                 IntRect(0, 0, 1, 1),  crop,        1, 0, 0,  false, Path::NearestNeighbour, false, false, false, false, false},
        {"strip 3 rows",             IntRect(0, 20, 100, 23), crop,               twice,                crop,        1, 0, 0,  false, Path::NearestNeighbour, false, false, false, false, false},
        {"strip 4 rows",             IntRect(0, 20, 100, 24), crop,               twice,                crop,        1, 0, 0,  false, Path::Enlarge,          false, false, true,  true,  false},
        {"strip 3 columns",          IntRect(0, 0, 3, 80),  crop,                 twice,                crop,        1, 0, 0,  false, Path::NearestNeighbour, false, false, false, false, false},
        {"2x across, 0.5x down",     IntRect(0, 0, 100, 20), crop,                IntRect(0, 0, 100, 20), crop,      1, 50, 0, false, Path::Enlarge,          false, true,  true,  true,  false},
        {"half on both axes",        IntRect(0, 0, 25, 20), crop,                 IntRect(0, 0, 25, 20), crop,       1, 50, 15, true, Path::Reduce,           false, false, false, true,  true},
        {"half down, same across",   IntRect(0, 0, 50, 20), crop,                 IntRect(0, 0, 50, 20), crop,       0, 0, 0,  false, Path::Reduce,           false, false, false, true,  false},
        {"one to one, no method",    IntRect(0, 0, 50, 40), crop,                 IntRect(0, 0, 50, 40), crop,       0, 50, 0, false, Path::Enlarge,          true,  false, false, true,  false},
        {"enlarge, no method",       stripOfTwice,          crop,                 twice,                crop,        0, 0, 0,  false, Path::Enlarge,          false, false, true,  false, false},
        {"enlarge, texture 1",       stripOfTwice,          crop,                 twice,                crop,        1, 1, 0,  false, Path::Enlarge,          false, true,  true,  true,  false},
        {"input 1 pixel wide",       stripOfTwice,          crop,                 twice,                IntRect(0, 0, 1, 40), 1, 0, 0, false, Path::Enlarge, false, false, false, false, false},
        {"grain 0, whole enlarged",  stripOfTwice,          crop,                 twice,                crop,        1, 0, 0,  true,  Path::Enlarge,          false, false, true,  true,  false},
        {"grain 1, whole enlarged",  stripOfTwice,          crop,                 twice,                crop,        1, 0, 1,  true,  Path::Enlarge,          false, false, true,  true,  true},
        {"grain 100, a part enlarged", stripOfTwice,        crop,                 twice,                crop,        1, 0, 100, false, Path::Enlarge,         false, false, true,  true,  false},
    };
    // clang-format on
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ResizeTaskPlan plan = PlanResizeTask(ParametersOf(c.method, c.texture, c.grainAmount), c.strip,
            c.crop, c.output, c.input, 1.0, c.wholeImageEnlarged);
        EXPECT_EQ(plan.path, c.path);
        if (c.path == Path::NearestNeighbour)
            continue;
        EXPECT_EQ(plan.oneToOne, c.oneToOne);
        EXPECT_EQ(plan.texture, c.texturePass);
        EXPECT_EQ(plan.enlargeSharpen, c.enlargeSharpen);
        EXPECT_EQ(plan.outputSharpen, c.outputSharpen);
        EXPECT_EQ(plan.grain, c.grain);
        // Each optional pass that runs takes a tenth of the progress.
        EXPECT_EQ(plan.textureWeight, c.texturePass ? 0.1 : 0.0);
        EXPECT_EQ(plan.sharpenWeight, c.enlargeSharpen ? 0.1 : 0.0);
        EXPECT_EQ(plan.outputSharpenWeight, c.outputSharpen ? 0.1 : 0.0);
        EXPECT_EQ(plan.grainWeight, c.grain ? 0.1 : 0.0);
    }
}

TEST(ResizeTaskPlan, ScalesAreOutputOverCropPerAxis)
{
    const ResizeTaskPlan plan = PlanResizeTask(ParametersOf(1, 0, 0), IntRect(0, 0, 100, 20),
        IntRect(0, 0, 50, 40), IntRect(0, 0, 100, 20), IntRect(0, 0, 50, 40), 1.0, false);
    EXPECT_EQ(plan.scaleX, 2.0);
    EXPECT_EQ(plan.scaleY, 0.5);
    EXPECT_EQ(plan.scale, 2.0);
}

TEST(ResizeTaskPlan, SharpeningStrengthsFollowTheAmountScaleAndPreviewSize)
{
    struct Case {
        int sharpen; // 'SSha'
        int outputWidth; // of a crop 50 wide: the scale is outputWidth / 50
        double px;
        float warp, luminance, radius;
        // How many times the output's scale exceeds the render's (a preview tile smaller than
        // the output from the unreduced layer), across and down.
        Vector2<double> outputOverRender { 1.0, 1.0 };
    };
    // s = 'SSha' / 100: warp (4.9 s² + 0.1) / px, luminance (1.35 s² + 0.15) / px, radius
    // 0.4 x the output's scale / px.
    const Case cases[] = {
        { 25, 100, 1.0, 0.40625f, 0.234375f, 0.8f },
        { 25, 100, 2.0, 0.203125f, 0.1171875f, 0.4f },
        { 0, 150, 1.0, 0.1f, 0.15f, 1.2f },
        { 100, 150, 1.0, 5.0f, 1.5f, 1.2f },
        { 60, 200, 4.0, (4.9f * 0.36f + 0.1f) / 4, (1.35f * 0.36f + 0.15f) / 4, 0.4f },
        // A third-size tile of a 6x enlargement enlarges 2x: the warp follows the tile's scale,
        // the luminance radius the output's, 0.4 x 6 output pixels, a third of that in the tile.
        { 25, 100, 3.0, 0.40625f / 3, 0.234375f / 3, 0.8f, { 3.0, 3.0 } },
        // The larger of the output's two scales.
        { 25, 100, 3.0, 0.40625f / 3, 0.234375f / 3, 0.8f, { 1.5, 3.0 } },
        { 25, 100, 3.0, 0.40625f / 3, 0.234375f / 3, 0.8f, { 3.0, 2.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << "SSha " << c.sharpen << " width " << c.outputWidth << " px " << c.px << " output over render "
            << c.outputOverRender.x << ", " << c.outputOverRender.y);
        const IntRect output(0, 0, c.outputWidth, 40 * c.outputWidth / 50);
        const ResizeTaskPlan plan
            = PlanResizeTask(ParametersOf(1, 0, 0, c.sharpen), IntRect(0, 0, output.right, 8),
                IntRect(0, 0, 50, 40), output, IntRect(0, 0, 50, 40), c.px, false, c.outputOverRender);
        EXPECT_NEAR(plan.warpAmount, c.warp, 1e-6);
        EXPECT_NEAR(plan.luminanceAmount, c.luminance, 1e-6);
        EXPECT_NEAR(plan.luminanceRadius, c.radius, 1e-6);
    }
}

TEST(ResizeTaskPlan, WorkingMarginCoversTheApronAndTheSharpeningReach)
{
    // A half-size preview of a reduction without output sharpening method: the apron of 8
    // output pixels, halved.
    EXPECT_EQ(ResizeWorkingMargin(ParametersOf(0, 0, 0), 0.5, 0.5, 2.0), 4);
    // Enlarging, the sharpening passes reach beyond the apron, the farther the stronger.
    const int apron = int(std::ceil(4 * std::sqrt(3.0)) > 8 ? std::ceil(4 * std::sqrt(3.0)) : 8);
    const int gentle = ResizeWorkingMargin(ParametersOf(1, 0, 0, 0), 3.0, 3.0, 1.0);
    const int strong = ResizeWorkingMargin(ParametersOf(1, 0, 0, 100), 3.0, 3.0, 1.0);
    EXPECT_GT(gentle, apron);
    EXPECT_GT(strong, gentle);
    // A strip's plan carries the same margin.
    const ResizeTaskPlan plan = PlanResizeTask(ParametersOf(1, 0, 0, 100), IntRect(0, 0, 150, 30),
        IntRect(0, 0, 50, 40), IntRect(0, 0, 150, 120), IntRect(0, 0, 50, 40), 1.0, false);
    EXPECT_EQ(plan.margin, strong);
    // A tenth-size preview tile of a 30x enlargement, from the unreduced layer: its luminance
    // radius, set by the output's scale, reaches farther than one set by the tile's own 3x.
    const Vector2<double> tenth(10.0, 10.0);
    const int tile = ResizeWorkingMargin(ParametersOf(1, 0, 0, 100), 3.0, 3.0, 10.0, tenth);
    EXPECT_GT(tile, ResizeWorkingMargin(ParametersOf(1, 0, 0, 100), 3.0, 3.0, 10.0));
    const ResizeTaskPlan tilePlan = PlanResizeTask(ParametersOf(1, 0, 0, 100), IntRect(0, 0, 150, 30),
        IntRect(0, 0, 50, 40), IntRect(0, 0, 150, 120), IntRect(0, 0, 50, 40), 10.0, false, tenth);
    EXPECT_EQ(tilePlan.margin, tile);
}

// One resize task over a strip that is the whole output tile.
struct TaskFixture {
    TolvanRenderPipeline<uint8_t> pipeline { nullptr };
    ResizeRenderStage<uint8_t> stage { &pipeline };
    FilterParameters parameters;
    NeverAbort never;
    RenderContext<uint8_t> context;

    // input: the source at render scale; layer: the part of it that maps onto output.
    TaskFixture(std::shared_ptr<Image<uint8_t>> input, const IntRect& layer, const IntRect& output)
    {
        context.inputImage = std::move(input);
        context.scaledLayerRect = layer;
        context.outputRect = output;
        context.parameters = &parameters;
        context.abortTester = &never;
        context.outputPixelsPerRenderedPixel = 1.0;
        context.outputTile = Image<uint8_t>::Create(output, PixelOrganization::MakeRGB());
        context.outputTile->Fill(7);
    }

    void Run()
    {
        ResizeRenderStageTask<uint8_t> task(&stage, &context, context.outputTile);
        task.Run();
    }
};

// Pixel (x, y) of the input is (10 x + y, 100 + 10 x + y, 200 - x - y): each shows where it came from.
std::shared_ptr<Image<uint8_t>> CoordinateImage(const IntRect& bounds)
{
    auto image = Image<uint8_t>::Create(bounds, PixelOrganization::MakeRGB());
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x) {
            image->At(x, y, 0) = uint8_t(10 * x + y);
            image->At(x, y, 1) = uint8_t(100 + 10 * x + y);
            image->At(x, y, 2) = uint8_t(200 - x - y);
        }
    return image;
}

TEST(ResizeRenderStageTask, TinyCropsAreFilledByNearestNeighbourRoundedToTheNearestPixel)
{
    // A crop 3 x 2 at (2, 1) of a 6 x 4 input, onto 7 x 5: fx = 2/6, fy = 1/4, and output pixel
    // (x, y) takes input (floor(x fx + 2.5), floor(y fy + 1.5)).
    const auto input = CoordinateImage(IntRect(0, 0, 6, 4));
    TaskFixture fixture(input, IntRect(2, 1, 5, 3), IntRect(0, 0, 7, 5));
    fixture.Run();
    const int columns[7] = { 2, 2, 3, 3, 3, 4, 4 };
    const int rows[5] = { 1, 1, 2, 2, 2 };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(fixture.context.outputTile->At(x, y, k), input->At(columns[x], rows[y], k))
                    << x << "," << y << " channel " << k;

    // A 1 x 1 output takes the crop's top-left pixel.
    TaskFixture single(input, IntRect(2, 1, 5, 3), IntRect(0, 0, 1, 1));
    single.Run();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(single.context.outputTile->At(0, 0, k), input->At(2, 1, k));
}

TEST(ResizeRenderStageTask, WholeImageEnlargementComparesTheFiltersOutputWithTheOriginal)
{
    Tolvan filter;
    struct Case {
        double originalWidth, originalHeight, width, height;
        bool enlarged;
        double scale;
    };
    const Case cases[] = {
        { 100, 80, 250, 160, true, 2.5 },
        { 100, 80, 100, 80, false, 1.0 },
        { 100, 80, 50, 100, true, 1.25 },
        { 100, 80, 50, 40, false, 0.5 },
        { 100.9, 80.9, 101, 81, true, 81.0 / 80 }, // the original's sides are truncated
        { 0, 80, 250, 160, false, 0 },
        { 100, -1, 250, 160, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << c.originalWidth << " x " << c.originalHeight << " to " << c.width);
        FilterParameters parameters;
        SetParameter(parameters, kOriginalWidth, c.originalWidth);
        SetParameter(parameters, kOriginalHeight, c.originalHeight);
        SetParameter(parameters, kWidth, c.width);
        SetParameter(parameters, kHeight, c.height);
        RenderPlan plan;
        ComputeWholeImageScale(parameters, FilterOutputSize(&filter), plan);
        EXPECT_EQ(plan.wholeImageEnlarged, c.enlarged);
        EXPECT_NEAR(plan.wholeImageScale, c.scale, 1e-12);
    }
    // Without the sizes of the original nothing counts as enlarged.
    RenderPlan unknown;
    ComputeWholeImageScale(FilterParameters(), FilterOutputSize(&filter), unknown);
    EXPECT_FALSE(unknown.wholeImageEnlarged);
}

} // namespace
