// Test helper: run the event loop until a condition holds.
#pragma once

#include <functional>

// Runs the event loop until condition() is true; false when the deadline passes first. The
// deadline is generous: it only keeps a fault from hanging the run.
bool WaitUntil(const std::function<bool()>& condition, int deadlineMilliseconds = 60000);
// Runs the event loop for a few turns, so that anything already queued gets its chance.
void SpinEventLoop(int turns = 20);
