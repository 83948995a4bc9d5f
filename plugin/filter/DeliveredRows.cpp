// The tiles a render delivered to the host, span by span.
#include "plugin/filter/DeliveredRows.h"

#include <algorithm>

void DeliveredRows::Expect(const IntRect& expectedArea)
{
    Clear();
    if (expectedArea.IsEmpty())
        return;
    expected = true;
    area = expectedArea;
    spans.assign(static_cast<std::size_t>(area.Height()), {});
    coveredPerRow.assign(static_cast<std::size_t>(area.Height()), 0);
}

void DeliveredRows::Clear()
{
    expected = false;
    area = IntRect();
    spans.clear();
    coveredPerRow.clear();
    covered = 0;
}

void DeliveredRows::Add(const IntRect& tile)
{
    if (!expected)
        return;
    const IntRect part = tile.Intersection(area);
    if (part.IsEmpty())
        return;
    for (int32_t y = part.top; y < part.bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y - area.top);
        auto& list = spans[row];
        int32_t left = part.left;
        int32_t right = part.right;
        // The first span that ends at or after the new one's start, and the spans it joins.
        auto first = std::lower_bound(list.begin(), list.end(), left,
            [](const std::pair<int32_t, int32_t>& span, int32_t x) { return span.second < x; });
        auto last = first;
        int32_t joined = 0;
        while (last != list.end() && last->first <= right) {
            left = std::min(left, last->first);
            right = std::max(right, last->second);
            joined += last->second - last->first;
            ++last;
        }
        first = list.erase(first, last);
        list.insert(first, { left, right });
        const int32_t grown = (right - left) - joined;
        coveredPerRow[row] += grown;
        covered += grown;
    }
}

bool DeliveredRows::Complete() const
{
    return expected && covered == area.Area();
}

int64_t DeliveredRows::MissingRows() const
{
    if (!expected)
        return 0;
    const int32_t width = area.Width();
    return std::count_if(
        coveredPerRow.begin(), coveredPerRow.end(), [width](int32_t row) { return row != width; });
}
