// The stand-in product stages: a render through them fails instead of producing an image.
#include "render/TolvanStages.h"

#include "render/RenderException.h"
#include "render/TolvanRenderPipeline.h"

#include <gtest/gtest.h>

namespace {

// The exception must come from creating the tasks, before one could run. A null stage ends this
// helper before it is dereferenced.
template <class T> void ExpectStageFails(const std::shared_ptr<RenderStage<T>>& stage)
{
    ASSERT_TRUE(stage);
    RenderContext<T> context;
    EXPECT_THROW(stage->CreateTasks(1, context), RenderException);
}

TEST(TolvanStagesTest, StandInStagesRefuseToRender)
{
    // Both sample depths are covered, since each has its own instantiation of the stages; no stage
    // outlives its pipeline here.
    TolvanRenderPipeline<unsigned char> pipeline8(nullptr);
    TolvanRenderPipeline<unsigned short> pipeline16(nullptr);
    ExpectStageFails(MakeAnalysisStage(&pipeline8));
    ExpectStageFails(MakeResizeStage(&pipeline8));
    ExpectStageFails(MakeAnalysisStage(&pipeline16));
    ExpectStageFails(MakeResizeStage(&pipeline16));
}

} // namespace
