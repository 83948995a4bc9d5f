// Geometry of the in-preview crop rectangle: its zones, the hit test, and the drag that moves or
// resizes it inside the unit square with its aspect kept.
#pragma once

#include "base/Line2.h"
#include "base/Vector2.h"

#include <QPointF>
#include <QRectF>

// Where a point lies relative to the crop rectangle (1 is not used).
enum CropZone : int {
    kCropOutside = 0,
    kCropInside = 2,
    kCropTopLeft = 3,
    kCropTopRight = 4,
    kCropBottomLeft = 5,
    kCropBottomRight = 6,
    kCropLeftEdge = 7,
    kCropTopEdge = 8,
    kCropRightEdge = 9,
    kCropBottomEdge = 10,
};

inline bool IsCropResizeZone(int zone)
{
    return zone >= kCropTopLeft && zone <= kCropBottomEdge;
}

// The zone of point p (scene units) for the crop crop (scene units) shown at zoom. The pointer is
// taken 8 scene units up and to the left of p; corners and edges catch it within 20 screen pixels
// (20 / max(0.0001, zoom) scene units, in single precision). The nearest corner wins, then the
// left, right, top and bottom edges, then the inside.
CropZone CropZoneAt(const QRectF& crop, const QPointF& p, double zoom);

// The parameters at which line crosses the unit square, as (tmax, tmin); crossings closer than
// 1e-6 count once, so a line through a corner meets it once. (0, 0) when the line crosses the
// square in fewer than two places.
void ClipLineToUnitSquare(const Line2<double>& line, double& tmax, double& tmin);

// Keeps the dragged edge's corners on the lines from their start positions s0 and s1 towards
// pivot: each current corner moves to where its line meets the line through c0 and c1, held so
// that it stays inside the unit square. A corner whose line is parallel to the edge stays.
void ConstrainEdgeDrag(const Vector2<double>& pivot, const Vector2<double>& s0, const Vector2<double>& s1,
    Vector2<double>& c0, Vector2<double>& c1);

// One step of a drag, normalised (0..1 of the scene's width and height): the rectangle after the
// pointer moved by delta since the press, in zone, from start (the rectangle at the press);
// current is the rectangle before this step. The result stays inside the unit square and keeps at
// least minimum per axis (when start had it). A resize keeps start's aspect when keepAspect is
// set. Other zones leave current as it is.
QRectF DragCropRectangle(int zone, const QRectF& start, const QRectF& current, const QPointF& delta,
    const QPointF& minimum, bool keepAspect);
