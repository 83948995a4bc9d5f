// The flip sweeps: the texture gate's flat corners, and the passes that offer dirty edges to the
// flip, judging them on the grid where no flip has touched the cells around them.
#include "render/ddt/DataDependentTriangulation.h"

#include "base/AbortTester.h"
#include "base/ProgressRange.h"
#include "base/ProgressUpdateSink.h"
#include "render/ddt/BitCount.h"
#include "render/ddt/FlatCornerKernels.h"
#include "render/ddt/GridEdgeCheck-inl.h"
#include "render/ddt/GridVerdictKernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <type_traits>

using namespace ddt_detail;

namespace {

// Flip attempts on this thread. It only paces the abort polling (one poll per 1000
// calls). One counter per thread: a shared one was a cache line that every pool thread wrote
// on every flip attempt, which cost a quarter of the CPU time on eight threads.
thread_local uint32_t flipCallCounter = 0;

// The count bits of bits from bit index first on, a byte (0 or 1) each: byte k of out is bit
// first + k. Reads only the words those bits lie in.
void BitsToBytes(const std::vector<uint64_t>& bits, int64_t first, size_t count, uint8_t* out)
{
    for (size_t k = 0; k < count; k += 8) {
        const int64_t at = first + static_cast<int64_t>(k);
        const size_t word = static_cast<size_t>(at) >> 6;
        const int offset = static_cast<int>(at & 63);
        uint64_t eight = bits[word] >> offset;
        if (offset > 56 && word + 1 < bits.size())
            eight |= bits[word + 1] << (64 - offset);
        // Bit j of the low byte to bit 0 of byte j.
        uint64_t spread = eight & 0xFF;
        spread = (spread | spread << 28) & 0x0000000F0000000FULL;
        spread = (spread | spread << 14) & 0x0003000300030003ULL;
        spread = (spread | spread << 7) & 0x0101010101010101ULL;
        const size_t n = std::min<size_t>(8, count - k);
        std::memcpy(out + k, &spread, n);
    }
}

// ORs count bytes (0 or 1) of marks into bits from bit index first on; marks is readable up to
// the next multiple of eight past count, the bytes past count 0.
void OrBytesIntoBits(const uint8_t* marks, size_t count, int64_t first, std::vector<uint64_t>& bits)
{
    for (size_t k = 0; k < count; k += 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, marks + k, 8);
        if (eight == 0)
            continue;
        // Bytes of 0 or 1 gathered into the top byte, byte k at bit 56 + k.
        const uint64_t gathered = (eight * 0x0102040810204080ULL) >> 56;
        const int64_t at = first + static_cast<int64_t>(k);
        const size_t word = static_cast<size_t>(at) >> 6;
        const int offset = static_cast<int>(at & 63);
        bits[word] |= gathered << offset;
        if (offset > 56 && (gathered >> (64 - offset)) != 0)
            bits[word + 1] |= gathered >> (64 - offset);
    }
}

} // namespace

template <typename T> void DataDependentTriangulation<T>::MarkAllEdgesDirty(AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    std::fill(dirty.begin(), dirty.end(), ~uint64_t(0));
}

template <typename T> void DataDependentTriangulation<T>::MarkFlatCorners()
{
    flatCorners.assign((static_cast<size_t>(vertexCount) + 63) / 64, 0);
    flatBlocks.assign(flatCorners.size(), 0);
    const double threshold = static_cast<double>(flipThreshold);
    if (!(0 < threshold) || vertexCount == 0)
        return;
    const IntRect& bounds = textureLuminance->Bounds();
    const IntRect inner(bounds.left + 1, bounds.top + 1, bounds.right - 1, bounds.bottom - 1);
    const ptrdiff_t row = textureLuminance->rowStep;
    // One row's marks, padded to whole groups of eight (the padding stays 0).
    std::vector<uint8_t> flatRow(std::is_integral_v<T> ? (static_cast<size_t>(width) + 7) / 8 * 8 : 0, 0);
    for (int32_t y = 0; y < height; ++y) {
        if (!(inner.top <= rect.top + y && rect.top + y < inner.bottom))
            continue;
        const int32_t first = std::max(0, inner.left - rect.left);
        const int32_t last = std::min(width, inner.right - rect.left);
        if (first >= last)
            continue;
        const T* s = textureLuminance->PixelAddress(rect.left + first, rect.top + y);
        uint64_t* bits = flatCorners.data();
        const int32_t rowVertex = y * width;
        if constexpr (std::is_integral_v<T>) {
            // The row's marks as bytes, then set eight bits at a time.
            const size_t n = static_cast<size_t>(last - first);
            flat_corner_kernels::FlatRow(s, row, n, flipThreshold, flatRow.data());
            for (size_t k = 0; k < n; k += 8) {
                uint64_t eight = 0;
                std::memcpy(&eight, flatRow.data() + k, 8);
                if (eight == 0)
                    continue;
                // Bytes of 0 or 1 gathered into the top byte, byte k at bit 56 + k.
                const uint64_t marks = (eight * 0x0102040810204080ULL) >> 56;
                const int64_t vertex = rowVertex + first + static_cast<int64_t>(k);
                const size_t word = static_cast<size_t>(vertex) >> 6;
                const int offset = static_cast<int>(vertex & 63);
                bits[word] |= marks << offset;
                // Marks that reach into the next word are of vertices of the strip, so it exists.
                if (offset > 56 && (marks >> (64 - offset)) != 0)
                    bits[word + 1] |= marks >> (64 - offset);
            }
        } else {
            for (int32_t x = first; x < last; ++x) {
                const T* c = s + (x - first);
                const auto dx = c[1] - c[-1];
                const auto dy = c[row] - c[-row];
                const double step = static_cast<double>(std::abs(dx)) + static_cast<double>(std::abs(dy));
                const int32_t vertex = rowVertex + x;
                bits[static_cast<size_t>(vertex) >> 6] |= uint64_t(!(step >= threshold)) << (vertex & 63);
            }
        }
    }
    MarkFlatBlocks();
}

// The verdicts come from the grid as the cost pass left it: every cell's flag its diagonal, no
// cell touched. For each kind the rows and columns whose cells GridEdgeStays can read; each
// edge's six (or five) cells are bytes at fixed steps from its own, its flat mark the block bit
// of its vertex (x, y), read once a row for the three kinds.
template <typename T> void DataDependentTriangulation<T>::MarkGridVerdicts()
{
    gridStays.assign(dirty.size(), 0);
    const int32_t cw = cellColumns;
    const int32_t ch = cellRows;
    // The attempts whose cells reach past the strip, row by row of each kind: GridEdgeStays'
    // bounds.
    offGrid.assign(dirty.size(), 0);
    {
        auto setOff = [this](int64_t first, int64_t count) {
            for (int64_t e = std::max<int64_t>(first, 0); e < std::min<int64_t>(first + count, edgeCount); ++e)
                offGrid[static_cast<size_t>(e) >> 6] |= uint64_t(1) << (e & 63);
        };
        struct Range {
            int64_t base, length;
            int32_t rows, lastX, lastY;
        };
        const Range ranges[3] = { { 0, cw, ch + 1, cw - 2, ch - 1 }, { verticalEdgeStart, width, ch, cw - 1, ch - 2 },
            { diagonalEdgeStart, cw, ch, cw - 2, ch - 2 } };
        for (const Range& r : ranges) {
            for (int32_t y = 0; y < r.rows; ++y) {
                const int64_t rowStart = r.base + int64_t(y) * r.length;
                if (y < 1 || y > r.lastY || r.lastX < 1) {
                    setOff(rowStart, r.length);
                    continue;
                }
                setOff(rowStart, 1);
                setOff(rowStart + r.lastX + 1, r.length - r.lastX - 1);
            }
        }
    }
    if (cw < 3 || ch < 2)
        return;
    struct Kind {
        GridEdgeKind kind;
        const CellOffset* cells;
        size_t cellCount;
        int32_t lastX, lastY, base, length;
        uint8_t table[16];
    };
    Kind kinds[3] = {
        { kHorizontalEdge, kHorizontalCells, std::size(kHorizontalCells), cw - 2, ch - 1, 0, cw, {} },
        { kVerticalEdge, kVerticalCells, std::size(kVerticalCells), cw - 1, ch - 2, verticalEdgeStart, width, {} },
        { kDiagonalEdge, kDiagonalCells, std::size(kDiagonalCells), cw - 2, ch - 2, diagonalEdgeStart, cw, {} },
    };
    for (Kind& k : kinds)
        GridVerdictTable(k.kind, std::is_integral_v<T>, useSecondRing, k.table);
    // Rows padded to whole groups of eight; the bytes past a kind's count are 0.
    const size_t widest = static_cast<size_t>(cw - 1);
    const size_t padded = (widest + 7) / 8 * 8;
    std::vector<uint8_t> flat(padded, 0);
    std::vector<uint8_t> verdicts(padded, 0);
    for (int32_t y = 1; y <= ch - 1; ++y) {
        // Float meshes judge by convexity alone, whatever the mark.
        if constexpr (std::is_integral_v<T>)
            BitsToBytes(flatBlocks, int64_t(y) * width + 1, widest, flat.data());
        const uint8_t* here = cellFlags.data() + static_cast<size_t>(y) * cw + 1;
        for (const Kind& k : kinds) {
            if (y > k.lastY)
                continue;
            const size_t count = static_cast<size_t>(k.lastX);
            const uint8_t* rows[6];
            for (size_t c = 0; c < 6; ++c) {
                const CellOffset& offset = k.cells[std::min(c, k.cellCount - 1)];
                rows[c] = here + offset.dy * cw + offset.dx;
            }
            grid_verdict_kernels::VerdictRow(rows, flat.data(), k.table, count, verdicts.data());
            std::fill(verdicts.begin() + static_cast<ptrdiff_t>(count), verdicts.end(), 0);
            OrBytesIntoBits(verdicts.data(), count, int64_t(k.base) + int64_t(y) * k.length + 1, gridStays);
        }
    }
}

template <typename T> void DataDependentTriangulation<T>::MarkFlatBlocks()
{
    const size_t words = flatCorners.size();
    // The 64 bits of flatCorners from bit index first on, 0 outside the array.
    auto bitsFrom = [&](int64_t first) {
        const int64_t word = first >> 6;
        const int offset = static_cast<int>(first & 63);
        auto at = [&](int64_t k) { return k >= 0 && k < static_cast<int64_t>(words) ? flatCorners[static_cast<size_t>(k)] : 0; };
        return offset == 0 ? at(word) : (at(word) >> offset) | (at(word + 1) << (64 - offset));
    };
    const int64_t row = width;
    for (size_t k = 0; k < words; ++k) {
        const int64_t first = static_cast<int64_t>(k) * 64;
        uint64_t all = ~uint64_t(0);
        for (int64_t dy : { -row, int64_t(0), row })
            for (int64_t dx : { -1, 0, 1 })
                all &= bitsFrom(first + dy + dx);
        flatBlocks[k] = all;
    }
}

template <typename T>
void DataDependentTriangulation<T>::RunFlipSweeps(
    int level, int sweeps, ProgressUpdateSink& progress, AbortTester& abortTester)
{
    abortTester.ThrowIfAborted();
    ProgressRange costRange(&progress, 0.1, 0.2);
    ProgressRange sweepRange(&progress, 0.2, 1.0);
    useSecondRing = level > 3;
    sortByCost = level > 4;
    MarkAllEdgesDirty(abortTester);
    ComputeAllEdgeCosts(costRange, abortTester);
    MarkFlatCorners();
    if (!sortByCost)
        MarkGridVerdicts();
    // Every cell starts as the vote left it: its diagonal flag (left in cellFlags by the cost
    // pass), no neighbour flipped yet.
    assert(!cellFlagsHeld && cellFlags == CellDiagonalFlags());

    // A sweep visits the edges that were dirty when it began, in index order; flips during the
    // sweep mark edges for the next one. The snapshot is a second bit array, swapped in.
    std::vector<uint64_t> visit(dirty.size(), 0);
    std::vector<int32_t> ordered;
    // Where the open edges' verdicts are worked out, for integer samples.
    std::unique_ptr<OpenEdgeWork> work;
    if (std::is_integral_v<T> && !gridStays.empty()) {
        work = std::make_unique<OpenEdgeWork>();
        PlanOpenEdgeGathers(*work);
    }
    for (int s = 0; s < sweeps; ++s) {
        visit.swap(dirty);
        std::fill(dirty.begin(), dirty.end(), 0);
        // Bits past the last edge are never visited.
        if (edgeCount % 64 != 0 && !visit.empty())
            visit.back() &= (uint64_t(1) << (edgeCount % 64)) - 1;
        const double from = static_cast<double>(s) / sweeps;
        const double to = static_cast<double>(s + 1) / sweeps;

        if (sortByCost) {
            ordered.resize(static_cast<size_t>(edgeCount));
            std::iota(ordered.begin(), ordered.end(), 0);
            std::stable_sort(ordered.begin(), ordered.end(),
                [this](int32_t a, int32_t b) { return edgeCosts[a] > edgeCosts[b]; });
            const size_t n = ordered.size();
            for (size_t i = 0; i < n; ++i) {
                if (i % 1000 == 0)
                    sweepRange.UpdateProgress(from + (static_cast<double>(i) / n) * (to - from));
                SweepFlipEdge(ordered[i], abortTester);
            }
            std::vector<int32_t>().swap(ordered);
            continue;
        }

        SweepDirtyEdges(visit, sweepRange, from, to, abortTester, work.get());
    }
    std::vector<uint64_t>().swap(flatCorners);
    std::vector<uint64_t>().swap(flatBlocks);
    std::vector<uint64_t>().swap(gridStays);
    std::vector<uint64_t>().swap(offGrid);
    // The cells' flags stay for the drawing: the sweeps marked every cell they touched.
    cellFlagsHeld = true;
}

template <typename T> void DataDependentTriangulation<T>::TryFlipEdge(int edge, AbortTester& abortTester)
{
    if (flipCallCounter++ % 1000 == 0)
        abortTester.ThrowIfAborted();
    // A flip made here is not marked in the cells' flags.
    if (cellFlagsHeld)
        DropCellFlags();
    FlipEdge<false>(EdgePlaceOf(edge));
}

template <typename T>
void DataDependentTriangulation<T>::SweepDirtyEdges(const std::vector<uint64_t>& visit, ProgressUpdateSink& progress,
    double from, double to, AbortTester& abortTester, OpenEdgeWork* work)
{
    size_t n = 0;
    for (uint64_t word : visit)
        n += static_cast<size_t>(ddt_detail::PopCount(word));
    const int32_t cw = cellColumns;
    const int32_t ch = cellRows;
    // The row of the visited edge among the edges of its kind, kept as the sweep moves on.
    int32_t kind = kHorizontalEdge, row = 0, rowStart = 0, rowEnd = 0, lastBlock = -1;
    auto enterRow = [&](int32_t edge) {
        kind = edge < verticalEdgeStart ? kHorizontalEdge : edge < diagonalEdgeStart ? kVerticalEdge : kDiagonalEdge;
        const int32_t base = kind == kHorizontalEdge ? 0 : kind == kVerticalEdge ? verticalEdgeStart : diagonalEdgeStart;
        const int32_t length = kind == kVerticalEdge ? width : cw;
        const int32_t kindEnd = kind == kHorizontalEdge ? verticalEdgeStart
            : kind == kVerticalEdge                     ? diagonalEdgeStart
                                                        : edgeCount;
        row = (edge - base) / length;
        rowStart = base + row * length;
        rowEnd = std::min(rowStart + length, kindEnd);
        lastBlock = -1;
    };
    // Most attempts are judged on the grid without the records, so the few that need them would
    // find them cold: the records two cell rows below the visited edge's are fetched ahead,
    // eight columns at a time, as the sweep moves along its row.
    auto fetchAhead = [&](int32_t x) __attribute__((always_inline)) {
        const int32_t block = x >> 3;
        const int32_t ahead = row + 2;
        if (block == lastBlock || ahead >= ch || cw < 1)
            return;
        lastBlock = block;
        const int32_t column = std::min(block * 8, cw - 1);
        const int32_t cell = ahead * cw + column;
        // Eight cells' triangles span two cache lines (fewer at the end of the array).
        const uint64_t* triangles = triangleCodes.data() + 2 * static_cast<size_t>(cell);
        const size_t left = triangleCodes.size() - 2 * static_cast<size_t>(cell);
        for (size_t k = 0; k < std::min<size_t>(left, 16); k += 8)
            __builtin_prefetch(triangles + k);
        for (const int32_t e : { cell, verticalEdgeStart + ahead * width + column, diagonalEdgeStart + cell }) {
            __builtin_prefetch(edgeCodes.data() + e);
            __builtin_prefetch(edgeCosts.data() + e);
        }
    };
    // The attempts whose verdict gridStays already holds change nothing: they are passed over a
    // run at a time, counted as attempts all the same (progress and the abort poll come at the
    // same attempts as when each was judged). A flip clears the verdicts it touches, so the
    // word's verdicts are read again after each attempt.
    const uint64_t* stays = gridStays.size() == visit.size() ? gridStays.data() : nullptr;
    const uint64_t* off = stays != nullptr ? offGrid.data() : nullptr;
    if (stays == nullptr)
        work = nullptr;
    size_t i = 0;
    auto passOver = [&](uint32_t count) __attribute__((always_inline)) {
        const uint32_t calls = flipCallCounter;
        const size_t progressStep = i % 1000;
        const uint32_t pollStep = calls % 1000;
        if (progressStep != 0 && progressStep + count <= 1000 && pollStep != 0 && pollStep + count <= 1000
            && calls <= UINT32_MAX - count) {
            i += count;
            flipCallCounter = calls + count;
            return;
        }
        for (uint32_t k = 0; k < count; ++k) {
            if (i % 1000 == 0)
                progress.UpdateProgress(from + (static_cast<double>(i) / n) * (to - from));
            ++i;
            if (flipCallCounter++ % 1000 == 0)
                abortTester.ThrowIfAborted();
        }
    };
    for (size_t w = 0; w < visit.size(); ++w) {
        uint64_t bits = visit[w];
        // The word's verdicts that the grid can settle, worked out before its first attempt: a
        // flip made by an attempt clears those it touches, so each still set when its edge comes
        // is the grid check's answer then.
        uint64_t judgedToFlip = 0;
        if (work != nullptr && (bits & ~stays[w] & ~off[w]) != 0)
            judgedToFlip = JudgeOpenGridEdges(w, bits & ~stays[w] & ~off[w], *work);
        while (bits != 0) {
            if (stays != nullptr) {
                const uint64_t live = bits & ~stays[w];
                // The edges before the first that needs judging.
                const uint64_t run = live != 0 ? bits & ((live & (0 - live)) - 1) : bits;
                if (run != 0) {
                    passOver(static_cast<uint32_t>(ddt_detail::PopCount(run)));
                    bits &= ~run;
                    if (bits == 0)
                        break;
                }
            }
            const int bit = __builtin_ctzll(bits);
            const int32_t edge = static_cast<int32_t>(w * 64 + static_cast<size_t>(bit));
            bits &= bits - 1;
            if (i % 1000 == 0)
                progress.UpdateProgress(from + (static_cast<double>(i) / n) * (to - from));
            ++i;
            if (edge >= rowEnd)
                enterRow(edge);
            const int32_t x = edge - rowStart;
            fetchAhead(x);
            // SweepFlipEdge, with the edge's place known.
            if (flipCallCounter++ % 1000 == 0)
                abortTester.ThrowIfAborted();
            // GridEdgeStaysAt, written out here so that the grid check needs no call, unless the
            // attempt is known to need the records (off the grid, or judged ahead to flip).
            const bool needsRecords = off != nullptr && (((off[w] | judgedToFlip) >> bit) & 1u) != 0;
            const bool stays = !needsRecords
                && (kind == kHorizontalEdge ? GridEdgeStays<kHorizontalEdge>(edge, x, row)
                        : kind == kVerticalEdge ? GridEdgeStays<kVerticalEdge>(edge, x, row)
                                                : GridEdgeStays<kDiagonalEdge>(edge, x, row));
            if (!stays)
                FlipEdge<true>(EdgePlace { edge, kind, mesh_record_codes::Pack(x, row) });
        }
    }
}

template <typename T> void DataDependentTriangulation<T>::SweepFlipEdge(int32_t edge, AbortTester& abortTester)
{
    if (flipCallCounter++ % 1000 == 0)
        abortTester.ThrowIfAborted();
    if (GridEdgeSurelyStays(edge))
        return;
    FlipEdge<true>(EdgePlaceOf(edge));
}

template void DataDependentTriangulation<uint8_t>::MarkAllEdgesDirty(AbortTester&);
template void DataDependentTriangulation<uint16_t>::MarkAllEdgesDirty(AbortTester&);
template void DataDependentTriangulation<uint8_t>::RunFlipSweeps(int, int, ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<uint16_t>::RunFlipSweeps(
    int, int, ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<float>::MarkAllEdgesDirty(AbortTester&);
template void DataDependentTriangulation<float>::RunFlipSweeps(int, int, ProgressUpdateSink&, AbortTester&);
template void DataDependentTriangulation<uint8_t>::MarkFlatCorners();
template void DataDependentTriangulation<uint16_t>::MarkFlatCorners();
template void DataDependentTriangulation<float>::MarkFlatCorners();
template void DataDependentTriangulation<uint8_t>::MarkGridVerdicts();
template void DataDependentTriangulation<uint16_t>::MarkGridVerdicts();
template void DataDependentTriangulation<float>::MarkGridVerdicts();
template void DataDependentTriangulation<uint8_t>::MarkFlatBlocks();
template void DataDependentTriangulation<uint16_t>::MarkFlatBlocks();
template void DataDependentTriangulation<float>::MarkFlatBlocks();
template void DataDependentTriangulation<uint8_t>::TryFlipEdge(int, AbortTester&);
template void DataDependentTriangulation<uint16_t>::TryFlipEdge(int, AbortTester&);
template void DataDependentTriangulation<uint8_t>::SweepFlipEdge(int32_t, AbortTester&);
template void DataDependentTriangulation<uint16_t>::SweepFlipEdge(int32_t, AbortTester&);
template void DataDependentTriangulation<float>::TryFlipEdge(int, AbortTester&);
template void DataDependentTriangulation<float>::SweepFlipEdge(int32_t, AbortTester&);
template void DataDependentTriangulation<uint8_t>::SweepDirtyEdges(const std::vector<uint64_t>&,
    ProgressUpdateSink&, double, double, AbortTester&, ddt_detail::OpenEdgeWork*);
template void DataDependentTriangulation<uint16_t>::SweepDirtyEdges(const std::vector<uint64_t>&,
    ProgressUpdateSink&, double, double, AbortTester&, ddt_detail::OpenEdgeWork*);
template void DataDependentTriangulation<float>::SweepDirtyEdges(const std::vector<uint64_t>&,
    ProgressUpdateSink&, double, double, AbortTester&, ddt_detail::OpenEdgeWork*);
