// Runs of untouched grid cells drawn a cell row at a time, compiled once per instruction set and
// chosen at run time. The kernel needs four doubles to a vector; narrower instruction sets leave
// every cell to the drawing's own per-cell path, which gives the same samples.
#include "render/ddt/GridCellDrawKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/ddt/GridCellDrawKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "render/ddt/WholeQuotients-inl.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace grid_cell_draw_kernels {
namespace HWY_NAMESPACE {

    namespace hn = hwy::HWY_NAMESPACE;

#if HWY_MAX_BYTES >= 32

    constexpr int kFractionBits = 12;
    constexpr int64_t kOne = int64_t(1) << kFractionBits;

    using DI = hn::FixedTag<int32_t, 4>;
    using DD = hn::FixedTag<double, 4>;
    using VI = hn::Vec<DI>;
    using VD = hn::Vec<DD>;

    HWY_INLINE int32_t CeilFixed(int64_t v)
    {
        return static_cast<int32_t>((v + (kOne - 1)) >> kFractionBits);
    }

    // Whole numbers of double lanes that fit 32 bits, as integers: DemoteTo's value, without its
    // clamps to the int32 range where the instruction set converts directly.
    HWY_INLINE VI WholeToInt32(VD v)
    {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
        return VI { _mm256_cvttpd_epi32(v.raw) };
#else
        return hn::DemoteTo(DI(), v);
#endif
    }

    // A source pixel's first four samples, one to a lane.
    template <typename T> HWY_INLINE VI LoadPixel(const T* p)
    {
        return hn::PromoteTo(DI(), hn::LoadU(hn::FixedTag<T, 4>(), p));
    }

    // Writes a pixel from its lanes of value × 4096 (rounding half already added): shifted down and
    // held to the sample range, 0 to 255 or 0 to 32768. Four samples are stored, the fourth written
    // over by the next pixel, except where the pixel is the last of its row of the run.
    template <typename T, int Channels> HWY_INLINE void StorePixel(VI value, T* out, bool last)
    {
        const hn::FixedTag<T, 4> d;
        VI samples = hn::ShiftRight<kFractionBits>(value);
        if constexpr (sizeof(T) == 2)
            samples = hn::Min(samples, hn::Set(DI(), 32768));
        // Saturating: 8-bit samples to [0, 255], 16-bit ones to [0, 65535].
        const auto packed = hn::DemoteTo(d, samples);
        if (Channels == 4 || !last) {
            hn::StoreU(packed, d, out);
        } else {
            HWY_ALIGN T lanes[4];
            hn::Store(packed, d, lanes);
            std::memcpy(out, lanes, Channels * sizeof(T));
        }
    }

    using DI8 = hn::FixedTag<int32_t, 8>;
    using VI8 = hn::Vec<DI8>;

    // Four pixels' lanes (pixels 0 and 1 in v01, 2 and 3 in v23, of value × 4096 with rounding
    // half added) shifted down, held to the sample range and stored: 8-bit ones as one
    // sixteen-byte word, 16-bit ones as two words of eight samples, the second from pixel 2 on.
    // With three channels the last four bytes (two samples) fall on the pixels after.
    template <typename T, int Channels> HWY_INLINE void StoreFourPixels(VI8 v01, VI8 v23, T* out)
    {
        const VI8 a = hn::ShiftRight<kFractionBits>(v01);
        const VI8 b = hn::ShiftRight<kFractionBits>(v23);
        if constexpr (sizeof(T) == 1) {
            // The packs leave the pixels in the order 0, 2, 1, 3, four bytes each.
            const hn::FixedTag<uint8_t, 16> du8;
            HWY_ALIGN static constexpr uint8_t kOrder[2][16] = { { 0, 1, 2, 8, 9, 10, 4, 5, 6, 12, 13, 14, 3, 7, 11, 15 },
                { 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15 } };
            const auto order = hn::Load(du8, kOrder[Channels == 4 ? 1 : 0]);
            const auto words = hn::ReorderDemote2To(hn::FixedTag<int16_t, 16>(), a, b);
            hn::StoreU(hn::TableLookupBytes(hn::DemoteTo(du8, words), order), du8, reinterpret_cast<uint8_t*>(out));
        } else {
            const DI8 d8;
            const hn::FixedTag<uint16_t, 8> du16;
            const VI8 largest = hn::Set(d8, 32768);
            const auto first = hn::DemoteTo(du16, hn::Min(a, largest));
            const auto second = hn::DemoteTo(du16, hn::Min(b, largest));
            if constexpr (Channels == 4) {
                hn::StoreU(first, du16, reinterpret_cast<uint16_t*>(out));
                hn::StoreU(second, du16, reinterpret_cast<uint16_t*>(out) + 8);
            } else {
                // Each word's second pixel moved next to its first.
                const hn::FixedTag<uint8_t, 16> du8;
                HWY_ALIGN static constexpr uint8_t kOrder[16] = { 0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 6, 7, 14, 15 };
                const auto order = hn::Load(du8, kOrder);
                hn::StoreU(hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(du8, first), order)), du16,
                    reinterpret_cast<uint16_t*>(out));
                hn::StoreU(hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(du8, second), order)), du16,
                    reinterpret_cast<uint16_t*>(out) + 6);
            }
        }
    }

    // drawRow(split) for each of rows rows, with the row's split in every lane: nextSplits gives
    // four rows' splits at a time, both spreads them over the eight lanes.
    template <class Both, class NextSplits, class DrawRow>
    HWY_INLINE void DrawRowsFourSplitsAtATime(int32_t rows, const Both& both, NextSplits& nextSplits, DrawRow& drawRow)
    {
        for (int32_t k0 = 0; k0 < rows; k0 += 4) {
            const auto splits = both(nextSplits());
            const int32_t count = rows - k0;
            drawRow(hn::Broadcast<0>(splits));
            if (count > 1)
                drawRow(hn::Broadcast<1>(splits));
            if (count > 2)
                drawRow(hn::Broadcast<2>(splits));
            if (count > 3)
                drawRow(hn::Broadcast<3>(splits));
        }
    }

    // Rows of a cell drawn four pixels at a time: lanes 0-3 of a vector hold a pixel, 4-7 the
    // next. Both planes are evaluated at every pixel and each pixel takes the left one's value
    // left of the diagonal's pixel, the right one's from it on, then the four pixels are stored
    // by StoreFourPixels. leftValue and rightValue are the planes' values at the cell's first
    // pixel on its first row; nextSplits gives the diagonal's pixels, counted from that pixel,
    // four rows at a time.
    template <typename T, int Channels, class NextSplits>
    HWY_INLINE void DrawFourPixelRows(T* out, ptrdiff_t rowStep, int32_t rows, int32_t width, VI leftValue,
        VI leftDx, VI leftDy, VI rightValue, VI rightDx, VI rightDy, NextSplits& nextSplits)
    {
        const DI8 d8;
        const auto both = [&](VI v) HWY_ATTR { return hn::Combine(d8, v, v); };
        const VI8 leftStep = both(leftDx), rightStep = both(rightDx);
        const VI8 leftDown = both(leftDy), rightDown = both(rightDy);
        const VI8 leftFour = hn::ShiftLeft<2>(leftStep), rightFour = hn::ShiftLeft<2>(rightStep);
        VI8 left01 = hn::Combine(d8, hn::Add(leftValue, leftDx), leftValue);
        VI8 left23 = hn::Add(left01, hn::Add(leftStep, leftStep));
        VI8 right01 = hn::Combine(d8, hn::Add(rightValue, rightDx), rightValue);
        VI8 right23 = hn::Add(right01, hn::Add(rightStep, rightStep));
        HWY_ALIGN static constexpr int32_t kPixel01[8] = { 0, 0, 0, 0, 1, 1, 1, 1 };
        HWY_ALIGN static constexpr int32_t kPixel23[8] = { 2, 2, 2, 2, 3, 3, 3, 3 };
        const VI8 pixel01 = hn::Load(d8, kPixel01);
        const VI8 pixel23 = hn::Load(d8, kPixel23);
        // A cell of at most four pixels (as a 4x enlargement has) takes one group a row: its rows
        // four at a time without the groups' loop.
        const auto drawRow = [&](VI8 splitAt) HWY_ATTR __attribute__((always_inline)) {
            const VI8 v01 = hn::IfThenElse(hn::Lt(pixel01, splitAt), left01, right01);
            const VI8 v23 = hn::IfThenElse(hn::Lt(pixel23, splitAt), left23, right23);
            StoreFourPixels<T, Channels>(v01, v23, out);
            left01 = hn::Add(left01, leftDown);
            left23 = hn::Add(left23, leftDown);
            right01 = hn::Add(right01, rightDown);
            right23 = hn::Add(right23, rightDown);
            out += rowStep;
        };
        if (width <= 4) {
            DrawRowsFourSplitsAtATime(rows, both, nextSplits, drawRow);
            return;
        }
        for (int32_t k0 = 0; k0 < rows; k0 += 4) {
            HWY_ALIGN int32_t splits[4];
            hn::Store(nextSplits(), DI(), splits);
            const int32_t count = std::min(4, rows - k0);
            for (int32_t k = 0; k < count; ++k) {
                const int32_t leftCount = splits[k];
                T* pixel = out;
                VI8 l01 = left01, l23 = left23, r01 = right01, r23 = right23;
                for (int32_t first = 0;;) {
                    const VI8 split = hn::Set(d8, leftCount - first);
                    const VI8 v01 = hn::IfThenElse(hn::Lt(pixel01, split), l01, r01);
                    const VI8 v23 = hn::IfThenElse(hn::Lt(pixel23, split), l23, r23);
                    StoreFourPixels<T, Channels>(v01, v23, pixel);
                    first += 4;
                    if (first >= width)
                        break;
                    pixel += 4 * Channels;
                    l01 = hn::Add(l01, leftFour);
                    l23 = hn::Add(l23, leftFour);
                    r01 = hn::Add(r01, rightFour);
                    r23 = hn::Add(r23, rightFour);
                }
                left01 = hn::Add(left01, leftDown);
                left23 = hn::Add(left23, leftDown);
                right01 = hn::Add(right01, rightDown);
                right23 = hn::Add(right23, rightDown);
                out += rowStep;
            }
        }
    }

    // Rows of a cell two pixels wide, as a 2x enlargement has, both pixels at a time: lanes 0-3
    // hold the first, 4-7 the second, each taking the left plane's value left of the diagonal's
    // pixel and the right one's from it on; the eight samples are rounded, held to the sample range
    // (0 to 255 or 0 to 32768) and stored as one word of eight samples (with three channels, its
    // last two fall on the pixel after). 8-bit rows go in pairs, one word of sixteen bytes for
    // both. leftValue and rightValue are the planes' values at the cell's first pixel on its first
    // row; nextSplits gives the diagonal's pixels, counted from that pixel, four rows at a time.
    template <typename T, int Channels, class NextSplits>
    HWY_INLINE void DrawTwoPixelRows(T* out, ptrdiff_t rowStep, int32_t rows, VI leftValue, VI leftDx, VI leftDy,
        VI rightValue, VI rightDx, VI rightDy, NextSplits& nextSplits)
    {
        const DI8 d8;
        const auto both = [&](VI v) HWY_ATTR { return hn::Combine(d8, v, v); };
        const VI8 leftDown = both(leftDy), rightDown = both(rightDy);
        VI8 left01 = hn::Combine(d8, hn::Add(leftValue, leftDx), leftValue);
        VI8 right01 = hn::Combine(d8, hn::Add(rightValue, rightDx), rightValue);
        HWY_ALIGN static constexpr int32_t kPixel01[8] = { 0, 0, 0, 0, 1, 1, 1, 1 };
        const VI8 pixel01 = hn::Load(d8, kPixel01);
        if constexpr (sizeof(T) == 1) {
            // The packs leave the two rows' pixels in the order row 0 pixel 0, row 1 pixel 0,
            // row 0 pixel 1, row 1 pixel 1, four bytes each: each row's eight bytes gathered (with
            // three channels, both fourth samples last).
            const hn::FixedTag<uint8_t, 16> du8;
            const hn::FixedTag<uint8_t, 8> dRow;
            HWY_ALIGN static constexpr uint8_t kOrder[2][16]
                = { { 0, 1, 2, 8, 9, 10, 3, 11, 4, 5, 6, 12, 13, 14, 7, 15 },
                      { 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15 } };
            const auto order = hn::Load(du8, kOrder[Channels == 4 ? 1 : 0]);
            const VI8 leftTwo = hn::Add(leftDown, leftDown), rightTwo = hn::Add(rightDown, rightDown);
            // Rows k and k + 1 (stored where second is true).
            const auto drawPair = [&](VI8 firstSplit, VI8 secondSplit, bool second) HWY_ATTR __attribute__((always_inline)) {
                const VI8 a = hn::IfThenElse(hn::Lt(pixel01, firstSplit), left01, right01);
                const VI8 b = hn::IfThenElse(
                    hn::Lt(pixel01, secondSplit), hn::Add(left01, leftDown), hn::Add(right01, rightDown));
                const auto words = hn::ReorderDemote2To(
                    hn::FixedTag<int16_t, 16>(), hn::ShiftRight<kFractionBits>(a), hn::ShiftRight<kFractionBits>(b));
                const auto bytes = hn::TableLookupBytes(hn::DemoteTo(du8, words), order);
                hn::StoreU(hn::LowerHalf(dRow, bytes), dRow, reinterpret_cast<uint8_t*>(out));
                if (second)
                    hn::StoreU(hn::UpperHalf(dRow, bytes), dRow, reinterpret_cast<uint8_t*>(out + rowStep));
                left01 = hn::Add(left01, leftTwo);
                right01 = hn::Add(right01, rightTwo);
                out += 2 * rowStep;
            };
            for (int32_t k0 = 0; k0 < rows; k0 += 4) {
                const VI8 splits = both(nextSplits());
                const int32_t count = rows - k0;
                drawPair(hn::Broadcast<0>(splits), hn::Broadcast<1>(splits), count > 1);
                if (count > 2)
                    drawPair(hn::Broadcast<2>(splits), hn::Broadcast<3>(splits), count > 3);
            }
        } else {
            // The eight samples as bytes, and the order that moves the second pixel's next to the
            // first's.
            const hn::FixedTag<uint8_t, 16> db;
            HWY_ALIGN static constexpr uint8_t kOrder[2][16]
                = { { 0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 6, 7, 14, 15 },
                      { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } };
            const auto order = hn::Load(db, kOrder[Channels == 4 ? 1 : 0]);
            const auto drawRow = [&](VI8 split) HWY_ATTR __attribute__((always_inline)) {
                const VI8 shifted
                    = hn::ShiftRight<kFractionBits>(hn::IfThenElse(hn::Lt(pixel01, split), left01, right01));
                const auto bytes = hn::BitCast(
                    db, hn::DemoteTo(hn::FixedTag<uint16_t, 8>(), hn::Min(shifted, hn::Set(d8, 32768))));
                if constexpr (Channels == 4)
                    hn::StoreU(bytes, db, reinterpret_cast<uint8_t*>(out));
                else
                    hn::StoreU(hn::TableLookupBytes(bytes, order), db, reinterpret_cast<uint8_t*>(out));
                left01 = hn::Add(left01, leftDown);
                right01 = hn::Add(right01, rightDown);
                out += rowStep;
            };
            DrawRowsFourSplitsAtATime(rows, both, nextSplits, drawRow);
        }
    }

    // What all cells of the row share.
    struct RowConstants {
        int64_t height = 0;
        int32_t rows = 0; // output rows ceil(top) ≤ y < ceil(bottom)
        double across = 0; // height × 4096: the factor of the gradients across
        VD heightD;
        VD rowPart; // ((−top) mod 4096) ÷ 4096, exact
        VD rowOffsets; // 4096 (ceil(top) + k) − top for rows k = 0..3
    };

    // What the cells of one width share: most cells of a row have one of two widths.
    struct WidthConstants {
        int64_t width = -1;
        bool usable = false; // the width and its areas fit the four-lanes form
        // The gradients' factors over the areas of the upper and the lower triangle (the lower
        // one's with the anti-diagonal; with the main one both are upper), as Quotient takes them:
        // across (height × 4096) and down (width × 4096).
        VD acrossUpper;
        VD acrossLower;
        VD downUpper;
        VD downLower;
        VD widthD;
        VD gradientBound; // 2^k: gradients in [−2^k, 2^k) fit
        // The diagonal's steps from its corner on the first four rows, floor(o w ÷ h) for the main
        // diagonal and ceil(o w ÷ h) for the other (see DrawCell): they depend on the width alone.
        VD mainSteps;
        VD antiSteps;
        // Every cell of this width fits, whatever its samples: its planes need no test.
        bool surelyFits = false;
    };

    // The steps of the diagonal from its corner on four rows, o = rowOffsets: floor(o w ÷ h) for the
    // main diagonal and ceil(o w ÷ h) for the other; o w < 2^40, so the truncated double quotient
    // is the floor.
    template <bool anti> HWY_INLINE VD DiagonalSteps(VD rowOffsets, VD widthD, VD heightD)
    {
        const DD dd;
        const VD n = hn::Mul(rowOffsets, widthD);
        const VD q = hn::Trunc(hn::Div(n, heightD));
        if constexpr (anti)
            return hn::Add(q, hn::IfThenElseZero(hn::Lt(hn::Mul(q, heightD), n), hn::Set(dd, 1.0)));
        return q;
    }

    using whole_quotients::HWY_NAMESPACE::QuotientRatio;
    using whole_quotients::HWY_NAMESPACE::TruncatedQuotient;

    // trunc(difference × factor ÷ area) for a sample difference below 2^16 in magnitude and a
    // factor below 2^32, by the ratio of QuotientRatio (their product is below 2^48).
    HWY_INLINE VD Quotient(VI difference, VD ratio)
    {
        return TruncatedQuotient(hn::PromoteTo(DD(), difference), ratio);
    }

    HWY_INLINE void SetWidth(WidthConstants& constants, const RowConstants& row, int64_t w, int64_t largestSample)
    {
        const DD dd;
        const int64_t h = row.height;
        constants.width = w;
        constexpr int64_t sideLimit = int64_t(1) << 20;
        const int64_t upperArea = (h * w) >> kFractionBits;
        constants.usable = w > 0 && w < sideLimit && upperArea != 0;
        if (!constants.usable)
            return;
        const int64_t lowerArea = -((-w * h) >> kFractionBits);
        const int64_t reach = (std::max(w, h) >> kFractionBits) + 2;
        const int gradientBits = 29 - (64 - __builtin_clzll(static_cast<uint64_t>(reach - 1)));
        const double down = static_cast<double>(w * kOne);
        constants.acrossUpper = QuotientRatio(row.across, upperArea);
        constants.acrossLower = QuotientRatio(row.across, lowerArea);
        constants.downUpper = QuotientRatio(down, upperArea);
        constants.downLower = QuotientRatio(down, lowerArea);
        constants.widthD = hn::Set(dd, static_cast<double>(w));
        constants.gradientBound = hn::Set(dd, static_cast<double>(int64_t(1) << gradientBits));
        constants.mainSteps = DiagonalSteps<false>(row.rowOffsets, constants.widthD, row.heightD);
        constants.antiSteps = DiagonalSteps<true>(row.rowOffsets, constants.widthD, row.heightD);
        // No gradient exceeds the largest difference of samples times the larger factor over the
        // smaller area, and an offset lies within its base × 4096 plus both gradients and 2048.
        const int64_t largestGradient = largestSample * std::max(w, h) * kOne / upperArea;
        constants.surelyFits = largestGradient < (int64_t(1) << gradientBits)
            && largestSample * kOne + 2 * largestGradient + kOne / 2 < (int64_t(1) << 29);
    }

    // What a vertex column's difference down gives with the upper triangle's area, the gradient
    // trunc((lower − upper) × down ÷ upper area): every cell needs it for its left side, and the
    // cell before it along the run (of the same width) has worked it out for its right side. Only
    // what drawing takes is kept: the gradient itself is worked out again where the planes are
    // tested.
    struct CellSide {
        VD downwards; // floor(gradient × rowFraction ÷ 4096) + 2048, its part of a plane's offset
        VI step; // the gradient as integers
    };

    // What a cell's right column gives the next cell for its left one, whatever their widths.
    struct CellColumn {
        VI upper; // the corners' samples
        VI lower;
        VD base; // the upper corner's samples as doubles
        VD part; // ((−x) mod 4096) ÷ 4096 of the column's output x, exact
    };

    template <typename T> HWY_INLINE CellColumn ColumnAt(const GridRow& row, int32_t x)
    {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(x) * row.sourcePixel;
        CellColumn column;
        column.upper = LoadPixel(static_cast<const T*>(row.upper) + offset);
        column.lower = LoadPixel(static_cast<const T*>(row.lower) + offset);
        column.base = hn::PromoteTo(DD(), column.upper);
        column.part = hn::Set(DD(), static_cast<double>((-row.columns[x]) & (kOne - 1)) * (1.0 / static_cast<double>(kOne)));
        return column;
    }

    // floor(dy × rowFraction ÷ 4096) + 2048, a gradient down's part of a plane's offset and the
    // rounding's half. (Scaling by a power of two commutes with rounding, so the product with the
    // exact rowFraction ÷ 4096 is that of rowFraction, scaled.)
    HWY_INLINE VD Downwards(VD dy, const RowConstants& constants)
    {
        return hn::Add(hn::Floor(hn::Mul(dy, constants.rowPart)), hn::Set(DD(), static_cast<double>(kOne / 2)));
    }

    // The side's terms from its gradient.
    HWY_INLINE CellSide SideOf(VD gradient, const RowConstants& constants)
    {
        CellSide side;
        side.downwards = Downwards(gradient, constants);
        side.step = WholeToInt32(gradient);
        return side;
    }

    // One cell: its two planes set up as SetupPackedGridCell sets them up (false where that would
    // fail), then its rows drawn as DrawPackedGridCell draws them for a cell inside the output.
    // leftColumn holds the cell's left column; a drawn cell leaves its right one there. side holds
    // the cell's left side where the cell before it had this width; a drawn cell leaves its right
    // side there. (A cell whose width is not usable ends the run, so that a width kept from the
    // cell before is usable.) manyRows: the row has more than four output rows.
    template <typename T, int Channels, bool anti, bool manyRows>
    HWY_INLINE bool DrawCell(const GridRow& row, const RowConstants& constants, WidthConstants& widths, int32_t x,
        CellColumn& leftColumn, CellSide& side)
    {
        const DD dd;
        const DI di;
        const int64_t left = row.columns[x];
        const int64_t right = row.columns[x + 1];
        const CellColumn rightColumn = ColumnAt<T>(row, x + 1);
        const VI s00 = leftColumn.upper;
        const VI s01 = leftColumn.lower;
        const VI s10 = rightColumn.upper;
        const VI s11 = rightColumn.lower;
        const auto leftGradient = [&]() HWY_ATTR { return Quotient(hn::Sub(s01, s00), widths.downUpper); };
        if (HWY_UNLIKELY(right - left != widths.width)) {
            SetWidth(widths, constants, right - left, std::numeric_limits<T>::max());
            if (!widths.usable)
                return false;
            side = SideOf(leftGradient(), constants);
        }
        const CellSide leftSide = side;
        const VD rightGradient = Quotient(hn::Sub(s11, s10), widths.downUpper);
        const CellSide rightSide = SideOf(rightGradient, constants);
        // Slot 0 is the upper triangle, slot 1 the lower one.
        const VD dx0 = Quotient(hn::Sub(s10, s00), widths.acrossUpper);
        const VD one = hn::Set(dd, static_cast<double>(kOne));
        // base × 4096 + floor(dx × columnFraction ÷ 4096) + floor(dy × rowFraction ÷ 4096) + 2048,
        // whole numbers below 2^53, so exact in any order (the last two terms from Downwards).
        const auto offset = [&](VD base, VD dx, VD downwards, VD columnPart) HWY_ATTR {
            return hn::Add(hn::MulAdd(base, one, hn::Floor(hn::Mul(dx, columnPart))), downwards);
        };
        const VD offset0 = offset(leftColumn.base, dx0, anti ? leftSide.downwards : rightSide.downwards, leftColumn.part);
        VD dx1, lowerGradient, offset1;
        if constexpr (anti) {
            dx1 = Quotient(hn::Sub(s11, s01), widths.acrossLower);
            lowerGradient = Quotient(hn::Sub(s11, s10), widths.downLower);
            offset1 = offset(rightColumn.base, dx1, Downwards(lowerGradient, constants), rightColumn.part);
        } else {
            dx1 = Quotient(hn::Sub(s11, s01), widths.acrossUpper);
            lowerGradient = hn::Zero(dd); // (both triangles' gradients down are the sides')
            offset1 = offset(leftColumn.base, dx1, leftSide.downwards, leftColumn.part);
        }
        // Gradients in [−2^k, 2^k) and offsets in [−2^29, 2^29), the bound SetupPackedGridCell tests:
        // for a whole number v, −B ≤ v < B is |v + 1/2| < B.
        if (HWY_UNLIKELY(!widths.surelyFits)) {
            const VD dy0 = anti ? leftGradient() : rightGradient;
            const VD dy1 = anti ? lowerGradient : leftGradient();
            const VD halfOne = hn::Set(dd, 0.5);
            const auto reach = [&](VD v) HWY_ATTR { return hn::Abs(hn::Add(v, halfOne)); };
            const VD gradients = hn::Max(hn::Max(reach(dx0), reach(dy0)), hn::Max(reach(dx1), reach(dy1)));
            const VD offsets = hn::Max(reach(offset0), reach(offset1));
            auto fits = hn::And(hn::Lt(gradients, widths.gradientBound),
                hn::Lt(offsets, hn::Set(dd, static_cast<double>(int64_t(1) << 29))));
            if constexpr (Channels < 4)
                fits = hn::Or(fits, hn::Not(hn::FirstN(dd, Channels)));
            if (!hn::AllTrue(dd, fits))
                return false;
        }
        side = rightSide;
        leftColumn = rightColumn;

        // The left triangle's value at the cell's first column and the right one's plane, row by row.
        const int32_t leftStart = CeilFixed(left);
        const int32_t rightEnd = CeilFixed(right);
        VI leftValue, leftDx, leftDy, rightValue, rightDx, rightDy;
        int32_t rightOrigin;
        if constexpr (anti) {
            leftValue = WholeToInt32(offset0);
            leftDx = WholeToInt32(dx0);
            leftDy = leftSide.step;
            rightValue = WholeToInt32(offset1);
            rightDx = WholeToInt32(dx1);
            rightDy = WholeToInt32(lowerGradient);
            rightOrigin = rightEnd;
        } else {
            leftValue = WholeToInt32(offset1);
            leftDx = WholeToInt32(dx1);
            leftDy = leftSide.step;
            rightValue = WholeToInt32(offset0);
            rightDx = WholeToInt32(dx0);
            rightDy = rightSide.step;
            rightOrigin = leftStart;
        }

        // The diagonal's pixel on each row: ceil(left + floor(o w ÷ h)) for the main diagonal and
        // ceil(right − ceil(o w ÷ h)) for the other, o = 4096 y − top; the steps of the first four
        // rows are the width's.
        const VD corner = hn::Set(dd, static_cast<double>(anti ? right : left));
        T* out = static_cast<T*>(row.data) + row.rowOffset + static_cast<ptrdiff_t>(leftStart) * Channels;
        VD rowOffsets = constants.rowOffsets;
        VD steps = anti ? widths.antiSteps : widths.mainSteps;
        const VD fourRows = hn::Set(dd, static_cast<double>(4 * kOne));
        const VD toPixels = hn::Set(dd, 1.0 / static_cast<double>(kOne));
        const VI firstPixel = hn::Set(di, leftStart);
        // The diagonal's pixels on the next four rows, counted from the cell's first pixel.
        const auto nextSplits = [&]() HWY_ATTR __attribute__((always_inline)) {
            const VD position = anti ? hn::Sub(corner, steps) : hn::Add(corner, steps);
            const VI splits = hn::Sub(WholeToInt32(hn::Ceil(hn::Mul(position, toPixels))), firstPixel);
            if constexpr (manyRows) {
                rowOffsets = hn::Add(rowOffsets, fourRows);
                steps = DiagonalSteps<anti>(rowOffsets, widths.widthD, constants.heightD);
            }
            return splits;
        };
        const int32_t width = rightEnd - leftStart;

        // Rows four pixels at a time, for cells wide enough to repay setting that up (three
        // pixels), where what is stored from the last four's first pixel (sixteen samples, or
        // fourteen with 16-bit samples) stays inside the run's row; and cells two pixels wide, as
        // a 2x enlargement has, both pixels at a time, where the eight samples stored from the
        // first pixel do (samples past the cell's own are written over by the cells after it).
        const int32_t lastFour = leftStart + ((width - 1) & ~3);
        constexpr int64_t fourStored = sizeof(T) == 1 || Channels == 4 ? 16 : 14;
        if (width >= 3 && int64_t(lastFour) * Channels + fourStored <= (int64_t(row.lastPixel) + 1) * Channels) {
            DrawFourPixelRows<T, Channels>(out, row.rowStep, constants.rows, width, leftValue, leftDx,
                leftDy, hn::Add(rightValue, hn::Mul(rightDx, hn::Set(di, leftStart - rightOrigin))), rightDx, rightDy,
                nextSplits);
            return true;
        }
        if (width == 2 && int64_t(leftStart) * Channels + 8 <= (int64_t(row.lastPixel) + 1) * Channels) {
            DrawTwoPixelRows<T, Channels>(out, row.rowStep, constants.rows, leftValue, leftDx, leftDy,
                hn::Add(rightValue, hn::Mul(rightDx, hn::Set(di, leftStart - rightOrigin))), rightDx, rightDy,
                nextSplits);
            return true;
        }

        // Only a cell that reaches the run's last pixel stores a pixel alone.
        const bool endsRun = Channels == 3 && rightEnd - 1 == row.lastPixel;
        const auto drawRows = [&](auto alone) HWY_ATTR {
            const int32_t lastPixel = decltype(alone)::value ? row.lastPixel : -1;
            for (int32_t k0 = 0; k0 < constants.rows; k0 += 4) {
                HWY_ALIGN int32_t splits[4];
                hn::Store(nextSplits(), di, splits);
                const int32_t count = std::min(4, constants.rows - k0);
                for (int32_t k = 0; k < count; ++k) {
                    const int32_t split = leftStart + splits[k];
                    T* pixel = out;
                    int32_t px = leftStart;
                    VI value = leftValue;
                    for (; px < split; ++px, pixel += Channels) {
                        StorePixel<T, Channels>(value, pixel, decltype(alone)::value && px == lastPixel);
                        value = hn::Add(value, leftDx);
                    }
                    value = hn::Add(rightValue, hn::Mul(rightDx, hn::Set(di, split - rightOrigin)));
                    for (; px < rightEnd; ++px, pixel += Channels) {
                        StorePixel<T, Channels>(value, pixel, decltype(alone)::value && px == lastPixel);
                        value = hn::Add(value, rightDx);
                    }
                    leftValue = hn::Add(leftValue, leftDy);
                    rightValue = hn::Add(rightValue, rightDy);
                    out += row.rowStep;
                }
            }
        };
        if (HWY_UNLIKELY(endsRun))
            drawRows(std::true_type());
        else
            drawRows(std::false_type());
        return true;
    }

    template <typename T, int Channels> int32_t DrawRunT(const GridRow& run, int32_t first, int32_t end)
    {
        const DD dd;
        // A copy the stores cannot reach (8-bit ones may alias anything), so that its fields stay
        // in registers.
        const GridRow row = run;
        RowConstants constants;
        constants.height = row.bottom - row.top;
        if (!(constants.height > 0 && constants.height < (int64_t(1) << 20)))
            return first;
        const int32_t firstRow = CeilFixed(row.top);
        constants.rows = CeilFixed(row.bottom) - firstRow;
        constants.across = static_cast<double>(constants.height * kOne);
        constants.heightD = hn::Set(dd, static_cast<double>(constants.height));
        constants.rowPart = hn::Set(dd, static_cast<double>((-row.top) & (kOne - 1)) * (1.0 / static_cast<double>(kOne)));
        constants.rowOffsets = hn::Add(hn::Set(dd, static_cast<double>(kOne * firstRow - row.top)),
            hn::Mul(hn::Iota(dd, 0.0), hn::Set(dd, static_cast<double>(kOne))));
        WidthConstants widths;
        CellSide side;
        CellColumn column = ColumnAt<T>(row, first);
        const auto drawCells = [&](auto manyRows) HWY_ATTR __attribute__((always_inline)) {
            constexpr bool many = decltype(manyRows)::value;
            for (int32_t x = first; x < end; ++x) {
                const bool drawn = (row.flags[x] & row.antiBit)
                    ? DrawCell<T, Channels, true, many>(row, constants, widths, x, column, side)
                    : DrawCell<T, Channels, false, many>(row, constants, widths, x, column, side);
                if (!drawn)
                    return x;
            }
            return end;
        };
        return constants.rows > 4 ? drawCells(std::true_type()) : drawCells(std::false_type());
    }

    int32_t DrawRun(const GridRow& row, int bytesPerSample, int channels, int32_t first, int32_t end)
    {
        if (bytesPerSample == 1)
            return channels == 3 ? DrawRunT<uint8_t, 3>(row, first, end) : DrawRunT<uint8_t, 4>(row, first, end);
        return channels == 3 ? DrawRunT<uint16_t, 3>(row, first, end) : DrawRunT<uint16_t, 4>(row, first, end);
    }

    bool Quotients(const int32_t* differences, size_t count, int64_t factor, int64_t area, int64_t* out)
    {
        const VD ratio = QuotientRatio(static_cast<double>(factor), area);
        for (size_t i = 0; i < count; i += 4) {
            const size_t n = std::min<size_t>(4, count - i);
            HWY_ALIGN int32_t lanes[4] = { 0, 0, 0, 0 };
            std::copy(differences + i, differences + i + n, lanes);
            HWY_ALIGN double quotients[4];
            hn::Store(Quotient(hn::Load(DI(), lanes), ratio), DD(), quotients);
            for (size_t k = 0; k < n; ++k)
                out[i + k] = static_cast<int64_t>(quotients[k]);
        }
        return true;
    }

#else

    int32_t DrawRun(const GridRow&, int, int, int32_t first, int32_t)
    {
        return first;
    }

    bool Quotients(const int32_t*, size_t, int64_t, int64_t, int64_t*)
    {
        return false;
    }

#endif

} // namespace HWY_NAMESPACE
} // namespace grid_cell_draw_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grid_cell_draw_kernels {

HWY_EXPORT(DrawRun);
HWY_EXPORT(Quotients);

int32_t DrawGridRun(const GridRow& row, int bytesPerSample, int channels, int32_t first, int32_t end)
{
    return HWY_DYNAMIC_DISPATCH(DrawRun)(row, bytesPerSample, channels, first, end);
}

bool GradientQuotients(const int32_t* differences, size_t count, int64_t factor, int64_t area, int64_t* out)
{
    return HWY_DYNAMIC_DISPATCH(Quotients)(differences, count, factor, area, out);
}

} // namespace grid_cell_draw_kernels
#endif // HWY_ONCE
