// Floating-point rectangle (left, top, right, bottom) for geometry; half-open for inside tests.
#pragma once

#include "base/Vector2.h"

class DoubleRect {
public:
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    constexpr DoubleRect() = default;
    constexpr DoubleRect(double l, double t, double r, double b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {
    }

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }

    void MakeEmpty() { left = top = right = bottom = 0; }
    // left >= right or top >= bottom.
    bool IsEmpty() const { return left >= right || top >= bottom; }
    bool operator==(const DoubleRect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const DoubleRect& r) const { return !(*this == r); }

    void Expand(double d) { Expand(d, d); }
    void Expand(double dx, double dy);
    DoubleRect Expanded(double d) const { return Expanded(d, d); }
    DoubleRect Expanded(double dx, double dy) const;

    // Overlap of both; all zero when empty.
    void Intersect(const DoubleRect& r);
    DoubleRect Intersection(const DoubleRect& r) const;
    // Bounding rectangle of both; an empty operand is ignored.
    DoubleRect Union(const DoubleRect& r) const;

    // left <= p.x < right and top <= p.y < bottom.
    bool Inside(const Vector2<double>& p) const;
    bool Inside(const Vector2<float>& p) const;
    // Widens the edges to reach p (p becomes an edge, so Inside(p) may stay false).
    void GrowToEncompass(const Vector2<double>& p);

    // Exact bounds of this rectangle rotated by angle radians about centre.
    void RotateAndBound(double angle, const Vector2<double>& centre);
    // The same about the rectangle's own centre.
    void RotateAndBound(double angle);
};
