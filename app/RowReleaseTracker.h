// Which rows of an image, counted from the top, are final, from regions finished in any order.
#pragma once

#include "base/IntRect.h"

#include <vector>

// Collects the finished regions of an image and tells how many rows from its top are wholly
// covered by them, so that a writer that must go top to bottom knows how far it may go.
// Regions may come in any order, overlap, repeat or reach outside the image (that part is
// ignored). Not thread-safe: the caller serialises.
class RowReleaseTracker {
public:
    explicit RowReleaseTracker(const IntRect& imageBounds);

    // Adds a finished region; returns ReadyRows().
    int Add(const IntRect& finished);
    // The number of rows from the image's top whose every pixel lies in a finished region:
    // 0 .. the image's height, never decreasing.
    int ReadyRows() const { return readyRows; }

private:
    bool RowCovered(int row) const;

    IntRect bounds;
    // The finished regions that reach below the ready rows, clipped to the image.
    std::vector<IntRect> pending;
    int readyRows = 0;
};
