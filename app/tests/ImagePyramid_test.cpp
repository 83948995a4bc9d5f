// The image pyramid: level counts and sizes in single precision, the background build level by
// level, the choice of level while building and when complete, the mask, failures, clearing.
#include "app/ImagePyramid.h"

#include "imaging/ResampleImage.h"
#include "testing/GlobalPoolThreads.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

using testimages::ImageIsConstant;
using testimages::ImagesNear;
using testimages::MakeConstantImage;
using testimages::MakeNoiseImage;

std::shared_ptr<Image<uint8_t>> ConstantSource(int width, int height)
{
    return MakeConstantImage<uint8_t>(
        IntRect(0, 0, width, height), PixelOrganization::MakeRGB(), { 10 / 255.0, 20 / 255.0, 30 / 255.0 });
}

// Waits, without turning the event loop, until done() holds (a passing run waits half a second at
// most); false after three seconds.
bool WaitWithoutEvents(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 3000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Keeps every thread of the global pool busy until released, so that work queued meanwhile
// cannot start.
class HeldPool {
public:
    explicit HeldPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            QThreadPool::globalInstance()->start(QRunnable::create([this] {
                ++held;
                while (!released)
                    QThread::msleep(1);
            }));
        allHeld = WaitWithoutEvents([this, threads] { return held.load() == threads; });
    }
    ~HeldPool()
    {
        Release();
        QThreadPool::globalInstance()->waitForDone();
    }
    void Release() { released = true; }
    bool allHeld = false;

private:
    std::atomic<int> held { 0 };
    std::atomic<bool> released { false };
};

class ImagePyramidTest : public testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [this] { ++completions; });
    }

    // Turns the event loop until the pyramid is complete or clear again, for three seconds at most
    // (a passing run needs half a second).
    void RunUntilSettled()
    {
        QElapsedTimer waited;
        waited.start();
        while (pyramid.LevelCounter() > 0 && pyramid.LevelCounter() < pyramid.LevelCount()) {
            if (waited.elapsed() > 3000) {
                ADD_FAILURE() << "the pyramid was neither complete nor clear after 3 s (level "
                              << pyramid.LevelCounter() << " of " << pyramid.LevelCount() << ")";
                return;
            }
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }

    QCoreApplication application { argc, argv };
    ImagePyramid pyramid;
    int completions = 0;
};

TEST(ImagePyramidLevels, CountsFollowTheShorterSideInSinglePrecision)
{
    const struct {
        int width;
        int height;
        int levels;
    } cases[] = {
        { 4000, 3000, 7 }, // log2 3000 = 11.55
        { 64, 64, 2 }, // exactly 6 in single precision (5.99999985 in double)
        { 63, 1000, 1 },
        { 8192, 8192, 8 }, // 12.999999 in single precision: n = 7
        { 16384, 20000, 10 },
        { 1, 1, 1 },
        { 0, 500, 1 }, // no side: one level, no infinity converted
        { -5, 500, 1 },
    };
    for (const auto& test : cases)
        EXPECT_EQ(ImagePyramid::LevelCountFor(test.width, test.height), test.levels)
            << test.width << " x " << test.height;
}

TEST(ImagePyramidLevels, LevelChoiceForATarget)
{
    const struct {
        IntRect target;
        int completed;
        int level;
    } cases[] = {
        { IntRect(0, 0, 500, 400), 7, 2 }, // floor(11.55 - 8.64)
        { IntRect(0, 0, 4000, 3000), 7, 0 },
        { IntRect(0, 0, 5000, 4000), 7, 0 }, // not inside level 0
        { IntRect(0, 0, 10, 10), 7, 6 }, // held to the coarsest level
        { IntRect(0, 0, 500, 400), 1, 0 }, // level 1 still building
        { IntRect(0, 0, 500, 400), 2, 1 }, // level 2 still building
        { IntRect(0, 0, 0, 0), 7, 6 }, // an empty target: the coarsest, no infinity converted
        { IntRect(0, 0, 0, 0), 1, 0 },
    };
    for (const auto& test : cases)
        EXPECT_EQ(ImagePyramid::LevelIndexFor(4000, 3000, test.target, test.completed), test.level)
            << test.target.Width() << " x " << test.target.Height() << " with " << test.completed;
}

TEST_F(ImagePyramidTest, ALargeSourceBuildsSevenConstantLevelsInTheBackground)
{
    const auto source = ConstantSource(4000, 3000);
    ASSERT_EQ(pyramid.Build(source, nullptr).Code(), 0);
    EXPECT_EQ(pyramid.LevelCount(), 7);
    // Level 1 runs on the pool; nothing is complete until the event loop turns.
    ASSERT_EQ(pyramid.LevelCounter(), 1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(pyramid.GetImageLevel(IntRect(0, 0, 500, 400)), source);

    RunUntilSettled();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(pyramid.LevelCounter(), 7);

    EXPECT_EQ(pyramid.GetImageLevel(IntRect(0, 0, 4000, 3000)), source); // level 0 is shared
    EXPECT_EQ(pyramid.GetImageLevel(IntRect(0, 0, 5000, 4000)), source);
    const auto level2 = pyramid.GetImageLevel(IntRect(0, 0, 500, 400));
    EXPECT_EQ(level2->Bounds(), IntRect(0, 0, 1000, 750));
    EXPECT_EQ(pyramid.GetImageLevel(IntRect(0, 0, 2000, 1500))->Bounds(), IntRect(0, 0, 2000, 1500));
    const auto level6 = pyramid.GetImageLevel(IntRect(0, 0, 1, 1));
    EXPECT_EQ(level6->Bounds(), IntRect(0, 0, 63, 47));
    for (const IntRect target : { IntRect(0, 0, 2000, 1500), IntRect(0, 0, 500, 400), IntRect(0, 0, 1, 1) }) {
        const auto level = pyramid.GetImageLevel(target);
        EXPECT_EQ(level->format, source->format);
        EXPECT_TRUE(ImageIsConstant(*level, { 10, 20, 30 }, 0));
    }
    EXPECT_EQ(pyramid.GetMaskLevel(IntRect(0, 0, 500, 400)), nullptr);
}

TEST_F(ImagePyramidTest, EachLevelIsTheWholeResampledFromTheLevelBefore)
{
    // Odd sizes round up: 2001 x 1001 halves to 1001 x 501, 501 x 251, 251 x 126, 126 x 63.
    const auto source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 2001, 1001), PixelOrganization::MakeRGB(), 7);
    ASSERT_EQ(pyramid.Build(source, nullptr).Code(), 0);
    RunUntilSettled();
    ASSERT_EQ(pyramid.LevelCounter(), 5);

    std::shared_ptr<Image<uint8_t>> finer = source;
    const IntRect expectedBounds[] = { IntRect(0, 0, 1001, 501), IntRect(0, 0, 501, 251),
        IntRect(0, 0, 251, 126), IntRect(0, 0, 126, 63) };
    for (int k = 1; k <= 4; ++k) {
        const IntRect& bounds = expectedBounds[k - 1];
        auto expected = Image<uint8_t>::Create(bounds, source->format);
        ResampleImage(*expected, *finer, finer->Bounds(), bounds, kResampleTriangle);
        // A target 2^k times smaller than 2000 x 1000 picks level k.
        const auto level = pyramid.GetImageLevel(IntRect(0, 0, 2000 >> k, 1000 >> k));
        ASSERT_EQ(level->Bounds(), bounds);
        EXPECT_TRUE(ImagesNear(*expected, *level, 0));
        finer = expected;
    }
}

TEST_F(ImagePyramidTest, SmallSourcesHaveFewLevels)
{
    ASSERT_EQ(pyramid.Build(ConstantSource(64, 64), nullptr).Code(), 0);
    EXPECT_EQ(pyramid.LevelCount(), 2);
    RunUntilSettled();
    EXPECT_EQ(pyramid.GetImageLevel(IntRect(0, 0, 1, 1))->Bounds(), IntRect(0, 0, 32, 32));
    EXPECT_EQ(completions, 1);

    // One level: complete, with its signal, before Build returns.
    pyramid.Clear();
    ASSERT_EQ(pyramid.Build(ConstantSource(63, 1000), nullptr).Code(), 0);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(pyramid.LevelCount(), 1);
    EXPECT_EQ(pyramid.LevelCounter(), 1);
    EXPECT_EQ(pyramid.GetImageLevel(IntRect(0, 0, 10, 10))->Bounds(), IntRect(0, 0, 63, 1000));
}

TEST_F(ImagePyramidTest, TheMaskIsZeroOutsideItsOwnBounds)
{
    const auto source = ConstantSource(256, 256);
    const auto mask = testimages::MakeConstantPlane<uint8_t>(IntRect(64, 64, 192, 192), 200 / 255.0);
    ASSERT_EQ(pyramid.Build(source, mask).Code(), 0);
    RunUntilSettled();
    ASSERT_EQ(pyramid.LevelCounter(), 4);
    EXPECT_TRUE(pyramid.HasMask());

    const auto level0 = pyramid.GetMaskLevel(IntRect(0, 0, 256, 256));
    ASSERT_NE(level0, nullptr);
    EXPECT_EQ(level0->Bounds(), IntRect(0, 0, 256, 256));
    EXPECT_EQ(level0->At(0, 0), 0);
    EXPECT_EQ(level0->At(63, 100), 0);
    EXPECT_EQ(level0->At(64, 64), 200);
    EXPECT_EQ(level0->At(191, 191), 200);
    EXPECT_EQ(level0->At(192, 100), 0);

    const auto level1 = pyramid.GetMaskLevel(IntRect(0, 0, 128, 128));
    ASSERT_EQ(level1->Bounds(), IntRect(0, 0, 128, 128));
    EXPECT_EQ(level1->At(64, 64), 200);
    EXPECT_EQ(level1->At(2, 2), 0);
    EXPECT_EQ(pyramid.GetMaskLevel(IntRect(0, 0, 1, 1))->Bounds(), IntRect(0, 0, 32, 32));
}

TEST_F(ImagePyramidTest, AFailedLevelClearsWithoutTheSignalAndTheNextBuildCompletes)
{
    // Pixels that are not there: resampling level 1 fails.
    auto missing = std::make_shared<Image<uint8_t>>(
        Image<uint8_t>::Wrap(nullptr, 3 * 256, IntRect(0, 0, 256, 256), PixelOrganization::MakeRGB()));
    ASSERT_EQ(pyramid.Build(missing, nullptr).Code(), 0);
    RunUntilSettled();
    EXPECT_EQ(pyramid.LevelCounter(), 0);
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_EQ(completions, 0);

    ASSERT_EQ(pyramid.Build(ConstantSource(256, 256), nullptr).Code(), 0);
    RunUntilSettled();
    EXPECT_EQ(pyramid.LevelCounter(), 4);
    EXPECT_EQ(completions, 1);

    // Nothing to build from.
    EXPECT_EQ(pyramid.Build(nullptr, nullptr).Code(), -1);
    EXPECT_EQ(pyramid.LevelCounter(), 0);
}

TEST_F(ImagePyramidTest, ClearingDuringABuildEndsClearAndTheNextBuildStartsAfresh)
{
    ASSERT_EQ(pyramid.Build(ConstantSource(4000, 3000), nullptr).Code(), 0);
    ASSERT_TRUE(pyramid.LevelCounter() >= 1);
    pyramid.Clear();
    EXPECT_EQ(pyramid.LevelCounter(), 0);
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_FALSE(pyramid.IsBuilding());
    // A finished() of the cancelled level still queued does not revive the old build.
    QCoreApplication::processEvents();
    EXPECT_EQ(pyramid.LevelCounter(), 0);
    EXPECT_EQ(completions, 0);

    ASSERT_EQ(pyramid.Build(ConstantSource(300, 200), nullptr).Code(), 0);
    EXPECT_EQ(pyramid.LevelCounter(), 1);
    RunUntilSettled();
    EXPECT_EQ(pyramid.LevelCounter(), 3);
    EXPECT_EQ(completions, 1);
}

// Both orders of a level's end and a Clear: the level ended with its finished() still to be
// delivered, and the level not yet begun on the pool. Either way the pyramid ends clear, nothing
// completes, and the next build starts afresh.
TEST_F(ImagePyramidTest, ClearingAfterTheLevelEndedOrBeforeItBeganEndsClear)
{
    ASSERT_EQ(pyramid.Build(ConstantSource(4000, 3000), nullptr).Code(), 0);
    ASSERT_TRUE(WaitWithoutEvents([this] { return !pyramid.IsBuilding(); })) << "level 1 did not end in 3 s";
    EXPECT_EQ(pyramid.LevelCounter(), 1);
    pyramid.Clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(pyramid.LevelCounter(), 0);
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_EQ(completions, 0);

    {
        ScopedGlobalPoolThreads threads(2);
        HeldPool pool(2);
        ASSERT_TRUE(pool.allHeld) << "the pool's threads were not all held in 3 s";
        ASSERT_EQ(pyramid.Build(ConstantSource(4000, 3000), nullptr).Code(), 0);
        ASSERT_TRUE(pyramid.IsBuilding());
        // Clear turns the event loop while it waits for the cancelled level: the pool goes on then.
        QTimer::singleShot(0, [&pool] { pool.Release(); });
        pyramid.Clear();
        EXPECT_FALSE(pyramid.IsBuilding());
        EXPECT_EQ(pyramid.LevelCounter(), 0);
        EXPECT_EQ(pyramid.LevelCount(), 0);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(pyramid.LevelCounter(), 0);
    EXPECT_EQ(completions, 0);

    ASSERT_EQ(pyramid.Build(ConstantSource(300, 200), nullptr).Code(), 0);
    RunUntilSettled();
    EXPECT_EQ(pyramid.LevelCounter(), 3);
    EXPECT_EQ(completions, 1);
}

TEST(ImagePyramidLifetime, DestroyingDuringABuildLeavesTheRunningLevelItsImages)
{
    QCoreApplication application(argc, argv);
    auto pyramid = std::make_unique<ImagePyramid>();
    ASSERT_EQ(pyramid->Build(ConstantSource(4000, 3000), nullptr).Code(), 0);
    pyramid.reset();
    // The cancelled level ends on the pool without touching freed pixels (the sanitizer build
    // checks this).
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace
