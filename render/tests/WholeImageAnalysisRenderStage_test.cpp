// The whole-image analysis stage: what it fetches, what it weighs, and what it records.
#include "render/WholeImageAnalysisRenderStage.h"

#include "base/TolvanParameterKeys.h"
#include "base/AbortTester.h"
#include "render/CropModePreference.h"
#include "render/RenderPlan.h"
#include "render/TolvanRenderPipeline.h"

#include <gtest/gtest.h>

#include <random>

using namespace TolvanParameterKeys;

namespace {

// Holds the crop-mode preference at a value for the scope of a test.
class CropModeScope {
public:
    // The reader holds its own copy of the mode, so it does not depend on the constructor's
    // argument staying alive.
    explicit CropModeScope(int mode)
        : previous(SetCropModeReader([mode] { return mode; }))
    {
    }
    // Putting back the reader that was found lets scopes nest, provided they end in reverse order,
    // as local variables do.
    ~CropModeScope() { SetCropModeReader(previous); }

private:
    CropModeReader previous;
};

// The pipeline is declared before the stage, which takes its address. The context points at the
// fixture's own plan and abort tester, so a copied fixture would still refer to the original's
// members.
struct StageFixture {
    TolvanRenderPipeline<uint8_t> pipeline {nullptr};
    WholeImageAnalysisRenderStage<uint8_t> stage {&pipeline};
    FilterParameters parameters;
    RenderPlan plan;
    NeverAbort never;
    RenderContext<uint8_t> context;

    // A CropModeScope must be in place before this runs, because the preference is taken into the
    // plan here.
    StageFixture(int mode, int repair, bool scripted, const IntRect& document)
    {
        SetParameter(parameters, kJpegRepairAmount, repair);
        SetParameter(parameters, kScripted, scripted);
        // The preference is read once, as a render's start reads it.
        plan = MakeRenderPlan(parameters, nullptr);
        // The stage sees the plan's parameters, not the fixture's, so changing the latter
        // afterwards has no effect.
        context.parameters = &plan.parameters;
        context.plan = &plan;
        context.abortTester = &never;
        context.renderMode = mode;
        context.documentRect = document;
        context.scaledLayerRect = document;
        context.outputRect = document;
    }

    // Asks for the input of a small tile. An empty result means that the stage has nothing to
    // fetch; otherwise the area covers the whole image, not the tile.
    IntRect InputRect(Vector2<int>* sizeOut = nullptr)
    {
        Vector2<int> size(-1, -1);
        IntRect rect;
        stage.GetInputRect(IntRect(0, 0, 10, 10), IntRect(), context, size, rect);
        if (sizeOut)
            *sizeOut = size;
        return rect;
    }

    void Run()
    {
        RenderStageTaskList<uint8_t> tasks = stage.CreateTasks(8, context);
        // There is one task even though 8 is passed, and also when the analysis has already been
        // done. The assertion keeps an empty list from being indexed.
        ASSERT_EQ(tasks.size(), 1u);
        tasks[0]->Run();
    }
};

} // namespace

TEST(WholeImageAnalysisRenderStage, WorkAndWeightByModeAndPreference)
{
    CropModeScope smartCrop(kSmartCropMode);
    struct Case {
        int mode;
        int repair;
        bool scripted;
        double weight;
    };
    // A repair amount gives work in the final render and the full-resolution preview, scripted or
    // not. Without repair, work remains just for a scripted final render under smart crop.
    const Case cases[] = {
        {kRenderModeFinal, 10, false, 0.1},
        {kRenderModeFullResolutionPreview, 10, false, 0.1},
        {kRenderModeLowResolutionPreview, 10, true, 0.0},
        {kRenderModeThumbnail, 10, true, 0.0},
        {kRenderModeFinal, 0, true, 0.1}, // smart crop estimate
        {kRenderModeFinal, 0, false, 0.0},
        {kRenderModeFullResolutionPreview, 0, true, 0.0},
    };
    for (const Case& c : cases) {
        StageFixture fixture(c.mode, c.repair, c.scripted, IntRect(0, 0, 900, 600));
        EXPECT_EQ(fixture.stage.GetProgressWeight(fixture.context), c.weight) << c.mode << " " << c.repair;
        // Weight and fetching must agree: a stage that reads nothing takes no share of the
        // progress, and one that reads takes some.
        EXPECT_EQ(fixture.InputRect().IsEmpty(), c.weight == 0.0) << c.mode << " " << c.repair;
    }

    // A new fixture is needed after the change, as the earlier ones have the old preference in
    // their plans.
    CropModeScope centreCrop(kCentreCropMode);
    StageFixture centre(kRenderModeFinal, 0, true, IntRect(0, 0, 900, 600));
    EXPECT_EQ(centre.stage.GetProgressWeight(centre.context), 0.0);
    EXPECT_TRUE(centre.InputRect().IsEmpty());
}

TEST(WholeImageAnalysisRenderStage, InputSizes)
{
    CropModeScope smartCrop(kSmartCropMode);
    Vector2<int> size;
    StageFixture large(kRenderModeFinal, 0, true, IntRect(0, 0, 3000, 2000));
    // The longer side is brought down to 1024, and the other becomes 2000 * 1024 / 3000 = 682.7,
    // rounded to 683. The 900 × 600 source below is already within that and is not enlarged.
    EXPECT_EQ(large.InputRect(&size), IntRect(0, 0, 1024, 683));
    EXPECT_EQ(size.x, 1024);
    EXPECT_EQ(size.y, 683);
    StageFixture small(kRenderModeFinal, 0, true, IntRect(0, 0, 900, 600));
    EXPECT_EQ(small.InputRect(&size), IntRect(0, 0, 900, 600));
    // JPEG analysis reads the whole source at document size, and wins over the crop estimate.
    StageFixture jpeg(kRenderModeFinal, 10, true, IntRect(0, 0, 3000, 2000));
    EXPECT_EQ(jpeg.InputRect(&size), IntRect(0, 0, 3000, 2000));
}

TEST(WholeImageAnalysisRenderStage, RecordsTheGridOnceAndLeavesTheCentre)
{
    CropModeScope smartCrop(kSmartCropMode);
    StageFixture fixture(kRenderModeFinal, 10, true, IntRect(0, 0, 96, 96));
    // 8 x 8 blocks starting 3 columns and 5 rows in, with a little noise.
    auto image = Image<uint8_t>::Create(IntRect(0, 0, 96, 96), PixelOrganization::MakeRGB());
    // A fixed seed makes each run of the test build the same picture.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> level(0, 4), noise(-2, 2);
    // The largest block index is (95 + 5) / 8 = 12, so 14 blocks a side are enough. Levels run
    // from 60 to 140, and noise of 2 cannot leave the byte range.
    std::vector<int> levels(14 * 14);
    for (int& l : levels)
        l = 60 + 20 * level(random);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            for (int c = 0; c < 3; ++c)
                image->At(x, y, c) = uint8_t(levels[((y + 3) / 8) * 14 + (x + 5) / 8] + noise(random));
    fixture.context.inputImage = image;
    fixture.Run();
    const WholeImageAnalysisResult& result = fixture.pipeline.analysisResult;
    ASSERT_TRUE(result.analysisDone);
    // The phase is the last column or row before a block boundary: new blocks start at column 3
    // and row 5, giving 2 and 4.
    EXPECT_EQ(result.jpegGridPhaseX, 2);
    EXPECT_EQ(result.jpegGridPhaseY, 4);
    EXPECT_GT(result.jpegBlockiness, 1.5f);
    // Smart crop and scripting are both on, yet the repair analysis took the stage's one run, so
    // the centre keeps its middle value.
    EXPECT_EQ(result.smartCropCenterX, 0.5);
    EXPECT_EQ(result.smartCropCenterY, 0.5);

    // Later tiles of the same render fetch nothing and change nothing.
    EXPECT_TRUE(fixture.InputRect().IsEmpty());
    // Without an image, a second analysis would have nothing to read; the run must return on the
    // finished record.
    fixture.context.inputImage.reset();
    fixture.Run();
    EXPECT_EQ(result.jpegGridPhaseX, 2);

    // After a reset the same stage asks for its input again.
    fixture.pipeline.Reset(true);
    EXPECT_FALSE(fixture.InputRect().IsEmpty());
}

TEST(WholeImageAnalysisRenderStage, EstimatesTheSmartCropCentre)
{
    CropModeScope smartCrop(kSmartCropMode);
    StageFixture fixture(kRenderModeFinal, 0, true, IntRect(0, 0, 100, 100));
    auto image = Image<uint8_t>::Create(IntRect(0, 0, 100, 100), PixelOrganization::MakeRGB());
    // One white pixel is the only detail, so the estimate must land on it.
    for (int c = 0; c < 3; ++c)
        image->At(10, 10, c) = 255;
    fixture.context.inputImage = image;
    fixture.Run();
    const WholeImageAnalysisResult& result = fixture.pipeline.analysisResult;
    ASSERT_TRUE(result.analysisDone);
    // The tolerance of 0.001 is a tenth of a pixel here; a centre of 0.105, the middle of that
    // pixel, would fail.
    EXPECT_NEAR(result.smartCropCenterX, 0.1004, 1e-3);
    EXPECT_NEAR(result.smartCropCenterY, 0.1004, 1e-3);
}

TEST(WholeImageAnalysisRenderStage, AbortLeavesTheRecordUndone)
{
    CropModeScope smartCrop(kSmartCropMode);
    StageFixture fixture(kRenderModeFinal, 10, false, IntRect(0, 0, 64, 64));
    class Always : public AbortTester {
    public:
        bool IsAborted() override { return true; }
    } always;
    fixture.context.abortTester = &always;
    fixture.context.inputImage = Image<uint8_t>::Create(IntRect(0, 0, 64, 64), PixelOrganization::MakeRGB());
    EXPECT_THROW(fixture.Run(), RenderAbortException);
    // A finished record would stop later fetches, so an aborted analysis must not be marked as
    // done.
    EXPECT_FALSE(fixture.pipeline.analysisResult.analysisDone);
}
