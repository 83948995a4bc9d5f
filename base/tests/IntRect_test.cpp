// Rectangle set operations, point queries and the tilings of the render engine.
#include "base/IntRect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The preprocessor splits macro arguments at commas outside parentheses, and braces do not protect
// them. Passing the rectangles through this call lets a braced list stand inside EXPECT_EQ.
IntRectList Rects(std::initializer_list<IntRect> rects)
{
    return IntRectList(rects);
}

TEST(IntRectDivideIntoBlocks, RowsRunFromTheBottomWithTheShortRowOnTop)
{
    // 2500 by 1800 needs three columns and two rows. The first row listed is the full one, y 800
    // to 1800, and the remainder of 800 comes last, at the top. Columns run from the left, so the
    // narrow block of 500 ends each row.
    EXPECT_EQ(IntRect(0, 0, 2500, 1800).DivideIntoBlocks(1000),
        Rects({ { 0, 800, 1000, 1800 }, { 1000, 800, 2000, 1800 }, { 2000, 800, 2500, 1800 },
            { 0, 0, 1000, 800 }, { 1000, 0, 2000, 800 }, { 2000, 0, 2500, 800 } }));
}

TEST(IntRectDivideIntoBlocks, SmallEmptyAndOffsetRectangles)
{
    // A rectangle smaller than the block comes back as it is, with its offset kept.
    EXPECT_EQ(IntRect(3, 4, 50, 60).DivideIntoBlocks(1000), Rects({ { 3, 4, 50, 60 } }));
    EXPECT_TRUE(IntRect(0, 0, 0, 100).DivideIntoBlocks(10).empty());
    EXPECT_TRUE(IntRect(0, 0, 100, 0).DivideIntoBlocks(10).empty());
    // Inverted on both axes must not count as one block.
    EXPECT_TRUE(IntRect(0, 0, -2000, -2000).DivideIntoBlocks(1000).empty());
    // A block size of 0 yields an empty list instead of reaching a division.
    EXPECT_TRUE(IntRect(0, 0, 10, 10).DivideIntoBlocks(0).empty());
    // Blocks are laid out from the rectangle's own corner, not from multiples of 8: the width of
    // 10 splits into -5 to 3 and 3 to 5, the height from the bottom into -3 to 5 and -5 to -3.
    EXPECT_EQ(IntRect(-5, -5, 5, 5).DivideIntoBlocks(8),
        Rects({ { -5, -3, 3, 5 }, { 3, -3, 5, 5 }, { -5, -5, 3, -3 }, { 3, -5, 5, -3 } }));
}

TEST(IntRectDivideIntoBlocks, CalculateNextBlockWalksTheSameOrder)
{
    const IntRect area(0, 0, 2500, 1800);
    const IntRectList blocks = area.DivideIntoBlocks(1000);
    EXPECT_EQ(Blocks_in_Area(&area, 1000), static_cast<int>(blocks.size()));
    // Calculate_Next_Block takes its position from the block passed in and overwrites it. The
    // default rectangle means that the walk has not begun.
    IntRect block;
    for (const IntRect& expected : blocks) {
        Calculate_Next_Block(area, block, 1000);
        EXPECT_EQ(block, expected);
    }
    // One call past the last block gives the default rectangle, which is also the start state. A
    // loop must stop there, since the next call returns the first block again.
    Calculate_Next_Block(area, block, 1000);
    EXPECT_EQ(block, IntRect());
    Calculate_Next_Block(area, block, 1000);
    EXPECT_EQ(block, blocks.front());
}

TEST(IntRectDivideIntoHorizontalStrips, LastStripTakesTheRemainder)
{
    // Integer division gives 10 / 4 = 2 for the first three strips, so the last one runs from 6 to
    // 10 and is twice as high.
    EXPECT_EQ(IntRect(0, 0, 100, 10).DivideIntoHorizontalStrips(4),
        Rects({ { 0, 0, 100, 2 }, { 0, 2, 100, 4 }, { 0, 4, 100, 6 }, { 0, 6, 100, 10 } }));
    // With more strips than rows, 10 / 16 = 0: fifteen strips have no height and the last holds
    // the whole rectangle. The count stays as asked, so users of the list must accept empty
    // strips.
    const IntRectList many = IntRect(0, 0, 100, 10).DivideIntoHorizontalStrips(16);
    ASSERT_EQ(many.size(), 16u);
    // Writing i + 1 < size() leaves out the last strip without the unsigned wrap that size() - 1
    // has on an empty list.
    for (size_t i = 0; i + 1 < many.size(); ++i)
        EXPECT_TRUE(many[i].IsEmpty()) << i;
    EXPECT_EQ(many.back(), IntRect(0, 0, 100, 10));
    EXPECT_TRUE(IntRect(0, 0, 100, 10).DivideIntoHorizontalStrips(0).empty());
}

TEST(IntRectDivideIntoSquares, WorkedExamples)
{
    // Cells run row by row from the top, and what the grid leaves over becomes one last cell of
    // about the same area. For n = 5 four cells of 5 by 4 leave a strip of 10 by 2, 20 pixels
    // each. For n = 7 a grid of three by two cells of 285 by 300 leaves the column from 855 to
    // 1000.
    const struct {
        IntRect rect;
        unsigned n;
        IntRectList cells;
    } cases[] = {
        { { 0, 0, 10, 10 }, 1, { { 0, 0, 10, 10 } } },
        { { 0, 0, 10, 10 }, 4, { { 0, 0, 5, 5 }, { 5, 0, 10, 5 }, { 0, 5, 5, 10 }, { 5, 5, 10, 10 } } },
        { { 0, 0, 10, 10 }, 5,
            { { 0, 0, 5, 4 }, { 5, 0, 10, 4 }, { 0, 4, 5, 8 }, { 5, 4, 10, 8 }, { 0, 8, 10, 10 } } },
        { { 0, 0, 10, 10 }, 3, { { 0, 0, 10, 3 }, { 0, 3, 10, 6 }, { 0, 6, 10, 10 } } },
        { { 0, 0, 10, 3 }, 2, { { 0, 0, 5, 3 }, { 5, 0, 10, 3 } } },
        { { 0, 0, 1000, 600 }, 7,
            { { 0, 0, 285, 300 }, { 285, 0, 570, 300 }, { 570, 0, 855, 300 }, { 0, 300, 285, 600 },
                { 285, 300, 570, 600 }, { 570, 300, 855, 600 }, { 855, 0, 1000, 600 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rect.DivideIntoSquares(c.n), c.cells) << c.n;
}

TEST(IntRectDivideIntoSquares, AlwaysNCellsCoveringTheRectangleOnce)
{
    // The corner away from zero and a size of 1910 by 1080, which many n do not divide evenly,
    // bring out offset and rounding mistakes.
    const IntRect rect(7, 3, 1917, 1083);
    for (unsigned n = 1; n <= 24; ++n) {
        const IntRectList cells = rect.DivideIntoSquares(n);
        // The count must be exact for each n, because the checks below say nothing of a missing or
        // an extra empty cell.
        ASSERT_EQ(cells.size(), n);
        int64_t area = 0;
        // Cells that lie inside the rectangle, do not overlap and add up to its area must tile it
        // without a gap. None of the three checks proves that alone.
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_TRUE(cells[i].EnclosedBy(rect)) << n;
            area += cells[i].Area();
            for (size_t j = i + 1; j < cells.size(); ++j)
                EXPECT_FALSE(cells[i].Overlaps(cells[j])) << n << ": " << i << " and " << j;
        }
        EXPECT_EQ(area, rect.Area()) << n;
    }
}

TEST(IntRectDivideIntoSquares, EmptyRectangleGivesEmptyCellsAtItsCorner)
{
    // The list still has n entries for an empty rectangle, so code that indexes cells by number
    // needs no special case.
    const IntRectList cells = IntRect(4, 6, 4, 6).DivideIntoSquares(3);
    ASSERT_EQ(cells.size(), 3u);
    for (const IntRect& cell : cells) {
        EXPECT_TRUE(cell.IsEmpty());
        EXPECT_EQ(cell.left, 4);
        EXPECT_EQ(cell.top, 6);
    }
}

TEST(IntRectNotCovered, PiecesWindAroundTheOverlap)
{
    // Each strip starts where the one before ended: top up to the overlap's right edge 5, right
    // down to its bottom 5, bottom from its left edge 2, then left. The areas 10 + 25 + 40 + 16 =
    // 91 are the 100 pixels less the 9 covered.
    EXPECT_EQ(IntRect::NotCovered({ 0, 0, 10, 10 }, { 2, 2, 5, 5 }),
        Rects({ { 0, 0, 5, 2 }, { 5, 0, 10, 5 }, { 2, 5, 10, 10 }, { 0, 2, 2, 10 } }));
    EXPECT_EQ(IntRect::NotCovered({ 0, 0, 10, 10 }, { 20, 20, 30, 30 }), Rects({ { 0, 0, 10, 10 } }));
    EXPECT_TRUE(IntRect::NotCovered({ 0, 0, 10, 10 }, { -1, -1, 11, 11 }).empty());
    // An empty first rectangle has nothing to leave uncovered, so it is not returned as a piece
    // even though the two do not meet.
    EXPECT_TRUE(IntRect::NotCovered({ 0, 0, 0, 10 }, { 20, 20, 30, 30 }).empty());
    // The cover reaches three edges here, so the top, right and left strips have no size and are
    // dropped.
    EXPECT_EQ(IntRect::NotCovered({ 0, 0, 10, 10 }, { 0, 0, 10, 4 }), Rects({ { 0, 4, 10, 10 } }));
}

TEST(IntRectWrapInTile, PiecesOfEachAxisInOrder)
{
    const IntRect tile(0, 0, 100, 100);
    // x splits into 90 to 100 and 0 to 10, y into 95 to 100 and 0 to 5. Both y pieces of the first
    // x piece come before the second x piece.
    EXPECT_EQ(tile.WrapInTile({ 90, 95, 110, 105 }),
        Rects({ { 90, 95, 100, 100 }, { 90, 0, 100, 5 }, { 0, 95, 10, 100 }, { 0, 0, 10, 5 } }));
    EXPECT_EQ(tile.WrapInTile({ 10, 20, 30, 40 }), Rects({ { 10, 20, 30, 40 } }));
    // A span of 310 on a tile 100 wide gives the full axis once, so no pixel is listed twice.
    EXPECT_EQ(tile.WrapInTile({ -10, 0, 300, 10 }), Rects({ { 0, 0, 100, 10 } }));
    // Two tile widths are added on both axes: -120 becomes 80 and -130 becomes 70. A single shift
    // by 100 would still leave them negative.
    EXPECT_EQ(tile.WrapInTile({ -120, -130, -110, -125 }), Rects({ { 80, 70, 90, 75 } }));
    // Ending exactly on the tile's edge wraps to no second piece.
    EXPECT_EQ(tile.WrapInTile({ 190, 0, 200, 10 }), Rects({ { 90, 0, 100, 10 } }));
    EXPECT_TRUE(tile.WrapInTile({ 5, 5, 5, 10 }).empty());
}

TEST(IntRectSetOperations, IntersectionUnionAndEnclosure)
{
    EXPECT_EQ(IntRect(0, 0, 10, 10).Intersection({ 5, 5, 20, 20 }), IntRect(5, 5, 10, 10));
    // Right and bottom edges are exclusive, so rectangles that merely touch share no pixel and the
    // result is the default rectangle.
    EXPECT_EQ(IntRect(0, 0, 10, 10).Intersection({ 10, 0, 20, 10 }), IntRect());
    // An empty operand adds nothing to a union and the other one is returned unchanged. The next
    // line shows that this holds even when the other is itself inverted: it is not normalized.
    EXPECT_EQ(IntRect(5, 5, 5, 9).Union({ 1, 2, 3, 4 }), IntRect(1, 2, 3, 4));
    EXPECT_EQ(IntRect(5, 5, 5, 9).Union({ 7, 7, 6, 6 }), IntRect(7, 7, 6, 6));
    EXPECT_EQ(IntRect(0, 0, 2, 2).Union({ 5, 5, 6, 7 }), IntRect(0, 0, 6, 7));
    // An empty or inverted rectangle counts as enclosed wherever it lies, so test for emptiness
    // first where the position matters.
    EXPECT_TRUE(IntRect(50, 50, 40, 60).EnclosedBy({ 0, 0, 1, 1 }));
    EXPECT_FALSE(IntRect(0, 0, 2, 2).EnclosedBy({ 1, 0, 5, 5 }));
    EXPECT_TRUE(IntRect(0, 0, 2, 2).Overlaps({ 1, 1, 5, 5 }));
    EXPECT_FALSE(IntRect(0, 0, 2, 2).Overlaps({ 2, 0, 5, 5 }));
}

TEST(IntRectArithmetic, ZoomScaleAndFit)
{
    IntRect r(1, 1, 5, 5);
    // ZoomOut takes 0.5 to 1 and 2.5 to 3. ZoomOutSafe below also starts at 1 but takes the far
    // edge 2.5 down to 2.
    r.ZoomOut(2);
    EXPECT_EQ(r, IntRect(1, 1, 3, 3));
    r = IntRect(1, 1, 5, 5);
    r.ZoomOutSafe(2);
    EXPECT_EQ(r, IntRect(1, 1, 2, 2));
    r = IntRect(1, 1, 9, 9);
    // With bounds, the right edge is held by 7 / 2 = 3, while the bottom 9 is well within 20 and
    // 4.5 may go up to 5.
    r.ZoomOutSafe(2, IntRect(0, 0, 7, 20));
    EXPECT_EQ(r, IntRect(1, 1, 3, 5));
    r = IntRect(1, 2, 3, 4);
    // The far edge follows the last pixel, not the edge itself: (3 - 1) * 3 + 1 = 7 and (4 - 1) *
    // 3 + 1 = 10.
    r.ZoomIn(3);
    EXPECT_EQ(r, IntRect(3, 6, 7, 10));
    EXPECT_EQ(IntRect(1, 3, 5, 7).ScaledWithRounding(0.5), IntRect(1, 2, 3, 4));

    r = IntRect(-5, 8, 5, 18);
    // FitInside moves before it cuts: 5 to the right and 6 up, with the size kept at 10 by 10. The
    // next case loses width because 30 cannot fit into 20.
    r.FitInside(IntRect(0, 0, 20, 12));
    EXPECT_EQ(r, IntRect(0, 2, 10, 12));
    r = IntRect(0, 0, 30, 5);
    r.FitInside(IntRect(0, 0, 20, 12));
    EXPECT_EQ(r, IntRect(0, 0, 20, 5));
    r = IntRect(0, 0, 4, 4);
    r.CenterOn(IntRect(10, 10, 20, 20));
    EXPECT_EQ(r, IntRect(13, 13, 17, 17));
    r = IntRect(0, 0, 10, 10);
    // The overlap is taken first, (5, 5, 8, 10), and then grown by 2. That is why the bottom
    // becomes 12, past the rectangle's own edge of 10.
    r.TightCalculationArea(IntRect(5, 5, 8, 20), 2);
    EXPECT_EQ(r, IntRect(3, 3, 10, 12));
    r = IntRect(0, 0, 10, 10);
    r.TightCalculationArea(IntRect(20, 20, 30, 30), 2);
    EXPECT_EQ(r, IntRect());
    r = IntRect(3, 1, 1, 4);
    r.Normalize();
    EXPECT_EQ(r, IntRect(1, 1, 3, 4));
}

TEST(IntRectArithmetic, RotateAndBound)
{
    IntRect r(0, 0, 10, 4);
    // The cosine of M_PI / 2 is about 6e-17 in double, not 0, so the corner (10, 0) lands a hair
    // right of x = 0. Rounding outward then makes the right edge 1.
    r.RotateAndBound(M_PI / 2, Vector2<int>(0, 0));
    EXPECT_EQ(r, IntRect(-4, 0, 1, 10));
    DoubleRect d(0, 0, 2, 2);
    // Without a pivot the square turns about its own centre (1, 1), and its half diagonal, the
    // root of 2, becomes the reach on each side.
    d.RotateAndBound(M_PI / 4);
    EXPECT_NEAR(d.left, 1 - std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(d.bottom, 1 + std::sqrt(2.0), 1e-12);
}

TEST(IntRectPoints, NearestAndReflectedInside)
{
    const IntRect r(0, 0, 10, 10);
    // The nearest inside point for 12 is 9, the last pixel, as 10 is already outside.
    EXPECT_EQ(r.NearestInside(Vector2<int>(-3, 12)), Vector2<int>(0, 9));
    EXPECT_EQ(r.ReflectInside(Vector2<double>(-3, 4)), Vector2<double>(3, 4));
    // Floating coordinates mirror about the last pixel 9, not the edge 10: 18 - 11.5 = 6.5. In the
    // next line -30 mirrors to 30, which is still outside, and the result is held to 9.
    EXPECT_EQ(r.ReflectInside(Vector2<double>(11.5, 4)), Vector2<double>(6.5, 4));
    EXPECT_EQ(r.ReflectInside(Vector2<double>(-30, 4)), Vector2<double>(9, 4));
    EXPECT_EQ(r.ReflectInside(Vector2<float>(-3, 4)), Vector2<float>(3, 4));
    EXPECT_EQ(r.ReflectInside(Vector2<int>(-3, 4)), Vector2<int>(3, 4));
    // Whole coordinates have a rule of their own past the right edge. The three results fit 22 - x
    // held to at most 9: 11, 13 and 15 give 9, 9 and 7.
    EXPECT_EQ(r.ReflectInside(Vector2<int>(11, 4)), Vector2<int>(9, 4));
    EXPECT_EQ(r.ReflectInside(Vector2<int>(13, 4)), Vector2<int>(9, 4));
    EXPECT_EQ(r.ReflectInside(Vector2<int>(15, 4)), Vector2<int>(7, 4));
    // Distance is measured to the last pixel: 9 - 8.5 = 0.5, where the exclusive edge would give
    // 1.5.
    EXPECT_DOUBLE_EQ(r.From_Edge(Vector2<double>(2, 8.5)), 0.5);
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed(Vector2<double>(-1, 5)), -1);
    // Exactly 9 needs no neighbour to the right, but anything beyond it would have to blend with
    // column 10, which is outside. The fixed-point overload refuses even one raw step, 1/65536,
    // past 9.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(9, 0)));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(9.01, 0)));
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromInt(9), fixdec::FromInt(0))));
    EXPECT_FALSE(
        r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromRaw(9 * 65536 + 1), fixdec::FromInt(0))));
    // With 2 as second argument x = 1 is still accepted, but x = 8 is refused although 9 passed
    // without it.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(1, 1), 2));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(8, 1), 2));
}

TEST(IntRectPoints, TorusDistances)
{
    // On the torus each axis takes the shorter way round: 95 - 5 = 90 becomes -10, and 5 - 45 =
    // -40 becomes 10, so the squared distance is 200. NearestInTile returns the copy of the second
    // point next to the first, which may lie outside the tile.
    const IntRect tile(0, 0, 100, 50);
    EXPECT_EQ(
        tile.DifferenceInTile(Vector2<double>(95, 5), Vector2<double>(5, 45)), Vector2<double>(-10, 10));
    EXPECT_DOUBLE_EQ(tile.DistanceSquaredInTile(Vector2<double>(95, 5), Vector2<double>(5, 45)), 200);
    EXPECT_EQ(tile.NearestInTile(Vector2<double>(95, 5), Vector2<double>(5, 45)), Vector2<double>(105, -5));
    // A tie keeps the earlier candidate, the plain difference.
    EXPECT_EQ(tile.DifferenceInTile(Vector2<double>(50, 0), Vector2<double>(0, 0)), Vector2<double>(50, 0));
}

TEST(IntRectPoints, RectEntry)
{
    IntRect r(0, 0, 11, 11);
    Vector2<double> direction(1, 0), out;
    // The line runs through the centre of the pixel range, 5, and the result lies 0.1 inside the
    // edge where it enters. Entering from below gives 10.9, since 11 itself is outside the
    // rectangle.
    Rect_Entry(&r, &direction, &out);
    EXPECT_NEAR(out.x, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(out.y, 5);
    direction = Vector2<double>(0, -1);
    Rect_Entry(&r, &direction, &out);
    EXPECT_DOUBLE_EQ(out.x, 5);
    EXPECT_NEAR(out.y, 10.9, 1e-12);
}

TEST(DoubleRect, GrowToEncompassPutsThePointOnTheOpenEdge)
{
    DoubleRect d(0, 0, 1, 1);
    d.GrowToEncompass(Vector2<double>(3, 0.5));
    EXPECT_EQ(d, DoubleRect(0, 0, 3, 1));
    // Growing sets the right edge to the point's x, and Inside excludes that edge. Do not expect
    // Inside to hold for a point just added.
    EXPECT_FALSE(d.Inside(Vector2<double>(3, 0.5)));
    EXPECT_TRUE(d.Inside(Vector2<float>(2.5f, 0.5f)));
    EXPECT_EQ(DoubleRect(0, 0, 1, 1).Intersection(DoubleRect(2, 2, 3, 3)), DoubleRect());
    // The default rectangle is the neutral start for a union, so bounds can be gathered from it
    // without the origin being drawn in.
    EXPECT_EQ(DoubleRect().Union(DoubleRect(1, 1, 2, 2)), DoubleRect(1, 1, 2, 2));
}

} // namespace

// Edges more than 2^31 apart: the extent is held to the int32 range instead of wrapping.
TEST(IntRectExtent, FarEdgesGiveTheLargestExtentNotAWrappedOne)
{
    const IntRect wide(INT32_MIN, -5, INT32_MAX, 5);
    EXPECT_EQ(wide.Width(), INT32_MAX);
    EXPECT_EQ(wide.Height(), 10);
    const IntRect tall(0, INT32_MIN + 1, 3, INT32_MAX);
    EXPECT_EQ(tall.Height(), INT32_MAX);
    // Area works with the true 64-bit extent, 3 * 4294967294, and not with the limited Height() of
    // the line above.
    EXPECT_EQ(tall.Area(), int64_t(3) * (int64_t(INT32_MAX) - (INT32_MIN + 1)));
    const IntRect reversed(INT32_MAX, 0, INT32_MIN, 1);
    // The limit keeps the sign, so a reversed rectangle still has a negative width and is not
    // taken for a wide one.
    EXPECT_EQ(reversed.Width(), INT32_MIN);
}
