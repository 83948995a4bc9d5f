// The crop rectangle's hit test, line clipping and drag steps.
#include "product/CropDragGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Point = Vector2<double>;

void ExpectRectNear(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

TEST(CropDragGeometryTest, HitTestShiftsThePointerAndScalesTheToleranceWithTheZoom)
{
    // The crop from (100, 100) to (500, 400) in scene units.
    const QRectF crop(100, 100, 400, 300);
    const struct {
        double zoom;
        QPointF p;
        CropZone zone;
    } cases[] = {
        { 1, { 100, 100 }, kCropTopLeft }, // (92, 92) is near the corner
        { 1, { 120, 130 }, kCropLeftEdge },
        { 1, { 130, 130 }, kCropInside },
        { 1, { 508, 100 }, kCropTopRight },
        { 1, { 100, 408 }, kCropBottomLeft },
        { 1, { 520, 420 }, kCropBottomRight },
        { 1, { 300, 110 }, kCropTopEdge },
        { 1, { 520, 300 }, kCropRightEdge },
        { 1, { 300, 420 }, kCropBottomEdge },
        { 1, { 50, 300 }, kCropOutside },
        // At zoom 2 the tolerance is 10 scene units.
        { 2, { 100, 100 }, kCropOutside },
        { 2, { 105, 105 }, kCropTopLeft },
        { 2, { 115, 130 }, kCropLeftEdge },
        { 2, { 120, 130 }, kCropInside },
        // At zoom 0.25 it is 80.
        { 0.25, { 170, 300 }, kCropLeftEdge },
        { 0.25, { 190, 300 }, kCropInside },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CropZoneAt(crop, c.p, c.zoom), c.zone)
            << c.zoom << " (" << c.p.x() << ", " << c.p.y() << ")";
    // A zoom of 0 is taken as 0.0001: everything near is a corner, nothing divides by zero.
    EXPECT_EQ(CropZoneAt(crop, QPointF(300, 250), 0), kCropTopLeft);
}

TEST(CropDragGeometryTest, ClippingALineToTheUnitSquare)
{
    double tmax = -7;
    double tmin = -7;
    // The diagonal through two corners: each corner counts once.
    ClipLineToUnitSquare(Line2<double>(Point(0, 0), Point(1, 1)), tmax, tmin);
    EXPECT_NEAR(tmax, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(tmin, 0, 1e-12);
    // From the middle to the right: the parameters of the left and right sides.
    ClipLineToUnitSquare(Line2<double>(Point(0.5, 0.5), Point(2, 0.5)), tmax, tmin);
    EXPECT_NEAR(tmax, 0.5, 1e-12);
    EXPECT_NEAR(tmin, -0.5, 1e-12);
    // A line that misses the square.
    ClipLineToUnitSquare(Line2<double>(Point(2, 0), Point(3, 1)), tmax, tmin);
    EXPECT_EQ(tmax, 0);
    EXPECT_EQ(tmin, 0);
    // A line that only touches a corner crosses once.
    ClipLineToUnitSquare(Line2<double>(Point(-1, 1), Point(1, -1)), tmax, tmin);
    EXPECT_EQ(tmax, 0);
    EXPECT_EQ(tmin, 0);
}

TEST(CropDragGeometryTest, EdgeCornersSlideTowardsThePivotAndStayInside)
{
    // The left edge of (0.25, 0.25, 0.5, 0.5) dragged to x = 0.
    Point c0(0, 0.25);
    Point c1(0, 0.75);
    ConstrainEdgeDrag(Point(0.75, 0.5), Point(0.25, 0.25), Point(0.25, 0.75), c0, c1);
    EXPECT_NEAR(c0.x, 0, 1e-12);
    EXPECT_NEAR(c0.y, 0.125, 1e-12);
    EXPECT_NEAR(c1.x, 0, 1e-12);
    EXPECT_NEAR(c1.y, 0.875, 1e-12);

    // An edge parallel to a corner's line keeps that corner.
    Point p0(0.3, 0.2);
    Point p1(0.9, 0.2);
    ConstrainEdgeDrag(Point(0.9, 0.2), Point(0.1, 0.2), Point(0.1, 0.6), p0, p1);
    EXPECT_EQ(p0.x, 0.3);
    EXPECT_EQ(p0.y, 0.2);

    // Dragged past the square, the corners stop where their lines leave it.
    Point d0(-0.5, 0.25);
    Point d1(-0.5, 0.75);
    ConstrainEdgeDrag(Point(0.75, 0.5), Point(0.25, 0.25), Point(0.25, 0.75), d0, d1);
    EXPECT_NEAR(d0.x, 0, 1e-12);
    EXPECT_NEAR(d0.y, 0.125, 1e-12);
    EXPECT_NEAR(d1.y, 0.875, 1e-12);
}

TEST(CropDragGeometryTest, DragStepsMoveAndResizeInsideTheSquare)
{
    const QPointF minimum(0.1, 0.1);
    const struct {
        const char* what;
        int zone;
        QRectF start;
        QPointF delta;
        QRectF expected;
    } cases[] = {
        { "bottom-right corner stops where the diagonal leaves the square", kCropBottomRight,
            { 0.25, 0, 0.5, 0.5 }, { 0.5, 0.5 }, { 0.25, 0, 0.75, 0.75 } },
        { "left edge stops at 0, symmetric about the pivot", kCropLeftEdge, { 0.25, 0.25, 0.5, 0.5 },
            { -0.5, 0 }, { 0, 0.125, 0.75, 0.75 } },
        // The pointer's (-0.1, -0.02) projects to (-0.088, -0.044) on the diagonal.
        { "top-left corner keeps the aspect", kCropTopLeft, { 0.2, 0.2, 0.6, 0.3 }, { -0.1, -0.02 },
            { 0.112, 0.156, 0.688, 0.344 } },
        { "a move stays inside", kCropInside, { 0.2, 0.3, 0.5, 0.4 }, { 0.6, -0.9 }, { 0.5, 0, 0.5, 0.4 } },
        { "a move inside", kCropInside, { 0.2, 0.3, 0.5, 0.4 }, { 0.1, 0.05 }, { 0.3, 0.35, 0.5, 0.4 } },
        { "a square shrinks to the minimum", kCropBottomRight, { 0.25, 0.25, 0.5, 0.5 }, { -1, -1 },
            { 0.25, 0.25, 0.1, 0.1 } },
        // Sliding along a wide rectangle's diagonal would leave it 0.06 high.
        { "a wide rectangle keeps the minimum height", kCropBottomRight, { 0.25, 0, 0.5, 0.25 }, { -1, -1 },
            { 0.25, 0, 0.2, 0.1 } },
        { "an edge of a wide rectangle keeps the minimum height", kCropRightEdge, { 0.2, 0.4, 0.6, 0.2 },
            { -1, 0 }, { 0.2, 0.45, 0.3, 0.1 } },
    };
    for (const auto& c : cases)
        ExpectRectNear(
            DragCropRectangle(c.zone, c.start, c.start, c.delta, minimum, true), c.expected, c.what);

    // Without the aspect kept, edges move on their own.
    ExpectRectNear(DragCropRectangle(kCropTopEdge, QRectF(0.2, 0.2, 0.5, 0.5), QRectF(0.2, 0.2, 0.5, 0.5),
                       QPointF(0.3, -0.1), minimum, false),
        QRectF(0.2, 0.1, 0.5, 0.6), "free top edge");
    // Outside a zone nothing moves.
    ExpectRectNear(DragCropRectangle(kCropOutside, QRectF(0.2, 0.2, 0.5, 0.5), QRectF(0.3, 0.2, 0.4, 0.5),
                       QPointF(0.3, 0.3), minimum, true),
        QRectF(0.3, 0.2, 0.4, 0.5), "outside");
}

// Every resize zone moves its own edges: freely, each by the pointer's step; with the aspect kept,
// corners along the diagonal through the opposite corner and edges towards the middle of the
// opposite edge (a square stays a square).
TEST(CropDragGeometryTest, EveryResizeZoneMovesItsOwnEdges)
{
    const QPointF minimum(0.1, 0.1);
    const QRectF square(0.2, 0.2, 0.5, 0.5);
    const struct {
        const char* what;
        int zone;
        bool keepAspect;
        QPointF delta;
        QRectF expected;
    } cases[] = {
        { "free top-left corner", kCropTopLeft, false, { 0.05, -0.1 }, { 0.25, 0.1, 0.45, 0.6 } },
        { "free top-right corner", kCropTopRight, false, { 0.05, -0.1 }, { 0.2, 0.1, 0.55, 0.6 } },
        { "free bottom-left corner", kCropBottomLeft, false, { 0.05, -0.1 }, { 0.25, 0.2, 0.45, 0.4 } },
        { "free bottom-right corner", kCropBottomRight, false, { 0.05, -0.1 }, { 0.2, 0.2, 0.55, 0.4 } },
        { "free left edge", kCropLeftEdge, false, { 0.05, -0.1 }, { 0.25, 0.2, 0.45, 0.5 } },
        { "free top edge", kCropTopEdge, false, { 0.05, -0.1 }, { 0.2, 0.1, 0.5, 0.6 } },
        { "free right edge", kCropRightEdge, false, { 0.05, -0.1 }, { 0.2, 0.2, 0.55, 0.5 } },
        { "free bottom edge", kCropBottomEdge, false, { 0.05, -0.1 }, { 0.2, 0.2, 0.5, 0.4 } },
        { "top-right corner keeps the aspect", kCropTopRight, true, { 0.05, -0.05 },
            { 0.2, 0.15, 0.55, 0.55 } },
        { "bottom-left corner keeps the aspect", kCropBottomLeft, true, { -0.05, 0.05 },
            { 0.15, 0.2, 0.55, 0.55 } },
        { "top edge keeps the aspect", kCropTopEdge, true, { 0, -0.1 }, { 0.15, 0.1, 0.6, 0.6 } },
        { "bottom edge keeps the aspect", kCropBottomEdge, true, { 0, 0.1 }, { 0.15, 0.2, 0.6, 0.6 } },
        { "left edge keeps the aspect", kCropLeftEdge, true, { -0.1, 0 }, { 0.1, 0.15, 0.6, 0.6 } },
        { "right edge keeps the aspect", kCropRightEdge, true, { 0.1, 0 }, { 0.2, 0.15, 0.6, 0.6 } },
    };
    for (const auto& c : cases)
        ExpectRectNear(
            DragCropRectangle(c.zone, square, square, c.delta, minimum, c.keepAspect), c.expected, c.what);
}

} // namespace
