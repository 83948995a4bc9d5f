// Straight lines in the plane: an origin and a unit direction (T = double or float).
#pragma once

#include "base/Vector2.h"

template <typename T> class Line2 {
public:
    using Point = Vector2<T>;

    // Fields left at zero.
    Line2() = default;
    // Through p and q; direction (1, 0) when they are closer than 1e-10.
    Line2(const Point& p, const Point& q);
    // Through p along d; d is normalised unless isUnit (a degenerate d becomes (1, 0)).
    Line2(const Point& p, const Point& d, bool isUnit);
    // Perpendicular bisector of p and q, through their midpoint.
    static Line2 Bisector(const Point& p, const Point& q);

    const Point& Origin() const { return origin; }
    const Point& Direction() const { return direction; }
    Point PointAt(T t) const { return Point(origin.x + t * direction.x, origin.y + t * direction.y); }
    void Reverse() { direction = -direction; }
    // The parallel line moved by d along the normal (-direction.y, direction.x).
    Line2 Offset(T d) const;
    // Parameter of the foot of the perpendicular from p.
    T ParameterOf(const Point& p) const;
    // Distance from the line, positive on the normal's side.
    T SignedDistance(const Point& p) const;
    T SignedDistanceOpposite(const Point& p) const { return -SignedDistance(p); }
    T Distance(const Point& p) const;
    // 0 with the parameters of the crossing on this line (t) and on other (u); -1 when the
    // lines are parallel (outputs untouched).
    int Intersect(const Line2& other, T& t, T& u) const;
    // 0 with the crossing point; -1 when parallel (output untouched).
    int IntersectionPoint(const Line2& other, Point& point) const;

private:
    // d / |d|, or (1, 0) when |d| < 1e-10; the length is taken in double.
    static Point Normalized(const Point& d);

    Point origin;
    Point direction;
};

extern template class Line2<double>;
extern template class Line2<float>;
