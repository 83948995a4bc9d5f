// Test fake: an abort tester that fires once it has been polled a given number of times.
#pragma once

#include "base/AbortTester.h"

#include <atomic>
#include <cstdint>
#include <limits>

// The first `quietPolls` calls of IsAborted (or ThrowIfAborted) answer "go on"; every later
// call answers "stop". Thread-safe, so parallel tasks may share one.
class AbortAfterPolls : public AbortTester {
public:
    explicit AbortAfterPolls(int64_t quietPolls = std::numeric_limits<int64_t>::max())
        : limit(quietPolls)
    {
    }

    bool IsAborted() override { return polls.fetch_add(1, std::memory_order_relaxed) >= limit; }

    // Number of polls so far.
    int64_t Polls() const { return polls.load(std::memory_order_relaxed); }
    // True once a poll has answered "stop".
    bool Fired() const { return Polls() > limit; }

private:
    const int64_t limit;
    std::atomic<int64_t> polls { 0 };
};
