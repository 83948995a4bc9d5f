// Line geometry with one convention for degenerate directions.
#include "base/Line2.h"

#include "base/QVMath.h"

#include <cmath>

// Builds lines from two points, from a point and a vector, or as a bisector, then measures and
// intersects them. Apart from default construction and vectors passed as already unit, directions
// go through Normalized, and the projection, distance and offset formulas rely on that unit
// length.
template <typename T> typename Line2<T>::Point Line2<T>::Normalized(const Point& d)
{
    const double x = d.x;
    const double y = d.y;
    const T length = static_cast<T>(std::sqrt(x * x + y * y));
    if (static_cast<double>(length) < 1e-10)
        return Point(T(1), T(0));
    return Point(d.x / length, d.y / length);
}

template <typename T>
Line2<T>::Line2(const Point& p, const Point& q)
    : origin(p)
    , direction(Normalized(q - p))
{
}

template <typename T>
Line2<T>::Line2(const Point& p, const Point& d, bool isUnit)
    : origin(p)
    , direction(isUnit ? d : Normalized(d))
{
}

template <typename T> Line2<T> Line2<T>::Bisector(const Point& p, const Point& q)
{
    const Point midpoint((p.x + q.x) / T(2), (p.y + q.y) / T(2));
    const Point d = q - p;
    // The vector from p to q is turned a quarter left: (0, 0) and (4, 0) give midpoint (2, 0) and
    // direction (0, 1).
    return Line2(midpoint, Point(-d.y, d.x), false);
}

template <typename T> Line2<T> Line2<T>::Offset(T d) const
{
    return Line2(Point(origin.x - d * direction.y, origin.y + d * direction.x), direction, true);
}

template <typename T> T Line2<T>::ParameterOf(const Point& p) const
{
    return direction.x * (p.x - origin.x) + direction.y * (p.y - origin.y);
}

template <typename T> T Line2<T>::SignedDistance(const Point& p) const
{
    // The cross product: with origin (0, 0) and direction (1, 0), the point (3, 2) gives 2.
    return direction.x * (p.y - origin.y) - direction.y * (p.x - origin.x);
}

template <typename T> T Line2<T>::Distance(const Point& p) const
{
    return std::abs(SignedDistance(p));
}

template <typename T> int Line2<T>::Intersect(const Line2& other, T& t, T& u) const
{
    const Point& a = origin;
    const Point& d = direction;
    const Point& b = other.origin;
    const Point& e = other.direction;
    // Two rows of t * d - u * e = b - a, each with its right-hand side last; the solution is read
    // back from that column, hence indices 2 and 5.
    T matrix[6] = { d.x, -e.x, b.x - a.x, d.y, -e.y, b.y - a.y };
    if (!SolveLinearSystem(matrix, 2))
        return -1;
    t = matrix[2];
    u = matrix[5];
    return 0;
}

template <typename T> int Line2<T>::IntersectionPoint(const Line2& other, Point& point) const
{
    T t, u;
    if (Intersect(other, t, u) != 0)
        return -1;
    point = PointAt(t);
    return 0;
}

template class Line2<double>;
template class Line2<float>;
