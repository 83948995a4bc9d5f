// A lock between the threads of one process.
#pragma once

#include "ipc/IMutex.h"

#include <pthread.h>

// One pthread mutex with default attributes. Construction failure throws std::runtime_error
// "Cannot create Mutex".
class Mutex final : public IMutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() override;
    void unlock() override;

private:
    pthread_mutex_t mutex;
};
