// Fitting thumbnails into their box, and the render size that follows the strip's icons.
#include "ui/BatchStripRules.h"

#include <gtest/gtest.h>

namespace {

TEST(ScaleRectToFit, ScalesEveryEdgeByTheTighterSideAndKeepsAtLeastOnePixel)
{
    struct Case {
        const char* what;
        IntRect rect;
        QSize box;
        double factor;
        double scale;
        IntRect out;
    };
    // The scale is the smaller of box side over rectangle side, times the factor: 200 by 100 in
    // 100 by 100 at 0.9 gives min(0.5, 1) × 0.9 = 0.45. Each edge is then scaled and rounded: at
    // 0.25 the edges 2, 6, 6, 10 become 0.5, 1.5, 1.5, 2.5 and so 1, 2, 2, 3. A side that rounds
    // to nothing is widened to one pixel.
    const Case cases[] = {
        { "wide rectangle, width decides", IntRect(0, 0, 200, 100), QSize(100, 100), 0.9, 0.45,
            IntRect(0, 0, 90, 45) },
        { "tall rectangle, height decides", IntRect(0, 0, 100, 400), QSize(100, 100), 1.0, 0.25,
            IntRect(0, 0, 25, 100) },
        { "enlarged to fill the box", IntRect(0, 0, 3, 3), QSize(4, 4), 1.0, 4.0 / 3, IntRect(0, 0, 4, 4) },
        { "every edge is scaled, the origin too", IntRect(10, 20, 30, 40), QSize(40, 40), 1.0, 2.0,
            IntRect(20, 40, 60, 80) },
        { "halves round up", IntRect(2, 6, 6, 10), QSize(2, 2), 0.5, 0.25, IntRect(1, 2, 2, 3) },
        { "would lose its height", IntRect(0, 0, 1000, 1), QSize(100, 100), 1.0, 0.1, IntRect(0, 0, 100, 1) },
        { "would lose its width", IntRect(0, 0, 1, 1000), QSize(100, 100), 1.0, 0.1, IntRect(0, 0, 1, 100) },
        { "a side without size sets no limit", IntRect(0, 0, 0, 50), QSize(100, 100), 1.0, 2.0,
            IntRect(0, 0, 1, 100) },
        { "no size at all: nothing to scale", IntRect(5, 5, 5, 5), QSize(100, 100), 1.0, 0.0,
            IntRect(0, 0, 1, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntRect out;
        // No case expects -1, so a scale left unset fails, even where 0 is the answer.
        double scale = -1;
        ScaleRectToFit(c.rect, c.box, out, scale, c.factor, c.factor);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        EXPECT_EQ(out, c.out) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
    }
}

TEST(BatchStripRules, RenderSizeGrowsWithSlackAndShrinksOnlyWellBelow)
{
    struct Case {
        int iconSide;
        int renderSize;
        int next;
    };
    // The gap between growing and shrinking keeps small changes of the icon size from changing the
    // render size each time. Growing adds a fifth as slack, shrinking adds none: 117 gives 117. As
    // 142 / 1.2 is 118.3, the bound is the whole number 118, which still keeps 142.
    const Case cases[] = {
        { 118, 100, 142 }, // outgrown: 118 × 1.2 = 141.6
        { 100, 100, 100 }, // fits exactly
        { 128, 142, 142 }, // between 142 / 1.2 = 118 and 142
        { 118, 142, 142 }, // at the lower bound
        { 117, 142, 117 }, // below it
        { 97, 142, 97 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextRenderSize(c.iconSide, c.renderSize), c.next) << c.iconSide << " at " << c.renderSize;
}

} // namespace
