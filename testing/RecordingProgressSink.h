// Test fake: a progress sink that records every value it receives.
#pragma once

#include "base/ProgressUpdateSink.h"

#include <cstddef>
#include <mutex>
#include <vector>

// Safe to call from several threads at once; values are kept in arrival order.
class RecordingProgressSink : public ProgressUpdateSink {
public:
    void UpdateProgress(double fraction) override;

    std::vector<double> Values() const;
    size_t Count() const;
    // The last value received; NaN when none.
    double Last() const;
    // True when no value is smaller than the one before it.
    bool IsNonDecreasing() const;
    void Clear();

private:
    mutable std::mutex mutex;
    std::vector<double> values;
};
