// The cross-process lock over a named semaphore, with a bounded wait.
#include "ipc/NamedMutex.h"

#include "ipc/SharedMemoryDir.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>

namespace {

[[noreturn]] void ThrowCannotCreate()
{
    throw std::runtime_error("Cannot create NamedMutex");
}

std::string SemaphoreName(const std::string& name)
{
    return "/" + name;
}

} // namespace

NamedMutex::NamedMutex(Create_Only, const std::string& name)
    : lockName(name)
    , owner(true)
{
    // Tested before any semaphore call, so a bad name unlinks nothing.
    if (!IsValidSharedObjectName(name))
        ThrowCannotCreate();
    const std::string semaphoreName = SemaphoreName(name);
    // A semaphore a crashed run left could still read 0 (locked): never reuse it.
    sem_unlink(semaphoreName.c_str());
    // O_EXCL makes this fail, rather than share a semaphore, if another process created the name
    // since the unlink.
    semaphore = sem_open(semaphoreName.c_str(), O_CREAT | O_EXCL, 0600, 1u);
    if (semaphore == SEM_FAILED) {
        sem_unlink(semaphoreName.c_str());
        ThrowCannotCreate();
    }
}

NamedMutex::NamedMutex(Open_Only, const std::string& name)
    : lockName(name)
    , owner(false)
{
    if (!IsValidSharedObjectName(name))
        ThrowCannotCreate();
    // Without O_CREAT a missing semaphore is an error, so an opener never makes one.
    semaphore = sem_open(SemaphoreName(name).c_str(), 0);
    if (semaphore == SEM_FAILED)
        ThrowCannotCreate();
}

bool NamedMutex::Remove(const std::string& name)
{
    return IsValidSharedObjectName(name) && sem_unlink(SemaphoreName(name).c_str()) == 0;
}

NamedMutex::~NamedMutex()
{
    // Unlinking removes only the name; a peer that has the semaphore open can go on using it. The
    // flag is read here, so the last setOwner call decides.
    if (owner)
        sem_unlink(SemaphoreName(lockName).c_str());
    sem_close(semaphore);
}

void NamedMutex::lock()
{
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // The wait requires tv_nsec below one billion. With a 2900 ms time-out at 0.3 s past a second,
    // the sum is 1200000000: one second carries and 200000000 stays.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) == 0)
            return;
        // The deadline is absolute, so waiting again after a signal does not lengthen the total.
        if (errno == EINTR)
            continue;
        if (errno == ETIMEDOUT)
            throw std::runtime_error("Timed out waiting for NamedMutex");
        throw std::runtime_error("Cannot lock NamedMutex");
    }
}

void NamedMutex::unlock()
{
    // A semaphore has no owning thread and each post adds one, so call this once per successful
    // lock; an extra post would admit two holders.
    sem_post(semaphore);
}
