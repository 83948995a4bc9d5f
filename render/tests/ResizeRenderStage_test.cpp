// The product pipeline's stages and how the resize stage cuts a tile into strips.
#include "render/ResizeRenderStage.h"

#include "render/ResizeRenderStageTask.h"
#include "render/TolvanRenderPipeline.h"
#include "render/WholeImageAnalysisRenderStage.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> StripHeights(int tileRows, int threads)
{
    TolvanRenderPipeline<uint8_t> pipeline(nullptr);
    ResizeRenderStage<uint8_t> stage(&pipeline);
    RenderContext<uint8_t> context;
    context.outputTile = Image<uint8_t>::Create(IntRect(10, 20, 50, 20 + tileRows), PixelOrganization::MakeRGB());
    std::vector<int> heights;
    int top = 20;
    for (const auto& task : stage.CreateTasks(threads, context)) {
        auto* strip = dynamic_cast<ResizeRenderStageTask<uint8_t>*>(task.get());
        EXPECT_NE(strip, nullptr);
        const IntRect bounds = strip->image->Bounds();
        EXPECT_EQ(bounds.top, top); // strips run top to bottom, without gaps
        EXPECT_EQ(bounds.left, 10);
        EXPECT_EQ(bounds.right, 50);
        EXPECT_FALSE(strip->image->OwnsData()); // a view of the tile
        EXPECT_EQ(strip->image->PixelAddress(10, bounds.top), context.outputTile->PixelAddress(10, bounds.top));
        top = bounds.bottom;
        heights.push_back(bounds.Height());
    }
    EXPECT_EQ(top, 20 + tileRows);
    return heights;
}

} // namespace

TEST(ResizeRenderStage, StripsAreNeverCutUnderFourRows)
{
    EXPECT_EQ(StripHeights(1000, 8), std::vector<int>(8, 125));
    EXPECT_EQ(StripHeights(1000, 6), (std::vector<int> {166, 166, 166, 166, 166, 170}));
    EXPECT_EQ(StripHeights(3, 8), (std::vector<int> {3}));
    EXPECT_EQ(StripHeights(13, 8), (std::vector<int> {4, 4, 5}));
    EXPECT_EQ(StripHeights(100, 1), (std::vector<int> {100}));
}

TEST(ResizeRenderStage, ProductPipelineStagesAndWeights)
{
    TolvanRenderPipeline<uint16_t> pipeline(nullptr);
    ASSERT_EQ(pipeline.Stages().size(), 2u);
    EXPECT_NE(dynamic_cast<WholeImageAnalysisRenderStage<uint16_t>*>(pipeline.Stages()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<ResizeRenderStage<uint16_t>*>(pipeline.Stages()[1].get()), nullptr);
    RenderContext<uint16_t> context;
    EXPECT_EQ(pipeline.Stages()[1]->GetProgressWeight(context), 1.0);
}
