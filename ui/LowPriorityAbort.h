// The cancellation of the filter window's batch-thumbnail renders.
#pragma once

#include "app/ProgressAbortDelegate.h"

// Asks a running thumbnail render to stop once the flag is set; progress is ignored. The window's
// close handling sets the flag and nothing clears it. GUI thread.
class LowPriorityAbort : public ProgressAbortDelegate {
public:
    ~LowPriorityAbort() override;
    bool ShouldAbort() override { return abort; }
    void SetProgress(double) override { }
    void SetOverallProgress(double) override { }

    bool abort = false;
};
