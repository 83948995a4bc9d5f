// Stopwatch arithmetic against a scripted microsecond clock.
#include "base/Stopwatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

// Drives Stopwatch with a microsecond clock that the tests set by hand. Reader and Set work on one
// shared counter, so a watch built earlier sees each later Set. The tests then follow the total:
// Stop adds the open interval, a reading while running includes it, Reset clears it without
// changing the running state, and Start on a running watch begins again from zero.
struct FakeClock {
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(0);
    Stopwatch::Clock Reader() const
    {
        // Capturing the pointer rather than this keeps the reader valid even after the FakeClock
        // is gone.
        auto shared = now;
        return [shared] { return *shared; };
    }
    void Set(std::uint64_t microseconds) { *now = microseconds; }
};

} // namespace

TEST(Stopwatch, NewStopwatchIsStoppedAndEmpty)
{
    FakeClock clock;
    // A clock far from zero would show up in the reading if elapsed time were counted from the
    // clock's origin.
    clock.Set(123456789);
    Stopwatch watch(clock.Reader());
    EXPECT_FALSE(watch.running);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 0u);
}

TEST(Stopwatch, AccumulatesAcrossStopsAndTruncates)
{
    FakeClock clock;
    Stopwatch watch(clock.Reader());
    clock.Set(1000);
    watch.Start();
    EXPECT_TRUE(watch.running);
    clock.Set(6000);
    watch.Stop();
    EXPECT_FALSE(watch.running);
    clock.Set(50000); // time while stopped does not count
    EXPECT_EQ(watch.ElapsedMilliseconds(), 5u);
    watch.Start();
    clock.Set(53000);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 8u); // running interval included
    clock.Set(53999);
    watch.Stop();
    EXPECT_EQ(watch.ElapsedMilliseconds(), 8u); // 8999 us truncates to 8

    // 1999 us must read as 1 ms; rounding to nearest would give 2.
    Stopwatch brief(clock.Reader());
    brief.Start();
    clock.Set(53999 + 1999);
    brief.Stop();
    EXPECT_EQ(brief.ElapsedMilliseconds(), 1u);
}

TEST(Stopwatch, StartWhileRunningRestartsFromZero)
{
    FakeClock clock;
    Stopwatch watch(clock.Reader());
    watch.Start();
    clock.Set(4000);
    watch.Stop();
    clock.Set(5000);
    watch.Start();
    clock.Set(9000);
    watch.Start(); // drops the 4 ms accumulated and the 4 ms running
    clock.Set(12000);
    watch.Stop();
    EXPECT_EQ(watch.ElapsedMilliseconds(), 3u);
}

TEST(Stopwatch, ResetClearsAndKeepsRunning)
{
    FakeClock clock;
    Stopwatch watch(clock.Reader());
    watch.Start();
    clock.Set(7000);
    // The running interval now starts at 7000, so the reading at 9000 is 2 ms and not 9.
    watch.Reset();
    EXPECT_TRUE(watch.running);
    clock.Set(9000);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 2u);
    watch.Stop();
    watch.Reset();
    EXPECT_FALSE(watch.running);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 0u);
}

TEST(Stopwatch, SecondStopDoesNotCountTheIntervalTwice)
{
    FakeClock clock;
    Stopwatch watch(clock.Reader());
    watch.Start();
    clock.Set(3000);
    watch.Stop();
    clock.Set(10000);
    // Adding again from the old start would give 3 + 10 = 13 ms.
    watch.Stop();
    EXPECT_EQ(watch.ElapsedMilliseconds(), 3u);
}

TEST(Stopwatch, ElapsedKeepsTheLow32BitsOfMilliseconds)
{
    FakeClock clock;
    Stopwatch watch(clock.Reader());
    watch.Start();
    // This is 2^32 + 5 milliseconds, which leaves 5 in 32 bits. The cast makes the shift and
    // product 64-bit.
    clock.Set((std::uint64_t(1) << 32) * 1000 + 5000);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 5u);
}

TEST(Stopwatch, MonotonicClockNeverGoesBackwards)
{
    std::uint64_t previous = MonotonicMicroseconds();
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = MonotonicMicroseconds();
        // Equal readings are allowed, since two calls can fall within the same microsecond.
        ASSERT_GE(now, previous);
        previous = now;
    }
}
