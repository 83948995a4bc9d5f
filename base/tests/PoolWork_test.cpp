// Work on the global pool: every index once, from any thread, helpers queued for threads that
// are busy at the start, and failures carried back to the caller.
#include "base/PoolWork.h"
#include "testing/GlobalPoolThreads.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Holds one pool thread until released.
class PoolThreadHold {
public:
    PoolThreadHold()
    {
        held = QtConcurrent::run(QThreadPool::globalInstance(), [this] {
            std::unique_lock<std::mutex> lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return started; });
    }
    ~PoolThreadHold() { Release(); }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        held.waitForFinished();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    QFuture<void> held;
};

} // namespace

TEST(PoolWork, EveryIndexRunsOnce)
{
    ScopedGlobalPoolThreads pool(4);
    for (const int threads : { 1, 3, 4, 16 }) {
        for (const int count : { 0, 1, 5, 200 }) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
            ForEachIndexOnPool(count, threads, [&](int i) { ++runs[static_cast<size_t>(i)]; });
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1)
                    << threads << " threads, index " << i << " of " << count;
        }
    }
}

// A pool thread whose pool has no other thread free still gets its work done: by itself.
TEST(PoolWork, APoolThreadOfABusyPoolDoesTheWorkItself)
{
    ScopedGlobalPoolThreads pool(1);
    std::atomic<int> sum { 0 };
    QFuture<void> outer = QtConcurrent::run(
        QThreadPool::globalInstance(), [&] { ForEachIndexOnPool(50, 8, [&](int i) { sum += i; }); });
    outer.waitForFinished();
    EXPECT_EQ(sum.load(), 50 * 49 / 2);
}

TEST(PoolWork, TheFirstFailureComesBackOnceEveryIndexHasEnded)
{
    ScopedGlobalPoolThreads pool(4);
    std::atomic<int> runs { 0 };
    EXPECT_THROW(ForEachIndexOnPool(40, 4,
                     [&](int i) {
                         ++runs;
                         if (i % 7 == 3)
                             throw std::runtime_error("index failed");
                     }),
        std::runtime_error);
    EXPECT_EQ(runs.load(), 40);
}

// A pool thread that is busy when the run starts takes its helper once it is free: two indices
// that can only end together still end when one of the two pool threads was busy at the start.
TEST(PoolWork, AThreadBusyAtTheStartJoinsTheRunWhenFree)
{
    ScopedGlobalPoolThreads pool(2);
    PoolThreadHold hold;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool together = true;
    const std::function<void(int)> work = [&](int) {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        changed.notify_all();
        together = changed.wait_for(lock, std::chrono::seconds(5), [&] { return started == 2; }) && together;
    };
    PoolWorkRun run(2, 2, work);
    hold.Release();
    ASSERT_TRUE(run.WaitFinished(std::chrono::seconds(30)));
    EXPECT_TRUE(together);
}

// A run given up before its helpers got a thread drops its work and leaves nothing queued (a
// helper left on the queue would run on the run's freed state once the thread is released,
// which the sanitizer build reports).
TEST(PoolWork, AnAbandonedRunLeavesNothingBehind)
{
    ScopedGlobalPoolThreads pool(1);
    PoolThreadHold hold;
    std::atomic<int> runs { 0 };
    const std::function<void(int)> work = [&](int) { ++runs; };
    {
        PoolWorkRun run(5, 3, work);
        EXPECT_FALSE(run.Finished());
    }
    hold.Release();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(runs.load(), 0);
}
