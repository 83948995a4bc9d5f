// Work spread over the global thread pool: queued helpers that take the next index in turn.
#include "base/PoolWork.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

// What the helpers of one run share.
struct PoolWorkRun::State {
    State(int count_, const std::function<void(int)>& work_)
        : count(count_)
        , work(&work_)
    {
    }

    // Takes indices until none is left.
    void RunIndices()
    {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                (*work)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (++done == count)
                changed.notify_all();
        }
    }

    void WaitUntil(const std::function<bool()>& condition)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, condition);
    }

    const int count;
    const std::function<void(int)>* const work;
    std::atomic<int> next { 0 };
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    int helpersEnded = 0;
    std::exception_ptr failure;
};

// One helper on the pool. The run owns it (the pool does not delete it), so that a helper
// still queued when the work is done can be taken back off the queue.
class PoolWorkRun::Helper : public QRunnable {
public:
    explicit Helper(State& shared)
        : state(shared)
    {
        setAutoDelete(false);
    }
    void run() override
    {
        state.RunIndices();
        std::lock_guard<std::mutex> lock(state.mutex);
        ++state.helpersEnded;
        state.changed.notify_all();
    }

private:
    State& state;
};

PoolWorkRun::PoolWorkRun(int count, int helperCount, const std::function<void(int)>& work)
    : state(std::make_unique<State>(std::max(0, count), work))
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int started = std::min(state->count, std::max(0, helperCount));
    helpers.reserve(size_t(started));
    for (int i = 0; i < started; ++i) {
        helpers.push_back(std::make_unique<Helper>(*state));
        pool->start(helpers.back().get());
    }
}

PoolWorkRun::~PoolWorkRun()
{
    // Indices nobody took are dropped; those running are waited for. Helpers still queued are
    // taken back, so none outlives the run; the others are waited for until they end.
    const int taken = std::min(state->count, state->next.exchange(state->count));
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done += state->count - taken;
    }
    int running = 0;
    QThreadPool* pool = QThreadPool::globalInstance();
    for (const auto& helper : helpers)
        if (!pool->tryTake(helper.get()))
            ++running;
    state->WaitUntil([&] { return state->done == state->count && state->helpersEnded == running; });
}

bool PoolWorkRun::Finished() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->done == state->count;
}

bool PoolWorkRun::WaitFinished(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(state->mutex);
    return state->changed.wait_for(lock, timeout, [this] { return state->done == state->count; });
}

void PoolWorkRun::Join()
{
    state->RunIndices();
    state->WaitUntil([this] { return state->done == state->count; });
    if (state->failure)
        std::rethrow_exception(state->failure);
}

void ForEachIndexOnPool(int count, int threads, const std::function<void(int)>& work)
{
    if (count <= 0)
        return;
    PoolWorkRun run(count, std::min(count, std::max(1, threads)) - 1, work);
    run.Join();
}
