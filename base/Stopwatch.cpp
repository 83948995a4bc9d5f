// Stopwatch arithmetic and the monotonic microsecond clock.
#include "base/Stopwatch.h"

#include <ctime>

// Measures time by summing closed intervals in microseconds and adding the open one, if there is
// one, when the total is read.
std::uint64_t MonotonicMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u
        + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// An empty std::function is replaced by the default, because calling it would throw.
Stopwatch::Stopwatch(Clock clock)
    : clock(clock ? std::move(clock) : Clock(MonotonicMicroseconds))
{
}

void Stopwatch::Start()
{
    if (running)
        accumulated = 0;
    start = clock();
    running = true;
}

void Stopwatch::Stop()
{
    // Stopping twice would count the last interval twice.
    if (!running)
        return;
    running = false;
    accumulated += clock() - start;
}

void Stopwatch::Reset()
{
    if (running)
        start = clock();
    accumulated = 0;
}

std::uint32_t Stopwatch::ElapsedMilliseconds() const
{
    // Summed before dividing, so fractions add up: two intervals of 600 microseconds give 1
    // millisecond, not 0.
    const std::uint64_t total = accumulated + (running ? clock() - start : 0);
    return static_cast<std::uint32_t>(total / 1000u);
}
