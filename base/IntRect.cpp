// Integer rectangle operations and tilings.
#include "base/IntRect.h"

#include "base/QVMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

// Implements half-open rectangle arithmetic: editing edges, testing and moving points, torus
// geometry, and cutting an area into pieces. Methods either change the four edges in place or
// return a new value, and no other state is kept between calls. Intersection does the clipping for
// the block tilings and FitInside, and turns an empty overlap into the all-zero rectangle. Torus
// distances all go through ShortestOnTorus, while WrapInTile splits each axis by itself and
// combines the pieces. DivideIntoBlocks builds its whole list at once, and Calculate_Next_Block
// walks the same order one block at a time, with the block itself as the only state.
void IntRect::Normalize()
{
    if (bottom < top)
        std::swap(top, bottom);
    if (right < left)
        std::swap(left, right);
}

// The strict comparisons mean rectangles that merely share an edge do not overlap, and an empty
// rectangle overlaps nothing.
bool IntRect::Overlaps(const IntRect& r) const
{
    return std::max(left, r.left) < std::min(right, r.right)
        && std::max(top, r.top) < std::min(bottom, r.bottom);
}

bool IntRect::EnclosedBy(const IntRect& r) const
{
    // Without this early return, an empty rectangle lying elsewhere would fail the edge tests
    // below.
    if (IsEmpty())
        return true;
    return r.left <= left && r.top <= top && right <= r.right && bottom <= r.bottom;
}

bool IntRect::InsideForInterpolation(const Vector2<double>& p) const
{
    // Coordinates count from pixel to pixel, so the last pixel of a row is at right - 1. For edges
    // 0 and 10, 0.0 to 9.0 is accepted and 9.5 is not.
    return left <= p.x && p.x <= right - 1.0 && top <= p.y && p.y <= bottom - 1.0;
}

bool IntRect::InsideForInterpolation(const Vector2<float>& p) const
{
    return InsideForInterpolation(Vector2<double>(p));
}

bool IntRect::InsideForInterpolation(const Vector2<fixdec>& p) const
{
    // Compares raw fixed-point values, so no precision is lost in a conversion. The 64-bit factor
    // keeps edge * one from overflowing 32 bits.
    const int64_t one = fixdec::kOne;
    return left * one <= p.x.raw && p.x.raw <= (right - int64_t(1)) * one && top * one <= p.y.raw
        && p.y.raw <= (bottom - int64_t(1)) * one;
}

// Leaves room for m pixels on each side of p, from floor(p) - m + 1 to floor(p) + m. With edges 0
// and 10 and m = 2, p may run from 1 to just below 8; at 7.9 the pixels are 6 to 9.
bool IntRect::InsideForInterpolation(const Vector2<double>& p, int m) const
{
    return left + m - 1.0 <= p.x && p.x < double(right) - m && top + m - 1.0 <= p.y
        && p.y < double(bottom) - m;
}

IntRect IntRect::Intersection(const IntRect& r) const
{
    IntRect result(
        std::max(left, r.left), std::max(top, r.top), std::min(right, r.right), std::min(bottom, r.bottom));
    // Gives every empty overlap the same value, so results compare equal whichever way the
    // rectangles missed each other.
    if (result.IsEmpty())
        result.MakeEmpty();
    return result;
}

IntRect IntRect::Union(const IntRect& r) const
{
    // Empty operands are skipped because their edges would still count in min and max: an all-zero
    // rectangle would pull the origin into the bounds. This also lets a default rectangle start an
    // accumulation.
    if (IsEmpty())
        return r;
    if (r.IsEmpty())
        return *this;
    return IntRect(
        std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom));
}

void IntRect::Offset(const Vector2<int>& v)
{
    left += v.x;
    right += v.x;
    top += v.y;
    bottom += v.y;
}

IntRect IntRect::OffsetEx(const Vector2<int>& v) const
{
    IntRect r(*this);
    r.Offset(v);
    return r;
}

// Centres are those of the pixels held, hence Width() - 1. A span 0 to 4 has centre 1.5 and a span
// 0 to 7 has centre 3, so the shift of 1.5 is truncated to 1; in the other direction, -1.5 becomes
// -1.
void IntRect::CenterOn(const IntRect& r)
{
    const double ownX = left + (Width() - 1) * 0.5;
    const double ownY = top + (Height() - 1) * 0.5;
    const double otherX = r.left + (r.Width() - 1) * 0.5;
    const double otherY = r.top + (r.Height() - 1) * 0.5;
    Offset(Vector2<int>(static_cast<int>(otherX - ownX), static_cast<int>(otherY - ownY)));
}

// Negative amounts shrink the rectangle. Edges may then cross, which IsEmpty reports, but they are
// not reset to zero.
void IntRect::Expand(int dx, int dy)
{
    left -= dx;
    top -= dy;
    right += dx;
    bottom += dy;
}

IntRect IntRect::Expanded(int dx, int dy) const
{
    IntRect r(*this);
    r.Expand(dx, dy);
    return r;
}

// A negative factor reverses the order of the edges, so the result counts as empty until Normalize
// is called.
void IntRect::Scale(int sx, int sy)
{
    left *= sx;
    right *= sx;
    top *= sy;
    bottom *= sy;
}

void IntRect::Divide(int dx, int dy)
{
    left /= dx;
    right /= dx;
    top /= dy;
    bottom /= dy;
}

IntRect IntRect::ScaledWithRounding(double s) const
{
    // floor rounds halves the same way on both sides of zero: 1.5 becomes 2 and -1.5 becomes -1.
    // Rectangles that share an edge still share it after scaling.
    auto scale = [s](int32_t e) { return static_cast<int32_t>(std::floor(e * s + 0.5)); };
    return IntRect(scale(left), scale(top), scale(right), scale(bottom));
}

// For edges from 0 up this rounds up, keeping the coarse pixels k whose fine position k * z lies
// inside. With z = 4, edges 5 and 9 become 2 and 3, because only fine pixel 8 is a multiple of 4.
void IntRect::ZoomOut(int z)
{
    left = (left + z - 1) / z;
    top = (top + z - 1) / z;
    right = (right + z - 1) / z;
    bottom = (bottom + z - 1) / z;
}

void IntRect::ZoomIn(int z)
{
    left *= z;
    top *= z;
    // Maps the last pixel held, right - 1, and then adds 1 to make the edge exclusive again. With
    // z = 4, edges 2 and 3 become 8 and 9, which ZoomOut turns back into 2 and 3.
    right = z * (right - 1) + 1;
    bottom = z * (bottom - 1) + 1;
}

// With z = 4, edges 5 and 17 become 2 and 4: coarse pixels 2 and 3 cover fine pixels 8 to 15. If
// no coarse pixel fits, the edges can cross and are left that way.
void IntRect::ZoomOutSafe(int z)
{
    left = (left + z - 1) / z;
    top = (top + z - 1) / z;
    right /= z;
    bottom /= z;
}

void IntRect::ZoomOutSafe(int z, const IntRect& limit)
{
    ZoomOut(z);
    right = std::min(right, limit.right / z);
    bottom = std::min(bottom, limit.bottom / z);
}

// Each axis is shifted from its near side first and then from its far side. A span 0 to 12 fitted
// into 2 to 10 moves to 2 to 14, then to -2 to 10, and the final Intersect cuts it to 2 to 10.
void IntRect::FitInside(const IntRect& r)
{
    if (top < r.top) {
        bottom += r.top - top;
        top = r.top;
    }
    if (bottom > r.bottom) {
        top -= bottom - r.bottom;
        bottom = r.bottom;
    }
    if (left < r.left) {
        right += r.left - left;
        left = r.left;
    }
    if (right > r.right) {
        left -= right - r.right;
        right = r.right;
    }
    Intersect(r);
}

void IntRect::TightCalculationArea(const IntRect& r, const int& m)
{
    // The margin is applied before the empty test, so rectangles less than 2 * m apart still give
    // a result. Building it in a separate variable also keeps m valid if it refers to one of this
    // rectangle's edges.
    IntRect result(std::max(left, r.left) - m, std::max(top, r.top) - m, std::min(right, r.right) + m,
        std::min(bottom, r.bottom) + m);
    if (result.IsEmpty())
        result.MakeEmpty();
    *this = result;
}

void IntRect::RotateAndBound(double angle, const Vector2<int>& centre)
{
    DoubleRect d(left, top, right, bottom);
    d.RotateAndBound(angle, Vector2<double>(centre));
    // Rounding the upper left down and the lower right up keeps the whole rotated area inside the
    // integer bounds.
    left = static_cast<int32_t>(std::floor(d.left));
    top = static_cast<int32_t>(std::floor(d.top));
    right = static_cast<int32_t>(std::ceil(d.right));
    bottom = static_cast<int32_t>(std::ceil(d.bottom));
}

namespace {

// The upper limit is right - 1, the last pixel, not the exclusive edge. r must not be empty, since
// it then holds no pixel to return.
template <typename V> V ClampInside(const IntRect& r, V p)
{
    using T = decltype(p.x);
    if (p.x < r.left)
        p.x = static_cast<T>(r.left);
    else if (p.x > r.right - 1)
        p.x = static_cast<T>(r.right - 1);
    if (p.y < r.top)
        p.y = static_cast<T>(r.top);
    else if (p.y > r.bottom - 1)
        p.y = static_cast<T>(r.bottom - 1);
    return p;
}

// Mirrors once about the first or last pixel of each axis. With edges 0 and 10, -3 becomes 3 and
// 11 becomes 18 - 11 = 7.
template <typename V> V ReflectFloating(const IntRect& r, V p)
{
    using T = decltype(p.x);
    if (p.x < r.left)
        p.x = static_cast<T>(2 * r.left - p.x);
    else if (p.x > r.right - 1)
        p.x = static_cast<T>(2 * (r.right - 1) - p.x);
    if (p.y < r.top)
        p.y = static_cast<T>(2 * r.top - p.y);
    else if (p.y > r.bottom - 1)
        p.y = static_cast<T>(2 * (r.bottom - 1) - p.y);
    if (r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom)
        return p;
    // A point too far out is still outside after one reflection: 25 becomes -7 and is clamped to
    // 0.
    return ClampInside(r, p);
}

} // namespace

Vector2<int> IntRect::NearestInside(const Vector2<int>& p) const
{
    return ClampInside(*this, p);
}
Vector2<double> IntRect::NearestInside(const Vector2<double>& p) const
{
    return ClampInside(*this, p);
}
Vector2<float> IntRect::NearestInside(const Vector2<float>& p) const
{
    return ClampInside(*this, p);
}
Vector2<double> IntRect::ReflectInside(const Vector2<double>& p) const
{
    return ReflectFloating(*this, p);
}
Vector2<float> IntRect::ReflectInside(const Vector2<float>& p) const
{
    return ReflectFloating(*this, p);
}

// On the right and bottom this mirrors about the exclusive edge plus 1, unlike the floating-point
// versions. With right = 10, 14 becomes 8 here but 4 there.
Vector2<int> IntRect::ReflectInside(const Vector2<int>& p) const
{
    Vector2<int> q = p;
    // Integer mirroring: x = right and x = right + 1 are left as they are (and then clamped).
    if (q.x < left)
        q.x = 2 * left - q.x;
    else if (q.x - right >= 2)
        q.x = 2 * (right + 1) - q.x;
    if (q.y < top)
        q.y = 2 * top - q.y;
    else if (q.y - bottom >= 2)
        q.y = 2 * (bottom + 1) - q.y;
    if (Contains(q.x, q.y))
        return q;
    return ClampInside(*this, q);
}

double IntRect::From_Edge(Vector2<double> p) const
{
    // Measures to the lines through the edge pixels, extended without end, so a point outside can
    // still give 0 when it is level with an edge row or column.
    return std::min(std::min(std::abs(p.x - left), std::abs(p.x - (right - 1.0))),
        std::min(std::abs(p.y - top), std::abs(p.y - (bottom - 1.0))));
}

double IntRect::From_Edge_Signed(Vector2<double> p) const
{
    // Positive inside, zero on an edge pixel and negative outside, where the side exceeded
    // furthest decides the value.
    return std::min(std::min(p.x - left, right - 1.0 - p.x), std::min(p.y - top, bottom - 1.0 - p.y));
}

namespace {

// Shortest of the nine torus copies of (dx, dy), tried in a fixed order; ties keep the earlier.
Vector2<double> ShortestOnTorus(double dx, double dy, double w, double h)
{
    // The order matters only for ties, and the unshifted copy comes first. With w = 100, dx = 90
    // becomes -10, while dx = 50 stays 50 because -50 is no shorter. One period each way is enough
    // when both points lie in the tile.
    static const int kOrder[9][2]
        = { { 0, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 }, { 1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 } };
    Vector2<double> best(dx, dy);
    double bestLength = dx * dx + dy * dy;
    for (int k = 1; k < 9; ++k) {
        const double cx = dx + kOrder[k][0] * w;
        const double cy = dy + kOrder[k][1] * h;
        const double length = cx * cx + cy * cy;
        if (length < bestLength) {
            bestLength = length;
            best = Vector2<double>(cx, cy);
        }
    }
    return best;
}

} // namespace

Vector2<double> IntRect::NearestInTile(const Vector2<double>& p, const Vector2<double>& q) const
{
    // The result is the copy of q closest to p and may lie outside the tile: p.x = 5 and q.x = 95
    // with width 100 give -5.
    return p + ShortestOnTorus(q.x - p.x, q.y - p.y, Width(), Height());
}

Vector2<double> IntRect::DifferenceInTile(const Vector2<double>& p, const Vector2<double>& q) const
{
    return ShortestOnTorus(p.x - q.x, p.y - q.y, Width(), Height());
}

double IntRect::DistanceSquaredInTile(const Vector2<double>& p, const Vector2<double>& q) const
{
    const Vector2<double> d = DifferenceInTile(p, q);
    return d.x * d.x + d.y * d.y;
}

namespace {

// Pieces [a, b) of the span [lo, hi) of length extent wrapped into [tileLo, tileLo + tileExtent).
void WrapSpan(int lo, int hi, int tileLo, int tileExtent, std::vector<std::pair<int, int>>& pieces)
{
    // Must come before the folding: a span as long as the tile or longer would lose its length
    // once its ends are folded. The subtraction is 64-bit because the ends can be far apart.
    if (static_cast<int64_t>(hi) - lo >= tileExtent) {
        pieces.emplace_back(tileLo, tileLo + tileExtent);
        return;
    }
    const int a = tileLo + Positive_iMod(lo - tileLo, tileExtent);
    const int b = tileLo + Positive_iMod(hi - tileLo, tileExtent);
    if (a < b) {
        pieces.emplace_back(a, b);
    } else {
        // The span crosses the tile's far edge and is cut there. In a tile 0 to 10, the span 8 to
        // 13 gives 8 to 10 and 0 to 3. A span ending exactly on that edge has b = tileLo, so its
        // second piece is empty and WrapInTile drops it.
        pieces.emplace_back(a, tileLo + tileExtent);
        pieces.emplace_back(tileLo, b);
    }
}

} // namespace

IntRectList IntRect::WrapInTile(const IntRect& r) const
{
    IntRectList result;
    // An empty tile has no torus to wrap into.
    if (r.IsEmpty() || IsEmpty())
        return result;
    std::vector<std::pair<int, int>> xs, ys;
    WrapSpan(r.left, r.right, left, Width(), xs);
    WrapSpan(r.top, r.bottom, top, Height(), ys);
    // The axes wrap independently, so each horizontal piece pairs with each vertical one, giving
    // at most 2 * 2 rectangles.
    for (const auto& x : xs) {
        for (const auto& y : ys) {
            IntRect piece(x.first, y.first, x.second, y.second);
            if (!piece.IsEmpty())
                result.push_back(piece);
        }
    }
    return result;
}

int Blocks_in_Area(const IntRect* area, int size)
{
    if (size < 1 || area->IsEmpty())
        return 0;
    // Rounds up so that a partial block counts: width 100 with size 32 gives 131 / 32 = 4 columns.
    const int64_t columns = (static_cast<int64_t>(area->Width()) + size - 1) / size;
    const int64_t rows = (static_cast<int64_t>(area->Height()) + size - 1) / size;
    return static_cast<int>(columns * rows);
}

IntRectList IntRect::DivideIntoBlocks(int size) const
{
    IntRectList blocks;
    const int count = Blocks_in_Area(this, size);
    if (count == 0)
        return blocks;
    blocks.reserve(count);
    // Starts at the lower left as a full-size square; the intersection in the loop trims it. A 100
    // by 50 area at (0, 0) with size 32 gets a row from 18 to 50, then one from 0 to 18, each with
    // four blocks.
    IntRect candidate(left, bottom - size, left + size, bottom);
    for (int i = 0; i < count; ++i) {
        const IntRect block = candidate.Intersection(*this);
        blocks.push_back(block);
        // The trimmed block decides the next step: its right edge reaches right only at the end of
        // a row, and its top then becomes the bottom of the row above.
        if (block.right < right)
            candidate = IntRect(block.right, block.top, block.right + size, block.bottom);
        else
            candidate = IntRect(left, block.top - size, left + size, block.top);
    }
    return blocks;
}

void Calculate_Next_Block(const IntRect& area, IntRect& block, int size)
{
    if (block.IsEmpty())
        block = IntRect(area.left, area.bottom - size, area.left + size, area.bottom);
    else if (block.right < area.right)
        block = IntRect(block.right, block.top, block.right + size, block.bottom);
    else
        block = IntRect(area.left, block.top - size, area.left + size, block.top);
    // After the last block the new square lies above the area, so this leaves zeros. Callers must
    // stop there, because an empty block passed in starts the walk again.
    block.Intersect(area);
}

IntRectList IntRect::DivideIntoHorizontalStrips(unsigned n) const
{
    IntRectList strips;
    if (n == 0)
        return strips;
    strips.reserve(n);
    const int64_t height = std::max<int64_t>(0, Height());
    const int64_t h = height / n;
    // Written as i + 1 < n so that nothing is subtracted from the unsigned n. Height 10 in 4
    // strips gives heights 2, 2, 2 and 4. With fewer rows than strips, the early ones are empty,
    // but the list still has n entries.
    for (unsigned i = 0; i + 1 < n; ++i) {
        strips.emplace_back(
            left, static_cast<int32_t>(top + i * h), right, static_cast<int32_t>(top + (i + 1) * h));
    }
    strips.emplace_back(left, static_cast<int32_t>(top + (n - 1) * h), right, bottom);
    return strips;
}

namespace {

// min(w, h) / max(w, h) in single precision; 1 for a square, including 0 × 0.
float Squareness(float w, float h)
{
    const float larger = std::max(w, h);
    if (w == h || larger == 0)
        return 1.0f;
    return std::min(w, h) / larger;
}

// Appends n cells of nearly equal area: a regular grid of as many cells as fit, then a leftover
// band divided by recursion. For 100 by 100 and n = 5, the grid is 2 by 2 with cells of 50 by 40,
// and the band below, 100 by 20, is the fifth cell; each holds 2000 pixels.
void DivideIntoSquaresInto(const IntRect& rect, unsigned n, IntRectList& out)
{
    if (n == 1) {
        out.push_back(rect);
        return;
    }
    const int64_t W = std::max<int64_t>(0, rect.Width());
    const int64_t H = std::max<int64_t>(0, rect.Height());
    const float fw = static_cast<float>(W);
    const float fh = static_cast<float>(H);
    uint64_t cols = 1, rows = 1;
    auto squareRows = [&] { return Squareness(fw / cols, fh / (rows + 1)); };
    auto squareCols = [&] { return Squareness(fw / (cols + 1), fh / rows); };
    for (;;) {
        // Grows the grid by the row or column that leaves squarer cells, with ties going to rows.
        // If that would exceed n cells the other direction is tried, and the loop ends when
        // neither fits.
        const bool preferRows = squareRows() >= squareCols();
        uint64_t& preferred = preferRows ? rows : cols;
        uint64_t& other = preferRows ? cols : rows;
        const uint64_t otherCount = preferRows ? cols : rows;
        const uint64_t preferredCount = preferRows ? rows : cols;
        if ((preferredCount + 1) * otherCount <= n)
            ++preferred;
        else if ((otherCount + 1) * preferredCount <= n)
            ++other;
        else
            break;
    }
    const bool rowsPreferred = squareRows() >= squareCols();
    // The cell size comes from the share of one cell among all n, not just those in the grid, so
    // the band keeps a fair area for the remaining cells.
    const int64_t areaPerCell = W * H / n;
    int64_t cw = 0, ch = 0;
    if (rowsPreferred) {
        cw = W / static_cast<int64_t>(cols);
        ch = cw == 0 ? 0 : std::min(H, areaPerCell / cw);
    } else {
        ch = H / static_cast<int64_t>(rows);
        cw = ch == 0 ? 0 : std::min(W, areaPerCell / ch);
    }

    // In a recursive call, out already holds the caller's cells. Only those from this index on
    // belong to this call and may be stretched below.
    const size_t first = out.size();
    IntRect bounding;
    for (uint64_t j = 0; j < rows; ++j) {
        for (uint64_t i = 0; i < cols; ++i) {
            const int64_t cellLeft = rect.left + static_cast<int64_t>(i) * cw;
            const int64_t cellTop = rect.top + static_cast<int64_t>(j) * ch;
            const int64_t cellRight
                = std::min<int64_t>(rect.left + static_cast<int64_t>(i + 1) * cw, rect.right);
            const int64_t cellBottom
                = std::min<int64_t>(rect.top + static_cast<int64_t>(j + 1) * ch, rect.bottom);
            IntRect cell(static_cast<int32_t>(cellLeft), static_cast<int32_t>(cellTop),
                static_cast<int32_t>(cellRight), static_cast<int32_t>(cellBottom));
            bounding = bounding.Union(cell);
            out.push_back(cell);
        }
    }
    const uint64_t used = cols * rows;
    const uint64_t remaining = n - used;
    // Integer division can leave a few rows uncovered, so the lowest cells are stretched to the
    // bottom edge. This is skipped when the leftover band lies below, since the cells would then
    // overlap it.
    if (used == n || !rowsPreferred) {
        int32_t greatestBottom = out[first].bottom;
        for (size_t k = first; k < out.size(); ++k)
            greatestBottom = std::max(greatestBottom, out[k].bottom);
        for (size_t k = first; k < out.size(); ++k) {
            if (out[k].bottom == greatestBottom)
                out[k].bottom = rect.bottom;
        }
    }
    if (remaining == 0 || rowsPreferred) {
        int32_t greatestRight = out[first].right;
        for (size_t k = first; k < out.size(); ++k)
            greatestRight = std::max(greatestRight, out[k].right);
        for (size_t k = first; k < out.size(); ++k) {
            if (out[k].right == greatestRight)
                out[k].right = rect.right;
        }
    }
    if (remaining > 0) {
        // The band starts where the grid ends. The grid holds at least one cell, so remaining is
        // smaller than n and the recursion ends.
        const IntRect band = rowsPreferred ? IntRect(rect.left, bounding.bottom, rect.right, rect.bottom)
                                           : IntRect(bounding.right, rect.top, rect.right, rect.bottom);
        DivideIntoSquaresInto(band, static_cast<unsigned>(remaining), out);
    }
}

} // namespace

IntRectList IntRect::DivideIntoSquares(unsigned n) const
{
    IntRectList cells;
    // Must return before the helper, which divides by n.
    if (n == 0)
        return cells;
    cells.reserve(n);
    DivideIntoSquaresInto(*this, n, cells);
    return cells;
}

IntRectList IntRect::NotCovered(const IntRect& area, const IntRect& covered)
{
    IntRectList pieces;
    const int32_t x0 = std::max(area.left, covered.left);
    const int32_t y0 = std::max(area.top, covered.top);
    const int32_t x1 = std::min(area.right, covered.right);
    const int32_t y1 = std::min(area.bottom, covered.bottom);
    if (x1 <= x0 || y1 <= y0) {
        if (!area.IsEmpty())
            pieces.push_back(area);
        return pieces;
    }
    // The four pieces go round the overlap like a pinwheel, so each corner of area belongs to just
    // one. For an area 0 to 10 and a hole 3 to 6 on both axes, they hold 18, 24, 28 and 21 pixels:
    // 91, which is 100 - 9.
    const IntRect candidates[4] = {
        IntRect(area.left, area.top, x1, y0), // above
        IntRect(x1, area.top, area.right, y1), // right
        IntRect(x0, y1, area.right, area.bottom), // below
        IntRect(area.left, y0, x0, area.bottom), // left
    };
    for (const IntRect& piece : candidates) {
        if (!piece.IsEmpty())
            pieces.push_back(piece);
    }
    return pieces;
}

Vector2<double> Rect_Entry(IntRect* r, Vector2<double>* direction, Vector2<double>* out)
{
    const double cx = r->left + (r->Width() - 1) * 0.5;
    const double cy = r->top + (r->Height() - 1) * 0.5;
    const Vector2<double> d = *direction;
    double ty, tx;
    // A ray nearly parallel to an axis gets a hugely negative parameter instead of a division by
    // almost zero, so the other axis decides the maximum below.
    if (std::abs(d.y) < 1e-10)
        ty = -1e10;
    else
        ty = d.y > 0 ? (r->top - cy) / d.y : (r->bottom - cy) / d.y;
    if (std::abs(d.x) < 1e-10)
        tx = -1e10;
    else
        tx = d.x > 0 ? (r->left - cx) / d.x : (r->right - cx) / d.x;
    // The ray is inside only once it has entered both spans, so the later entry counts. For (0, 0,
    // 11, 11) and direction (1, 0), tx = -5 and t = -4.9, giving (0.1, 5). The 0.1 is in units of
    // the direction's length.
    const double t = std::max(tx, ty) + 0.1;
    *out = Vector2<double>(cx + d.x * t, cy + d.y * t);
    return *out;
}
