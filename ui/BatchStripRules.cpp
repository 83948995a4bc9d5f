// Thumbnail fitting, queue order, render size and the drag and fling rules of the batch strip.
#include "ui/BatchStripRules.h"

#include "base/QVMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A value beyond int's range becomes the nearest limit, so the cast cannot wrap.
int ClampToInt(std::int64_t v)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// Edges are scaled rather than sizes, so rectangles that share an edge still share it after
// scaling with the same factor. A 400 x 200 rectangle at the origin in a 100 x 100 box with
// factors of 1 gives min(0.25, 0.5) = 0.25 and the result 0, 0, 100, 50.
void ScaleRectToFit(
    const IntRect& rect, const QSize& box, IntRect& out, double& scale, double factorX, double factorY)
{
    // Widened before subtracting, since the distance between two int edges may not fit an int.
    const std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
    const std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
    const double byWidth = width > 0 ? box.width() * factorX / static_cast<double>(width)
                                     : std::numeric_limits<double>::infinity();
    const double byHeight = height > 0 ? box.height() * factorY / static_cast<double>(height)
                                       : std::numeric_limits<double>::infinity();
    scale = std::min(byWidth, byHeight);
    // Both limits are infinite when neither side is positive; multiplying edges by that would give
    // infinities or NaN.
    if (!std::isfinite(scale))
        scale = 0;
    out = IntRect(RoundHalfUpClamped(rect.left * scale), RoundHalfUpClamped(rect.top * scale),
        RoundHalfUpClamped(rect.right * scale), RoundHalfUpClamped(rect.bottom * scale));
    // A very flat or narrow rectangle can round to nothing: 1000 x 2 at scale 0.1 has its bottom
    // at 0.2, which rounds to 0 and is moved to 1.
    if (out.right <= out.left)
        out.right = out.left + 1;
    if (out.bottom <= out.top)
        out.bottom = out.top + 1;
}

// For rows 7, 3, 5 and current row 4 the distances are 3, 1, 1, so the answer is index 1: a
// position in the queue, not a row.
int NearestQueuedEntry(const std::vector<int>& queuedRows, int currentRow)
{
    int nearest = -1;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (size_t i = 0; i < queuedRows.size(); ++i) {
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(queuedRows[i]) - currentRow);
        if (distance < bestDistance) { // strictly nearer: a tie keeps the earlier entry
            bestDistance = distance;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

// The gap between the two thresholds keeps small icon changes from remaking thumbnails. With a
// render size of 120, an icon of 121 raises it to 145, icons from 100 to 120 leave it alone, and
// 99 lowers it to 99.
int NextRenderSize(int iconSide, int renderSize)
{
    if (iconSide > renderSize)
        return RoundHalfUpClamped(iconSide * 1.2);
    if (iconSide < RoundHalfUpClamped(renderSize / 1.2))
        return iconSide;
    return renderSize;
}

// In the range 0 to 300, -10 becomes -3 and 310 becomes 303. A pull of one or two disappears: 302
// becomes 300.
int ResistBeyondRange(int value, int minimum, int maximum)
{
    // Integer division truncates toward zero, as the pull is measured from the nearer end.
    if (value < minimum)
        return ClampToInt(minimum + (static_cast<std::int64_t>(value) - minimum) / 3);
    if (value > maximum)
        return ClampToInt(maximum + (static_cast<std::int64_t>(value) - maximum) / 3);
    return value;
}

// Positions 0, 10 and 40 at 0, 20 and 40 ms, released at 60 ms, give 40 / 40 = 1 pixel per
// millisecond: the last gap of 20 ms is too short to measure by, so the first sample is the
// reference.
double ReleaseVelocity(const std::vector<DragSample>& samples, std::int64_t releaseMilliseconds)
{
    if (samples.size() < 2)
        return 0;
    const DragSample& last = samples.back();
    // A pointer that rested before the release should not fling the row. Exactly 100 ms still
    // counts as moving.
    if (releaseMilliseconds - last.milliseconds > 100)
        return 0;
    const DragSample& beforeLast = samples[samples.size() - 2];
    const DragSample& reference
        = last.milliseconds - beforeLast.milliseconds >= 50 ? beforeLast : samples.front();
    const std::int64_t elapsed = last.milliseconds - reference.milliseconds;
    if (elapsed <= 0)
        return 0;
    return static_cast<double>(last.position - reference.position) / static_cast<double>(elapsed);
}

// With value 50, velocity 1, range 0 to 300 and baseDuration 400, the distance is 100 and the raw
// target -50. Resistance makes that -16, so endValue is 0, the duration stays 400 and the easing
// is OutBack.
FlingPlan PlanFling(int value, double velocity, int minimum, int maximum, int baseDuration)
{
    FlingPlan plan;
    plan.startValue = value;
    // The fling distance is worked out in single precision.
    const float distance
        = std::floor(static_cast<float>(baseDuration) * static_cast<float>(velocity) * 0.25f + 0.5f);
    // Subtracted because dragging toward higher positions moves the row back to lower scroll
    // values.
    const double unclamped = static_cast<double>(value) - static_cast<double>(distance);
    const int target = ResistBeyondRange(RoundHalfUpClamped(unclamped), minimum, maximum);
    // std::clamp needs its lower bound not above its upper one; a maximum below the minimum
    // settles the row at the minimum.
    plan.endValue = std::clamp(target, minimum, std::max(minimum, maximum));
    const float share = value >= minimum && value <= maximum ? 1.0f : 0.5f;
    plan.duration = static_cast<int>(std::floor(static_cast<float>(baseDuration) * share + 0.5f));
    // Judged by the resisted target before clamping, as endValue is never beyond an end. An
    // overshoot of one or two has already been rounded away and eases with OutCubic.
    plan.easing = target < minimum || target > maximum ? QEasingCurve::OutBack : QEasingCurve::OutCubic;
    return plan;
}
