// A lock that two processes share by name: a POSIX named semaphore "/" + name, value 1 when free.
#pragma once

#include "ipc/IMutex.h"
#include "ipc/SharedObjectTags.h"

#include <semaphore.h>

#include <string>

// The creator makes the semaphore (mode 0600) and owns it: destroying the owner removes the
// name. An opener attaches to an existing one. Names follow IsValidSharedObjectName; a bad
// name, or a semaphore that cannot be created or opened, throws std::runtime_error
// "Cannot create NamedMutex".
class NamedMutex final : public IMutex {
public:
    static constexpr int kDefaultTimeoutMs = 10000;

    // Removes a semaphore of that name that an earlier run left (whatever its value), then
    // creates a fresh one exclusively, unlocked.
    NamedMutex(Create_Only, const std::string& name);
    NamedMutex(Open_Only, const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits at most the time-out on CLOCK_MONOTONIC (signals do not shorten it). On expiry throws
    // std::runtime_error "Timed out waiting for NamedMutex": a peer that died holding the lock
    // costs one time-out, not a hang.
    void lock() override;
    void unlock() override;

    // Milliseconds lock() waits; negative counts as 0.
    void setTimeout(int milliseconds) { timeoutMs = milliseconds < 0 ? 0 : milliseconds; }
    int timeout() const { return timeoutMs; }

    bool isOwner() const { return owner; }
    void setOwner(bool isOwner) { owner = isOwner; }
    // Removes the semaphore of that name, whoever made it: for a peer that died owning it. True
    // when one was removed; a name outside IsValidSharedObjectName removes nothing.
    static bool Remove(const std::string& name);

    // The lock's name, without the leading "/".
    const std::string& name() const { return lockName; }

private:
    sem_t* semaphore = SEM_FAILED;
    std::string lockName;
    bool owner = false;
    int timeoutMs = kDefaultTimeoutMs;
};
