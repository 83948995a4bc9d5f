// Abort tester of the final render, reading the process-wide final-render abort flag.
#pragma once

#include "base/AbortTester.h"

#include <atomic>

// Cleared by each final render when its tile phase begins; set by its polling loop. Relaxed
// ordering is enough: the flag guards no other data.
extern std::atomic<bool> gFinalRenderAbortFlag;

class FinalRenderingAbort : public AbortTester {
public:
    bool IsAborted() override { return gFinalRenderAbortFlag.load(std::memory_order_relaxed); }
};
