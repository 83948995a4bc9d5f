// The process-local lock.
#include "ipc/Mutex.h"

#include <stdexcept>

// Ties one pthread mutex to the object's lifetime; destroy the object only when no thread holds or
// awaits the lock.
Mutex::Mutex()
{
    if (pthread_mutex_init(&mutex, nullptr) != 0)
        throw std::runtime_error("Cannot create Mutex");
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&mutex);
}

void Mutex::lock()
{
    pthread_mutex_lock(&mutex);
}

void Mutex::unlock()
{
    pthread_mutex_unlock(&mutex);
}
