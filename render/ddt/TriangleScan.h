// Fixed-point geometry of the triangle drawing: where mesh vertices land at output scale, and
// the row-by-row walk of a triangle's two sides that decides which pixels it owns.
#pragma once

#include "base/IntRect.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"
#include "render/ddt/DataDependentTriangulation.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace TriangleScan {

// Positions are output document coordinates × 4096; pixel (x, y) is sampled at (4096 x, 4096 y).
constexpr int kFractionBits = 12;
constexpr int64_t kOne = int64_t(1) << kFractionBits;
// Positions are held within ±2^47 (far outside any output the product accepts: 300000 pixels
// a side is below 2^31), so every product of the drawing fits its integer type.
constexpr int64_t kPositionLimit = int64_t(1) << 47;

using Wide = __int128;

// The smallest integer n with 4096 n ≥ v.
inline int64_t CeilFixed(int64_t v)
{
    return (v + (kOne - 1)) >> kFractionBits;
}

// floor(a / b) for b > 0.
inline Wide FloorDivide(Wide a, Wide b)
{
    const Wide q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

struct FixedPoint {
    int64_t x = 0;
    int64_t y = 0;
};

// Fixed-point output position of every vertex column and row of a strip. A vertex maps by
// x_out = (X − crop centre x) × outputWidth / cropWidth + output centre x, and y alike, with
// centres at left + (size − 1) / 2. Enlarged, the crop's outermost pixels map inside the
// output's outermost pixel centres; where the strip ends at the crop's edge, its outermost
// column or row is pinned outwards to the output's left or top edge and to right − 0.9 or
// bottom − 0.9, so those pixels are still covered.
struct OutputMapping {
    std::vector<int64_t> columns;
    std::vector<int64_t> rows;
};

// sourceRect places the strip (its width and height give the vertex columns and rows) in source
// document coordinates. A crop or output side of 0 or less counts as 1.
OutputMapping MapStripToOutput(const IntRect& sourceRect, const IntRect& cropRect, const IntRect& outputRect);

// One side of a triangle, walked downwards a row at a time. x is the exact floor of the side's
// position on the current row: shared sides give the same x in both triangles, and sides that
// meet never cross, so neighbouring triangles neither overlap nor leave gaps.
struct EdgeCursor {
    int64_t x = 0; // floor of the side's x on the current row, fixed point
    int64_t step = 0; // whole fixed-point units per row
    int64_t stepRemainder = 0; // with error and divisor: the fractional part of the step
    int64_t error = 0;
    int64_t divisor = 1;

    void Advance()
    {
        x += step;
        error += stepRemainder;
        if (error >= divisor) {
            error -= divisor;
            ++x;
        }
    }
};

// The 128-bit path of StartSide, for sides of huge triangles: kept out of line, so that the walk
// inlines the common path.
__attribute__((noinline)) inline void StartWideSide(
    EdgeCursor& cursor, int64_t ax, int64_t dx, int64_t dy, int64_t offset, int64_t perRow)
{
    const Wide numerator = static_cast<Wide>(offset) * dx;
    const Wide quotient = FloorDivide(numerator, dy);
    cursor.x = ax + static_cast<int64_t>(quotient);
    cursor.error = static_cast<int64_t>(numerator - quotient * dy);
    const int64_t stepQuotient = static_cast<int64_t>(FloorDivide(perRow, dy));
    cursor.step = stepQuotient;
    cursor.stepRemainder = perRow - stepQuotient * dy;
}

// Places cursor on row of the side from a down to b, for ceil(a.y) ≤ row < ceil(b.y) (in fixed
// point rows: a.y ≤ 4096 row < b.y).
__attribute__((always_inline)) inline void StartSide(
    EdgeCursor& cursor, const FixedPoint& a, const FixedPoint& b, int64_t row)
{
    const int64_t dx = b.x - a.x;
    const int64_t dy = b.y - a.y; // > 0: the side spans row
    cursor.divisor = dy;
    // x(row) = a.x + floor((4096 row − a.y) × dx / dy), stepped exactly. Sides of a triangle of
    // ordinary size take the 64-bit path; huge ones the 128-bit one.
    const int64_t offset = kOne * row - a.y;
    const int64_t perRow = kOne * dx;
    const bool narrow = offset < (int64_t(1) << 30) && dx < (int64_t(1) << 31) && dx > -(int64_t(1) << 31);
    if (narrow) {
        // Floor quotients from the truncating division: a negative remainder (a negative
        // numerator not divided evenly) takes the quotient one lower and the remainder dy higher.
        const int64_t numerator = offset * dx;
        const int64_t quotient = numerator / dy;
        const int64_t remainder = numerator % dy;
        const int64_t below = remainder >> 63; // −1 when the remainder is negative, else 0
        cursor.x = a.x + quotient + below;
        cursor.error = remainder + (dy & below);
        const int64_t stepQuotient = perRow / dy;
        const int64_t stepRemainder = perRow % dy;
        const int64_t stepBelow = stepRemainder >> 63;
        cursor.step = stepQuotient + stepBelow;
        cursor.stepRemainder = stepRemainder + (dy & stepBelow);
    } else {
        StartWideSide(cursor, a.x, dx, dy, offset, perRow);
    }
}

// Whether the sample point of pixel (px, py) belongs to the clockwise triangle p, decided
// from the triangle's sides alone. The walk of WalkTriangle owns the pixels whose row lies in
// [top, bottom) and whose position lies in [floor(left side), floor(right side)), the sides'
// exact positions on that row floored to the fixed-point grid. In terms of the sides' edge
// functions that is: seen from the point one fixed-point unit right of the pixel centre, strictly
// right of every side that runs down the left and on or left of every side that runs down the
// right. A side within one row band owns no row; its line only meets the triangle along itself.
bool OwnsPixel(const FixedPoint (&p)[3], int64_t px, int64_t py);

// Calls span(row, first, end) for every row of the triangle inside clip with the pixels
// first ≤ x < end that it owns: a pixel centre on its left or top side belongs to it, one on
// its right or bottom side to the neighbour there. Corners must run clockwise on screen; a
// triangle running the other way, or without height, owns nothing.
//
// Row r is covered by the side from u to v (u above) when ceil(u.y) ≤ r < ceil(v.y), so the
// long side from the top corner to the bottom one covers every row on one hand, and the two
// short sides through the middle corner, one after the other, every row on the other.
template <typename SpanFunction>
void WalkTriangle(const FixedPoint (&p)[3], const IntRect& clip, SpanFunction&& span)
{
    int top = 0;
    int bottom = 0;
    for (int k = 1; k < 3; ++k) {
        if (p[k].y < p[top].y)
            top = k;
        if (p[k].y > p[bottom].y)
            bottom = k;
    }
    if (!(p[top].y < p[bottom].y))
        return;
    const int64_t rowEnd = std::min<int64_t>(CeilFixed(p[bottom].y), clip.bottom);
    int64_t row = std::max<int64_t>(CeilFixed(p[top].y), clip.top);
    if (row >= rowEnd)
        return;
    const int middle = 3 - top - bottom;
    // Clockwise on screen, the corner after the top one in index order lies on the right.
    const bool middleOnRight = middle == (top == 2 ? 0 : top + 1);
    const FixedPoint& upper = p[top];
    const FixedPoint& centre = p[middle];
    const FixedPoint& lower = p[bottom];
    const int64_t middleRow = CeilFixed(centre.y);
    EdgeCursor longSide;
    EdgeCursor shortSide;
    StartSide(longSide, upper, lower, row);
    if (row < middleRow)
        StartSide(shortSide, upper, centre, row);
    else
        StartSide(shortSide, centre, lower, row);
    // One loop for each hand the middle corner may lie on, so that rows pick their sides without
    // a test.
    const auto walk = [&](auto middleRight) {
        const int64_t clipLeft = clip.left, clipRight = clip.right;
        for (;;) {
            const int64_t leftX = middleRight ? longSide.x : shortSide.x;
            const int64_t rightX = middleRight ? shortSide.x : longSide.x;
            const int64_t first = std::max<int64_t>(CeilFixed(leftX), clipLeft);
            const int64_t end = std::min<int64_t>(CeilFixed(rightX), clipRight);
            if (end > first)
                span(static_cast<int32_t>(row), static_cast<int32_t>(first), static_cast<int32_t>(end));
            if (++row >= rowEnd)
                return;
            longSide.Advance();
            if (row == middleRow)
                StartSide(shortSide, centre, lower, row);
            else
                shortSide.Advance();
        }
    };
    if (middleOnRight)
        walk(std::true_type());
    else
        walk(std::false_type());
}

// The rows of a cell that still holds the grid's two triangles, clipped, walked once for both:
// the triangles' sides are the cell's vertical sides, which stay at their corners' x, and the
// diagonal they share, so one cursor serves both. With the anti-diagonal, triangle 2C lies left
// of it and 2C + 1 right; with the main one, 2C right and 2C + 1 left. Calls
// rows(row, leftStart, leftEnd, rightStart, rightEnd) for each row in order, downwards, with the
// pixels leftStart ≤ x < leftEnd of the left triangle and rightStart ≤ x < rightEnd of the right
// one (either may be empty; leftStart and rightEnd are the same on every row): the spans that
// WalkTriangle gives each triangle on its own. The cell's corners must lie top < bottom.
template <typename RowFunction>
__attribute__((always_inline)) inline void WalkGridCell(bool anti, int64_t left, int64_t right, int64_t top,
    int64_t bottom, const IntRect& clip, RowFunction&& rows)
{
    const int64_t rowEnd = std::min<int64_t>(CeilFixed(bottom), clip.bottom);
    int64_t row = std::max<int64_t>(CeilFixed(top), clip.top);
    if (row >= rowEnd)
        return;
    const int64_t clipLeft = clip.left, clipRight = clip.right;
    const int64_t leftStart = std::max<int64_t>(CeilFixed(left), clipLeft);
    const int64_t rightEnd = std::min<int64_t>(CeilFixed(right), clipRight);
    EdgeCursor diagonal;
    // Anti: from the upper right corner down to the lower left; main: upper left to lower right.
    if (anti)
        StartSide(diagonal, FixedPoint { right, top }, FixedPoint { left, bottom }, row);
    else
        StartSide(diagonal, FixedPoint { left, top }, FixedPoint { right, bottom }, row);
    for (;;) {
        const int64_t split = CeilFixed(diagonal.x);
        rows(static_cast<int32_t>(row), static_cast<int32_t>(leftStart),
            static_cast<int32_t>(std::min<int64_t>(split, clipRight)),
            static_cast<int32_t>(std::max<int64_t>(split, clipLeft)), static_cast<int32_t>(rightEnd));
        if (++row >= rowEnd)
            return;
        diagonal.Advance();
    }
}

// Whether a visitor of VisitMeshTriangles draws grid cells whole (its kDrawsCells, false when it
// has none).
template <typename Visitor, typename = void> struct DrawsCells : std::false_type { };
template <typename Visitor>
struct DrawsCells<Visitor, std::void_t<decltype(Visitor::kDrawsCells)>>
    : std::integral_constant<bool, Visitor::kDrawsCells> { };

// Whether a visitor that draws grid cells whole also draws runs of them along a cell row (its
// kDrawsRuns, false when it has none).
template <typename Visitor, typename = void> struct DrawsRuns : std::false_type { };
template <typename Visitor>
struct DrawsRuns<Visitor, std::void_t<decltype(Visitor::kDrawsRuns)>>
    : std::integral_constant<bool, Visitor::kDrawsRuns> { };

// A run of cells along one cell row that no flip has touched and whose pixels lie inside the
// clip, rows and columns: cells [first, end) of the row.
template <typename T> struct GridCellRun {
    const T* upper; // the source pixel of vertex column 0 on the row's upper side
    ptrdiff_t sourceRow; // samples from the upper side's pixels to the lower side's
    ptrdiff_t sourcePixel;
    const uint8_t* flags; // the row's cell flags, from cell 0
    const int64_t* columns; // output x of the vertex columns, fixed point
    int64_t top, bottom; // output y of the row's sides, fixed point
    int32_t first, end;
    bool endsAtLastVertex; // the run's last cell has the mesh's last vertex as a corner
};

// Walks every triangle of the mesh in index order at output scale within clip. For each
// triangle that may own a pixel of clip, calls visitor.BeginTriangle(positions, corners) with
// its fixed-point corner positions and source samples (corners 0 and 1 swapped for a triangle
// that runs anticlockwise on the grid), then visitor(row, first, end) for each of its spans.
// Every 2000 triangles, from the first, reports the share done and polls abortTester.
//
// With cellFlags (the mesh's GridCellFlags) and a visitor that has kDrawsCells, a cell that
// still holds the grid's triangles is drawn as one, by visitor.DrawGridCell(anti, left, right,
// top, bottom, c00, c10, c01, c11, clip): the cell's corner positions and the samples of its
// corners (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1). It must draw each triangle over the
// pixels it owns on its own (WalkGridCell gives them), so the output is the same. A visitor that
// also has kDrawsRuns is given each run of such cells inside the clip along a cell row (up to the
// next report) by visitor.DrawGridRun(run), which returns the first cell it left undrawn; that
// one is drawn by DrawGridCell and the rest of the run offered again.
template <typename T, typename Visitor>
void VisitMeshTriangles(const DataDependentTriangulation<T>& mesh, const OutputMapping& mapping,
    const IntRect& clip, ProgressUpdateSink& progress, AbortTester& abortTester, Visitor& visitor,
    const uint8_t* cellFlags = nullptr)
{
    const Image<T>& source = *mesh.source;
    const T* sourceOrigin = source.PixelAddress(mesh.rect.left, mesh.rect.top);
    const ptrdiff_t sourceRow = source.rowStep;
    const ptrdiff_t sourcePixel = source.pixelStep;
    const int32_t count = mesh.triangleCount;
    const int64_t clipLeft = int64_t(clip.left) * kOne, clipTop = int64_t(clip.top) * kOne;
    const int64_t clipRight = int64_t(clip.right) * kOne, clipBottom = int64_t(clip.bottom) * kOne;

    FixedPoint positions[3];
    const T* corners[3];
    int32_t gx[3], gy[3];
    // The triangle's corners read straight from its record at its place.
    const auto visitTriangle = [&](const typename DataDependentTriangulation<T>::TrianglePlace& place)
                                   __attribute__((always_inline)) {
        GridPoint grid[3];
        mesh.Corners(place, grid);
        for (int k = 0; k < 3; ++k) {
            gx[k] = grid[k].x;
            gy[k] = grid[k].y;
            positions[k] = { mapping.columns[gx[k]], mapping.rows[gy[k]] };
            corners[k] = sourceOrigin + gy[k] * sourceRow + gx[k] * sourcePixel;
        }
        // Clockwise on screen keeps the order; otherwise corners 0 and 1 swap.
        if (!(int64_t(gy[2] - gy[1]) * (gx[1] - gx[0]) > int64_t(gy[1] - gy[0]) * (gx[2] - gx[1]))) {
            std::swap(positions[0], positions[1]);
            std::swap(corners[0], corners[1]);
        }
        // A triangle whose bounding box holds no pixel centre of the clip owns nothing.
        const int64_t minX = std::min({ positions[0].x, positions[1].x, positions[2].x });
        const int64_t maxX = std::max({ positions[0].x, positions[1].x, positions[2].x });
        const int64_t minY = std::min({ positions[0].y, positions[1].y, positions[2].y });
        const int64_t maxY = std::max({ positions[0].y, positions[1].y, positions[2].y });
        if (maxX <= clipLeft || minX > clipRight - kOne || maxY <= clipTop || minY > clipBottom - kOne)
            return;
        visitor.BeginTriangle(positions, corners);
        WalkTriangle(positions, clip, visitor);
    };
    if constexpr (DrawsCells<Visitor>::value) {
        if (cellFlags) {
            using Mesh = DataDependentTriangulation<T>;
            const int32_t cw = mesh.cellColumns;
            const int32_t ch = mesh.cellRows;
            const int64_t* columns = mapping.columns.data();
            int32_t cell = 0;
            // Cells until the next report: one for every 2000 triangles, from the first.
            int32_t untilReport = 0;
            const int32_t lastCell = cw * ch - 1;
            for (int32_t y = 0; y < ch; ++y) {
                const int64_t top = mapping.rows[y];
                const int64_t bottom = mapping.rows[y + 1];
                // A grid cell lies within its corners' box.
                const bool rowMisses = !(top < bottom) || bottom <= clipTop || top > clipBottom - kOne;
                // Rows ceil(top) to ceil(bottom), at least one, all inside the clip.
                const bool rowInside = !rowMisses && top > clipTop - kOne && bottom <= clipBottom
                    && CeilFixed(top) < CeilFixed(bottom);
                const T* sourceLine = sourceOrigin + static_cast<ptrdiff_t>(y) * sourceRow;
                const uint8_t* rowFlags = cellFlags + static_cast<ptrdiff_t>(y) * cw;
                const auto drawCell = [&](int32_t x, uint8_t flags) __attribute__((always_inline)) {
                    const T* c00 = sourceLine + static_cast<ptrdiff_t>(x) * sourcePixel;
                    const T* c10 = c00 + sourcePixel;
                    const T* c01 = c00 + sourceRow;
                    const T* c11 = c01 + sourcePixel;
                    const bool anti = (flags & Mesh::kAntiDiagonal) != 0;
                    visitor.DrawGridCell(anti, columns[x], columns[x + 1], top, bottom, c00, c10, c01, c11, clip);
                };
                for (int32_t x = 0; x < cw; ++x, ++cell) {
                    if (untilReport-- == 0) {
                        progress.UpdateProgress(static_cast<double>(2 * cell) / count);
                        abortTester.ThrowIfAborted();
                        untilReport = 999;
                    }
                    const uint8_t flags = cellFlags[cell];
                    if (flags & Mesh::kFlipped) {
                        visitTriangle(mesh.TriangleAt(x, y, 0));
                        visitTriangle(mesh.TriangleAt(x, y, 1));
                        continue;
                    }
                    if (rowMisses)
                        continue;
                    const int64_t left = columns[x];
                    const int64_t right = columns[x + 1];
                    if (right <= clipLeft || left > clipRight - kOne)
                        continue;
                    if constexpr (DrawsRuns<Visitor>::value) {
                        if (rowInside && left > clipLeft - kOne && right <= clipRight) {
                            // The run goes on while the cells are untouched and inside the clip, up
                            // to the cell before the next report.
                            const int32_t limit = static_cast<int32_t>(std::min<int64_t>(cw, int64_t(x) + 1 + untilReport));
                            int32_t end = x + 1;
                            while (end < limit && !(rowFlags[end] & Mesh::kFlipped) && columns[end + 1] <= clipRight)
                                ++end;
                            untilReport -= end - x - 1;
                            GridCellRun<T> run { sourceLine, sourceRow, sourcePixel, rowFlags, columns, top, bottom, x,
                                end, cell + (end - x) - 1 == lastCell };
                            for (;;) {
                                const int32_t undrawn = visitor.DrawGridRun(run);
                                if (undrawn >= end)
                                    break;
                                drawCell(undrawn, rowFlags[undrawn]);
                                run.first = undrawn + 1;
                                if (run.first >= end)
                                    break;
                            }
                            cell += end - x - 1;
                            x = end - 1;
                            continue;
                        }
                    }
                    drawCell(x, flags);
                }
            }
            return;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if (i % 2000 == 0) {
            progress.UpdateProgress(static_cast<double>(i) / count);
            abortTester.ThrowIfAborted();
        }
        visitTriangle(mesh.TrianglePlaceOf(i));
    }
}

} // namespace TriangleScan
