// Progress ranges, the final render's whole-image progress and its abort tester.
#include "render/FinalRenderingAbort.h"
#include "render/FinalRenderingProgress.h"
#include "base/ProgressRange.h"
#include "render/RenderStageTaskProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how progress fractions travel from a reporter to their sink, and how the final render
// turns them into a whole-image figure and an abort. ProgressRange rescales a fraction and passes
// it to its parent, and Recorder stands at the end of that chain to keep what arrives.
// FinalRenderingProgress weights the current tile by area, while RenderStageTaskProgress simply
// stores the last value.
class Recorder : public ProgressUpdateSink {
public:
    void UpdateProgress(double value) override { values.push_back(value); }
    std::vector<double> values;
};

TEST(ProgressRange, MapsOntoTheParentWithoutClamping)
{
    Recorder parent;
    // Maps x to 0.2 + 0.7 * x, so 0.5 arrives as 0.55 and 1.5 overshoots to 1.25.
    ProgressRange range(&parent, 0.2, 0.9);
    for (double x : { 0.0, 0.5, 1.0, 1.5 })
        range.UpdateProgress(x);
    ASSERT_EQ(parent.values.size(), 4u);
    EXPECT_DOUBLE_EQ(parent.values[0], 0.2);
    EXPECT_DOUBLE_EQ(parent.values[1], 0.55);
    EXPECT_DOUBLE_EQ(parent.values[2], 0.9);
    EXPECT_DOUBLE_EQ(parent.values[3], 1.25);
    // Ranges compose: 0 becomes 0.5 in the outer range, which becomes 0.55 in the recorder.
    ProgressRange nested(&range, 0.5, 1.0);
    nested.UpdateProgress(0);
    EXPECT_DOUBLE_EQ(parent.values.back(), 0.55);
    ProgressRange orphan(nullptr, 0, 1);
    orphan.UpdateProgress(0.5); // no parent: nothing to report, no crash
}

TEST(FinalRenderingProgress, WeightsByAreaAndNeverGoesBack)
{
    FinalRenderingProgress progress({ IntRect(0, 0, 10, 10), IntRect(10, 0, 20, 10) });
    EXPECT_EQ(progress.tileWeights, (std::vector<double> { 0.5, 0.5 }));
    progress.UpdateProgress(0.5);
    EXPECT_EQ(progress.progressPerMille, 250);
    // This would be 50 per mille, so the earlier 250 stands.
    progress.UpdateProgress(0.1);
    EXPECT_EQ(progress.progressPerMille, 250);
    // Completing a tile banks its whole weight, so a fraction of 0 in the second tile already
    // means 500.
    progress.CompleteTile(0);
    progress.UpdateProgress(0);
    EXPECT_EQ(progress.progressPerMille, 500);
    progress.UpdateProgress(1);
    EXPECT_EQ(progress.progressPerMille, 1000);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
}

TEST(FinalRenderingProgress, EmptyTilesWeighNothing)
{
    FinalRenderingProgress progress({ IntRect(0, 0, 0, 10), IntRect(0, 0, 10, 10) });
    EXPECT_EQ(progress.tileWeights, (std::vector<double> { 0, 1 }));
    // The first tile is still current and has weight 0, so even finishing it adds nothing.
    progress.UpdateProgress(1);
    EXPECT_EQ(progress.progressPerMille, 0);
    FinalRenderingProgress none({});
    EXPECT_TRUE(none.tileWeights.empty());
    none.UpdateProgress(0.5);
    EXPECT_EQ(none.progressPerMille, 0);
    // With a total area of 0 the weights must come out as 0 and not as 0 / 0, since NaN would fail
    // the comparison.
    FinalRenderingProgress allEmpty({ IntRect(), IntRect() });
    EXPECT_EQ(allEmpty.tileWeights, (std::vector<double> { 0, 0 }));
}

TEST(FinalRenderingAbort, FollowsTheProcessWideFlag)
{
    FinalRenderingAbort abort;
    gFinalRenderAbortFlag = false;
    EXPECT_FALSE(abort.IsAborted());
    EXPECT_NO_THROW(abort.ThrowIfAborted());
    gFinalRenderAbortFlag = true;
    EXPECT_TRUE(abort.IsAborted());
    EXPECT_THROW(abort.ThrowIfAborted(), RenderAbortException);
    // The flag is shared by the whole process, so leaving it set would abort later users in the
    // same run.
    gFinalRenderAbortFlag = false;
}

TEST(RenderStageTaskProgress, KeepsTheLastFraction)
{
    RenderStageTaskProgress sink;
    EXPECT_EQ(sink.Fraction(), 0);
    sink.UpdateProgress(0.7);
    // A lower value replaces the higher one here, unlike in FinalRenderingProgress.
    sink.UpdateProgress(0.3);
    EXPECT_EQ(sink.Fraction(), 0.3);
}

} // namespace
