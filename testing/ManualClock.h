// A hand-driven millisecond clock for window timing in tests.
#pragma once

#include "app/MonotonicClock.h"

#include <cstdint>

// While it lives, MonotonicClock reads this clock, which moves only when the test advances it.
// One at a time; the previous source comes back when it is destroyed.
class ManualClock {
public:
    explicit ManualClock(std::int64_t startMilliseconds = 100000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(std::int64_t milliseconds) { now += milliseconds; }
    std::int64_t Now() const { return now; }

private:
    std::int64_t now;
    MonotonicClock::Source previous;
};
