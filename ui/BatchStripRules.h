// The arithmetic of the batch strip and of thumbnail geometry: fitting a rectangle into a box, the
// order in which queued thumbnails are handed out, the render size that follows the icon size, and
// the drag and fling rules of the strip's scrolling. Pure functions, testable without a window.
#pragma once

#include "base/IntRect.h"

#include <QEasingCurve>
#include <QSize>

#include <cstdint>
#include <vector>

// Fits rect into box shrunk by the factors: scale = min(box width × factorX / rect width,
// box height × factorY / rect height), and every edge of out = floor(edge × scale + 0.5). A
// result without width keeps one pixel (right = left + 1), likewise without height. A side of rect
// that is not positive sets no limit; with neither side positive the scale is 0.
void ScaleRectToFit(
    const IntRect& rect, const QSize& box, IntRect& out, double& scale, double factorX, double factorY);

// The index into queuedRows (rows of the queued thumbnails, in queue order) of the entry nearest
// to currentRow; a tie keeps the earlier entry. -1 when nothing is queued.
int NearestQueuedEntry(const std::vector<int>& queuedRows, int currentRow);

// The side at which thumbnails are made, after the icons became iconSide pixels square: it grows
// to floor(iconSide × 1.2 + 0.5) when the icons outgrow it, drops to iconSide when the icons fall
// below floor(renderSize / 1.2 + 0.5), and stays otherwise.
int NextRenderSize(int iconSide, int renderSize);

// A scroll value pulled beyond [minimum, maximum] moves at a third of the pull (truncating toward
// zero); inside the range it is unchanged.
int ResistBeyondRange(int value, int minimum, int maximum);

// One position of a drag along the row and the drag clock's reading then.
struct DragSample {
    int position = 0;
    std::int64_t milliseconds = 0;
};

// Pixels per millisecond of a drag released at releaseMilliseconds: 0 with fewer than two samples
// or when the last sample is more than 100 ms old; otherwise measured from the sample before the
// last when that lies at least 50 ms before it, else from the first sample (0 when no time passed).
double ReleaseVelocity(const std::vector<DragSample>& samples, std::int64_t releaseMilliseconds);

// The animation that ends a drag.
struct FlingPlan {
    int startValue = 0;
    int endValue = 0; // inside [minimum, maximum]
    int duration = 0; // milliseconds
    QEasingCurve::Type easing = QEasingCurve::OutCubic;
};

// From the scroll value at the release, the release velocity (pixels per millisecond along the
// row) and the range: the row travels a quarter of baseDuration × velocity against the pointer's
// direction, resisted beyond the range, and settles inside it. A row that starts beyond an end
// takes half the time; a target beyond an end overshoots and comes back (OutBack).
FlingPlan PlanFling(int value, double velocity, int minimum, int maximum, int baseDuration);
