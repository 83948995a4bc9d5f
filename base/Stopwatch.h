// Microsecond stopwatch over a monotonic clock, with an injectable clock for tests.
#pragma once

#include <cstdint>
#include <functional>

// Microseconds since an arbitrary fixed point (CLOCK_MONOTONIC); never goes backwards.
std::uint64_t MonotonicMicroseconds();

class Stopwatch {
public:
    using Clock = std::function<std::uint64_t()>;

    // Not running, nothing accumulated. clock defaults to MonotonicMicroseconds.
    explicit Stopwatch(Clock clock = MonotonicMicroseconds);

    // Starts timing. Starting a running stopwatch restarts it from zero; starting a stopped one
    // keeps what it accumulated.
    void Start();
    // Adds the running interval to the accumulated time. Does nothing when not running.
    void Stop();
    // Clears the accumulated time; a running stopwatch keeps running from now.
    void Reset();
    // Accumulated plus running time in whole milliseconds (truncated; low 32 bits).
    std::uint32_t ElapsedMilliseconds() const;

    bool running = false;

private:
    Clock clock;
    std::uint64_t start = 0;
    std::uint64_t accumulated = 0;
};
