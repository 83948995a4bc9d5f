// Floating-point rectangle operations.
#include "base/DoubleRect.h"

#include <algorithm>
#include <cmath>

// Edge arithmetic that changes a rectangle in place or returns a new one, with Expanded and
// Intersect as thin wrappers around Expand and Intersection. Edges are not put back in order: a
// negative margin larger than half the width leaves left beyond right, which counts as empty. Only
// Intersection turns such a result into zeros.
void DoubleRect::Expand(double dx, double dy)
{
    left -= dx;
    top -= dy;
    right += dx;
    bottom += dy;
}

DoubleRect DoubleRect::Expanded(double dx, double dy) const
{
    DoubleRect r(*this);
    r.Expand(dx, dy);
    return r;
}

void DoubleRect::Intersect(const DoubleRect& r)
{
    *this = Intersection(r);
}

DoubleRect DoubleRect::Intersection(const DoubleRect& r) const
{
    DoubleRect result(
        std::max(left, r.left), std::max(top, r.top), std::min(right, r.right), std::min(bottom, r.bottom));
    // Spans 0 to 4 and 6 to 9 give left 6 and right 4. Zeroing such crossed edges makes every
    // empty overlap compare equal.
    if (result.IsEmpty())
        result.MakeEmpty();
    return result;
}

DoubleRect DoubleRect::Union(const DoubleRect& r) const
{
    // Without these two checks an all-zero rectangle would drag the origin into the result: joined
    // with (5, 5, 9, 9) it would give (0, 0, 9, 9).
    if (IsEmpty())
        return r;
    if (r.IsEmpty())
        return *this;
    return DoubleRect(
        std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom));
}

bool DoubleRect::Inside(const Vector2<double>& p) const
{
    return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
}

bool DoubleRect::Inside(const Vector2<float>& p) const
{
    return Inside(Vector2<double>(p));
}

void DoubleRect::GrowToEncompass(const Vector2<double>& p)
{
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
}

void DoubleRect::RotateAndBound(double angle, const Vector2<double>& centre)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double xs[4] = { left, right, left, right };
    const double ys[4] = { top, top, bottom, bottom };
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = (xs[i] - centre.x) * c - (ys[i] - centre.y) * s + centre.x;
        const double y = (xs[i] - centre.x) * s + (ys[i] - centre.y) * c + centre.y;
        // The first corner seeds the bounds; starting from the zeros above would keep the origin
        // inside them.
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    left = minX;
    right = maxX;
    top = minY;
    bottom = maxY;
}

void DoubleRect::RotateAndBound(double angle)
{
    // For (0, 0, 4, 2) turned by a quarter circle the centre stays at (2, 1) and the bounds become
    // (1, -1, 3, 3), up to rounding.
    RotateAndBound(angle, Vector2<double>((left + right) / 2, (top + bottom) / 2));
}
