// The one progress receiver of all image work.
#pragma once

// Receives a fraction that runs from 0 to 1 over the span the receiver stands for. Receivers do
// not clamp. Callers never take ownership of a sink they are given, and may be given none.
class ProgressUpdateSink {
public:
    virtual void UpdateProgress(double fraction) = 0;
    virtual ~ProgressUpdateSink() = default;
};
