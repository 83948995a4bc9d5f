// The triangulation mesh: construction of the grid, the optimisation sequence and the
// luminance vote that picks each cell's initial diagonal.
#include "render/ddt/DataDependentTriangulation.h"

#include "base/AbortTester.h"
#include "base/ImageSizeException.h"
#include "base/ProgressRange.h"
#include "imaging/Luminance.h"
#include "render/ddt/DiagonalVoteKernels.h"
#include "render/ddt/GridRecordKernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

template <typename T>
DataDependentTriangulation<T>::DataDependentTriangulation(
    const Image<T>& sourceImage, const SingleChannelImage<T>& textureImage, const IntRect& meshRect)
    : source(&sourceImage)
    , textureLuminance(&textureImage)
    , rect(meshRect)
{
    if (!rect.IsEmpty() && !rect.EnclosedBy(sourceImage.Bounds()))
        throw std::invalid_argument("triangulation rectangle lies outside its source image");
    Initialize();
}

template <typename T> DataDependentTriangulation<T>::~DataDependentTriangulation() = default;

template <typename T> void DataDependentTriangulation<T>::Initialize()
{
    const int64_t w = rect.IsEmpty() ? 0 : rect.Width();
    const int64_t h = rect.IsEmpty() ? 0 : rect.Height();
    const int64_t cw = std::max<int64_t>(0, w - 1);
    const int64_t ch = std::max<int64_t>(0, h - 1);
    const int64_t edges = cw * h + w * ch + cw * ch;
    // Every index must fit the 32-bit records, with room for the bit-array rounding.
    if (edges > std::numeric_limits<int32_t>::max() - 64 || 2 * cw * ch > std::numeric_limits<int32_t>::max()
        || w * h > std::numeric_limits<int32_t>::max())
        throw ImageSizeException("The strip of " + std::to_string(w) + " x " + std::to_string(h)
            + " pixels is too large to triangulate.");

    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    cellColumns = static_cast<int32_t>(w - 1);
    cellRows = static_cast<int32_t>(h - 1);
    verticalEdgeStart = static_cast<int32_t>(cw * h);
    diagonalEdgeStart = static_cast<int32_t>(cw * h + w * ch);
    triangleCount = static_cast<int32_t>(2 * cw * ch);
    edgeCount = static_cast<int32_t>(edges);
    vertexCount = static_cast<int32_t>(w * h);
    rowLength = width;
    DropCellFlags();
    rowMagic = width > 0 ? (uint64_t(1) << 63) / static_cast<uint64_t>(width) + 1 : 0;
    cellRowMagic = cellColumns > 0 ? (uint64_t(1) << 63) / static_cast<uint64_t>(cellColumns) + 1 : 0;

    // Every entry is written below.
    edgeVertices.resize(static_cast<size_t>(edgeCount));
    edgeTriangles.resize(static_cast<size_t>(edgeCount));
    dirty.assign((static_cast<size_t>(edgeCount) + 63) / 64, 0);
    triangleEdges.resize(static_cast<size_t>(triangleCount));

    // Written row by row: along a row each record is the one before it with its indices moved
    // by fixed steps (GridRecordKernels.h); the border rows and columns apart.
    static_assert(sizeof(TriangleRecord) == 3 * sizeof(int32_t) && sizeof(EdgePair) == 2 * sizeof(int32_t));
    const int32_t W = width;
    const int32_t CW = cellColumns;
    const int32_t CH = cellRows;
    const int32_t VS = verticalEdgeStart;
    const int32_t DS = diagonalEdgeStart;
    int32_t* tri = reinterpret_cast<int32_t*>(triangleEdges.data());
    int32_t* ends = reinterpret_cast<int32_t*>(edgeVertices.data());
    int32_t* sides = reinterpret_cast<int32_t*>(edgeTriangles.data());
    auto fill = [](int32_t* out, int32_t count, std::initializer_list<int32_t> first,
                    std::initializer_list<int32_t> step) {
        if (count > 0)
            grid_record_kernels::FillSteppedRecords(
                out, static_cast<size_t>(count), first.begin(), first.size(), step.begin());
    };
    auto pairAt = [](int32_t* records, int64_t index) { return records + 2 * index; };

    for (int32_t y = 0; y < CH; ++y) {
        const int32_t h0 = y * CW;
        const int32_t v0 = VS + y * W;
        const int32_t d0 = DS + y * CW;
        // Triangle 2C(x, y), corners (x, y), (x + 1, y), (x, y + 1), then 2C(x, y) + 1, corners
        // (x + 1, y), (x + 1, y + 1), (x, y + 1).
        fill(tri + 6 * static_cast<int64_t>(y) * CW, CW, { h0, d0, v0, v0 + 1, h0 + CW, d0 }, { 1, 1, 1, 1, 1, 1 });
    }
    // An edge's pair lists the triangle above (left) before the one below (right); a border
    // edge has its one triangle first.
    for (int32_t y = 0; y < height; ++y) {
        const int64_t e = static_cast<int64_t>(y) * CW;
        const int32_t rowVertex = y * W;
        fill(pairAt(ends, e), CW, { rowVertex, rowVertex + 1 }, { 1, 1 });
        // Triangles 2C(x, y) below, 2C(x, y − 1) + 1 above.
        const int32_t below = 2 * y * CW;
        const int32_t above = below - 2 * CW + 1;
        const bool hasAbove = y >= 1;
        const bool hasBelow = y < CH;
        if (hasAbove && hasBelow)
            fill(pairAt(sides, e), CW, { above, below }, { 2, 2 });
        else if (hasAbove || hasBelow)
            fill(pairAt(sides, e), CW, { hasBelow ? below : above, -1 }, { 2, 0 });
        else
            fill(pairAt(sides, e), CW, { -1, -1 }, { 0, 0 });
    }
    for (int32_t y = 0; y < CH; ++y) {
        const int64_t e = VS + static_cast<int64_t>(y) * W;
        const int32_t rowVertex = y * W;
        fill(pairAt(ends, e), W, { rowVertex, rowVertex + W }, { 1, 1 });
        // Triangles 2C(x − 1, y) + 1 left, 2C(x, y) right.
        int32_t* p = pairAt(sides, e);
        const int32_t right = 2 * y * CW;
        if (CW == 0) {
            p[0] = -1;
            p[1] = -1;
            continue;
        }
        p[0] = right;
        p[1] = -1;
        fill(p + 2, CW - 1, { right + 1, right + 2 }, { 2, 2 });
        p[2 * CW] = right + 2 * CW - 1;
        p[2 * CW + 1] = -1;
    }
    for (int32_t y = 0; y < CH; ++y) {
        const int64_t e = DS + static_cast<int64_t>(y) * CW;
        const int32_t rowVertex = y * W;
        fill(pairAt(ends, e), CW, { rowVertex + 1, rowVertex + W }, { 1, 1 });
        fill(pairAt(sides, e), CW, { 2 * y * CW, 2 * y * CW + 1 }, { 2, 2 });
    }
}

template <typename T>
void DataDependentTriangulation<T>::Optimize(
    int level, int sweeps, ProgressUpdateSink& progress, AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    ProgressRange vote(&progress, 0.0, 0.1);
    ProgressRange flips(&progress, 0.1, 1.0);

    luminance.reset();
    // Written in full by the luminance pass.
    luminance = std::make_shared<SingleChannelImage<T>>(SingleChannelImage<T>::Uncleared(source->Bounds()));
    ComputeLuminanceImage(*source, *luminance, abortTester);

    ChooseInitialDiagonals(level, vote, abortTester);
    if (level >= 3) {
        RunFlipSweeps(level, sweeps, flips, abortTester);
        return;
    }
    ProgressRange costs(&progress, 0.1, 0.2);
    abortTester.ThrowIfAborted();
    std::fill(dirty.begin(), dirty.end(), ~uint64_t(0));
    ComputeAllEdgeCosts(costs, abortTester);
    // No flip: every cell is as the vote left it, for the drawing (the cost pass left the
    // cells' diagonal flags in cellFlags).
    cellFlagsHeld = true;
}

namespace {

// The diagonal vote over whole-number samples. Steps are then exact, so a step pair counts when
// its steps differ, and the summed steps favour the main diagonal exactly when the weighted sum
// of their differences is positive (pairs of equal steps add as much to either sum). Each cell
// row's differences and flags are worked out once (DiagonalVoteKernels.h), into rows padded with
// a zero cell at either end, which stands for the block's cells beyond the grid; a missing row
// is all zeros.
template <typename T, typename SwitchRow>
void VoteWholeNumberDiagonals(const T* lumaOrigin, ptrdiff_t lumaRow, int32_t cw, int32_t ch, float threshold,
    ProgressUpdateSink& progress, AbortTester& abortTester, SwitchRow&& switchRow)
{
    const size_t padded = static_cast<size_t>(cw) + 2;
    // Per cell row, slot (row mod 3) of each; slot 3 is the zero row.
    std::vector<int32_t> difference(4 * padded, 0);
    std::vector<int32_t> flags(4 * padded, 0);
    std::vector<uint8_t> votes(static_cast<size_t>(cw));
    auto fillRow = [&](int32_t row) {
        const T* upper = lumaOrigin + row * lumaRow;
        const size_t slot = static_cast<size_t>(row % 3) * padded + 1;
        diagonal_vote_kernels::FillStepRow(
            upper, upper + lumaRow, static_cast<size_t>(cw), threshold, &difference[slot], &flags[slot]);
    };
    // An empty block of differing steps still leaves its maxima at 0.
    const bool zeroAboveThreshold = 0.0f > threshold;
    fillRow(0);
    for (int32_t y = 0; y < ch; ++y) {
        progress.UpdateProgress(static_cast<double>(y) / static_cast<double>(ch));
        abortTester.ThrowIfAborted();
        if (y + 1 < ch)
            fillRow(y + 1);
        const size_t up = (y > 0 ? static_cast<size_t>((y - 1) % 3) : 3) * padded + 1;
        const size_t mid = static_cast<size_t>(y % 3) * padded + 1;
        const size_t down = (y + 1 < ch ? static_cast<size_t>((y + 1) % 3) : 3) * padded + 1;
        diagonal_vote_kernels::VoteRow(&difference[up], &difference[mid], &difference[down], &flags[up],
            &flags[mid], &flags[down], zeroAboveThreshold, static_cast<size_t>(cw), votes.data());
        switchRow(y, votes.data());
    }
}

} // namespace

template <typename T>
void DataDependentTriangulation<T>::ChooseInitialDiagonals(
    int level, ProgressUpdateSink& progress, AbortTester& abortTester)
{
    DropCellFlags();
    if (level == 0 || height < 2)
        return;
    // A strip one pixel wide has no cell to vote: the loop below only paces its rows.
    if constexpr (std::is_integral_v<T>) {
        if (cellColumns > 0) {
            VoteWholeNumberDiagonals(luminance->PixelAddress(rect.left, rect.top), luminance->rowStep,
                cellColumns, cellRows, diagonalThreshold, progress, abortTester,
                [this](int32_t y, const uint8_t* votes) { SwitchRowToMainDiagonals(y, votes); });
            return;
        }
    }
    const int32_t cw = std::max(0, cellColumns);
    const int32_t ch = cellRows;
    const T* lumaOrigin = luminance->PixelAddress(rect.left, rect.top);
    const ptrdiff_t lumaRow = luminance->rowStep;

    // Steps along the main (m) and anti (s) diagonal of every cell of three cell rows:
    // slot (row mod 3). Each row's steps are computed once, when the row first enters the block.
    std::vector<float> mainSteps(3 * static_cast<size_t>(cw));
    std::vector<float> antiSteps(3 * static_cast<size_t>(cw));
    auto fillRow = [&](int32_t row) {
        const T* upper = lumaOrigin + row * lumaRow;
        const T* lower = upper + lumaRow;
        float* m = &mainSteps[static_cast<size_t>(row % 3) * cw];
        float* s = &antiSteps[static_cast<size_t>(row % 3) * cw];
        for (int32_t x = 0; x < cw; ++x) {
            m[x] = std::fabs(static_cast<float>(upper[x]) - static_cast<float>(lower[x + 1]));
            s[x] = std::fabs(static_cast<float>(upper[x + 1]) - static_cast<float>(lower[x]));
        }
    };
    if (cw > 0)
        fillRow(0);

    for (int32_t y = 0; y < ch; ++y) {
        progress.UpdateProgress(static_cast<double>(y) / static_cast<double>(ch));
        abortTester.ThrowIfAborted();
        if (cw == 0)
            continue;
        if (y + 1 < ch)
            fillRow(y + 1);
        const int32_t rowFirst = std::max(0, y - 1);
        const int32_t rowLast = std::min(ch - 1, y + 1);
        for (int32_t x = 0; x < cw; ++x) {
            double sumM = 0;
            double sumS = 0;
            int count = 0;
            float maxS = 0;
            float centreMax = 0;
            const int32_t columnFirst = std::max(0, x - 1);
            const int32_t columnLast = std::min(cw - 1, x + 1);
            for (int32_t b = rowFirst; b <= rowLast; ++b) {
                const float* mRow = &mainSteps[static_cast<size_t>(b % 3) * cw];
                const float* sRow = &antiSteps[static_cast<size_t>(b % 3) * cw];
                for (int32_t a = columnFirst; a <= columnLast; ++a) {
                    const float m = mRow[a];
                    const float s = sRow[a];
                    if (!(std::fabs(static_cast<double>(s) - static_cast<double>(m)) > 0.0001))
                        continue;
                    if (s > m)
                        ++count;
                    // Block position 3(j + 1) + (i + 1); the corners 2 and 6 never raise maxS.
                    const int position = 3 * (b - y + 1) + (a - x + 1);
                    if (position != 2 && position != 6)
                        maxS = std::max(maxS, s);
                    if (position == 1 || position == 3 || position == 5 || position == 7) {
                        sumM += m;
                        sumS += s;
                    } else if (position == 4) {
                        sumM += 2.0f * m;
                        sumS += 2.0f * s;
                        centreMax = std::max(m, s);
                    }
                }
            }
            if (sumS > sumM && (centreMax > diagonalThreshold || count > 5 || maxS > diagonalThreshold))
                SwitchCellToMainDiagonal(x, y);
        }
    }
}

template <typename T> void DataDependentTriangulation<T>::SwitchCellToMainDiagonal(int32_t x, int32_t y)
{
    const int32_t c = y * cellColumns + x;
    const int32_t t0 = 2 * c;
    const int32_t t1 = 2 * c + 1;
    const int32_t v00 = y * width + x;
    const int32_t v01 = v00 + width;
    const int32_t v11 = v01 + 1;
    const int32_t top = y * cellColumns + x;
    const int32_t bottom = (y + 1) * cellColumns + x;
    const int32_t left = verticalEdgeStart + y * width + x;
    const int32_t right = left + 1;
    const int32_t diagonal = diagonalEdgeStart + c;

    edgeVertices[diagonal] = { { v00, v11 } };
    // Corners (x, y), (x + 1, y), (x + 1, y + 1) and (x, y), (x + 1, y + 1), (x, y + 1).
    triangleEdges[t0] = { { top, right, diagonal } };
    triangleEdges[t1] = { { diagonal, bottom, left } };
    // The grid lists t0 second on its left side, first on the strip's left border, and t1
    // first on its right side; switching a neighbour cell leaves those slots where they are.
    assert(edgeTriangles[left].v[x > 0 ? 1 : 0] == t0 && edgeTriangles[right].v[0] == t1);
    edgeTriangles[left].v[x > 0 ? 1 : 0] = t1;
    edgeTriangles[right].v[0] = t0;
}

template <typename T>
void DataDependentTriangulation<T>::SwitchRowToMainDiagonals(int32_t y, const uint8_t* votes)
{
    // SwitchCellToMainDiagonal for each cell of row y whose vote is 1, with the row's bases
    // worked out once; the votes are read eight at a time.
    const int32_t cw = cellColumns;
    const int32_t rowCell = y * cw;
    const int32_t rowVertex = y * width;
    const int32_t rowLeft = verticalEdgeStart + rowVertex;
    const int32_t rowDiagonal = diagonalEdgeStart + rowCell;
    TriangleRecord* tri = triangleEdges.data();
    EdgePair* ends = edgeVertices.data();
    EdgePair* sides = edgeTriangles.data();
    auto switchCell = [&](int32_t x) {
        const int32_t c = rowCell + x;
        const int32_t t0 = 2 * c;
        const int32_t t1 = t0 + 1;
        const int32_t left = rowLeft + x;
        const int32_t diagonal = rowDiagonal + x;
        ends[diagonal] = { { rowVertex + x, rowVertex + width + x + 1 } };
        tri[t0] = { { c, left + 1, diagonal } };
        tri[t1] = { { diagonal, c + cw, left } };
        assert(sides[left].v[x > 0 ? 1 : 0] == t0 && sides[left + 1].v[0] == t1);
        sides[left].v[x > 0 ? 1 : 0] = t1;
        sides[left + 1].v[0] = t0;
    };
    int32_t x = 0;
    for (; x + 8 <= cw; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, votes + x, sizeof eight);
        // Bytes of 0 or 1: each set byte's lowest bit, taken lowest first.
        for (; eight != 0; eight &= eight - 1)
            switchCell(x + (__builtin_ctzll(eight) >> 3));
    }
    for (; x < cw; ++x)
        if (votes[x])
            switchCell(x);
}

template <typename T> void DataDependentTriangulation<T>::BuildLuminanceSource(AbortTester& abortTester)
{
    luminance.reset();
    luminance = std::make_shared<SingleChannelImage<T>>(source->Bounds());
    // The plain luminance of every pixel, without dividing premultiplied colour by alpha.
    const IntRect& bounds = source->Bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        abortTester.ThrowIfAborted();
        const T* in = source->PixelAddress(bounds.left, y);
        T* out = luminance->PixelAddress(bounds.left, y);
        for (int x = bounds.left; x < bounds.right; ++x, in += source->pixelStep)
            *out++ = GetPixelLuminance(source->format, in);
    }
}

template <typename T> size_t DataDependentTriangulation<T>::MemoryBytes() const
{
    size_t bytes = triangleEdges.capacity() * sizeof(TriangleRecord)
        + edgeTriangles.capacity() * sizeof(EdgePair) + edgeVertices.capacity() * sizeof(EdgePair)
        + edgeCosts.capacity() * sizeof(double) + dirty.capacity() * sizeof(uint64_t) + cellFlags.capacity();
    if (luminance)
        bytes += luminance->buffer.ByteCount();
    return bytes;
}

template class DataDependentTriangulation<uint8_t>;
template class DataDependentTriangulation<uint16_t>;
// Float meshes: the same mesh over unclamped floating-point samples. Nothing in the render
// makes one; it serves work on linear-light or other float images.
template class DataDependentTriangulation<float>;
