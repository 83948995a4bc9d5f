// The global thread pool held to a number of threads for one test.
#pragma once

#include <QThreadPool>

class ScopedGlobalPoolThreads {
public:
    explicit ScopedGlobalPoolThreads(int threads) { QThreadPool::globalInstance()->setMaxThreadCount(threads); }
    ~ScopedGlobalPoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(before); }
    ScopedGlobalPoolThreads(const ScopedGlobalPoolThreads&) = delete;
    ScopedGlobalPoolThreads& operator=(const ScopedGlobalPoolThreads&) = delete;

private:
    const int before = QThreadPool::globalInstance()->maxThreadCount();
};
