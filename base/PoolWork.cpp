// Work spread over the global thread pool with the calling thread taking part.
#include "base/PoolWork.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

void ForEachIndexOnPool(int count, int threads, const std::function<void(int)>& work)
{
    if (count <= 0)
        return;
    std::atomic<int> next { 0 };
    std::mutex mutex;
    std::exception_ptr failure;
    const auto run = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    QSemaphore finished;
    int started = 0;
    const int helpers = std::min(count, std::max(1, threads)) - 1;
    QThreadPool* pool = QThreadPool::globalInstance();
    while (started < helpers && pool->tryStart([&run, &finished] {
        run();
        finished.release();
    }))
        ++started;
    run();
    finished.acquire(started);
    if (failure)
        std::rethrow_exception(failure);
}
