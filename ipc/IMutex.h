// The lock interface shared by the process-local and the cross-process lock.
#pragma once

class IMutex {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    // Owners hold the concrete class; a lock is never deleted through this interface.
    ~IMutex() = default;
};
