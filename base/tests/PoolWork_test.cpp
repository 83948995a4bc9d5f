// Work on the global pool with the caller taking part: every index once, from any thread, and
// failures carried back to the caller.
#include "base/PoolWork.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// The global pool held to a number of threads for one test.
struct PoolOf {
    const int before = QThreadPool::globalInstance()->maxThreadCount();
    explicit PoolOf(int threads) { QThreadPool::globalInstance()->setMaxThreadCount(threads); }
    ~PoolOf() { QThreadPool::globalInstance()->setMaxThreadCount(before); }
};

} // namespace

TEST(PoolWork, EveryIndexRunsOnce)
{
    PoolOf pool(4);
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
    PoolOf pool(1);
    std::atomic<int> sum { 0 };
    QFuture<void> outer = QtConcurrent::run(
        QThreadPool::globalInstance(), [&] { ForEachIndexOnPool(50, 8, [&](int i) { sum += i; }); });
    outer.waitForFinished();
    EXPECT_EQ(sum.load(), 50 * 49 / 2);
}

TEST(PoolWork, TheFirstFailureComesBackOnceEveryIndexHasEnded)
{
    PoolOf pool(4);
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
