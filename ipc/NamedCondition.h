// A condition that processes poll: a shared 32-bit counter that notifications increment.
#pragma once

#include "ipc/IPCMemoryBuffer.h"
#include "ipc/SharedObjectTags.h"

#include <cstdint>
#include <functional>
#include <string>

class NamedMutex;

// The counter lives in a 4-byte shared buffer named after the condition. Waiters remember the
// value they read under the lock and poll for a change every 250 microseconds, so one
// notification wakes every waiter and none can miss a change made after it read the value.
// The counter is read and incremented atomically and wraps as an unsigned number.
//
// The creator owns the counter file; the owner flag governs its removal. An opener requires a
// counter file of exactly 4 usable bytes ("IPC cannot map view of file" otherwise).
class NamedCondition {
public:
    // Microseconds on a monotonic clock (the default is MonotonicMicroseconds, as Stopwatch's).
    using Clock = std::function<std::uint64_t()>;
    // Sleeps between two polls; the argument is kPollMicroseconds.
    using Sleep = std::function<void(unsigned microseconds)>;

    static constexpr unsigned kPollMicroseconds = 250;

    NamedCondition(Create_Only, const std::string& name);
    NamedCondition(Open_Only, const std::string& name);
    NamedCondition(const NamedCondition&) = delete;
    NamedCondition& operator=(const NamedCondition&) = delete;

    // Called with the lock held. Releases it, polls until the counter changes, and takes the lock
    // again. Re-taking it can throw the lock's time-out, and then the lock is not held.
    void wait(NamedMutex& lock);

    // As wait, but gives up once more than ms milliseconds have passed. Each poll tests the
    // elapsed time before the counter, so a change first seen in the poll that also passes the
    // deadline counts as a time-out. True when the counter changed. The lock is held again on
    // return; a throw from re-taking it leaves it free.
    bool timed_wait(int ms, NamedMutex& lock);

    // The reading of the clock the waits measure with.
    std::uint64_t now() const { return clock(); }

    // Adds 1 to the counter; called with the lock held.
    void notify_one();

    bool isOwner() const { return owner; }
    // Also hands the counter file's removal over.
    void setOwner(bool isOwner);

    // Replaces the clock and the sleep between polls (an empty function restores the default).
    void setPollHooks(Clock clock, Sleep sleep);

private:
    std::uint32_t Load() const;

    IPCMemoryBuffer counterBuffer;
    std::uint32_t* counter = nullptr;
    bool owner = false;
    Clock clock;
    Sleep sleep;
};
