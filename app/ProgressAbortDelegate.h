// How a long render reports progress and learns that it is to stop.
#pragma once

// Called on the thread that runs the render (the GUI thread); render tasks never call it.
class ProgressAbortDelegate {
public:
    virtual ~ProgressAbortDelegate() = default;
    // True asks the running render to stop; it then ends with QVResult 1.
    virtual bool ShouldAbort() = 0;
    // Progress of the current render, 0 to 1.
    virtual void SetProgress(double fraction) = 0;
    // Progress of the whole batch, 0 to 1 (images finished / images in the batch).
    virtual void SetOverallProgress(double fraction) = 0;
};
