// Work spread over the global thread pool: queued helpers that take the next index in turn.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Calls work(i) for every i in 0 .. count - 1 on up to `helpers` runnables queued on the global
// pool, each taking the next index in turn, and on the thread that calls Join(). Queued, not
// only tried: a pool thread that is busy at the start (finishing the work before, say) takes
// its helper the moment it is free, so no thread sits out the run. A helper that starts after
// every index was taken does nothing, and one still queued then is taken off the queue, so no
// wait is ever for a helper that never got a thread. work must outlive the run. The destructor
// drops the indices nobody has taken yet and waits for those that run; an exception an index
// throws is only seen by Join().
class PoolWorkRun {
public:
    PoolWorkRun(int count, int helpers, const std::function<void(int)>& work);
    ~PoolWorkRun();
    PoolWorkRun(const PoolWorkRun&) = delete;
    PoolWorkRun& operator=(const PoolWorkRun&) = delete;

    // Whether every index is done.
    bool Finished() const;
    // Waits until every index is done or timeout has passed; whether every index is done.
    bool WaitFinished(std::chrono::milliseconds timeout) const;
    // Takes indices on the calling thread until none is left, then waits for those the helpers
    // run; the first exception an index threw is rethrown here, whatever its type. Any thread may
    // call it, a pool thread of a busy pool included: it then does the work itself.
    void Join();

private:
    struct State;
    class Helper;
    std::unique_ptr<State> state;
    std::vector<std::unique_ptr<Helper>> helpers;
};

// Calls work(i) for every i in 0 .. count - 1, on the calling thread and on up to threads - 1
// helpers on the global pool (PoolWorkRun). Returns when every index is done; the first
// exception an index throws is rethrown here, whatever its type, once every index has ended.
void ForEachIndexOnPool(int count, int threads, const std::function<void(int)>& work);
