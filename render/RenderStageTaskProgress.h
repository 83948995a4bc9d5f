// Progress sink of one running stage task: keeps the last fraction for the polling thread.
#pragma once

#include "base/ProgressUpdateSink.h"

#include <atomic>

// Written by the task's worker thread, read by the polling thread without a lock.
class RenderStageTaskProgress : public ProgressUpdateSink {
public:
    void UpdateProgress(double value) override { fraction.store(value, std::memory_order_relaxed); }
    double Fraction() const { return fraction.load(std::memory_order_relaxed); }

    std::atomic<double> fraction { 0.0 };
};
