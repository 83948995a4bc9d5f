// The hand-driven test clock.
#include "testing/ManualClock.h"

#include <utility>

// Installs a source that captures this object, so the destructor must replace it before now dies.
ManualClock::ManualClock(std::int64_t startMilliseconds)
    : now(startMilliseconds)
{
    previous = MonotonicClock::Install([this] { return now; });
}

ManualClock::~ManualClock()
{
    MonotonicClock::Install(std::move(previous));
}
