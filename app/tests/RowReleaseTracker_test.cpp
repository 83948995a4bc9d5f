// Which leading rows of an image are final, given the regions finished so far.
#include "app/RowReleaseTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected counts are running totals measured from the top of the image, not the rows gained by a
// step, so a repeated region expects the same number again.
struct ReleaseCase {
    std::string name;
    // Rectangles are left, top, right, bottom with the right and bottom edges exclusive: (100, 50,
    // 110, 56) has six rows, and (100, 50, 110, 50) is empty.
    IntRect image;
    // Each region in the order it finishes, with the rows ready after it.
    std::vector<std::pair<IntRect, int>> steps;
};

TEST(RowReleaseTrackerTest, RowsAreReleasedOnlyWhenEveryPixelAboveIsFinished)
{
    // In the gap case, columns 0-3 and 5-9 leave column 4 open in all four rows; the region (3, 0,
    // 6, 2) closes it for rows 0 and 1 only, hence 2. In the strips case, adding rows 1-2 jumps
    // from 1 to 4 because row 3 had finished earlier.
    const std::vector<ReleaseCase> cases = {
        { "tiles bottom row first hold everything back until the top row of tiles is done",
            IntRect(0, 0, 10, 6),
            { { IntRect(0, 2, 4, 6), 0 }, { IntRect(4, 2, 8, 6), 0 }, { IntRect(8, 2, 10, 6), 0 },
                { IntRect(0, 0, 4, 2), 0 }, { IntRect(8, 0, 10, 2), 0 }, { IntRect(4, 0, 8, 2), 6 } } },
        { "strips out of order, overlapping and repeated",
            IntRect(0, 0, 10, 6),
            { { IntRect(0, 2, 10, 4), 0 }, { IntRect(0, 0, 10, 1), 1 }, { IntRect(0, 0, 10, 1), 1 },
                { IntRect(0, 1, 10, 3), 4 }, { IntRect(0, 3, 10, 5), 5 }, { IntRect(0, 5, 10, 6), 6 } } },
        { "a row is ready only when its columns join without a gap",
            IntRect(0, 0, 10, 4),
            { { IntRect(0, 0, 4, 4), 0 }, { IntRect(5, 0, 10, 4), 0 }, { IntRect(3, 0, 6, 2), 2 },
                { IntRect(4, 2, 5, 3), 3 }, { IntRect(4, 3, 5, 4), 4 } } },
        { "bounds away from the origin; parts outside are ignored, empty regions change nothing",
            IntRect(100, 50, 110, 56),
            { { IntRect(0, 0, 100, 56), 0 }, { IntRect(100, 50, 110, 50), 0 }, { IntRect(90, 40, 105, 52), 0 },
                { IntRect(105, 0, 200, 51), 1 }, { IntRect(104, 51, 120, 53), 2 }, { IntRect(0, 0, 1000, 1000), 6 } } },
        { "regions below unfinished rows are kept until those rows finish",
            IntRect(0, 0, 4, 8),
            { { IntRect(0, 4, 4, 8), 0 }, { IntRect(0, 2, 2, 4), 0 }, { IntRect(2, 2, 4, 4), 0 },
                { IntRect(0, 0, 4, 2), 8 } } },
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh tracker, since finished regions accumulate across its steps.
        RowReleaseTracker tracker(c.image);
        EXPECT_EQ(tracker.ReadyRows(), 0);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(tracker.Add(c.steps[i].first), c.steps[i].second) << "step " << i;
            // The query must agree with the value Add just returned.
            EXPECT_EQ(tracker.ReadyRows(), c.steps[i].second) << "step " << i;
        }
    }
}

} // namespace
