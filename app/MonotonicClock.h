// The millisecond clock of window timing (repaint ticks, gesture intervals, marching dashes), which
// tests replace for the whole program.
#pragma once

#include <cstdint>
#include <functional>

// Monotonic: it never goes backwards and does not follow changes of the wall clock. GUI thread.
namespace MonotonicClock {

using Source = std::function<std::int64_t()>;

// Milliseconds since an arbitrary fixed point, from the installed source.
std::int64_t NowMilliseconds();
// Installs source for every later reading (an empty one restores the system's monotonic clock)
// and returns the previous one.
Source Install(Source source);

} // namespace MonotonicClock

// An interval clock on MonotonicClock: invalid until started, then the time since its last start.
class ElapsedClock {
public:
    bool IsValid() const { return valid; }
    void Start();
    // Starts again and returns the milliseconds that had passed (0 when it was invalid).
    std::int64_t Restart();
    // Milliseconds since the last start; 0 while invalid.
    std::int64_t Elapsed() const;
    void Invalidate() { valid = false; }

private:
    std::int64_t started = 0;
    bool valid = false;
};
