// The integer rectangle of the system (half-open, document pixels, y down) and the tilings
// that cut it into render blocks, strips and parallel cells.
#pragma once

#include "base/DoubleRect.h"
#include "base/Vector2.h"

#include <cstdint>
#include <vector>

class IntRect;
using IntRectList = std::vector<IntRect>;

// Holds the pixels left <= x < right, top <= y < bottom. Empty when right <= left or
// bottom <= top; operations that produce an empty result give the all-zero rectangle.
class IntRect {
public:
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr IntRect() = default;
    constexpr IntRect(int32_t l, int32_t t, int32_t r, int32_t b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {
    }
    constexpr IntRect(const Vector2<int>& upperLeft, const Vector2<int>& lowerRight)
        : left(upperLeft.x)
        , top(upperLeft.y)
        , right(lowerRight.x)
        , bottom(lowerRight.y)
    {
    }

    // --- Setting
    void Set(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void Set(const Vector2<int>& upperLeft, const Vector2<int>& lowerRight)
    {
        *this = IntRect(upperLeft, lowerRight);
    }
    void Set(const IntRect& r) { *this = r; }
    void SetUpperLeft(const Vector2<int>& p)
    {
        left = p.x;
        top = p.y;
    }
    void SetLowerRight(const Vector2<int>& p)
    {
        right = p.x;
        bottom = p.y;
    }
    // right = left + size.x, bottom = top + size.y.
    void SetSize(const Vector2<int>& size)
    {
        right = left + size.x;
        bottom = top + size.y;
    }
    void MakeEmpty() { left = top = right = bottom = 0; }
    // Swaps edges so that top <= bottom and left <= right.
    void Normalize();

    // --- Size and tests
    // right - left and bottom - top, computed in 64 bits and held to the int32 range: edges far
    // apart (a rectangle spanning more than 2^31) give the largest width rather than overflow.
    int32_t Width() const { return HeldExtent(static_cast<int64_t>(right) - left); }
    int32_t Height() const { return HeldExtent(static_cast<int64_t>(bottom) - top); }
    // Number of pixels, 0 when empty; 64-bit so large rectangles do not overflow.
    int64_t Area() const
    {
        return IsEmpty() ? 0 : (static_cast<int64_t>(right) - left) * (static_cast<int64_t>(bottom) - top);
    }
    static int32_t HeldExtent(int64_t extent)
    {
        return static_cast<int32_t>(extent > INT32_MAX ? INT32_MAX : extent < INT32_MIN ? INT32_MIN : extent);
    }
    Vector2<int> UpperLeft() const { return Vector2<int>(left, top); }
    Vector2<int> LowerRight() const { return Vector2<int>(right, bottom); }
    Vector2<int> Size() const { return Vector2<int>(Width(), Height()); }

    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const IntRect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const IntRect& r) const { return !(*this == r); }
    bool AtOrigin() const { return left == 0 && top == 0; }
    bool Overlaps(const IntRect& r) const;
    // True when this is empty or lies inside r.
    bool EnclosedBy(const IntRect& r) const;
    // True when (x, y) is one of the pixels held.
    bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
    // left <= p.x <= right - 1 and top <= p.y <= bottom - 1.
    bool InsideForInterpolation(const Vector2<double>& p) const;
    bool InsideForInterpolation(const Vector2<float>& p) const;
    bool InsideForInterpolation(const Vector2<fixdec>& p) const;
    // left + m - 1 <= p.x < right - m and top + m - 1 <= p.y < bottom - m.
    bool InsideForInterpolation(const Vector2<double>& p, int m) const;

    // --- Set operations and arithmetic
    IntRect Intersection(const IntRect& r) const;
    void Intersect(const IntRect& r) { *this = Intersection(r); }
    // Bounding rectangle; an empty operand is ignored (empty ∪ r is r even when r is empty).
    IntRect Union(const IntRect& r) const;
    void Offset(const Vector2<int>& v);
    IntRect OffsetEx(const Vector2<int>& v) const;
    // (0, 0, width, height).
    IntRect OffsetToOrigin() const { return IntRect(0, 0, Width(), Height()); }
    // Moves this rectangle so that its centre is on r's (truncated whole-pixel shift).
    void CenterOn(const IntRect& r);
    void Expand(int n) { Expand(n, n); }
    void Expand(int dx, int dy);
    void Expand(const Vector2<int>& v) { Expand(v.x, v.y); }
    IntRect Expanded(int n) const { return Expanded(n, n); }
    IntRect Expanded(int dx, int dy) const;
    IntRect Expanded(const Vector2<int>& v) const { return Expanded(v.x, v.y); }
    void Scale(int s) { Scale(s, s); }
    void Scale(int sx, int sy);
    // Edges divided, truncating towards zero; divisors must be non-zero.
    void Divide(int d) { Divide(d, d); }
    void Divide(int dx, int dy);
    // Every edge e becomes floor(e × s + 0.5).
    IntRect ScaledWithRounding(double s) const;
    // Every edge e becomes (e + z - 1) / z.
    void ZoomOut(int z);
    // left, top × z; right, bottom become z × (e - 1) + 1.
    void ZoomIn(int z);
    // The coarse pixels wholly covered: left, top (e + z - 1) / z; right, bottom e / z.
    void ZoomOutSafe(int z);
    // All edges (e + z - 1) / z, then right, bottom held to limit.right / z, limit.bottom / z.
    void ZoomOutSafe(int z, const IntRect& limit);
    // Moves this rectangle into r keeping its size where possible, then clips to r.
    void FitInside(const IntRect& r);
    // The overlap with r grown by m on every side; zero when empty.
    void TightCalculationArea(const IntRect& r, const int& m);
    // Integer bounds of this rectangle rotated by angle radians about centre.
    void RotateAndBound(double angle, const Vector2<int>& centre);

    // --- Points against the rectangle
    Vector2<int> NearestInside(const Vector2<int>& p) const;
    Vector2<double> NearestInside(const Vector2<double>& p) const;
    Vector2<float> NearestInside(const Vector2<float>& p) const;
    // Mirrors p at the edge pixels, then clamps if still outside.
    Vector2<double> ReflectInside(const Vector2<double>& p) const;
    Vector2<float> ReflectInside(const Vector2<float>& p) const;
    Vector2<int> ReflectInside(const Vector2<int>& p) const;
    double From_Edge(Vector2<double> p) const;
    double From_Edge_Signed(Vector2<double> p) const;
    // Torus geometry with this rectangle as the tile.
    Vector2<double> NearestInTile(const Vector2<double>& p, const Vector2<double>& q) const;
    Vector2<double> DifferenceInTile(const Vector2<double>& p, const Vector2<double>& q) const;
    double DistanceSquaredInTile(const Vector2<double>& p, const Vector2<double>& q) const;
    // r wrapped into this rectangle taken as a torus: at most four pieces.
    IntRectList WrapInTile(const IntRect& r) const;

    // --- Tilings
    // Square tiles of side size, rows from the bottom edge upwards, each row left to right;
    // the last tile of each row and the tiles of the top row are the partial ones.
    // Empty for an empty rectangle or size < 1.
    IntRectList DivideIntoBlocks(int size) const;
    // n full-width strips of height / n; the last takes the remainder. Empty for n = 0.
    IntRectList DivideIntoHorizontalStrips(unsigned n) const;
    // n cells as square as the grid allows, top row first. Empty for n = 0.
    IntRectList DivideIntoSquares(unsigned n) const;
    // The parts of area outside covered: at most four non-overlapping rectangles.
    static IntRectList NotCovered(const IntRect& area, const IntRect& covered);
};

// Number of blocks DivideIntoBlocks makes (0 for an empty area or size < 1).
int Blocks_in_Area(const IntRect* area, int size);
// One step of the DivideIntoBlocks walk: an empty block starts it; after the last block the
// result is the all-zero rectangle.
void Calculate_Next_Block(const IntRect& area, IntRect& block, int size);
// Where a ray along direction through the rectangle's centre enters the rectangle, moved 0.1
// along the ray to lie inside; written to out and returned.
Vector2<double> Rect_Entry(IntRect* r, Vector2<double>* direction, Vector2<double>* out);
