// Test fake: recording progress sink.
#include "testing/RecordingProgressSink.h"

#include <algorithm>
#include <limits>

// Appends each reported fraction to one vector under a mutex that the readers take too, so a test
// can query it while other threads still report.
void RecordingProgressSink::UpdateProgress(double fraction)
{
    std::lock_guard<std::mutex> lock(mutex);
    values.push_back(fraction);
}

std::vector<double> RecordingProgressSink::Values() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // The copy is made while the lock is held, so later updates don't change the caller's list.
    return values;
}

size_t RecordingProgressSink::Count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
}

double RecordingProgressSink::Last() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return values.empty() ? std::numeric_limits<double>::quiet_NaN() : values.back();
}

bool RecordingProgressSink::IsNonDecreasing() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Equal neighbours pass, as in 0.2, 0.2, 0.5, and so does an empty list.
    return std::is_sorted(values.begin(), values.end());
}

void RecordingProgressSink::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    values.clear();
}
