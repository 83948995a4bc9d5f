// Which pixels of a render's result have reached the host: the tiles the host took, against the
// area the result covers.
#pragma once

#include "base/IntRect.h"
#include "base/RowSpans.h"

#include <cstdint>

// Collects the tiles written into the host during one render and tells whether they cover the
// result's area. Tiles may come in any order and overlap; only their parts inside the area count.
// Without an area (Clear, or an area not known) nothing is complete.
class DeliveredRows {
public:
    // Starts a render whose result covers area; forgets every tile.
    void Expect(const IntRect& area);
    // Forgets the area and every tile.
    void Clear();
    // A tile the host took.
    void Add(const IntRect& tile);

    // Whether an area is expected and every pixel of it has been delivered.
    bool Complete() const;
    // The rows of the area with a pixel not delivered; 0 without an area.
    int64_t MissingRows() const;
    int64_t Rows() const { return expected ? delivered.Area().Height() : 0; }

private:
    bool expected = false;
    RowSpans delivered;
};
