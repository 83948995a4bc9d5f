// The columns covered in each row of an area, as spans.
#include "base/RowSpans.h"

#include <algorithm>

namespace {

// The first span of a row that ends at or after x: where a span starting at x would touch.
template <typename Row>
auto FirstReaching(Row& row, int32_t x)
{
    return std::lower_bound(
        row.begin(), row.end(), x, [](const std::pair<int32_t, int32_t>& span, int32_t at) { return span.second < at; });
}

} // namespace

void RowSpans::Reset(const IntRect& newArea)
{
    area = newArea.IsEmpty() ? IntRect() : newArea;
    spans.assign(static_cast<std::size_t>(area.Height()), {});
    coveredPerRow.assign(static_cast<std::size_t>(area.Height()), 0);
    covered = 0;
}

bool RowSpans::Overlaps(const IntRect& rect) const
{
    const IntRect part = rect.Intersection(area);
    if (part.IsEmpty())
        return false;
    for (int32_t y = part.top; y < part.bottom; ++y) {
        const auto& row = spans[static_cast<std::size_t>(y - area.top)];
        // The first span that ends after part.left (one that ends there only meets it).
        const auto next = FirstReaching(row, part.left + 1);
        if (next != row.end() && next->first < part.right)
            return true;
    }
    return false;
}

int64_t RowSpans::Add(const IntRect& rect)
{
    const IntRect part = rect.Intersection(area);
    if (part.IsEmpty())
        return 0;
    int64_t grown = 0;
    for (int32_t y = part.top; y < part.bottom; ++y) {
        const std::size_t index = static_cast<std::size_t>(y - area.top);
        auto& row = spans[index];
        int32_t left = part.left;
        int32_t right = part.right;
        // The spans the new one meets or overlaps, joined into it.
        auto first = FirstReaching(row, left);
        auto last = first;
        int32_t joined = 0;
        while (last != row.end() && last->first <= right) {
            left = std::min(left, last->first);
            right = std::max(right, last->second);
            joined += last->second - last->first;
            ++last;
        }
        first = row.erase(first, last);
        row.insert(first, Span(left, right));
        const int32_t added = (right - left) - joined;
        coveredPerRow[index] += added;
        grown += added;
    }
    covered += grown;
    return grown;
}
