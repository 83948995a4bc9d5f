// A progress sink that maps a sub-operation's 0..1 onto [from, to] of a parent sink.
#pragma once

#include "base/ProgressUpdateSink.h"

// No clamping and no check of order: UpdateProgress(x) reports from + (to - from) × x to the
// parent. Without a parent it reports nothing. The parent is not owned.
class ProgressRange : public ProgressUpdateSink {
public:
    ProgressRange() = default;
    ProgressRange(ProgressUpdateSink* parentSink, double fromValue, double toValue)
        : parent(parentSink)
        , from(fromValue)
        , to(toValue)
    {
    }

    void UpdateProgress(double fraction) override
    {
        if (parent)
            parent->UpdateProgress(from + (to - from) * fraction);
    }

    ProgressUpdateSink* parent = nullptr;
    double from = 0;
    double to = 1;
};
