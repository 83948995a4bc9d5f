// The columns covered in each row of an area, as spans.
#pragma once

#include "base/IntRect.h"

#include <cstdint>
#include <utility>
#include <vector>

// Per row of an area, the columns that rectangles have covered, kept as ordered spans
// [left, right) that neither meet nor overlap (spans that do are joined, so a row holds few
// however many rectangles cross it). Only the part of a rectangle inside the area counts.
class RowSpans {
public:
    // Starts over on area, nothing covered.
    void Reset(const IntRect& area);
    const IntRect& Area() const { return area; }

    // Whether any covered column of the area lies inside rect.
    bool Overlaps(const IntRect& rect) const;
    // Covers rect's part inside the area; returns how many pixels were not covered before.
    int64_t Add(const IntRect& rect);

    // Pixels of row y (the area's coordinates) covered.
    int32_t CoveredInRow(int32_t y) const { return coveredPerRow[static_cast<std::size_t>(y - area.top)]; }
    // Pixels of the area covered.
    int64_t Covered() const { return covered; }

private:
    using Span = std::pair<int32_t, int32_t>;
    IntRect area;
    std::vector<std::vector<Span>> spans;
    std::vector<int32_t> coveredPerRow;
    int64_t covered = 0;
};
