// Pipelines: the default and the product's tiling, the analysis reset and the one-render lease.
#include "render/RenderPipeline.h"

#include "render/TileSize.h"
#include "render/TolvanRenderPipeline.h"

#include <gtest/gtest.h>

namespace {

// Installs a "Favor Speed Factor" for the scope of a test.
class FavorSpeedFactorScope {
public:
    // The setter returns the reader it replaces, and that is kept for the destructor. The lambda
    // copies factor, so the installed reader does not depend on the constructor's argument staying
    // alive.
    explicit FavorSpeedFactorScope(int factor)
        : previous(SetFavorSpeedFactorReader([factor] { return factor; }))
    {
    }
    // Runs on an early return from a failed ASSERT too, so a test's factor does not leak into
    // later tests.
    ~FavorSpeedFactorScope() { SetFavorSpeedFactorReader(previous); }

private:
    FavorSpeedFactorReader previous;
};

TEST(RenderPipelineTest, DefaultTilesAreSquaresOfAThousandFromTheBottomRow)
{
    RenderPipeline<unsigned char> pipeline;
    const IntRectList tiles = pipeline.GetTiles(IntRect(0, 0, 2500, 1200));
    // Rows run from the bottom up, each from left to right. The height of 1200 gives a full row at
    // 200 to 1200 and leaves 200 rows at the top; the width of 2500 leaves a last column of 500.
    const IntRectList expected = {
        IntRect(0, 200, 1000, 1200),
        IntRect(1000, 200, 2000, 1200),
        IntRect(2000, 200, 2500, 1200),
        IntRect(0, 0, 1000, 200),
        IntRect(1000, 0, 2000, 200),
        IntRect(2000, 0, 2500, 200),
    };
    EXPECT_EQ(tiles, expected);
    EXPECT_TRUE(pipeline.GetTiles(IntRect(0, 0, 0, 1200)).empty());
    EXPECT_TRUE(pipeline.GetTiles(IntRect(0, 0, 2500, 0)).empty());
    EXPECT_TRUE(pipeline.Stages().empty());
}

TEST(RenderPipelineTest, ProductTileSideFollowsTheFavorSpeedFactor)
{
    TolvanRenderPipeline<unsigned short> pipeline(nullptr);
    for (int factor : { 0, 50, 100 }) {
        FavorSpeedFactorScope scope(factor);
        // The factor is a percentage, passed on as a fraction: 50 becomes 0.5.
        const int side = ComputeTileEdgeLength(2000, 360, factor * 0.01f, 0.05f, 0.75f);
        // A strip wide enough for several tiles of any side, so the side shows in the tiling.
        const IntRect output(0, 0, side * 3 + 7, 10);
        const IntRectList tiles = pipeline.GetTiles(output);
        // Three full sides and a remainder of 7 make four tiles. This must stop the test on
        // failure, since tiles[3] is read below.
        ASSERT_EQ(tiles.size(), 4u) << factor;
        EXPECT_EQ(tiles[0], IntRect(0, 0, side, 10)) << factor;
        EXPECT_EQ(tiles[3], IntRect(side * 3, 0, side * 3 + 7, 10)) << factor;
    }
}

TEST(RenderPipelineTest, FullResetForgetsTheAnalysis)
{
    TolvanRenderPipeline<unsigned char> pipeline(nullptr);
    EXPECT_FALSE(pipeline.analysisResult.analysisDone);
    // Only the seed's range, 0 to 999, is checked, not a value.
    EXPECT_GE(pipeline.seed, 0);
    EXPECT_LT(pipeline.seed, 1000);
    EXPECT_EQ(pipeline.Stages().size(), 2u);

    pipeline.analysisResult.analysisDone = true;
    pipeline.analysisResult.jpegGridPhaseX = 3;
    // A partial reset must keep the finished analysis; only the full one below clears it.
    pipeline.Reset(false);
    EXPECT_TRUE(pipeline.analysisResult.analysisDone);
    pipeline.Reset(true);
    EXPECT_FALSE(pipeline.analysisResult.analysisDone);
}

TEST(RenderPipelineTest, ALeaseHoldsThePipelineForOneRender)
{
    TolvanRenderPipeline<unsigned char> pipeline(nullptr);
    {
        RenderPipelineLease<unsigned char> first(pipeline);
        EXPECT_TRUE(first.Acquired());
        // A second lease on a held pipeline neither waits nor throws; its holder has to ask
        // Acquired.
        RenderPipelineLease<unsigned char> second(pipeline);
        EXPECT_FALSE(second.Acquired());
        EXPECT_TRUE(pipeline.IsInUse());
    }
    EXPECT_FALSE(pipeline.IsInUse());

    // Marked done here so that the check on the fresh pipeline shows the analysis is not carried
    // over.
    pipeline.analysisResult.analysisDone = true;
    auto fresh = std::dynamic_pointer_cast<TolvanRenderPipeline<unsigned char>>(pipeline.CreateFresh());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.get(), &pipeline);
    EXPECT_FALSE(fresh->analysisResult.analysisDone);
    EXPECT_EQ(fresh->Stages().size(), 2u);

    RenderPipeline<unsigned char> plain;
    // The base pipeline makes no fresh one, so callers must be ready for null.
    EXPECT_EQ(plain.CreateFresh(), nullptr);
}

} // namespace
