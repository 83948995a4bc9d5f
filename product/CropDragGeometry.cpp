// Hit test and drag of the crop rectangle.
#include "product/CropDragGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

using Point = Vector2<double>;

constexpr double kSameCrossing = 1e-6;
// How far past a side's ends a crossing still counts, for rounding at the corners.
constexpr double kSideSlack = 1e-12;

float SquaredDistance(float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    return dx * dx + dy * dy;
}

// The edges of a rectangle that a drag changes.
struct Edges {
    double left, top, right, bottom;
    QRectF Rect() const { return QRectF(left, top, right - left, bottom - top); }
};

Edges EdgesOf(const QRectF& r)
{
    return { r.x(), r.y(), r.x() + r.width(), r.y() + r.height() };
}

// The start rectangle scaled by k about anchor.
QRectF ScaledAbout(const QRectF& start, const Point& anchor, double k)
{
    const double left = anchor.x + (start.x() - anchor.x) * k;
    const double top = anchor.y + (start.y() - anchor.y) * k;
    return QRectF(left, top, start.width() * k, start.height() * k);
}

} // namespace

CropZone CropZoneAt(const QRectF& crop, const QPointF& p, double zoom)
{
    const float scale = 1.0f / std::max(0.0001f, static_cast<float>(zoom));
    const float tolerance = 20.0f * scale;
    const double qx = p.x() - 8;
    const double qy = p.y() - 8;
    const double left = crop.x();
    const double top = crop.y();
    const double right = crop.x() + crop.width();
    const double bottom = crop.y() + crop.height();

    const float fx = static_cast<float>(qx);
    const float fy = static_cast<float>(qy);
    const struct {
        double x, y;
        CropZone zone;
    } corners[] = { { left, top, kCropTopLeft }, { right, top, kCropTopRight },
        { left, bottom, kCropBottomLeft }, { right, bottom, kCropBottomRight } };
    CropZone nearest = kCropOutside;
    float nearestDistance = 0;
    for (const auto& corner : corners) {
        const float d = SquaredDistance(fx, fy, static_cast<float>(corner.x), static_cast<float>(corner.y));
        if (nearest == kCropOutside || d < nearestDistance) {
            nearest = corner.zone;
            nearestDistance = d;
        }
    }
    if (nearestDistance < tolerance * tolerance)
        return nearest;

    const bool withinRows = top <= qy && qy <= bottom;
    const bool withinColumns = left <= qx && qx <= right;
    if (withinRows && std::abs(qx - left) < tolerance)
        return kCropLeftEdge;
    if (withinRows && std::abs(qx - right) < tolerance)
        return kCropRightEdge;
    if (withinColumns && std::abs(qy - top) < tolerance)
        return kCropTopEdge;
    if (withinColumns && std::abs(qy - bottom) < tolerance)
        return kCropBottomEdge;
    if (withinRows && withinColumns)
        return kCropInside;
    return kCropOutside;
}

void ClipLineToUnitSquare(const Line2<double>& line, double& tmax, double& tmin)
{
    const Line2<double> sides[] = {
        Line2<double>(Point(0, 0), Point(0, 1)), // left
        Line2<double>(Point(0, 0), Point(1, 0)), // top
        Line2<double>(Point(1, 0), Point(1, 1)), // right
        Line2<double>(Point(0, 1), Point(1, 1)), // bottom
    };
    double crossings[4];
    int count = 0;
    for (const Line2<double>& side : sides) {
        double t = 0;
        double u = 0;
        if (line.Intersect(side, t, u) != 0)
            continue;
        if (u < -kSideSlack || u > 1 + kSideSlack)
            continue;
        const bool seen = std::any_of(
            crossings, crossings + count, [t](double other) { return std::abs(other - t) < kSameCrossing; });
        if (!seen)
            crossings[count++] = t;
    }
    if (count < 2) {
        tmax = tmin = 0;
        return;
    }
    tmax = std::max(crossings[0], crossings[1]);
    tmin = std::min(crossings[0], crossings[1]);
}

void ConstrainEdgeDrag(const Point& pivot, const Point& s0, const Point& s1, Point& c0, Point& c1)
{
    const Line2<double> lines[2] = { Line2<double>(s0, pivot), Line2<double>(s1, pivot) };
    double high = 1e6;
    double low = -1e6;
    for (const Line2<double>& line : lines) {
        double tmax = 0;
        double tmin = 0;
        ClipLineToUnitSquare(line, tmax, tmin);
        high = std::min(high, tmax);
        low = std::max(low, tmin);
    }
    const Line2<double> edge(c0, c1);
    Point* corners[2] = { &c0, &c1 };
    for (int i = 0; i < 2; ++i) {
        double t = 0;
        double u = 0;
        if (lines[i].Intersect(edge, t, u) == 0)
            *corners[i] = lines[i].PointAt(std::clamp(t, low, std::max(low, high)));
    }
}

namespace {

// The corners of a rectangle, by name.
struct Corners {
    Point topLeft, topRight, bottomLeft, bottomRight;
};

Corners CornersOf(const QRectF& r)
{
    return { Point(r.x(), r.y()), Point(r.x() + r.width(), r.y()), Point(r.x(), r.y() + r.height()),
        Point(r.x() + r.width(), r.y() + r.height()) };
}

// A move: start shifted by delta, held whole inside the unit square.
QRectF MovedInside(const QRectF& start, const QPointF& delta)
{
    double x = start.x() + delta.x();
    double y = start.y() + delta.y();
    x += std::max(0.0, -x) - std::max(0.0, x + start.width() - 1);
    y += std::max(0.0, -y) - std::max(0.0, y + start.height() - 1);
    return QRectF(x, y, start.width(), start.height());
}

// A resize without the aspect: the edges of zone moved by delta from start, each held inside the
// unit square and at least minimum from the opposite edge of current (the rectangle before this
// step).
Edges DraggedEdges(
    int zone, const QRectF& start, const QRectF& current, const QPointF& delta, const QPointF& minimum)
{
    // How far in the far corner must stay, and how far out the near corner may go.
    const Edges now = EdgesOf(current);
    const double farX = std::min(now.left + minimum.x(), now.right);
    const double farY = std::min(now.top + minimum.y(), now.bottom);
    const double nearX = std::max(now.right - minimum.x(), now.left);
    const double nearY = std::max(now.bottom - minimum.y(), now.top);
    const auto lowX = [nearX](double v) { return v < 0 ? 0.0 : std::min(v, nearX); };
    const auto lowY = [nearY](double v) { return v < 0 ? 0.0 : std::min(v, nearY); };
    const auto highX = [farX](double v) { return v < farX ? farX : std::min(v, 1.0); };
    const auto highY = [farY](double v) { return v < farY ? farY : std::min(v, 1.0); };

    const Edges from = EdgesOf(start);
    const bool left = zone == kCropTopLeft || zone == kCropBottomLeft || zone == kCropLeftEdge;
    const bool right = zone == kCropTopRight || zone == kCropBottomRight || zone == kCropRightEdge;
    const bool top = zone == kCropTopLeft || zone == kCropTopRight || zone == kCropTopEdge;
    const bool bottom = zone == kCropBottomLeft || zone == kCropBottomRight || zone == kCropBottomEdge;
    Edges e = from;
    if (left)
        e.left = lowX(from.left + delta.x());
    if (right)
        e.right = highX(from.right + delta.x());
    if (top)
        e.top = lowY(from.top + delta.y());
    if (bottom)
        e.bottom = highY(from.bottom + delta.y());
    return e;
}

// A corner's resize with start's aspect: the dragged corner slides on the diagonal through the
// opposite corner (the anchor), to where the freely dragged corner of e lies on it, held inside
// the unit square.
QRectF CornerDragWithAspect(int zone, const QRectF& start, const Edges& e, Point& anchor)
{
    const Corners c = CornersOf(start);
    Point dragged;
    Point moved;
    switch (zone) {
    case kCropTopLeft:
        dragged = c.topLeft, anchor = c.bottomRight, moved = Point(e.left, e.top);
        break;
    case kCropTopRight:
        dragged = c.topRight, anchor = c.bottomLeft, moved = Point(e.right, e.top);
        break;
    case kCropBottomLeft:
        dragged = c.bottomLeft, anchor = c.topRight, moved = Point(e.left, e.bottom);
        break;
    default:
        dragged = c.bottomRight, anchor = c.topLeft, moved = Point(e.right, e.bottom);
        break;
    }
    const Line2<double> diagonal(dragged, anchor);
    double tmax = 0;
    double tmin = 0;
    ClipLineToUnitSquare(diagonal, tmax, tmin);
    const Point corner
        = diagonal.PointAt(std::clamp(diagonal.ParameterOf(moved), tmin, std::max(tmin, tmax)));
    return QRectF(QPointF(std::min(corner.x, anchor.x), std::min(corner.y, anchor.y)),
        QPointF(std::max(corner.x, anchor.x), std::max(corner.y, anchor.y)));
}

// An edge's resize with start's aspect: the dragged edge's corners slide on their lines towards
// the middle of the opposite edge (the anchor), held inside the unit square (ConstrainEdgeDrag).
QRectF EdgeDragWithAspect(int zone, const QRectF& start, const Edges& e, Point& anchor)
{
    const Corners c = CornersOf(start);
    const double x0 = start.x();
    const double y0 = start.y();
    const double w0 = start.width();
    const double h0 = start.height();
    Point s0;
    Point s1;
    switch (zone) {
    case kCropLeftEdge:
        anchor = Point(x0 + w0, y0 + h0 / 2), s0 = c.topLeft, s1 = c.bottomLeft;
        break;
    case kCropTopEdge:
        anchor = Point(x0 + w0 / 2, y0 + h0), s0 = c.topLeft, s1 = c.topRight;
        break;
    case kCropRightEdge:
        anchor = Point(x0, y0 + h0 / 2), s0 = c.topRight, s1 = c.bottomRight;
        break;
    default:
        anchor = Point(x0 + w0 / 2, y0), s0 = c.bottomLeft, s1 = c.bottomRight;
        break;
    }
    const bool vertical = zone == kCropLeftEdge || zone == kCropRightEdge;
    const double edgeX = zone == kCropLeftEdge ? e.left : e.right;
    const double edgeY = zone == kCropTopEdge ? e.top : e.bottom;
    Point c0 = vertical ? Point(edgeX, e.top) : Point(e.left, edgeY);
    Point c1 = vertical ? Point(edgeX, e.bottom) : Point(e.right, edgeY);
    ConstrainEdgeDrag(anchor, s0, s1, c0, c1);
    switch (zone) {
    case kCropLeftEdge:
        return Edges { c0.x, c0.y, e.right, c1.y }.Rect();
    case kCropTopEdge:
        return Edges { c0.x, c0.y, c1.x, e.bottom }.Rect();
    case kCropRightEdge:
        return Edges { e.left, c0.y, c0.x, c1.y }.Rect();
    default:
        return Edges { c0.x, e.top, c1.x, c0.y }.Rect();
    }
}

// Sliding along a line of start's aspect can take the shorter side below its minimum while the
// longer one still has room; the smallest allowed size is start scaled about the anchor.
QRectF NoSmallerThanAllowed(
    const QRectF& start, const Point& anchor, const QPointF& minimum, const QRectF& result)
{
    const double w0 = start.width();
    const double h0 = start.height();
    if (!(w0 > 0 && h0 > 0))
        return result;
    const double smallest = std::min(1.0, std::max(minimum.x() / w0, minimum.y() / h0));
    const double k = std::min(result.width() / w0, result.height() / h0);
    return k < smallest ? ScaledAbout(start, anchor, smallest) : result;
}

} // namespace

QRectF DragCropRectangle(int zone, const QRectF& start, const QRectF& current, const QPointF& delta,
    const QPointF& minimum, bool keepAspect)
{
    if (zone == kCropInside)
        return MovedInside(start, delta);
    if (!IsCropResizeZone(zone))
        return current;
    const Edges dragged = DraggedEdges(zone, start, current, delta, minimum);
    if (!keepAspect)
        return dragged.Rect();
    Point anchor;
    const QRectF kept = zone <= kCropBottomRight ? CornerDragWithAspect(zone, start, dragged, anchor)
                                                 : EdgeDragWithAspect(zone, start, dragged, anchor);
    return NoSmallerThanAllowed(start, anchor, minimum, kept);
}
