// The tiles a render delivered to the host, span by span.
#include "plugin/filter/DeliveredRows.h"


void DeliveredRows::Expect(const IntRect& expectedArea)
{
    // An empty area counts as no area: expected stays false, so Add drops its tiles and Complete
    // answers false.
    expected = !expectedArea.IsEmpty();
    delivered.Reset(expected ? expectedArea : IntRect());
}

void DeliveredRows::Clear()
{
    expected = false;
    delivered.Reset(IntRect());
}

void DeliveredRows::Add(const IntRect& tile)
{
    if (expected)
        delivered.Add(tile);
}

bool DeliveredRows::Complete() const
{
    return expected && delivered.Covered() == delivered.Area().Area();
}

int64_t DeliveredRows::MissingRows() const
{
    if (!expected)
        return 0;
    const IntRect& area = delivered.Area();
    int64_t missing = 0;
    // The comparison adds 1 or 0. With an area 10 wide, a row with 9 covered pixels counts as one
    // missing row.
    for (int32_t y = area.top; y < area.bottom; ++y)
        missing += delivered.CoveredInRow(y) != area.Width();
    return missing;
}
