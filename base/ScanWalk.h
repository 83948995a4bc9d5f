// Position, increments and progress bookkeeping shared by every scan iterator.
#pragma once

#include "base/IntRect.h"
#include "base/ProgressUpdateSink.h"

#include <cstddef>
#include <cstdint>

// Walks a rectangle row by row or column by column. Begin* return false (and leave the
// position "finished") for an empty rectangle; Advance* return how many samples the caller's
// pointer moves and report progress once at the end of each row (column).
class ScanWalk {
public:
    IntRect rect;
    int32_t x = 0;
    int32_t y = 0;
    uint64_t pixelsDone = 0;
    uint64_t pixelsTotal = 0;
    ProgressUpdateSink* sink = nullptr;
    double progressFrom = 0;
    double progressTo = 1;
    // Samples added per pixel within a line, and after the last pixel of a line.
    ptrdiff_t step = 0;
    ptrdiff_t lineAdvance = 0;

    bool BeginRowMajor(const IntRect& r, ProgressUpdateSink* progressSink, double from, double to,
        ptrdiff_t pixelStep, ptrdiff_t rowStep)
    {
        rect = r;
        if (r.IsEmpty()) {
            x = r.left;
            y = r.bottom;
            return false;
        }
        Begin(progressSink, from, to);
        step = pixelStep;
        lineAdvance = rowStep - static_cast<ptrdiff_t>(r.Width()) * pixelStep;
        return true;
    }

    bool BeginColumnMajor(const IntRect& r, ProgressUpdateSink* progressSink, double from, double to,
        ptrdiff_t pixelStep, ptrdiff_t rowStep)
    {
        rect = r;
        if (r.IsEmpty()) {
            x = r.right;
            y = r.top;
            return false;
        }
        Begin(progressSink, from, to);
        step = rowStep;
        lineAdvance = pixelStep - static_cast<ptrdiff_t>(r.Height()) * rowStep;
        return true;
    }

    ptrdiff_t AdvanceRowMajor()
    {
        ++pixelsDone;
        if (++x < rect.right)
            return step;
        x = rect.left;
        ++y;
        Report();
        return step + lineAdvance;
    }

    ptrdiff_t AdvanceColumnMajor()
    {
        ++pixelsDone;
        if (++y < rect.bottom)
            return step;
        y = rect.top;
        ++x;
        Report();
        return step + lineAdvance;
    }

private:
    void Begin(ProgressUpdateSink* progressSink, double from, double to)
    {
        x = rect.left;
        y = rect.top;
        pixelsDone = 0;
        pixelsTotal = static_cast<uint64_t>(rect.Area());
        sink = progressSink;
        progressFrom = from;
        progressTo = to;
    }

    void Report() const
    {
        if (sink) {
            // The last report is `to` itself, so nested ranges meet without a rounding gap.
            if (pixelsDone >= pixelsTotal) {
                sink->UpdateProgress(progressTo);
                return;
            }
            const double ratio = static_cast<double>(pixelsDone) / static_cast<double>(pixelsTotal);
            sink->UpdateProgress(progressFrom + (progressTo - progressFrom) * ratio);
        }
    }
};
