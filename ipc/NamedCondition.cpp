// Polling waits on a shared counter.
#include "ipc/NamedCondition.h"

#include "base/Stopwatch.h"
#include "ipc/InterProcessException.h"
#include "ipc/NamedMutex.h"

#include <cerrno>
#include <ctime>

namespace {

void SleepMicroseconds(unsigned microseconds)
{
    timespec duration {};
    duration.tv_sec = microseconds / 1000000u;
    // The remainder keeps tv_nsec below one second: 250 microseconds become 0 seconds and 250000
    // nanoseconds.
    duration.tv_nsec = static_cast<long>(microseconds % 1000000u) * 1000L;
    // nanosleep writes the unslept time back into duration, so a signal resumes the pause instead
    // of cutting it short.
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR) { }
}

} // namespace

NamedCondition::NamedCondition(Create_Only, const std::string& name)
    : counterBuffer(name, "", 4, false)
    , owner(true)
    , clock(MonotonicMicroseconds)
    , sleep(SleepMicroseconds)
{
    counter = static_cast<std::uint32_t*>(counterBuffer.GetAddress());
}

NamedCondition::NamedCondition(Open_Only, const std::string& name)
    : counterBuffer(false)
    , owner(false)
    , clock(MonotonicMicroseconds)
    , sleep(SleepMicroseconds)
{
    counterBuffer.SetName(name);
    counterBuffer.newBuffer();
    // Checked before the pointer is used, because Load and notify_one access four bytes through
    // it.
    if (counterBuffer.GetSize() != 4)
        throw InterProcessException("IPC cannot map view of file");
    counter = static_cast<std::uint32_t*>(counterBuffer.GetAddress());
}

std::uint32_t NamedCondition::Load() const
{
    // Acquire pairs with the release half of the increment in notify_one: a waiter that sees the
    // new count also sees what the notifier wrote before it.
    return __atomic_load_n(counter, __ATOMIC_ACQUIRE);
}

void NamedCondition::wait(NamedMutex& lock)
{
    // Must precede the unlock. A notification that lands before the first poll then differs from
    // seen; read afterwards, it would pass unnoticed.
    const std::uint32_t seen = Load();
    lock.unlock();
    do
        sleep(kPollMicroseconds);
    while (Load() == seen);
    lock.lock();
}

bool NamedCondition::timed_wait(int ms, NamedMutex& lock)
{
    const std::uint64_t start = clock();
    // Widened before multiplying, so a large ms cannot overflow int. Zero or a negative ms gives
    // limit 0, which still sleeps once before testing.
    const std::uint64_t limitMicroseconds = ms > 0 ? static_cast<std::uint64_t>(ms) * 1000u : 0u;
    const std::uint32_t seen = Load();
    lock.unlock();
    for (;;) {
        sleep(kPollMicroseconds);
        if (clock() - start > limitMicroseconds) {
            lock.lock();
            return false;
        }
        if (Load() != seen) {
            lock.lock();
            return true;
        }
    }
}

void NamedCondition::notify_one()
{
    __atomic_fetch_add(counter, 1u, __ATOMIC_ACQ_REL);
}

void NamedCondition::setOwner(bool isOwner)
{
    owner = isOwner;
    counterBuffer.SetOwner(isOwner);
}

void NamedCondition::setPollHooks(Clock newClock, Sleep newSleep)
{
    // Calling an empty std::function throws, so the defaults stand in for it.
    clock = newClock ? std::move(newClock) : Clock(MonotonicMicroseconds);
    sleep = newSleep ? std::move(newSleep) : Sleep(SleepMicroseconds);
}
