// The triangulation mesh: construction of the grid, the optimisation sequence and the
// luminance vote that picks each cell's initial diagonal.
#include "render/ddt/DataDependentTriangulation.h"

#include "base/AbortTester.h"
#include "base/ImageSizeException.h"
#include "base/ProgressRange.h"
#include "imaging/Luminance.h"
#include "render/ddt/DiagonalVoteKernels.h"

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

using namespace ddt_detail;

namespace {

namespace codes = mesh_record_codes;

struct Step {
    int32_t dx, dy;
};

// The record of a triangle whose corners and edges lie these steps from its cell.
uint64_t TriangleCode(const Step (&corners)[3], const GridEdgeKind (&kinds)[3], const Step (&edges)[3])
{
    uint64_t code = 0;
    for (int k = 0; k < 3; ++k) {
        const int at = codes::kCornerShift + k * codes::kCornerBits;
        code |= codes::Place(corners[k].dx, at, codes::kTriangleStepBits)
            | codes::Place(corners[k].dy, at + codes::kTriangleStepBits, codes::kTriangleStepBits);
        const int edgeAt = codes::kEdgeShift + k * codes::kEdgeBits;
        code |= codes::Place(kinds[k], edgeAt, 2) | codes::Place(edges[k].dx, edgeAt + 2, codes::kTriangleStepBits)
            | codes::Place(edges[k].dy, edgeAt + 2 + codes::kTriangleStepBits, codes::kTriangleStepBits);
    }
    return code;
}

// The record of an edge whose triangles are these halves of the cells these steps from it.
uint16_t SidesCode(Step first, int32_t firstHalf, Step second, int32_t secondHalf)
{
    uint64_t code = 0;
    const Step steps[2] = { first, second };
    const int32_t halves[2] = { firstHalf, secondHalf };
    for (int s = 0; s < 2; ++s) {
        const int at = s * codes::kSideBits;
        code |= codes::Place(steps[s].dx, at, codes::kSideStepBits)
            | codes::Place(steps[s].dy, at + codes::kSideStepBits, codes::kSideStepBits)
            | codes::Place(halves[s], at + 2 * codes::kSideStepBits, 1);
    }
    return static_cast<uint16_t>(code);
}

// The grid's records. Cell C(x, y) with its anti-diagonal: triangle 2C has corners (x, y),
// (x + 1, y), (x, y + 1) and edges H(x, y), D(x, y), E(x, y); 2C + 1 corners (x + 1, y),
// (x + 1, y + 1), (x, y + 1) and edges E(x + 1, y), H(x, y + 1), D(x, y). With the main diagonal
// 2C has corners (x, y), (x + 1, y), (x + 1, y + 1) and edges H(x, y), E(x + 1, y), D(x, y);
// 2C + 1 corners (x, y), (x + 1, y + 1), (x, y + 1) and edges D(x, y), H(x, y + 1), E(x, y).
struct GridRecords {
    uint64_t antiUpper, antiLower, mainUpper, mainLower;
    uint16_t horizontalTop, horizontalInner, horizontalBottom;
    uint16_t verticalLeft, verticalInner, verticalRight;
    uint16_t diagonal;
};

const GridRecords kGridRecords = [] {
    GridRecords g {};
    g.antiUpper = TriangleCode({ { 0, 0 }, { 1, 0 }, { 0, 1 } }, { kHorizontalEdge, kDiagonalEdge, kVerticalEdge },
        { { 0, 0 }, { 0, 0 }, { 0, 0 } });
    g.antiLower = TriangleCode({ { 1, 0 }, { 1, 1 }, { 0, 1 } }, { kVerticalEdge, kHorizontalEdge, kDiagonalEdge },
        { { 1, 0 }, { 0, 1 }, { 0, 0 } });
    g.mainUpper = TriangleCode({ { 0, 0 }, { 1, 0 }, { 1, 1 } }, { kHorizontalEdge, kVerticalEdge, kDiagonalEdge },
        { { 0, 0 }, { 1, 0 }, { 0, 0 } });
    g.mainLower = TriangleCode({ { 0, 0 }, { 1, 1 }, { 0, 1 } }, { kDiagonalEdge, kHorizontalEdge, kVerticalEdge },
        { { 0, 0 }, { 0, 1 }, { 0, 0 } });
    // H(x, y): 2C(x, y − 1) + 1 above, 2C(x, y) below; E(x, y): 2C(x − 1, y) + 1 left, 2C(x, y)
    // right; D(x, y): 2C(x, y), then 2C(x, y) + 1.
    g.horizontalTop = SidesCode({ 0, 0 }, 0, { 0, 0 }, 0);
    g.horizontalInner = SidesCode({ 0, -1 }, 1, { 0, 0 }, 0) | codes::kTwoSides;
    g.horizontalBottom = SidesCode({ 0, -1 }, 1, { 0, 0 }, 0);
    g.verticalLeft = SidesCode({ 0, 0 }, 0, { 0, 0 }, 0);
    g.verticalInner = SidesCode({ -1, 0 }, 1, { 0, 0 }, 0) | codes::kTwoSides;
    g.verticalRight = SidesCode({ -1, 0 }, 1, { 0, 0 }, 0);
    g.diagonal = SidesCode({ 0, 0 }, 0, { 0, 0 }, 1) | codes::kTwoSides;
    return g;
}();

// The bit of an edge record that holds the half of its triangle in slot s.
constexpr uint16_t HalfBit(int s)
{
    return static_cast<uint16_t>(1u << (s * codes::kSideBits + 2 * codes::kSideStepBits));
}

} // namespace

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
    kindStart[kHorizontalEdge] = 0;
    kindStart[kVerticalEdge] = verticalEdgeStart;
    kindStart[kDiagonalEdge] = diagonalEdgeStart;
    kindRow[kHorizontalEdge] = std::max(0, cellColumns);
    kindRow[kVerticalEdge] = width;
    kindRow[kDiagonalEdge] = std::max(0, cellColumns);
    heldTriangles.clear();
    heldSides.clear();

    // Every entry is written below.
    triangleCodes.resize(static_cast<size_t>(triangleCount));
    edgeCodes.resize(static_cast<size_t>(edgeCount));
    dirty.assign((static_cast<size_t>(edgeCount) + 63) / 64, 0);

    // Every record of the grid is a step from its own place, so each kind's records are the same
    // along a row: only the border rows and columns differ.
    const GridRecords& grid = kGridRecords;
    const int32_t CW = cellColumns;
    for (int32_t c = 0; c < triangleCount / 2; ++c) {
        triangleCodes[2 * static_cast<size_t>(c)] = grid.antiUpper;
        triangleCodes[2 * static_cast<size_t>(c) + 1] = grid.antiLower;
    }
    // An edge's pair lists the triangle above (left) before the one below (right); a border
    // edge has its one triangle first.
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t code = y == 0 ? grid.horizontalTop : y < cellRows ? grid.horizontalInner : grid.horizontalBottom;
        std::fill_n(edgeCodes.begin() + static_cast<ptrdiff_t>(y) * CW, CW, code);
    }
    for (int32_t y = 0; y < cellRows; ++y) {
        uint16_t* row = edgeCodes.data() + verticalEdgeStart + static_cast<ptrdiff_t>(y) * width;
        std::fill_n(row, width, grid.verticalInner);
        row[0] = grid.verticalLeft;
        row[width - 1] = grid.verticalRight;
    }
    std::fill(edgeCodes.begin() + diagonalEdgeStart, edgeCodes.end(), grid.diagonal);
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

// The cell's two triangles take the main diagonal's records, and of the vertical edges beside it
// the left one (which lists the cell's upper triangle second, or first on the strip's left border)
// and the right one (which lists its lower triangle first) swap the cell's halves. Switching a
// neighbour cell leaves those slots alone.
template <typename T> void DataDependentTriangulation<T>::SwitchCellToMainDiagonal(int32_t x, int32_t y)
{
    const GridRecords& grid = kGridRecords;
    uint64_t* triangles = triangleCodes.data() + 2 * (static_cast<ptrdiff_t>(y) * cellColumns + x);
    uint16_t* left = edgeCodes.data() + verticalEdgeStart + static_cast<ptrdiff_t>(y) * width + x;
    assert(triangles[0] == grid.antiUpper && triangles[1] == grid.antiLower);
    triangles[0] = grid.mainUpper;
    triangles[1] = grid.mainLower;
    const uint16_t leftHalf = HalfBit(x > 0 ? 1 : 0);
    assert(!(left[0] & leftHalf) && (left[1] & HalfBit(0)));
    left[0] = static_cast<uint16_t>(left[0] | leftHalf);
    left[1] = static_cast<uint16_t>(left[1] & ~HalfBit(0));
}

template <typename T>
void DataDependentTriangulation<T>::SwitchRowToMainDiagonals(int32_t y, const uint8_t* votes)
{
    // The votes are read eight at a time.
    const int32_t cw = cellColumns;
    int32_t x = 0;
    for (; x + 8 <= cw; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, votes + x, sizeof eight);
        // Bytes of 0 or 1: each set byte's lowest bit, taken lowest first.
        for (; eight != 0; eight &= eight - 1)
            SwitchCellToMainDiagonal(x + (__builtin_ctzll(eight) >> 3), y);
    }
    for (; x < cw; ++x)
        if (votes[x])
            SwitchCellToMainDiagonal(x, y);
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

template <typename T> void DataDependentTriangulation<T>::ReleaseOptimizationState()
{
    Array<double>().swap(edgeCosts);
    std::vector<uint64_t>().swap(dirty);
    luminance.reset();
}

template <typename T> size_t DataDependentTriangulation<T>::MemoryBytes() const
{
    // A held record costs its entry and about two words of the table's own.
    size_t bytes = triangleCodes.capacity() * sizeof(uint64_t) + edgeCodes.capacity() * sizeof(uint16_t)
        + heldTriangles.size() * (sizeof(HeldTriangle) + 4 * sizeof(void*))
        + heldSides.size() * (sizeof(HeldSides) + 4 * sizeof(void*))
        + edgeCosts.capacity() * sizeof(double) + dirty.capacity() * sizeof(uint64_t) + cellFlags.capacity();
    if (luminance)
        bytes += luminance->buffer.ByteCount();
    return bytes;
}

template <typename T>
typename DataDependentTriangulation<T>::EdgePlace DataDependentTriangulation<T>::EdgePlaceOf(int32_t edge) const
{
    const int32_t kind = edge < verticalEdgeStart ? kHorizontalEdge
        : edge < diagonalEdgeStart                ? kVerticalEdge
                                                  : kDiagonalEdge;
    const int32_t index = edge - kindStart[kind];
    const uint64_t magic = kind == kVerticalEdge ? rowMagic : cellRowMagic;
    const int32_t y
        = static_cast<int32_t>((static_cast<unsigned __int128>(static_cast<uint32_t>(index)) * magic) >> 63);
    return { edge, kind, codes::Pack(index - y * kindRow[kind], y) };
}

template <typename T>
typename DataDependentTriangulation<T>::TriangleRecord DataDependentTriangulation<T>::TriangleCorners(
    int32_t triangle) const
{
    GridPoint corners[3];
    Corners(TrianglePlaceOf(triangle), corners);
    TriangleRecord record;
    for (int k = 0; k < 3; ++k)
        record.v[k] = corners[k].y * rowLength + corners[k].x;
    return record;
}

template <typename T>
typename DataDependentTriangulation<T>::TriangleRecord DataDependentTriangulation<T>::TriangleEdges(
    int32_t triangle) const
{
    const TrianglePlace place = TrianglePlaceOf(triangle);
    return { { EdgeOf(place, 0).id, EdgeOf(place, 1).id, EdgeOf(place, 2).id } };
}

template <typename T>
typename DataDependentTriangulation<T>::EdgePair DataDependentTriangulation<T>::EdgeTriangles(int32_t edge) const
{
    const EdgePlace place = EdgePlaceOf(edge);
    const int32_t count = SideCount(place);
    return { { count > 0 ? Side(place, 0).id : -1, count > 1 ? Side(place, 1).id : -1 } };
}

template <typename T>
typename DataDependentTriangulation<T>::EdgePair DataDependentTriangulation<T>::EdgeVertices(int32_t edge) const
{
    const EdgePlace place = EdgePlaceOf(edge);
    GridPoint a(place.X(), place.Y()), b;
    if (SideCount(place) == 0) {
        // Only the grid's own edges of a strip one pixel high or wide have no triangle.
        b = place.kind == kHorizontalEdge ? GridPoint(a.x + 1, a.y) : GridPoint(a.x, a.y + 1);
    } else {
        // The corners k and k + 1 of its first triangle, where it is the triangle's edge k.
        const TrianglePlace first = Side(place, 0);
        GridPoint corners[3];
        Corners(first, corners);
        int k = 0;
        while (k < 2 && EdgeOf(first, k).id != edge)
            ++k;
        a = corners[k];
        b = corners[(k + 1) % 3];
    }
    const int32_t va = a.y * rowLength + a.x, vb = b.y * rowLength + b.x;
    return { { std::min(va, vb), std::max(va, vb) } };
}

template <typename T>
void DataDependentTriangulation<T>::WriteTriangle(
    const TrianglePlace& triangle, const codes::PackedPoint (&corners)[3], const EdgePlace (&edges)[3])
{
    uint64_t code = 0;
    uint64_t outside = 0;
    for (int k = 0; k < 3; ++k) {
        const codes::PackedPoint corner = corners[k] - triangle.at;
        const codes::PackedPoint edge = edges[k].at - triangle.at;
        outside |= codes::StepOutside(corner, triangleStepBias, triangleStepMask)
            | codes::StepOutside(edge, triangleStepBias, triangleStepMask);
        code |= codes::WideStepByte(corner) << (codes::kCornerShift + k * codes::kCornerBits)
            | (static_cast<uint64_t>(edges[k].kind) | codes::WideStepByte(edge) << 2)
                << (codes::kEdgeShift + k * codes::kEdgeBits);
    }
    uint64_t& slot = triangleCodes[static_cast<size_t>(triangle.id)];
    if (__builtin_expect(outside == 0, 1)) {
        if (__builtin_expect((slot & codes::kTriangleHeld) != 0, 0))
            heldTriangles.erase(triangle.id);
        slot = code;
        return;
    }
    heldTriangles[triangle.id] = HeldTriangle { { corners[0], corners[1], corners[2] }, { edges[0], edges[1], edges[2] } };
    slot = codes::kTriangleHeld;
}

template <typename T>
void DataDependentTriangulation<T>::WriteSides(
    const EdgePlace& edge, const TrianglePlace& first, const TrianglePlace& second)
{
    uint16_t& slot = edgeCodes[static_cast<size_t>(edge.id)];
    const codes::PackedPoint firstStep = first.at - edge.at, secondStep = second.at - edge.at;
    const uint64_t outside = codes::StepOutside(firstStep, sideStepBias, sideStepMask)
        | codes::StepOutside(secondStep, sideStepBias, sideStepMask);
    if (__builtin_expect(outside == 0, 1)) {
        if (__builtin_expect((slot & codes::kSidesHeld) != 0, 0))
            heldSides.erase(edge.id);
        slot = static_cast<uint16_t>((slot & codes::kTwoSides) | codes::NarrowStepBits(firstStep)
            | uint64_t(first.id & 1) << 6 | (codes::NarrowStepBits(secondStep) | uint64_t(second.id & 1) << 6) << codes::kSideBits);
        return;
    }
    heldSides[edge.id] = HeldSides { { first, second } };
    slot = static_cast<uint16_t>(codes::kSidesHeld | (slot & codes::kTwoSides));
}

template <typename T> void DataDependentTriangulation<T>::HoldRecordsWithStepsBeyond(int bits)
{
    const int triangleBits = std::clamp(bits, 1, codes::kTriangleStepBits);
    const int sideBits = std::clamp(bits, 1, codes::kSideStepBits);
    const int32_t triangleHalf = 1 << (triangleBits - 1), sideHalf = 1 << (sideBits - 1);
    triangleStepBias = codes::Pack(triangleHalf, triangleHalf);
    triangleStepMask = ~codes::Pack(2 * triangleHalf - 1, 2 * triangleHalf - 1);
    sideStepBias = codes::Pack(sideHalf, sideHalf);
    sideStepMask = ~codes::Pack(2 * sideHalf - 1, 2 * sideHalf - 1);
}

template <typename T> void DataDependentTriangulation<T>::CopyRecordsFrom(const DataDependentTriangulation& other)
{
    if (other.width != width || other.height != height)
        throw std::invalid_argument("records copied between meshes of different sizes");
    triangleCodes = other.triangleCodes;
    edgeCodes = other.edgeCodes;
    heldTriangles = other.heldTriangles;
    heldSides = other.heldSides;
    DropCellFlags();
}

template class DataDependentTriangulation<uint8_t>;
template class DataDependentTriangulation<uint16_t>;
// Float meshes: the same mesh over unclamped floating-point samples. Nothing in the render
// makes one; it serves work on linear-light or other float images.
template class DataDependentTriangulation<float>;
