// The replaceable monotonic millisecond clock.
#include "app/MonotonicClock.h"

#include "base/Stopwatch.h"

#include <utility>

namespace {

// Answers every reading of the millisecond clock from one program-wide replaceable source, or,
// while that is empty, from the system's monotonic microsecond counter cut down to whole
// milliseconds. The interval clock subtracts two such readings.
MonotonicClock::Source& InstalledSource()
{
    static MonotonicClock::Source source;
    return source;
}

} // namespace

std::int64_t MonotonicClock::NowMilliseconds()
{
    const Source& source = InstalledSource();
    if (source)
        return source();
    return static_cast<std::int64_t>(MonotonicMicroseconds() / 1000u);
}

MonotonicClock::Source MonotonicClock::Install(Source source)
{
    // The swap leaves the previous source in the parameter, ready to be handed back.
    std::swap(source, InstalledSource());
    return source;
}

void ElapsedClock::Start()
{
    started = MonotonicClock::NowMilliseconds();
    valid = true;
}

std::int64_t ElapsedClock::Restart()
{
    const std::int64_t now = MonotonicClock::NowMilliseconds();
    const std::int64_t passed = valid ? now - started : 0;
    started = now;
    valid = true;
    return passed;
}

std::int64_t ElapsedClock::Elapsed() const
{
    return valid ? MonotonicClock::NowMilliseconds() - started : 0;
}
