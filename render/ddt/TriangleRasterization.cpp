// Drawing of the optimised mesh at output scale: each triangle a plane per channel, evaluated in
// fixed point over the pixels the triangle owns, so every output pixel is written exactly once.
#include "render/ddt/DataDependentTriangulation.h"

#include "base/SampleTraits.h"
#include "render/ddt/GridCellDrawKernels.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"
#include "render/ddt/TrianglePlaneKernels.h"
#include "render/ddt/TriangleScan.h"
#include "render/ddt/TriangulationException.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include <emmintrin.h>

namespace TriangleScan {

namespace {

    int64_t FixedFromDouble(double value)
    {
        const double scaled = value * static_cast<double>(kOne);
        const double limit = static_cast<double>(kPositionLimit);
        return static_cast<int64_t>(std::trunc(std::clamp(scaled, -limit, limit)));
    }

    // Output positions of the vertices first, first + 1, ..., first + count − 1 along one axis.
    std::vector<int64_t> MapAxis(int32_t first, int32_t count, int32_t cropStart, int32_t cropSize,
        int32_t outputStart, int32_t outputSize)
    {
        const int32_t cropLength = std::max(1, cropSize);
        const int32_t outputLength = std::max(1, outputSize);
        const double scale = static_cast<double>(outputLength) / cropLength;
        const double cropCentre = (cropLength - 1) * 0.5 + cropStart;
        const double outputCentre = (outputLength - 1) * 0.5 + outputStart;
        const int32_t cropLast = cropStart + cropLength - 1;
        // Just beyond the last pixel centre, so that pixel lies inside the last triangles.
        const int64_t pinLast = FixedFromDouble(static_cast<double>(outputStart) + outputLength - 1 + 0.1);
        std::vector<int64_t> positions(static_cast<size_t>(std::max(0, count)));
        for (int32_t i = 0; i < count; ++i) {
            const int64_t source = static_cast<int64_t>(first) + i;
            positions[i] = FixedFromDouble((static_cast<double>(source) - cropCentre) * scale + outputCentre);
        }
        // Pinning moves only the strip's outermost vertices, and only outwards: where the strip
        // holds pixels beyond the crop's edge, their triangles already reach past the output's edge,
        // and a pinned vertex with neighbours on both sides would fold thin triangles over each other.
        if (count > 0 && first == cropStart)
            positions.front() = std::min(positions.front(), static_cast<int64_t>(outputStart) * kOne);
        if (count > 0 && static_cast<int64_t>(first) + count - 1 == cropLast)
            positions.back() = std::max(positions.back(), pinLast);
        return positions;
    }

} // namespace

OutputMapping MapStripToOutput(const IntRect& sourceRect, const IntRect& cropRect, const IntRect& outputRect)
{
    OutputMapping mapping;
    mapping.columns = MapAxis(sourceRect.left, std::max(0, sourceRect.Width()), cropRect.left,
        cropRect.Width(), outputRect.left, outputRect.Width());
    mapping.rows = MapAxis(sourceRect.top, std::max(0, sourceRect.Height()), cropRect.top, cropRect.Height(),
        outputRect.top, outputRect.Height());
    return mapping;
}

} // namespace TriangleScan

namespace {

using TriangleScan::FixedPoint;
using TriangleScan::kFractionBits;
using TriangleScan::kOne;
using TriangleScan::Wide;

constexpr int kMaxChannels = 6;
// Colour planes are held in sample units × 4096. A gradient beyond 2^40 per pixel (2^28 full
// scales) only arises in slivers too thin to hold a pixel centre; holding it there keeps the
// span arithmetic inside 64 bits.
constexpr int64_t kGradientLimit = int64_t(1) << 40;
constexpr int64_t kValueLimit = int64_t(1) << 62;

struct ColorGradient {
    int64_t dx = 0; // per output pixel to the right
    int64_t dy = 0; // per output row down
};

template <int Channels> struct TriangleRasterState {
    const FixedPoint* positions = nullptr;
    ColorGradient gradients[Channels];
    int64_t bases[Channels] = {}; // colour of corner 0
    // Gradients and the triangle's extent small enough for the spans' plane in 64 bits.
    bool narrow = false;
    // For narrow triangles, the plane split at whole pixels: with −x0 = 4096 columnShift +
    // columnFraction (0 ≤ columnFraction < 4096) and −y0 alike,
    //   bases + ((dx (4096 x − x0)) >> 12) + ((dy (4096 y − y0)) >> 12)
    //     = offsets + dx (x + columnShift) + dy (y + rowShift),
    // offsets = bases + ((dx columnFraction) >> 12) + ((dy rowFraction) >> 12), exactly: a whole
    // multiple of 4096 passes through the shift unchanged.
    int64_t offsets[Channels] = {};
    int64_t columnShift = 0;
    int64_t rowShift = 0;
    // Narrow triangles of three or four channels whose plane values, rounding half included,
    // stay within 32 bits over the whole triangle: their spans run four channels to a register.
    bool packed = false;
    // For packed triangles, per channel lane: offsets + 2048, dx and dy, in 32 bits (below 2^31 in
    // magnitude by the bound that makes them packed).
    __m128i packedOffsets = _mm_setzero_si128();
    __m128i packedDx = _mm_setzero_si128();
    __m128i packedDy = _mm_setzero_si128();
};

// Channel counts whose pixels fit one register of four 32-bit lanes.
template <typename T, int Channels> constexpr bool kPackable
    = !std::is_same<T, float>::value && (Channels == 3 || Channels == 4);

template <typename I> I Hold(I value, int64_t limit)
{
    return value < -limit ? I(-limit) : value > limit ? I(limit) : value;
}

// The planes of a triangle too large for 64-bit products, in 128 bits.
template <typename T, int Channels>
__attribute__((noinline)) void SetupWideColorPlanes(TriangleRasterState<Channels>& state,
    const T* const (&corners)[3], int64_t x10, int64_t y10, int64_t x20, int64_t y20)
{
    const Wide area = ((Wide(y20) * x10) >> kFractionBits) - ((Wide(x20) * y10) >> kFractionBits);
    for (int c = 0; c < Channels; ++c) {
        const int64_t c0 = static_cast<int64_t>(corners[0][c]) << kFractionBits;
        state.bases[c] = c0;
        if (area == 0) {
            state.gradients[c] = ColorGradient();
            continue;
        }
        const int64_t d1 = (static_cast<int64_t>(corners[1][c]) << kFractionBits) - c0;
        const int64_t d2 = (static_cast<int64_t>(corners[2][c]) << kFractionBits) - c0;
        const Wide gx = (((Wide(d1) * y20) >> kFractionBits) - ((Wide(d2) * y10) >> kFractionBits)) * kOne / area;
        const Wide gy = (((Wide(d2) * x10) >> kFractionBits) - ((Wide(d1) * x20) >> kFractionBits)) * kOne / area;
        state.gradients[c]
            = { static_cast<int64_t>(Hold(gx, kGradientLimit)), static_cast<int64_t>(Hold(gy, kGradientLimit)) };
    }
    // Spans of a triangle this large take the 128-bit path.
    state.narrow = false;
    state.packed = false;
}

// The plane of every channel through the three corners' colours, given the corners' offsets from
// corner 0 (inlined where some of them are known to be 0).
template <typename T, int Channels>
__attribute__((always_inline)) inline void SetupColorPlanesWith(TriangleRasterState<Channels>& state,
    const T* const (&corners)[3], const int64_t x10, const int64_t y10, const int64_t x20, const int64_t y20)
{
    const FixedPoint* p = state.positions;
    constexpr int64_t narrowLimit = int64_t(1) << 31;
    const int64_t extent = std::max({ std::abs(x10), std::abs(y10), std::abs(x20), std::abs(y20) });
    if (__builtin_expect(extent >= narrowLimit, 0)) {
        SetupWideColorPlanes<T, Channels>(state, corners, x10, y10, x20, y20);
        return;
    }
    // Doubled area in (output pixels)² × 4096; every product below fits 64 bits.
    const int64_t area = ((y20 * x10) >> kFractionBits) - ((x20 * y10) >> kFractionBits);
#pragma GCC unroll 6
    for (int c = 0; c < Channels; ++c)
        state.bases[c] = static_cast<int64_t>(corners[0][c]) << kFractionBits;
    // A span's pixels lie within the triangle's extent (plus a pixel) of corner 0: below 2^30
    // fixed units, gradients below 2^31 keep every product of FillSpan under 2^62.
    bool small = extent < (int64_t(1) << 30) - kOne;
    if (__builtin_expect(area != 0, 1)) {
        // |g| < 2^31 for every gradient, without branches (quotients of products below 2^61 by
        // |area| ≥ 1: the sum cannot overflow). Such gradients are already within the hold.
        constexpr int64_t gradientBound = int64_t(1) << 31;
        bool bounded = true;
#pragma GCC unroll 6
        for (int c = 0; c < Channels; ++c) {
            const int64_t d1 = (static_cast<int64_t>(corners[1][c]) << kFractionBits) - state.bases[c];
            const int64_t d2 = (static_cast<int64_t>(corners[2][c]) << kFractionBits) - state.bases[c];
            const int64_t gx = (((d1 * y20) >> kFractionBits) - ((d2 * y10) >> kFractionBits)) * kOne / area;
            const int64_t gy = (((d2 * x10) >> kFractionBits) - ((d1 * x20) >> kFractionBits)) * kOne / area;
            bounded &= static_cast<uint64_t>(gx + (gradientBound - 1)) < uint64_t(2 * gradientBound - 1);
            bounded &= static_cast<uint64_t>(gy + (gradientBound - 1)) < uint64_t(2 * gradientBound - 1);
            state.gradients[c] = { gx, gy };
        }
        if (__builtin_expect(!bounded, 0)) {
            for (int c = 0; c < Channels; ++c)
                state.gradients[c] = { Hold(state.gradients[c].dx, kGradientLimit),
                    Hold(state.gradients[c].dy, kGradientLimit) };
        }
        small &= bounded;
    } else {
        for (int c = 0; c < Channels; ++c)
            state.gradients[c] = ColorGradient();
    }
    state.narrow = small;
    if (__builtin_expect(!small, 0)) {
        state.packed = false;
        return;
    }
    const int64_t columnFraction = (-p[0].x) & (kOne - 1);
    const int64_t rowFraction = (-p[0].y) & (kOne - 1);
    state.columnShift = (-p[0].x) >> kFractionBits;
    state.rowShift = (-p[0].y) >> kFractionBits;
#pragma GCC unroll 6
    for (int c = 0; c < Channels; ++c)
        state.offsets[c] = state.bases[c] + ((state.gradients[c].dx * columnFraction) >> kFractionBits)
            + ((state.gradients[c].dy * rowFraction) >> kFractionBits);
    if constexpr (kPackable<T, Channels>) {
        // A drawn pixel's column + columnShift and row + rowShift are at most the extent in whole
        // pixels plus 2 in magnitude, so |value + 2048| stays below |offsets + 2048| + (|dx| + |dy|)
        // times that (below 2^32 × 2^19 here, no overflow).
        const int64_t reach = (extent >> kFractionBits) + 2;
        constexpr int64_t packedLimit = int64_t(1) << 31;
        bool packed = true;
#pragma GCC unroll 6
        for (int c = 0; c < Channels; ++c) {
            const int64_t bound = std::abs(state.offsets[c] + kOne / 2)
                + (std::abs(state.gradients[c].dx) + std::abs(state.gradients[c].dy)) * reach;
            packed &= bound < packedLimit;
        }
        state.packed = packed;
        const auto lanes = [](const auto& get) {
            return _mm_set_epi32(Channels == 4 ? static_cast<int32_t>(get(3)) : 0, static_cast<int32_t>(get(2)),
                static_cast<int32_t>(get(1)), static_cast<int32_t>(get(0)));
        };
        state.packedOffsets = lanes([&](int c) { return state.offsets[c] + kOne / 2; });
        state.packedDx = lanes([&](int c) { return state.gradients[c].dx; });
        state.packedDy = lanes([&](int c) { return state.gradients[c].dy; });
    }
}

// The planes of a triangle on its own: for pixels of three or four samples, all channels at once
// by the instruction set's kernel where they come out packed (as nearly all do), which leaves the
// 64-bit fields alone (packed spans read only the lanes and the shifts); the rest in full.
template <typename T, int Channels>
void SetupColorPlanes(TriangleRasterState<Channels>& state, const T* const (&corners)[3])
{
    const FixedPoint* p = state.positions;
    const int64_t x10 = p[1].x - p[0].x, y10 = p[1].y - p[0].y, x20 = p[2].x - p[0].x, y20 = p[2].y - p[0].y;
    if constexpr (kPackable<T, Channels>) {
        triangle_plane_kernels::PackedPlanes planes;
        const void* const samples[3] = { corners[0], corners[1], corners[2] };
        if (__builtin_expect(triangle_plane_kernels::SetupPackedPlanes(
                                 samples, sizeof(T), Channels, p[0].x, p[0].y, x10, y10, x20, y20, planes),
                1)) {
            state.narrow = true;
            state.packed = true;
            state.columnShift = (-p[0].x) >> kFractionBits;
            state.rowShift = (-p[0].y) >> kFractionBits;
            state.packedOffsets = _mm_load_si128(reinterpret_cast<const __m128i*>(planes.offsets));
            state.packedDx = _mm_load_si128(reinterpret_cast<const __m128i*>(planes.dx));
            state.packedDy = _mm_load_si128(reinterpret_cast<const __m128i*>(planes.dy));
            return;
        }
    }
    SetupColorPlanesWith<T, Channels>(state, corners, x10, y10, x20, y20);
}

// Lane by lane, lanes × factor modulo 2^32 (the low halves of the unsigned products are those of
// the signed ones).
__attribute__((always_inline)) inline __m128i LanesTimes(__m128i lanes, int64_t factor)
{
    const __m128i multiplier = _mm_set1_epi32(static_cast<int32_t>(factor));
    const __m128i even = _mm_mul_epu32(lanes, multiplier);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(lanes, 32), multiplier);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// For packed triangles, the lanes offsets + 2048 + dy row of row y, modulo 2^32; adding
// LanesTimes(packedDx, x + columnShift) gives pixel x's (exact, as the value itself fits 32 bits).
// The next row's follow by adding packedDy.
template <int Channels>
__attribute__((always_inline)) inline __m128i PackedRowStart(const TriangleRasterState<Channels>& state, int32_t y)
{
    return _mm_add_epi32(state.packedOffsets, LanesTimes(state.packedDy, y + state.rowShift));
}

// Writes count ≥ 1 pixels from out on, the first with the lanes value, each next one with
// increment added: each lane rounded, shifted and held to the sample range by the saturating
// packs.
template <typename T, int Channels>
__attribute__((always_inline)) inline void StorePackedSpan(__m128i value, const __m128i increment, T* out, int32_t count)
{
    T* const last = out + static_cast<ptrdiff_t>(count - 1) * Channels;
    // Each pixel but the last is stored as one whole word of four samples; with three channels
    // the fourth is the next pixel's first, written over next. The last pixel gets its own
    // samples only (the low bytes of the word: x86 is little-endian).
    const auto storeSpan = [&](const auto& samples) __attribute__((always_inline)) {
        using Word = decltype(samples(value));
        static_assert(sizeof(Word) == 4 * sizeof(T), "a word holds four samples");
        for (; out < last; out += Channels) {
            const Word word = samples(value);
            std::memcpy(out, &word, sizeof(Word));
            value = _mm_add_epi32(value, increment);
        }
        const Word word = samples(value);
        std::memcpy(out, &word, Channels * sizeof(T));
    };
    if constexpr (sizeof(T) == 1) {
        static_assert(SampleTraits<T>::unit == 255, "8-bit samples run from 0 to 255");
        // Signed saturation to 16 bits, then unsigned to 8: the sample held to [0, 255].
        storeSpan([](__m128i v) {
            const __m128i words = _mm_packs_epi32(_mm_srai_epi32(v, kFractionBits), _mm_setzero_si128());
            return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        });
    } else {
        static_assert(SampleTraits<T>::unit == 32768, "16-bit samples run from 0 to 32768");
        // Shifted down by 2^15, signed saturation to 16 bits held to at most 0, shifted back: the
        // sample held to [0, 32768].
        const __m128i half = _mm_set1_epi32(0x8000);
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        storeSpan([&](__m128i v) {
            const __m128i words = _mm_packs_epi32(_mm_sub_epi32(_mm_srai_epi32(v, kFractionBits), half), half);
            const __m128i held = _mm_min_epi16(words, _mm_setzero_si128());
            return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(held, flip)));
        });
    }
}

// FillSpan for packed triangles: the channels of a pixel in the 32-bit lanes of one register.
template <typename T, int Channels>
__attribute__((always_inline)) inline void FillPackedSpan(
    const TriangleRasterState<Channels>& state, T* out, int32_t y, int32_t first, int32_t end)
{
    const __m128i value
        = _mm_add_epi32(PackedRowStart(state, y), LanesTimes(state.packedDx, first + state.columnShift));
    StorePackedSpan<T, Channels>(value, state.packedDx, out, end - first);
}

// Writes the pixels first ≤ x < end of row y from the planes, rounding to the nearest sample.
template <typename T, int Channels>
__attribute__((always_inline)) inline void FillSpan(
    const TriangleRasterState<Channels>& state, T* out, int32_t y, int32_t first, int32_t end)
{
    constexpr int64_t full = static_cast<int64_t>(SampleTraits<T>::unit);
    const FixedPoint& origin = state.positions[0];
    int64_t value[Channels];
    // Each row starts afresh from the plane, so no rounding error builds up down the triangle.
    if (state.narrow) {
        // Both below 2^18 + 1 in magnitude, as the pixel lies within 2^30 fixed units of corner 0.
        const int64_t column = first + state.columnShift;
        const int64_t row = y + state.rowShift;
#pragma GCC unroll 6
        for (int c = 0; c < Channels; ++c)
            value[c] = state.offsets[c] + state.gradients[c].dx * column + state.gradients[c].dy * row;
    } else {
        const Wide right = Wide(kOne) * first - origin.x;
        const Wide down = Wide(kOne) * y - origin.y;
        for (int c = 0; c < Channels; ++c) {
            const Wide v = Wide(state.bases[c]) + ((Wide(state.gradients[c].dx) * right) >> kFractionBits)
                + ((Wide(state.gradients[c].dy) * down) >> kFractionBits);
            value[c] = static_cast<int64_t>(Hold(v, kValueLimit));
        }
    }
    // Local copies, so that the stores (8-bit ones may alias anything) leave them in registers.
    int64_t step[Channels];
    for (int c = 0; c < Channels; ++c)
        step[c] = state.gradients[c].dx;
    for (int32_t x = first; x < end; ++x) {
#pragma GCC unroll 6
        for (int c = 0; c < Channels; ++c) {
            const int64_t sample = (value[c] + (kOne / 2)) >> kFractionBits;
            const int64_t low = sample < 0 ? 0 : sample;
            out[c] = static_cast<T>(low > full ? full : low);
            value[c] += step[c];
        }
        out += Channels;
    }
}

// FillSpan out of line, for the triangles of packable formats that are not packed (rare).
template <typename T, int Channels>
__attribute__((noinline)) void FillUnpackedSpan(
    const TriangleRasterState<Channels>& state, T* out, int32_t y, int32_t first, int32_t end)
{
    FillSpan<T, Channels>(state, out, y, first, end);
}

// Plane set-up per triangle and span filling per row, for the mesh walk.
template <typename T, int Channels> class PlaneFiller {
public:
    static constexpr bool kDrawsCells = true;
    // Runs of cells go to the row kernel, which knows the four-lanes form.
    static constexpr bool kDrawsRuns = kPackable<T, Channels>;
    explicit PlaneFiller(Image<T>& target)
        : data(target.Data())
        , rowStep(target.rowStep)
        , originOffset(static_cast<ptrdiff_t>(target.Bounds().top) * target.rowStep
              + static_cast<ptrdiff_t>(target.Bounds().left) * Channels)
    {
    }
    void BeginTriangle(const FixedPoint (&positions)[3], const T* const (&corners)[3])
    {
        states[0].positions = positions;
        SetupColorPlanes<T, Channels>(states[0], corners);
    }
    void operator()(int32_t y, int32_t first, int32_t end) { Fill(states[0], y, first, end); }
    // The planes of a grid cell's two triangles (slot 0 for 2C, 1 for 2C + 1), corners in the
    // grid's order.
    __attribute__((always_inline)) void BeginGridCell(bool anti, int64_t left, int64_t right, int64_t top,
        int64_t bottom, const T* c00, const T* c10, const T* c01, const T* c11)
    {
        const int64_t w = right - left, h = bottom - top;
        FixedPoint(&a)[3] = cellPositions[0];
        FixedPoint(&b)[3] = cellPositions[1];
        states[0].positions = a;
        states[1].positions = b;
        if (anti) {
            a[0] = { left, top }, a[1] = { right, top }, a[2] = { left, bottom };
            b[0] = { right, top }, b[1] = { right, bottom }, b[2] = { left, bottom };
            const T* const upper[3] = { c00, c10, c01 };
            const T* const lower[3] = { c10, c11, c01 };
            SetupColorPlanesWith<T, Channels>(states[0], upper, w, 0, 0, h);
            SetupColorPlanesWith<T, Channels>(states[1], lower, 0, h, -w, h);
        } else {
            a[0] = { left, top }, a[1] = { right, top }, a[2] = { right, bottom };
            b[0] = { left, top }, b[1] = { right, bottom }, b[2] = { left, bottom };
            const T* const upper[3] = { c00, c10, c11 };
            const T* const lower[3] = { c00, c11, c01 };
            SetupColorPlanesWith<T, Channels>(states[0], upper, w, 0, w, h);
            SetupColorPlanesWith<T, Channels>(states[1], lower, w, h, 0, h);
        }
    }
    // Draws cells of the run until one that the kernel leaves to DrawGridCell; returns that one
    // (run.end when none). With three samples a pixel, a corner is read as four samples: the cell
    // whose corner is the mesh's last vertex (perhaps the source's last pixel) is left undrawn,
    // and so is every cell of a source whose rows run upwards in memory (its last pixel is then
    // elsewhere).
    int32_t DrawGridRun(const TriangleScan::GridCellRun<T>& run)
    {
        if (Channels == 3 && run.sourceRow <= 0)
            return run.first;
        const int32_t end = Channels == 3 && run.endsAtLastVertex ? run.end - 1 : run.end;
        if (run.first >= end)
            return run.first;
        grid_cell_draw_kernels::GridRow row;
        row.upper = run.upper;
        row.lower = run.upper + run.sourceRow;
        row.sourcePixel = run.sourcePixel;
        row.flags = run.flags;
        row.antiBit = DataDependentTriangulation<T>::kAntiDiagonal;
        row.columns = run.columns;
        row.top = run.top;
        row.bottom = run.bottom;
        row.data = data;
        row.rowOffset = static_cast<ptrdiff_t>(TriangleScan::CeilFixed(run.top)) * rowStep - originOffset;
        row.rowStep = rowStep;
        row.lastPixel = static_cast<int32_t>(TriangleScan::CeilFixed(run.columns[run.end])) - 1;
        return grid_cell_draw_kernels::DrawGridRun(row, sizeof(T), Channels, run.first, end);
    }
    __attribute__((always_inline)) void DrawGridCell(bool anti, int64_t left, int64_t right, int64_t top,
        int64_t bottom, const T* c00, const T* c10, const T* c01, const T* c11, const IntRect& clip)
    {
        if constexpr (kPackable<T, Channels>) {
            // One copy for each diagonal, so that the set-up picks its corners without tests.
            if (anti) {
                if (__builtin_expect(SetupPackedGridCell<true>(left, right, top, bottom, c00, c10, c01, c11), 1)) {
                    DrawPackedGridCell(true, left, right, top, bottom, clip);
                    return;
                }
            } else if (__builtin_expect(SetupPackedGridCell<false>(left, right, top, bottom, c00, c10, c01, c11), 1)) {
                DrawPackedGridCell(false, left, right, top, bottom, clip);
                return;
            }
        }
        BeginGridCell(anti, left, right, top, bottom, c00, c10, c01, c11);
        const TriangleRasterState<Channels>& leftState = states[anti ? 0 : 1];
        const TriangleRasterState<Channels>& rightState = states[anti ? 1 : 0];
        if constexpr (kPackable<T, Channels>) {
            if (leftState.packed && rightState.packed) {
                DrawPackedGridCell(anti, left, right, top, bottom, clip);
                return;
            }
        }
        TriangleScan::WalkGridCell(anti, left, right, top, bottom, clip,
            [&](int32_t y, int32_t leftStart, int32_t leftEnd, int32_t rightStart, int32_t rightEnd)
                __attribute__((always_inline)) {
                    if (leftEnd > leftStart)
                        Fill(leftState, y, leftStart, leftEnd);
                    if (rightEnd > rightStart)
                        Fill(rightState, y, rightStart, rightEnd);
                });
    }

private:
    // The packed planes of a grid cell's two triangles, straight from its corners' samples, the
    // same lanes and shifts that BeginGridCell gives them. Each triangle has a side across and a
    // side down of the cell, so its plane reduces to sample differences: the gradient across is
    // (difference along the side across) × 4096 h ÷ area and the one down (difference along the
    // side down) × 4096 w ÷ area, the numerators and truncating divisions of SetupColorPlanesWith
    // with its products by 0 and its exact shifts of multiples of 4096 taken out. False where the
    // cell is too large for that or a triangle is not packed: its planes then are set up in full.
    template <bool anti>
    __attribute__((always_inline)) bool SetupPackedGridCell(int64_t left, int64_t right, int64_t top, int64_t bottom,
        const T* c00, const T* c10, const T* c01, const T* c11)
    {
        const int64_t w = right - left, h = bottom - top;
        // Sides below 2^20 keep every product below within 64 bits and the triangles narrow.
        constexpr int64_t sideLimit = int64_t(1) << 20;
        if (__builtin_expect(!(w > 0 && w < sideLimit && h > 0 && h < sideLimit), 0))
            return false;
        const int64_t upperArea = (h * w) >> kFractionBits;
        const int64_t lowerArea = anti ? -((-w * h) >> kFractionBits) : upperArea;
        if (__builtin_expect(upperArea == 0, 0))
            return false;
        const int64_t acrossFactor = h * kOne, downFactor = w * kOne;
        // The truncated quotients n ÷ area in double precision, which pipelines where 64-bit
        // integer division does not: |n| < 2^16 × 2^32 and area < 2^28 convert exactly, and a
        // quotient of a numerator below 2^53 never rounds up to the next integer (it lies at least
        // 1 ÷ area below it, more than its rounding error), so truncating gives the integer one.
        const double upperDivisor = static_cast<double>(upperArea);
        const double lowerDivisor = static_cast<double>(lowerArea);
        const auto quotient = [](int64_t n, double divisor) __attribute__((always_inline)) {
            return static_cast<int64_t>(static_cast<double>(n) / divisor);
        };
        const int64_t reach = (std::max(w, h) >> kFractionBits) + 2;
        // Corner 0 of the upper (slot 0) triangle is the top left corner; of the lower one the
        // top right with the anti-diagonal, else the top left too.
        const int64_t lowerLeft = anti ? right : left;
        const int64_t rowFraction = (-top) & (kOne - 1);
        const int64_t upperFraction = (-left) & (kOne - 1);
        const int64_t lowerFraction = (-lowerLeft) & (kOne - 1);
        // Packed as SetupColorPlanesWith decides it, |offset + 2048| + (|dx| + |dy|) reach < 2^31, is
        // checked by a tighter bound, cheaper to test: |offset + 2048| ≤ 2^29 and |dx|, |dy| ≤ 2^k
        // with 2^(k + 1) reach ≤ 2^30. A value v lies in [−2^k, 2^k) when v + 2^k has no bit from
        // k + 1 up (as an unsigned word), so one OR of them all tests every value. A cell within
        // the bound of SetupColorPlanesWith but beyond this one takes the full set-up.
        const int gradientBits = 29 - (64 - __builtin_clzll(static_cast<uint64_t>(reach - 1)));
        const int64_t gradientBias = int64_t(1) << gradientBits;
        constexpr int offsetBits = 29;
        constexpr int64_t offsetBias = int64_t(1) << offsetBits;
        uint64_t gradientBitsSeen = 0, offsetBitsSeen = 0;
        alignas(16) int32_t lanes[2][3][4];
        if constexpr (Channels == 3) {
            for (int slot = 0; slot < 2; ++slot)
                lanes[slot][0][3] = lanes[slot][1][3] = lanes[slot][2][3] = 0;
        }
        const auto plane = [&](int slot, int c, int64_t base, int64_t dx, int64_t dy, int64_t columnFraction)
            __attribute__((always_inline)) {
                const int64_t offset = (base << kFractionBits) + ((dx * columnFraction) >> kFractionBits)
                    + ((dy * rowFraction) >> kFractionBits) + kOne / 2;
                offsetBitsSeen |= static_cast<uint64_t>(offset + offsetBias);
                gradientBitsSeen
                    |= static_cast<uint64_t>(dx + gradientBias) | static_cast<uint64_t>(dy + gradientBias);
                lanes[slot][0][c] = static_cast<int32_t>(offset);
                lanes[slot][1][c] = static_cast<int32_t>(dx);
                lanes[slot][2][c] = static_cast<int32_t>(dy);
            };
#pragma GCC unroll 4
        for (int c = 0; c < Channels; ++c) {
            const int64_t s00 = c00[c], s10 = c10[c], s01 = c01[c], s11 = c11[c];
            if constexpr (anti) {
                plane(0, c, s00, quotient((s10 - s00) * acrossFactor, upperDivisor),
                    quotient((s01 - s00) * downFactor, upperDivisor), upperFraction);
                plane(1, c, s10, quotient((s11 - s01) * acrossFactor, lowerDivisor),
                    quotient((s11 - s10) * downFactor, lowerDivisor), lowerFraction);
            } else {
                plane(0, c, s00, quotient((s10 - s00) * acrossFactor, upperDivisor),
                    quotient((s11 - s10) * downFactor, upperDivisor), upperFraction);
                plane(1, c, s00, quotient((s11 - s01) * acrossFactor, upperDivisor),
                    quotient((s01 - s00) * downFactor, upperDivisor), lowerFraction);
            }
        }
        const uint64_t beyond = (offsetBitsSeen >> (offsetBits + 1)) | (gradientBitsSeen >> (gradientBits + 1));
        if (__builtin_expect(beyond != 0, 0))
            return false;
        const int64_t rowShift = (-top) >> kFractionBits;
        states[0].columnShift = (-left) >> kFractionBits;
        states[1].columnShift = (-lowerLeft) >> kFractionBits;
        for (int slot = 0; slot < 2; ++slot) {
            TriangleRasterState<Channels>& state = states[slot];
            state.rowShift = rowShift;
            state.packedOffsets = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[slot][0]));
            state.packedDx = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[slot][1]));
            state.packedDy = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[slot][2]));
        }
        return true;
    }

    // Draws a grid cell whose two triangles' planes are packed.
    __attribute__((always_inline)) void DrawPackedGridCell(
        bool anti, int64_t left, int64_t right, int64_t top, int64_t bottom, const IntRect& clip)
    {
        const TriangleRasterState<Channels>& leftState = states[anti ? 0 : 1];
        const TriangleRasterState<Channels>& rightState = states[anti ? 1 : 0];
        // Local copies, so that the stores (8-bit ones may alias anything) leave them in registers.
        const __m128i leftDx = leftState.packedDx, leftDy = leftState.packedDy;
        const __m128i rightDx = rightState.packedDx, rightDy = rightState.packedDy;
        // Row by row the planes' lanes move on by dy: the left triangle's spans all start at the
        // cell's left side, so its first pixel's value is carried down; the right one's start
        // where the diagonal is, at its plane's value in column 0 of the row plus dx times theirs.
        bool first = true;
        __m128i leftValue = _mm_setzero_si128();
        __m128i rightRow = _mm_setzero_si128();
        T* row = nullptr;
        TriangleScan::WalkGridCell(anti, left, right, top, bottom, clip,
            [&](int32_t y, int32_t leftStart, int32_t leftEnd, int32_t rightStart, int32_t rightEnd)
                __attribute__((always_inline)) {
                    if (first) {
                        leftValue = _mm_add_epi32(
                            PackedRowStart(leftState, y), LanesTimes(leftDx, leftStart + leftState.columnShift));
                        rightRow = _mm_add_epi32(
                            PackedRowStart(rightState, y), LanesTimes(rightDx, rightState.columnShift));
                        row = data + (static_cast<ptrdiff_t>(y) * rowStep - originOffset);
                        first = false;
                    }
                    if (leftEnd > leftStart)
                        StorePackedSpan<T, Channels>(leftValue, leftDx,
                            row + static_cast<ptrdiff_t>(leftStart) * Channels, leftEnd - leftStart);
                    if (rightEnd > rightStart)
                        StorePackedSpan<T, Channels>(_mm_add_epi32(rightRow, LanesTimes(rightDx, rightStart)),
                            rightDx, row + static_cast<ptrdiff_t>(rightStart) * Channels, rightEnd - rightStart);
                    leftValue = _mm_add_epi32(leftValue, leftDy);
                    rightRow = _mm_add_epi32(rightRow, rightDy);
                    row += rowStep;
                });
    }

    __attribute__((always_inline)) void Fill(
        const TriangleRasterState<Channels>& state, int32_t y, int32_t first, int32_t end)
    {
        // Pixels are packed (the drawing checks pixelStep == Channels).
        T* const out = data + (static_cast<ptrdiff_t>(y) * rowStep + static_cast<ptrdiff_t>(first) * Channels - originOffset);
        if constexpr (kPackable<T, Channels>) {
            if (__builtin_expect(state.packed, 1))
                FillPackedSpan<T, Channels>(state, out, y, first, end);
            else
                FillUnpackedSpan<T, Channels>(state, out, y, first, end);
        } else {
            FillSpan<T, Channels>(state, out, y, first, end);
        }
    }

    // Where pixel (x, y) is: data + y rowStep + x Channels − originOffset.
    T* const data;
    const ptrdiff_t rowStep;
    const ptrdiff_t originOffset;
    // Slot 0 for a triangle on its own, both for the two of a grid cell.
    TriangleRasterState<Channels> states[2];
    FixedPoint cellPositions[2][3];
};

// The planes of float meshes, in output pixels and floating point, written unclamped.
template <int Channels> class FloatPlaneFiller {
public:
    static constexpr bool kDrawsCells = false;
    explicit FloatPlaneFiller(Image<float>& target)
        : output(target)
    {
    }
    void BeginTriangle(const FixedPoint (&positions)[3], const float* const (&corners)[3])
    {
        constexpr float toPixels = 1.0f / static_cast<float>(kOne);
        x0 = static_cast<float>(positions[0].x) * toPixels;
        y0 = static_cast<float>(positions[0].y) * toPixels;
        const float x10 = static_cast<float>(positions[1].x) * toPixels - x0;
        const float y10 = static_cast<float>(positions[1].y) * toPixels - y0;
        const float x20 = static_cast<float>(positions[2].x) * toPixels - x0;
        const float y20 = static_cast<float>(positions[2].y) * toPixels - y0;
        const float area = y20 * x10 - x20 * y10;
        for (int c = 0; c < Channels; ++c) {
            base[c] = corners[0][c];
            // A triangle too thin for float to see its area is flat: no division by zero.
            if (area == 0.0f) {
                gradientX[c] = gradientY[c] = 0.0f;
                continue;
            }
            const float d1 = corners[1][c] - base[c];
            const float d2 = corners[2][c] - base[c];
            gradientX[c] = (d1 * y20 - d2 * y10) / area;
            gradientY[c] = (d2 * x10 - d1 * x20) / area;
        }
    }
    void operator()(int32_t y, int32_t first, int32_t end)
    {
        float value[Channels];
        for (int c = 0; c < Channels; ++c)
            value[c] = base[c] + gradientX[c] * (static_cast<float>(first) - x0)
                + gradientY[c] * (static_cast<float>(y) - y0);
        float* out = output.PixelAddress(first, y);
        for (int32_t x = first; x < end; ++x) {
            for (int c = 0; c < Channels; ++c) {
                out[c] = value[c];
                value[c] += gradientX[c];
            }
            out += Channels;
        }
    }

private:
    Image<float>& output;
    float x0 = 0;
    float y0 = 0;
    float base[Channels] = {};
    float gradientX[Channels] = {};
    float gradientY[Channels] = {};
};

template <typename T, int Channels>
void DrawTriangles(const DataDependentTriangulation<T>& mesh, Image<T>& output,
    const TriangleScan::OutputMapping& mapping, ProgressUpdateSink& progress, AbortTester& abortTester)
{
    using Filler = std::conditional_t<std::is_same<T, float>::value, FloatPlaneFiller<Channels>,
        PlaneFiller<T, Channels>>;
    Filler filler(output);
    TriangleScan::VisitMeshTriangles(
        mesh, mapping, output.Bounds(), progress, abortTester, filler, mesh.GridCellFlags());
}

} // namespace

bool TriangleScan::OwnsPixel(const FixedPoint (&p)[3], int64_t px, int64_t py)
{
    const Wide sx = Wide(px) * kOne + 1;
    const Wide sy = Wide(py) * kOne;
    const int64_t top = std::min({ p[0].y, p[1].y, p[2].y });
    const int64_t bottom = std::max({ p[0].y, p[1].y, p[2].y });
    if (!(top < bottom) || sy < top || sy >= bottom)
        return false;
    for (int k = 0; k < 3; ++k) {
        const FixedPoint& a = p[k];
        const FixedPoint& b = p[(k + 1) % 3];
        if (a.y == b.y)
            continue;
        // The side walked downwards, from its upper to its lower end.
        const FixedPoint& upper = a.y < b.y ? a : b;
        const FixedPoint& lower = a.y < b.y ? b : a;
        const Wide side = (sx - upper.x) * Wide(lower.y - upper.y) - (sy - upper.y) * Wide(lower.x - upper.x);
        // Corner order k to k + 1 runs down the right side of a clockwise triangle.
        const bool rightSide = a.y < b.y;
        if (rightSide ? side > 0 : side <= 0)
            return false;
    }
    return true;
}

namespace {

// The plane through the three corners' samples of one channel at (x, y), in output pixels.
double PlaneValue(const double (&x)[3], const double (&y)[3], const double (&c)[3], double px, double py)
{
    const double x10 = x[1] - x[0], y10 = y[1] - y[0];
    const double x20 = x[2] - x[0], y20 = y[2] - y[0];
    const double area = x10 * y20 - x20 * y10;
    if (area == 0)
        return c[0];
    const double d1 = c[1] - c[0], d2 = c[2] - c[0];
    const double gradientX = (d1 * y20 - d2 * y10) / area;
    const double gradientY = (d2 * x10 - d1 * x20) / area;
    return c[0] + gradientX * (px - x[0]) + gradientY * (py - y[0]);
}

template <typename T> T SampleFromPlane(double value)
{
    if constexpr (std::is_same<T, float>::value)
        return static_cast<float>(value);
    else
        return SampleTraits<T>::ClampToSample(std::trunc(value));
}

// Output layouts the drawing handles: the source's channel count, 1 to 6, pixels packed.
template <typename T> void CheckDrawable(const Image<T>& output, const Image<T>& source)
{
    const int channels = output.Channels();
    if (channels != source.Channels() || output.pixelStep != channels)
        throw TriangulationException("The enlargement needs an output image with the source's "
            + std::to_string(source.Channels()) + " channels per pixel.");
    if (channels < 1 || channels > kMaxChannels)
        throw TriangulationException("The enlargement handles 1 to " + std::to_string(kMaxChannels)
            + " channels per pixel, not " + std::to_string(channels) + ".");
}

} // namespace

template <typename T>
void DataDependentTriangulation<T>::Rasterize(Image<T>& output, const IntRect& sourceRect,
    const IntRect& cropRect, const IntRect& outputRect, ProgressUpdateSink& progress,
    AbortTester& abortTester) const
{
    CheckDrawable(output, *source);
    const int channels = output.Channels();
    if (triangleCount == 0)
        return;
    const IntRect placed(sourceRect.left, sourceRect.top, sourceRect.left + width, sourceRect.top + height);
    const TriangleScan::OutputMapping mapping = TriangleScan::MapStripToOutput(placed, cropRect, outputRect);
    switch (channels) {
    case 1:
        DrawTriangles<T, 1>(*this, output, mapping, progress, abortTester);
        break;
    case 2:
        DrawTriangles<T, 2>(*this, output, mapping, progress, abortTester);
        break;
    case 3:
        DrawTriangles<T, 3>(*this, output, mapping, progress, abortTester);
        break;
    case 4:
        DrawTriangles<T, 4>(*this, output, mapping, progress, abortTester);
        break;
    case 5:
        DrawTriangles<T, 5>(*this, output, mapping, progress, abortTester);
        break;
    default:
        DrawTriangles<T, 6>(*this, output, mapping, progress, abortTester);
        break;
    }
}

template <typename T>
void DataDependentTriangulation<T>::RasterizeByBoundingBox(Image<T>& output, const IntRect& sourceRect,
    const IntRect& cropRect, const IntRect& outputRect, ProgressUpdateSink& progress,
    AbortTester& abortTester) const
{
    CheckDrawable(output, *source);
    const int channels = output.Channels();
    if (triangleCount == 0)
        return;
    const IntRect placed(sourceRect.left, sourceRect.top, sourceRect.left + width, sourceRect.top + height);
    const TriangleScan::OutputMapping mapping = TriangleScan::MapStripToOutput(placed, cropRect, outputRect);
    const IntRect clip = output.Bounds();
    const T* sourceOrigin = source->PixelAddress(rect.left, rect.top);
    for (int32_t i = 0; i < triangleCount; ++i) {
        progress.UpdateProgress(static_cast<double>(i) / triangleCount);
        abortTester.ThrowIfAborted();
        FixedPoint p[3];
        const T* corners[3];
        int32_t gx[3], gy[3];
        const TriangleRecord triangle = TriangleCorners(i);
        for (int k = 0; k < 3; ++k) {
            const GridPoint g = VertexPoint(triangle.v[k]);
            gx[k] = g.x;
            gy[k] = g.y;
            p[k] = { mapping.columns[g.x], mapping.rows[g.y] };
            corners[k] = sourceOrigin + g.y * source->rowStep + g.x * source->pixelStep;
        }
        if (!(int64_t(gy[2] - gy[1]) * (gx[1] - gx[0]) > int64_t(gy[1] - gy[0]) * (gx[2] - gx[1]))) {
            std::swap(p[0], p[1]);
            std::swap(corners[0], corners[1]);
        }
        const double x[3] = { double(p[0].x) / kOne, double(p[1].x) / kOne, double(p[2].x) / kOne };
        const double y[3] = { double(p[0].y) / kOne, double(p[1].y) / kOne, double(p[2].y) / kOne };
        const int64_t left = std::max<int64_t>(clip.left, std::floor(std::min({ x[0], x[1], x[2] })));
        const int64_t right = std::min<int64_t>(clip.right, std::ceil(std::max({ x[0], x[1], x[2] })) + 1);
        const int64_t top = std::max<int64_t>(clip.top, std::floor(std::min({ y[0], y[1], y[2] })));
        const int64_t bottom = std::min<int64_t>(clip.bottom, std::ceil(std::max({ y[0], y[1], y[2] })) + 1);
        for (int64_t py = top; py < bottom; ++py) {
            for (int64_t px = left; px < right; ++px) {
                if (!OwnsPixel(p, px, py))
                    continue;
                T* out = output.PixelAddress(int(px), int(py));
                for (int c = 0; c < channels; ++c) {
                    const double samples[3]
                        = { double(corners[0][c]), double(corners[1][c]), double(corners[2][c]) };
                    out[c] = SampleFromPlane<T>(PlaneValue(x, y, samples, double(px), double(py)));
                }
            }
        }
    }
}

#define TOLVAN_INSTANTIATE_DRAWING(T)                                                                        \
    template void DataDependentTriangulation<T>::Rasterize(                                                  \
        Image<T>&, const IntRect&, const IntRect&, const IntRect&, ProgressUpdateSink&, AbortTester&) const; \
    template void DataDependentTriangulation<T>::RasterizeByBoundingBox(                                     \
        Image<T>&, const IntRect&, const IntRect&, const IntRect&, ProgressUpdateSink&, AbortTester&) const;

TOLVAN_INSTANTIATE_DRAWING(uint8_t)
TOLVAN_INSTANTIATE_DRAWING(uint16_t)
TOLVAN_INSTANTIATE_DRAWING(float)
