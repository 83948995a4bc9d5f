// The shared test support: builders agree across depths, comparisons report, fakes count.
#include "testing/AbortAfterPolls.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"
#include "testing/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace testimages;

namespace {

TEST(TestSupport, BuildersGiveTheSamePictureAtEveryDepth)
{
    const IntRect bounds(0, 0, 17, 9);
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    auto a8 = MakeGradientImage<uint8_t>(bounds, rgba);
    auto a16 = MakeGradientImage<uint16_t>(bounds, rgba);
    auto af = MakeGradientImage<float>(bounds, rgba);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            for (int k = 0; k < 4; ++k) {
                // An integer sample may be off by half a step of its depth from rounding; the
                // extra 1e-7 covers float error.
                EXPECT_NEAR(a8->At(x, y, k) / 255.0, af->At(x, y, k), 0.5 / 255 + 1e-7);
                EXPECT_NEAR(a16->At(x, y, k) / 32768.0, af->At(x, y, k), 0.5 / 32768 + 1e-7);
            }
    // These samples pin the ramps: channel 0 is full at the last column, channel 1 goes from 0 in
    // the top row to full in the last, and alpha is full even in mid-picture.
    EXPECT_EQ(a8->At(16, 0, 0), 255);
    EXPECT_EQ(a16->At(5, 0, 1), 0);
    EXPECT_EQ(a16->At(0, 8, 1), 32768);
    EXPECT_EQ(a16->At(16, 8, 2), 32768);
    EXPECT_EQ(a16->At(3, 3, 3), 32768);
    EXPECT_TRUE(ImageIsConstant(
        *MakeConstantImage<uint16_t>(bounds, rgba, { 0.5 }), { 16384, 16384, 16384, 32768 }, 0));
}

TEST(TestSupport, StepNoiseAndHoles)
{
    const IntRect bounds(10, 10, 20, 16);
    // The edge is an absolute x, not an offset from the left bound of 10. Pixel 13 still has 0.25
    // * 255 = 63.75, stored as 64, and pixel 14 already has 191.
    auto step = MakeStepImage<uint8_t>(bounds, PixelOrganization::MakeRGB(false), 14, 0.25, 0.75);
    EXPECT_EQ(step->At(13, 12, 0), 64);
    EXPECT_EQ(step->At(14, 12, 2), 191);
    // The seed alone decides the noise: equal seeds repeat it exactly and another seed changes it.
    auto noise1 = MakeNoiseImage<float>(bounds, PixelOrganization::MakeRGB(false), 7);
    auto noise2 = MakeNoiseImage<float>(bounds, PixelOrganization::MakeRGB(false), 7);
    auto noise3 = MakeNoiseImage<float>(bounds, PixelOrganization::MakeRGB(false), 8);
    EXPECT_TRUE(ImagesNear(*noise1, *noise2, 0));
    EXPECT_FALSE(ImagesNear(*noise1, *noise3, 0.01));
    auto holes = MakeConstantImage<uint16_t>(bounds, PixelOrganization::MakeRGB(true), { 1.0 });
    // Along this row alpha is 0, half and full at x = 10, 12 and 14, while the colour under a hole
    // keeps its value.
    PunchAlphaHoles(*holes, 2);
    EXPECT_EQ(holes->At(10, 10, 3), 0);
    EXPECT_EQ(holes->At(12, 10, 3), 16384);
    EXPECT_EQ(holes->At(14, 10, 3), 32768);
    EXPECT_EQ(holes->At(10, 10, 0), 32768);
    auto plane = MakeGradientPlane<double>(IntRect(0, 0, 3, 3));
    EXPECT_EQ(plane->At(2, 2), 1.0);
    EXPECT_EQ(MakeConstantPlane<uint8_t>(IntRect(0, 0, 2, 2), 1.0)->At(1, 1), 255);
}

TEST(TestSupport, ComparisonNamesTheWorstSample)
{
    const IntRect bounds(0, 0, 4, 4);
    auto a = MakeConstantImage<uint8_t>(bounds, PixelOrganization::MakeRGB(false), { 0.5 });
    auto b = a->Clone();
    b->At(2, 3, 1) += 3;
    b->At(1, 1, 0) += 1;
    EXPECT_TRUE(ImagesNear(*a, *b, 3));
    // A tolerance of 0.5 makes both changed samples count, but the message must locate the larger
    // difference, the 3 at (2, 3).
    const ::testing::AssertionResult result = ImagesNear(*a, *b, 0.5);
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("(2, 3) channel 1"), std::string::npos) << result.message();
    EXPECT_NE(std::string(result.message()).find("2 sample(s)"), std::string::npos) << result.message();
    EXPECT_EQ(MaxAbsDifference(*a, *b), 3);
    auto shifted
        = MakeConstantImage<uint8_t>(IntRect(1, 0, 5, 4), PixelOrganization::MakeRGB(false), { 0.5 });
    // Size and values match and 255 would excuse any 8-bit difference, so only the shifted bounds
    // can make this fail.
    EXPECT_FALSE(ImagesNear(*a, *shifted, 255));
}

TEST(TestSupport, FakesCountPollsAndRecordValues)
{
    // Three polls pass and the fourth fires. IsAborted and ThrowIfAborted both count as polls,
    // while Fired does not, hence the total of 4.
    AbortAfterPolls abort(3);
    EXPECT_FALSE(abort.IsAborted());
    EXPECT_NO_THROW(abort.ThrowIfAborted());
    EXPECT_FALSE(abort.IsAborted());
    EXPECT_FALSE(abort.Fired());
    EXPECT_THROW(abort.ThrowIfAborted(), RenderAbortException);
    EXPECT_TRUE(abort.Fired());
    EXPECT_EQ(abort.Polls(), 4);

    RecordingProgressSink sink;
    std::vector<std::thread> threads;
    // Four threads report 100 times each, so a lost update would show in the count of 400. They
    // all send 0.5, which keeps the order of arrival from mattering.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&sink] {
            for (int i = 0; i < 100; ++i)
                sink.UpdateProgress(0.5);
        });
    // The threads hold the sink by reference and must end before it is read or destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(sink.Count(), 400u);
    EXPECT_TRUE(sink.IsNonDecreasing());
    sink.UpdateProgress(0.25);
    EXPECT_FALSE(sink.IsNonDecreasing());
    EXPECT_EQ(sink.Last(), 0.25);
}

} // namespace
