// The one cancellation mechanism of all image work: polled, ending the work by exception.
#pragma once

#include "base/RenderException.h"

// Long loops poll at their own granularity (per row, per sweep). Implementations read their
// flag without locks, so one tester may be polled from several threads at once.
class AbortTester {
public:
    // True when the work is to stop.
    virtual bool IsAborted() = 0;
    // Throws RenderAbortException when IsAborted() is true; otherwise returns.
    virtual void ThrowIfAborted()
    {
        if (IsAborted())
            throw RenderAbortException();
    }
    virtual ~AbortTester() = default;
};

// A tester that never fires, for work that cannot be cancelled.
class NeverAbort : public AbortTester {
public:
    bool IsAborted() override { return false; }
};
