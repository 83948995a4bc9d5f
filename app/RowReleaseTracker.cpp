// Release of an image's leading rows from finished regions.
#include "app/RowReleaseTracker.h"

#include <algorithm>
#include <utility>

// Keeps finished regions, clipped to the image, until the rows they cover have been counted. Each
// addition moves the ready count on while the next row is covered from edge to edge, then drops
// regions ending at or above the first open row.
RowReleaseTracker::RowReleaseTracker(const IntRect& imageBounds)
    : bounds(imageBounds)
{
}

int RowReleaseTracker::Add(const IntRect& finished)
{
    const IntRect part = finished.Intersection(bounds);
    if (part.IsEmpty() || part.bottom <= bounds.top + readyRows)
        return readyRows;
    pending.push_back(part);
    const int height = bounds.Height();
    while (readyRows < height && RowCovered(bounds.top + readyRows))
        ++readyRows;
    const int firstOpenRow = bounds.top + readyRows;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                      [firstOpenRow](const IntRect& r) { return r.bottom <= firstOpenRow; }),
        pending.end());
    return readyRows;
}

bool RowReleaseTracker::RowCovered(int row) const
{
    std::vector<std::pair<int, int>> spans;
    for (const IntRect& r : pending)
        if (r.top <= row && row < r.bottom)
            spans.emplace_back(r.left, r.right);
    std::sort(spans.begin(), spans.end());
    int coveredTo = bounds.left;
    for (const auto& span : spans) {
        // Spans are sorted by left edge, so no later one can close this gap: with 0..4 and 6..10,
        // 6 > 4 leaves the row open.
        if (span.first > coveredTo)
            return false;
        coveredTo = std::max(coveredTo, span.second);
        if (coveredTo >= bounds.right)
            return true;
    }
    return coveredTo >= bounds.right;
}
