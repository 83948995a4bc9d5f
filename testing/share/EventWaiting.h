// Test helper: run the event loop until a condition holds, and give up within seconds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

class PhotoServiceRequests;

// How long a wait lasts before it fails. Every event awaited here comes from this machine (the
// loopback fake service, small renders): the longest, a wait through the shipped two-second
// interval, takes 2.1 s under the sanitizers on a busy machine; the limit only keeps a fault from
// holding up the run.
constexpr int kWaitDeadlineMilliseconds = 5000;

// Runs the event loop until condition() is true. Fails, naming what was awaited, when the
// deadline passes first.
::testing::AssertionResult WaitUntil(const std::function<bool()>& condition, const std::string& awaited,
    int deadlineMilliseconds = kWaitDeadlineMilliseconds);

// Runs the event loop until done() is true or none of the requests is awaited any more. Every
// step of an upload run sends its next request from the answer of the last, so requests that all
// stand answered while done() is still false mean the run stopped short of its end: that fails at
// once instead of waiting out the deadline.
::testing::AssertionResult WaitUntilDoneOrIdle(const std::function<bool()>& done,
    const PhotoServiceRequests& requests, const std::string& awaited,
    int deadlineMilliseconds = kWaitDeadlineMilliseconds);

// Runs the event loop for a few turns, so that anything already queued gets its chance.
void SpinEventLoop(int turns = 20);
