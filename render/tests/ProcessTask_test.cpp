// Task wrapper outcomes and the precedence of the stage result reduction.
#include "render/ProcessTask.h"
#include "base/RenderException.h"

#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

// A stand-in for the pipeline's task class, enough for the wrapper.
template <typename T> class RenderStageTask {
public:
    // Takes the work by value and moves it in, so each task owns its callable and can outlive the
    // code that made it.
    explicit RenderStageTask(std::function<void()> work)
        : body(std::move(work))
    {
    }
    virtual ~RenderStageTask() = default;
    // Exceptions from the work pass straight through, which leaves it to ProcessTask to turn them
    // into codes.
    virtual void Run() { body(); }

private:
    std::function<void()> body;
};

namespace {

// Folds the codes one by one on the calling thread, starting from success, so an empty list gives
// 0. It serves as the expected value for the concurrent run below.
QVResult Reduce(const std::vector<int32_t>& codes)
{
    QVResult total(0);
    for (int32_t code : codes)
        ReduceRenderResults(total, QVResult(code));
    return total;
}

TEST(ProcessTask, MapsEveryOutcomeAndLetsNothingEscape)
{
    const struct {
        std::function<void()> work;
        int32_t code;
    } cases[] = {
        { [] {}, 0 },
        { [] { throw RenderAbortException(); }, 1 },
        { [] { throw std::bad_alloc(); }, -108 },
        { [] { throw RenderException(); }, -1 },
        { [] { throw std::logic_error("x"); }, -1 },
    };
    ProcessTask<uint16_t> wrapper;
    for (const auto& c : cases) {
        auto task = std::make_shared<RenderStageTask<uint16_t>>(c.work);
        EXPECT_EQ(wrapper(task).code, c.code);
    }
}

TEST(ReduceRenderResults, PrecedenceHoldsInEveryOrder)
{
    // The order of strength is -108, then -1, then 1, then 0, wherever each one stands in the
    // list.
    const struct {
        std::vector<int32_t> codes;
        int32_t expected;
    } cases[] = {
        { {}, 0 },
        { { 0, 0 }, 0 },
        { { 0, 1 }, 1 },
        { { 0, 1, -1 }, -1 },
        { { 0, 1, -1, -108 }, -108 },
        { { 1, -108 }, -108 },
        { { 0, 7, -3 }, 0 }, // codes no wrapper produces are ignored
        { { 1, 7 }, 1 },
    };
    for (const auto& c : cases) {
        std::vector<int32_t> order = c.codes;
        // next_permutation visits every distinct order only when it starts from the sorted one.
        // The do-while also runs the empty list once.
        std::sort(order.begin(), order.end());
        do {
            EXPECT_EQ(Reduce(order).code, c.expected) << ::testing::PrintToString(order);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(ProcessTask, RunsAsTheMapOfAStageMapReduce)
{
    for (const auto& codes : std::vector<std::vector<int32_t>> {
             {}, { 0, 0, 0 }, { 0, 1, 0 }, { 1, -1, 0, 1 }, { -108, 1, -1 } }) {
        std::vector<std::shared_ptr<RenderStageTask<uint8_t>>> tasks;
        // The code is captured by value because the task runs after this loop variable is gone. A
        // nonzero code leaves the task as an exception, and the wrapper has to map it back to the
        // same code.
        for (int32_t code : codes)
            tasks.push_back(
                std::make_shared<RenderStageTask<uint8_t>>([code] { QVResult(code).ThrowIfNotSucceeded(); }));
        // UnorderedReduce hands over results as they finish, so the total relies on the reduction
        // not depending on order. SequentialReduce lets one thread reduce at a time, so the shared
        // total needs no lock.
        const QVResult total = QtConcurrent::mappedReduced(tasks, ProcessTask<uint8_t>(), ReduceRenderResults,
            QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce)
                                   .result();
        EXPECT_EQ(total, Reduce(codes)) << ::testing::PrintToString(codes);
    }
}

} // namespace
