// Polled conditions: the deadline and wake-up rules, driven by an injected clock and sleep.
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/NamedCondition.h"
#include "ipc/NamedMutex.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using ipctest::PrivateRuntimeDirTest;

namespace {

// A condition and its lock, an opener of the same condition (the other side), and a clock that
// advances by one poll interval per sleep. onPoll runs inside the n-th sleep (1-based).
class NamedConditionTest : public PrivateRuntimeDirTest {
protected:
    void SetUp() override
    {
        PrivateRuntimeDirTest::SetUp();
        name = UniqueName();
        lock = std::make_unique<NamedMutex>(Create_Only(), name + "mutex");
        lock->setTimeout(5000);
        condition = std::make_unique<NamedCondition>(Create_Only(), name + "cond");
        other = std::make_unique<NamedCondition>(Open_Only(), name + "cond");
        condition->setPollHooks([this] { return now; },
            [this](unsigned microseconds) {
                // A wait that would never end (a change it misses, a deadline it ignores) ends
                // the test instead, far past the longest wait of any test.
                if (++allPolls > kMostPolls)
                    throw std::runtime_error(
                        "the wait went on past " + std::to_string(kMostPolls) + " polls");
                now += microseconds;
                ++polls;
                sleeps.push_back(microseconds);
                if (onPoll)
                    onPoll(polls);
            });
    }
    void TearDown() override
    {
        other.reset();
        condition.reset();
        lock.reset();
        PrivateRuntimeDirTest::TearDown();
    }

    // True when the lock is held by someone: a second opener cannot take it at once.
    bool LockIsHeld()
    {
        NamedMutex probe(Open_Only(), name + "mutex");
        probe.setTimeout(0);
        try {
            probe.lock();
        } catch (const std::runtime_error&) {
            return true;
        }
        probe.unlock();
        return false;
    }

    std::string name;
    std::unique_ptr<NamedMutex> lock;
    std::unique_ptr<NamedCondition> condition;
    std::unique_ptr<NamedCondition> other;
    std::uint64_t now = 1000000;
    int polls = 0;
    static constexpr long kMostPolls = 200000;
    long allPolls = 0;
    std::vector<unsigned> sleeps; // the argument of every sleep between polls
    std::function<void(int poll)> onPoll;
};

} // namespace

TEST_F(NamedConditionTest, TimedWaitDeadlineRules)
{
    struct Case {
        const char* label;
        int ms;
        int notifyAtPoll; // 0: never
        bool expected;
        int expectedPolls;
    };
    // One poll is 250 us: a 10 ms wait has used up its time after poll 40 and notices at poll 41.
    const Case cases[] = {
        { "nothing changes", 10, 0, false, 41 },
        { "change seen in the deadline's poll", 10, 41, false, 41 },
        { "change in the last poll before the deadline", 10, 40, true, 40 },
        { "change between two polls is seen at the next", 10, 3, true, 3 },
        { "zero wait gives up at its first poll", 0, 0, false, 1 },
        { "ten seconds", 10000, 0, false, 40001 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        polls = 0;
        onPoll = [&](int poll) {
            if (poll == c.notifyAtPoll)
                other->notify_one();
        };
        lock->lock();
        EXPECT_EQ(condition->timed_wait(c.ms, *lock), c.expected);
        EXPECT_EQ(polls, c.expectedPolls);
        EXPECT_TRUE(LockIsHeld()); // held again on return, either way
        lock->unlock();
    }
}

TEST_F(NamedConditionTest, WaitReleasesTheLockUntilTheCounterChanges)
{
    bool heldWhileWaiting = true;
    onPoll = [&](int poll) {
        heldWhileWaiting = LockIsHeld();
        if (poll == 5)
            other->notify_one();
    };
    lock->lock();
    condition->wait(*lock);
    EXPECT_EQ(polls, 5);
    EXPECT_FALSE(heldWhileWaiting);
    EXPECT_TRUE(LockIsHeld());
    lock->unlock();
}

TEST_F(NamedConditionTest, EveryWaitPollsEveryQuarterMillisecond)
{
    onPoll = [&](int poll) {
        if (poll == 3)
            other->notify_one();
    };
    lock->lock();
    condition->wait(*lock);
    EXPECT_EQ(sleeps, std::vector<unsigned>(3, 250u));

    sleeps.clear();
    polls = 0;
    onPoll = {};
    // One millisecond of a timed wait is four polls; the fifth passes the deadline.
    EXPECT_FALSE(condition->timed_wait(1, *lock));
    EXPECT_EQ(sleeps, std::vector<unsigned>(5, 250u));
    lock->unlock();
}

TEST_F(NamedConditionTest, CounterWrapsAsUnsignedAndEveryPollerSeesTheChange)
{
    IPCMemoryBuffer counterFile(false);
    counterFile.SetName(name + "cond");
    counterFile.newBuffer();
    ASSERT_EQ(counterFile.GetSize(), 4);
    const std::uint32_t top = 0xFFFFFFFFu;
    std::memcpy(counterFile.GetAddress(), &top, 4);

    onPoll = [&](int poll) {
        if (poll == 2)
            other->notify_one();
    };
    lock->lock();
    EXPECT_TRUE(condition->timed_wait(1000, *lock));
    lock->unlock();
    std::uint32_t value = 1;
    std::memcpy(&value, counterFile.GetAddress(), 4);
    EXPECT_EQ(value, 0u);
}

TEST_F(NamedConditionTest, AnOpenerNeedsAFourByteCounter)
{
    const std::string wrong = UniqueName();
    IPCMemoryBuffer eight(wrong, "", 8, false);
    try {
        NamedCondition opened(Open_Only(), wrong);
        FAIL() << "opened a counter of 8 bytes";
    } catch (const std::exception& failure) {
        EXPECT_STREQ(failure.what(), "IPC cannot map view of file");
    }
}

TEST_F(NamedConditionTest, ARelockThatTimesOutLeavesTheLockFree)
{
    NamedMutex intruder(Open_Only(), name + "mutex");
    lock->setTimeout(10);
    onPoll = [&](int poll) {
        if (poll == 1)
            intruder.lock(); // someone else takes the lock while this side waits
    };
    lock->lock();
    EXPECT_THROW(condition->timed_wait(1, *lock), std::runtime_error);
    intruder.unlock();
    EXPECT_FALSE(LockIsHeld());
}
