// Row kernels of the sharpening passes, compiled once per instruction set and chosen at run
// time. Multiplies and adds stay separate and in the scalar order; float-to-integer rounding
// is done exactly as the scalar forms do it (see render/SampleRounding-inl.h and TwiceTruncated
// below).
#include "render/SharpeningKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/SharpeningKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "render/SampleRounding-inl.h"

HWY_BEFORE_NAMESPACE();
namespace sharpening_kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Most float lanes of any target, for the per-lane tables of one vector of pixels.
constexpr size_t kMaxFloatLanes = HWY_MAX_BYTES / sizeof(float);

// Coordinates up to this size are exact in float, and the vector floor and truncation agree
// with the scalar ones on every value the clamps let through.
constexpr int kVectorCoordinateLimit = 1 << 24;

using sample_rounding::HWY_NAMESPACE::PositivePart;
using sample_rounding::HWY_NAMESPACE::RoundToSamples;
using sample_rounding::HWY_NAMESPACE::TruncateInRange;

// Samples of type T at p, as float lanes of df.
template <class DF, typename T>
HWY_INLINE hn::Vec<DF> LoadAsFloat(DF df, const T* HWY_RESTRICT p)
{
    const hn::RebindToSigned<DF> di;
    const hn::Rebind<T, DF> dt;
    return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(dt, p)));
}

// Lanes of di holding samples in [0, unit], stored as Lanes(di) samples of type T at p.
template <class DI, typename T> HWY_INLINE void StoreSamples(DI /* di */, hn::Vec<DI> v, T* HWY_RESTRICT p)
{
    const hn::Rebind<T, DI> dt;
    if constexpr (sizeof(T) == 1) {
        // Through 16 bits: no sample exceeds the signed range there.
        const hn::Rebind<int16_t, DI> d16;
        hn::StoreU(hn::DemoteTo(dt, hn::DemoteTo(d16, v)), dt, p);
    } else {
        hn::StoreU(hn::DemoteTo(dt, v), dt, p);
    }
}

// Lanes of v in [0, 2^30), doubled and truncated: floor(2v), of which HalveRoundingUp gives
// floor(v + 0.5), v rounded as RoundToSample rounds it. Doubling is exact, so no sum is rounded;
// lanes below zero give at most zero, which the stores hold to zero.
template <class DI, class VF> HWY_INLINE hn::Vec<DI> TwiceTruncated(DI di, VF v)
{
    return TruncateInRange(di, hn::Add(v, v));
}

template <class DI> HWY_INLINE hn::Vec<DI> HalveRoundingUp(DI di, hn::Vec<DI> twice)
{
    return hn::ShiftRight<1>(hn::Add(twice, hn::Set(di, 1)));
}

// The x86 vector targets, whose lanes wrap the processor's own registers.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
#define TOLVAN_SHARPENING_X86 1
#else
#define TOLVAN_SHARPENING_X86 0
#endif

// TwiceTruncated of any lanes held to at most unit: NaN, and lanes below zero, give at most
// zero, which the stores hold to zero.
template <class DF, class VF> HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> TwiceTruncatedAtMost(DF df, VF v, VF unit)
{
    const hn::RebindToSigned<DF> di;
#if TOLVAN_SHARPENING_X86
    // The processor's minimum gives its second operand where either is NaN, and its truncation
    // gives the lowest integer for NaN and lanes beyond the range.
    (void)df;
    return TwiceTruncated(di, hn::Min(unit, v));
#else
    return TwiceTruncated(di, hn::Min(PositivePart(df, v), unit));
#endif
}

// ------------------------------------------------------------------------------------------
// Enlargement warp

// Blends the four taps of one pixel with four float lanes holding its channels (3 or 4).
template <typename T>
HWY_INLINE void BlendPixelQuad(const WarpRow<T>& row, ptrdiff_t i, bool lastOfRow, int ix, int iy, float w00,
    float w01, float w10, float w11)
{
    const hn::CappedTag<float, 4> d4;
    const hn::Rebind<T, decltype(d4)> dt4;
    const T* s00 = row.source + (static_cast<ptrdiff_t>(iy) - row.top) * row.sourceRowStep
        + (static_cast<ptrdiff_t>(ix) - row.left) * row.sourcePixelStep;
    const T* s01 = s00 + row.sourceRowStep;
    const T* s10 = s00 + row.sourcePixelStep;
    const T* s11 = s01 + row.sourcePixelStep;
    hn::Vec<decltype(d4)> a, b, c, d;
    // Four samples are read from each tap. A three-sample pixel's fourth is the next pixel's
    // first, inside the source unless the tap is in its last column.
    if (row.channels == 4 || row.sourcePixelStep > 3 || ix < row.right - 2) {
        a = LoadAsFloat(d4, s00);
        b = LoadAsFloat(d4, s01);
        c = LoadAsFloat(d4, s10);
        d = LoadAsFloat(d4, s11);
    } else {
        HWY_ALIGN T taps[4][4] = {};
        for (int k = 0; k < 3; ++k) {
            taps[0][k] = s00[k];
            taps[1][k] = s01[k];
            taps[2][k] = s10[k];
            taps[3][k] = s11[k];
        }
        a = LoadAsFloat(d4, taps[0]);
        b = LoadAsFloat(d4, taps[1]);
        c = LoadAsFloat(d4, taps[2]);
        d = LoadAsFloat(d4, taps[3]);
    }
    const auto v = hn::Add(hn::Add(hn::Add(hn::Mul(a, hn::Set(d4, w00)), hn::Mul(b, hn::Set(d4, w01))),
                               hn::Mul(c, hn::Set(d4, w10))),
        hn::Mul(d, hn::Set(d4, w11)));
    const auto samples = hn::DemoteTo(dt4, RoundToSamples(d4, v, static_cast<float>(SampleTraits<T>::unit)));
    T* out = row.out + i * row.outPixelStep;
    // A three-sample pixel's fourth lane lands on the next pixel's first sample, which that
    // pixel writes afterwards; not so for the row's last pixel or a pixel with more samples.
    if (row.channels == 4 || (row.outPixelStep == 3 && !lastOfRow)) {
        hn::StoreU(samples, dt4, out);
    } else {
        HWY_ALIGN T result[4] = {};
        hn::Store(samples, dt4, result);
        for (int k = 0; k < 3; ++k)
            out[k] = result[k];
    }
}

// Where the pixels of one vector of the warp row sample the source: the top-left tap and the
// four bilinear weights, exactly as WarpPixel computes them.
template <class DF> struct WarpTaps {
    hn::Vec<hn::RebindToSigned<DF>> ix, iy;
    hn::Vec<DF> w00, w01, w10, w11;
};

// a - b for samples of type T, as float lanes: the integer difference converted, which is the
// difference of the converted samples (both exact in float).
template <class DF, typename T>
HWY_INLINE hn::Vec<DF> EdgeDifference(DF df, const T* HWY_RESTRICT a, const T* HWY_RESTRICT b)
{
    const hn::RebindToSigned<DF> di;
    const hn::Rebind<T, DF> dt;
    return hn::ConvertTo(df, hn::Sub(hn::PromoteTo(di, hn::LoadU(dt, a)), hn::PromoteTo(di, hn::LoadU(dt, b))));
}

template <class DF> class WarpPositions {
public:
    template <typename T>
    WarpPositions(DF df, const WarpRow<T>& row)
        : gain(hn::Set(df, row.gain))
        , lowX(hn::Set(df, row.lowX))
        , highX(hn::Set(df, row.highX))
        , lowY(hn::Set(df, row.lowY))
        , highY(hn::Set(df, row.highY))
        , firstX(hn::Set(di, row.left))
        , lastX(hn::Set(di, row.right - 2))
        , firstY(hn::Set(di, row.top))
        , lastY(hn::Set(di, row.bottom - 2))
        , one(hn::Set(df, 1.0f))
        , y(hn::ConvertTo(df, hn::Set(di, row.y)))
    {
    }

    // The taps of pixels i .. i + lanes - 1 of the row. kLowInside: the row's low position bounds
    // are no lower than its first column and row, so no tap lies before them.
    template <bool kLowInside = false, typename T>
    HWY_INLINE WarpTaps<DF> At(DF df, const WarpRow<T>& row, int i) const
    {
        const auto x = hn::ConvertTo(df, hn::Iota(di, row.left + i));
        auto sampleX = hn::Sub(x, hn::Mul(gain, EdgeDifference(df, row.edgeRow + i + 1, row.edgeRow + i - 1)));
        auto sampleY = hn::Sub(y, hn::Mul(gain, EdgeDifference(df, row.edgeBelow + i, row.edgeAbove + i)));
        // Equal to the scalar "below low: low, else at most high": low < high, and no lane is NaN.
        sampleX = hn::Min(hn::Max(sampleX, lowX), highX);
        sampleY = hn::Min(hn::Max(sampleY, lowY), highY);
        WarpTaps<DF> taps;
        // The clamped positions lie inside the coordinate limit, far inside the int32 range.
        taps.ix = TruncateInRange(di, hn::Floor(sampleX));
        taps.iy = TruncateInRange(di, hn::Floor(sampleY));
        if (!kLowInside) {
            taps.ix = hn::Max(taps.ix, firstX);
            taps.iy = hn::Max(taps.iy, firstY);
        }
        taps.ix = hn::Min(taps.ix, lastX);
        taps.iy = hn::Min(taps.iy, lastY);
        const auto fx = hn::Sub(sampleX, hn::ConvertTo(df, taps.ix));
        const auto fy = hn::Sub(sampleY, hn::ConvertTo(df, taps.iy));
        const auto gx = hn::Sub(one, fx);
        const auto gy = hn::Sub(one, fy);
        taps.w00 = hn::Mul(gx, gy);
        taps.w01 = hn::Mul(gx, fy);
        taps.w10 = hn::Mul(fx, gy);
        taps.w11 = hn::Mul(fx, fy);
        return taps;
    }

private:
    const hn::RebindToSigned<DF> di;
    const hn::Vec<DF> gain, lowX, highX, lowY, highY;
    const hn::Vec<hn::RebindToSigned<DF>> firstX, lastX, firstY, lastY;
    const hn::Vec<DF> one, y;
};

// One vector of taps lane by lane, for the pixels blended one at a time.
template <class DF> struct WarpTapTable {
    HWY_ALIGN int32_t ix[kMaxFloatLanes];
    HWY_ALIGN int32_t iy[kMaxFloatLanes];
    HWY_ALIGN float w00[kMaxFloatLanes];
    HWY_ALIGN float w01[kMaxFloatLanes];
    HWY_ALIGN float w10[kMaxFloatLanes];
    HWY_ALIGN float w11[kMaxFloatLanes];

    HWY_INLINE void Fill(DF df, const WarpTaps<DF>& taps)
    {
        const hn::RebindToSigned<DF> di;
        hn::Store(taps.ix, di, ix);
        hn::Store(taps.iy, di, iy);
        hn::Store(taps.w00, df, w00);
        hn::Store(taps.w01, df, w01);
        hn::Store(taps.w10, df, w10);
        hn::Store(taps.w11, df, w11);
    }
};

template <typename T, bool kQuad> void WarpRowVector(const WarpRow<T>& row, int count, int& done)
{
    const hn::ScalableTag<float> df;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const WarpPositions<decltype(df)> positions(df, row);
    WarpTapTable<decltype(df)> table;
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        table.Fill(df, positions.At(df, row, i));
        for (int j = 0; j < lanes; ++j) {
            const ptrdiff_t pixel = i + j;
            if (kQuad) {
                BlendPixelQuad(row, pixel, pixel + 1 == count, table.ix[j], table.iy[j], table.w00[j], table.w01[j],
                    table.w10[j], table.w11[j]);
            } else {
                BlendWarpTaps(
                    row, pixel, table.ix[j], table.iy[j], table.w00[j], table.w01[j], table.w10[j], table.w11[j]);
            }
        }
    }
    done = i;
}

#if HWY_TARGET != HWY_SCALAR
#if HWY_TARGET == HWY_AVX2
// One pixel's 16-byte block of eight-bit taps (see LoadTapBlocks): eight samples from top, then
// eight from bottom, each half loaded straight into it.
HWY_INLINE __m128i LoadTapBlock(const uint8_t* top, const uint8_t* bottom)
{
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top))),
            reinterpret_cast<const double*>(bottom)));
}
#endif

// Eight-bit taps: each pixel's 16-byte block holds eight samples of its row from the top-left
// tap (both taps of the row, and two samples more for three-sample pixels) and eight of the row
// below; pixel p at upper + offsets[p] and lower + offsets[p] (the row below) in block p, for
// p in [0, lanes / 4).
template <class D8>
HWY_INLINE hn::Vec<D8> LoadTapBlocks(
    D8 d8, const uint8_t* HWY_RESTRICT upper, const uint8_t* HWY_RESTRICT lower, const int32_t* offsets)
{
#if HWY_TARGET == HWY_AVX2
    if constexpr (hn::MaxLanes(d8) == 32) {
        const __m128i first = LoadTapBlock(upper + offsets[0], lower + offsets[0]);
        const __m128i second = LoadTapBlock(upper + offsets[1], lower + offsets[1]);
        return hn::Vec<D8>{ _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1) };
    } else
#endif
    if constexpr (hn::MaxLanes(d8) <= 16) {
        const hn::Half<D8> dh;
        return hn::Combine(d8, hn::LoadU(dh, lower + offsets[0]), hn::LoadU(dh, upper + offsets[0]));
    } else {
        const hn::Half<D8> dh;
        constexpr size_t kHalfPixels = hn::MaxLanes(dh) / 16;
        return hn::Combine(
            d8, LoadTapBlocks(dh, upper, lower, offsets + kHalfPixels), LoadTapBlocks(dh, upper, lower, offsets));
    }
}

// Sixteen-bit taps: each pixel's 16-byte block holds eight samples of one row from the top-left
// tap (both taps of the row, and two samples more for three-sample pixels); pixel p at
// base + offsets[p] in block p, for p in [0, lanes / 4).
template <class D16>
HWY_INLINE hn::Vec<D16> LoadTapRows(D16 d16, const uint16_t* HWY_RESTRICT base, const int32_t* offsets)
{
    if constexpr (hn::MaxLanes(d16) <= 8) {
        return hn::LoadU(d16, base + offsets[0]);
    } else {
        const hn::Half<D16> dh;
        constexpr size_t kHalfPixels = hn::MaxLanes(dh) / 8;
        return hn::Combine(d16, LoadTapRows(dh, base, offsets + kHalfPixels), LoadTapRows(dh, base, offsets));
    }
}

#if HWY_TARGET == HWY_AVX2
// Stores the first 12 bytes of each 128-bit half of packed, joined (24 bytes), and unless
// `exact` 8 more, which the pixels after them overwrite.
HWY_INLINE void StoreJoinedHalves(__m256i packed, uint8_t* out, bool exact)
{
    const __m256i joined = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    if (exact) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(joined));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(joined, 1));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), joined);
    }
}

// Stores a vector's eight pixels of the eight-bit grouped warp: group g's doubled samples (each
// in [0, 511], see TwiceTruncated) hold pixel 2g in lanes 0..3 and pixel 2g + 1 in lanes 4..7,
// of which the first kChannels are the pixel's. Three-sample pixels write 24 bytes and, unless
// `exact`, 8 more, which the pixels after them overwrite.
template <int kChannels>
HWY_INLINE void StoreEightPixels(const hn::Vec256<int32_t> (&groups)[4], uint8_t* out, bool exact)
{
    // Pixels 0 2 | 1 3 and 4 6 | 5 7 in 16 bits, halved rounding up ((n + 1) >> 1 is the
    // average with zero), then all eight as bytes, a pixel a lane.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_avg_epu16(_mm256_packs_epi32(groups[0].raw, groups[1].raw), zero);
    const __m256i high = _mm256_avg_epu16(_mm256_packs_epi32(groups[2].raw, groups[3].raw), zero);
    const __m256i bytes = _mm256_packus_epi16(low, high);
    const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    if constexpr (kChannels == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ordered);
    } else {
        // Each half's four pixels in its first 12 bytes, then the halves joined.
        const __m256i packed = _mm256_shuffle_epi8(ordered,
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12,
                13, 14, -1, -1, -1, -1));
        StoreJoinedHalves(packed, out, exact);
    }
}
#endif

#if HWY_TARGET == HWY_AVX2
// A vector's eight three-sample pixels of the eight-bit warp, a pixel a lane: the taps' 16-byte
// blocks (see LoadTapBlocks) transposed so that each tap's channel k lies in one vector, each
// channel blended and rounded as BlendWarpTaps does, and the pixels stored as StoreEightPixels
// stores them.
template <class DF>
HWY_INLINE void WarpEightRgbPixels(const uint8_t* HWY_RESTRICT upper, const uint8_t* HWY_RESTRICT lower,
    const int32_t* offsets, const WarpTaps<DF>& taps, uint8_t* out, bool exact)
{
    const hn::RebindToSigned<DF> di;
    // Pixel p's block in the low half of register p when p < 4, else in the high half of
    // register p - 4, so that the transposes give pixels 0..3 in the low half, 4..7 in the high.
    // The offsets are not negative: as unsigned, they need no sign extension.
    const auto blocks = [&](int q) HWY_ATTR {
        const uint32_t first = static_cast<uint32_t>(offsets[q]);
        const uint32_t second = static_cast<uint32_t>(offsets[q + 4]);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(LoadTapBlock(upper + first, lower + first)),
            LoadTapBlock(upper + second, lower + second), 1);
    };
    const __m256i blocks0 = blocks(0), blocks1 = blocks(1), blocks2 = blocks(2), blocks3 = blocks(3);
    // Bytes of pixels 0 1 (4 5) and 2 3 (6 7) interleaved, row by row; then dword j of each half
    // holds byte j of the row for its four pixels.
    const __m256i upper01 = _mm256_unpacklo_epi8(blocks0, blocks1);
    const __m256i lower01 = _mm256_unpackhi_epi8(blocks0, blocks1);
    const __m256i upper23 = _mm256_unpacklo_epi8(blocks2, blocks3);
    const __m256i lower23 = _mm256_unpackhi_epi8(blocks2, blocks3);
    const __m256i rows[2][2] = { { _mm256_unpacklo_epi16(upper01, upper23), _mm256_unpackhi_epi16(upper01, upper23) },
        { _mm256_unpacklo_epi16(lower01, lower23), _mm256_unpackhi_epi16(lower01, lower23) } };
    // Byte `index` of a row, one float lane a pixel.
    const auto samples = [&rows](int row, int index) HWY_ATTR {
        const int j = index % 4;
        const __m256i spread = _mm256_setr_epi8(4 * j, -1, -1, -1, 4 * j + 1, -1, -1, -1, 4 * j + 2, -1, -1, -1,
            4 * j + 3, -1, -1, -1, 4 * j, -1, -1, -1, 4 * j + 1, -1, -1, -1, 4 * j + 2, -1, -1, -1, 4 * j + 3, -1, -1,
            -1);
        return hn::Vec<DF>{ _mm256_cvtepi32_ps(_mm256_shuffle_epi8(rows[row][index / 4], spread)) };
    };
    hn::Vec<decltype(di)> twice[3];
    HWY_UNROLL(3)
    for (int k = 0; k < 3; ++k) {
        // Taps 00 and 10 in the upper row (samples k and 3 + k), 01 and 11 in the lower.
        const auto v = hn::Add(hn::Add(hn::Add(hn::Mul(samples(0, k), taps.w00), hn::Mul(samples(1, k), taps.w01)),
                                   hn::Mul(samples(0, 3 + k), taps.w10)),
            hn::Mul(samples(1, 3 + k), taps.w11));
        twice[k] = TwiceTruncated(di, v);
    }
    // Channels 0 1 and 2 2 of pixels 0..3 (4..7) in 16 bits, halved rounding up, in bytes, then
    // each half's four pixels in its first 12 bytes and the halves joined.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i first = _mm256_avg_epu16(_mm256_packs_epi32(twice[0].raw, twice[1].raw), zero);
    const __m256i last = _mm256_avg_epu16(_mm256_packs_epi32(twice[2].raw, twice[2].raw), zero);
    const __m256i packed = _mm256_shuffle_epi8(_mm256_packus_epi16(first, last),
        _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1,
            -1, -1, -1));
    StoreJoinedHalves(packed, out, exact);
}

// Samples 0..5 of one sixteen-bit row from each of eight pixels' taps at base + offsets[p], as
// float lanes, a pixel a lane (samples[k] holds sample k).
template <class DF>
HWY_INLINE void TransposeRgbTapRows(const uint16_t* HWY_RESTRICT base, const int32_t* offsets, hn::Vec<DF> (&samples)[6])
{
    // Pixel p's row in the low half of register p when p < 4, else in the high half of register
    // p - 4; then samples of pixels 0 1 (4 5) and 2 3 (6 7) interleaved, and then each 64-bit
    // quarter of a half holds one sample of its four pixels. The offsets are not negative: as
    // unsigned, they need no sign extension.
    const auto rows = [base, offsets](int q) HWY_ATTR {
        const uint32_t first = static_cast<uint32_t>(offsets[q]);
        const uint32_t second = static_cast<uint32_t>(offsets[q + 4]);
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + first))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + second)), 1);
    };
    const __m256i rows0 = rows(0), rows1 = rows(1), rows2 = rows(2), rows3 = rows(3);
    const __m256i low01 = _mm256_unpacklo_epi16(rows0, rows1);
    const __m256i low23 = _mm256_unpacklo_epi16(rows2, rows3);
    const __m256i high01 = _mm256_unpackhi_epi16(rows0, rows1);
    const __m256i high23 = _mm256_unpackhi_epi16(rows2, rows3);
    const __m256i pairs[3] = { _mm256_unpacklo_epi32(low01, low23), _mm256_unpackhi_epi32(low01, low23),
        _mm256_unpacklo_epi32(high01, high23) };
    const __m256i zero = _mm256_setzero_si256();
    HWY_UNROLL(3)
    for (int j = 0; j < 3; ++j) {
        samples[2 * j] = hn::Vec<DF>{ _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(pairs[j], zero)) };
        samples[2 * j + 1] = hn::Vec<DF>{ _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(pairs[j], zero)) };
    }
}

// WarpEightRgbPixels at sixteen bits: each tap row's eight samples (see LoadTapRows) transposed
// so that each tap's channel k lies in one vector, each channel blended and rounded as
// BlendWarpTaps does, and exactly the eight pixels' 48 bytes stored.
template <class DF>
HWY_INLINE void WarpEightRgbPixels(const uint16_t* HWY_RESTRICT upper, const uint16_t* HWY_RESTRICT lower,
    const int32_t* offsets, const WarpTaps<DF>& taps, uint16_t* out)
{
    const hn::RebindToSigned<DF> di;
    hn::Vec<DF> top[6], bottom[6];
    TransposeRgbTapRows<DF>(upper, offsets, top);
    TransposeRgbTapRows<DF>(lower, offsets, bottom);
    hn::Vec<decltype(di)> twice[3];
    HWY_UNROLL(3)
    for (int k = 0; k < 3; ++k) {
        // Taps 00 and 10 in the upper row (samples k and 3 + k), 01 and 11 in the lower.
        const auto v = hn::Add(hn::Add(hn::Add(hn::Mul(top[k], taps.w00), hn::Mul(bottom[k], taps.w01)),
                                   hn::Mul(top[3 + k], taps.w10)),
            hn::Mul(bottom[3 + k], taps.w11));
        twice[k] = TwiceTruncated(di, v);
    }
    // Channels 0 1 and 2 2 of pixels 0..3 (4..7) in unsigned 16 bits, halved rounding up (the
    // average with zero): at most 65535 halved, full scale (32768), as the samples are held.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i first = _mm256_avg_epu16(_mm256_packus_epi32(twice[0].raw, twice[1].raw), zero);
    const __m256i last = _mm256_avg_epu16(_mm256_packus_epi32(twice[2].raw, twice[2].raw), zero);
    // Each half's four pixels: samples 0..7 (pixels 0, 1 and two thirds of 2) from both, then
    // samples 8..11.
    const __m256i head = _mm256_or_si256(
        _mm256_shuffle_epi8(first,
            _mm256_setr_epi8(0, 1, 8, 9, -1, -1, 2, 3, 10, 11, -1, -1, 4, 5, 12, 13, 0, 1, 8, 9, -1, -1, 2, 3, 10, 11,
                -1, -1, 4, 5, 12, 13)),
        _mm256_shuffle_epi8(last,
            _mm256_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1,
                -1, -1, 2, 3, -1, -1, -1, -1)));
    const __m256i tail = _mm256_or_si256(
        _mm256_shuffle_epi8(first,
            _mm256_setr_epi8(-1, -1, 6, 7, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 14, 15, -1,
                -1, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm256_shuffle_epi8(last,
            _mm256_setr_epi8(4, 5, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, 6, 7,
                -1, -1, -1, -1, -1, -1, -1, -1)));
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm256_castsi256_si128(head));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 16), _mm256_castsi256_si128(tail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 24), _mm256_extracti128_si256(head, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 40), _mm256_extracti128_si256(tail, 1));
}
#endif

// The lane tables of the grouped warp for vectors of `lanes` floats.
struct GroupTables {
    // Lane l of group g's weights is pixel g x pixels + l / 4's weight.
    HWY_ALIGN int32_t spread[4][kMaxFloatLanes];
    // A group's three-sample pixels packed at the front: lane m takes pixel m / 3's sample m % 3.
    HWY_ALIGN int32_t pack[kMaxFloatLanes];
    // Taps come in 16-byte blocks (see LoadTapBlocks and LoadTapRows): tap t's sample k of a
    // block's pixel goes to the low bytes of lane k, the others of the lane zero, and so does the
    // unused fourth lane of a three-sample pixel.
    HWY_ALIGN uint8_t tapBytes[4][4 * kMaxFloatLanes];
};

inline GroupTables MakeGroupTables(int lanes, int channels, int sampleBytes)
{
    GroupTables tables;
    const int pixels = lanes / 4;
    for (int g = 0; g < 4; ++g) {
        for (int l = 0; l < lanes; ++l)
            tables.spread[g][l] = g * pixels + l / 4;
    }
    for (int m = 0; m < lanes; ++m)
        tables.pack[m] = m < 3 * pixels ? 4 * (m / 3) + m % 3 : 0;
    // The first sample of each tap in its block: eight-bit blocks hold both rows, sixteen-bit
    // ones one row each.
    const int first8[4] = { 0, 8, channels, 8 + channels };
    const int first16[4] = { 0, 0, channels, channels };
    const int* first = sampleBytes == 1 ? first8 : first16;
    for (int t = 0; t < 4; ++t) {
        for (int l = 0; l < lanes; ++l) {
            const int k = l % 4;
            for (int byte = 0; byte < 4; ++byte) {
                tables.tapBytes[t][4 * l + byte] = byte < sampleBytes && k < channels
                    ? static_cast<uint8_t>(sampleBytes * (first[t] + k) + byte)
                    : uint8_t(0x80);
            }
        }
    }
    return tables;
}

// The warp row with one pixel in every four lanes: the taps of lanes / 4 pixels are blended
// and rounded together, lane for lane as BlendWarpTaps does it. For kChannels (three or four)
// samples a pixel in source and destination, and a source whose offsets fit in 32 bits.
template <typename T, int kChannels> void WarpRowGrouped(const WarpRow<T>& row, int count, int& done)
{
    static_assert(kChannels == 3 || kChannels == 4, "three or four samples a pixel");
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    const int pixels = lanes / 4;

    static const GroupTables tables = MakeGroupTables(lanes, kChannels, static_cast<int>(sizeof(T)));
    const auto packIndices = hn::SetTableIndices(di, tables.pack);
    const hn::Repartition<uint8_t, decltype(di)> d8;
    hn::Vec<decltype(d8)> tapBytes[4];
    for (int t = 0; t < 4; ++t)
        tapBytes[t] = hn::Load(d8, tables.tapBytes[t]);

    HWY_ALIGN int32_t offsets[kMaxFloatLanes];
    WarpTapTable<decltype(df)> table;
    const WarpPositions<decltype(df)> positions(df, row);
    const auto rowStep = hn::Set(di, static_cast<int32_t>(row.sourceRowStep));
    const auto pixelStep = hn::Set(di, kChannels);
    const auto top = hn::Set(di, row.top);
    const auto left = hn::Set(di, row.left);
    // A three-sample tap row reads two samples beyond its pair of pixels: the source's next
    // pixel, which a tap in the last column but one does not have.
    const auto safeXEnd = hn::Set(di, kChannels == 3 ? row.right - 2 : row.right);
    const T* source = row.source;
    const ptrdiff_t down = row.sourceRowStep;
#if HWY_TARGET == HWY_AVX2
    constexpr bool kEightPixels = sizeof(T) == 1;
    // Sixteen-bit three-sample pixels a vector at once, stored exactly.
    constexpr bool kExactRgb = sizeof(T) == 2 && kChannels == 3;
#else
    constexpr bool kEightPixels = false;
    constexpr bool kExactRgb = false;
#endif
    // Three-sample stores run into the next pixels, written after them: two for a group's
    // store, three for StoreEightPixels and WarpEightRgbPixels unless told to be exact.
    const int overrun = kChannels == 4 || kExactRgb ? 0 : kEightPixels ? 3 : 2;
    // The last vector ends at the row's end, over pixels the one before wrote: it writes them
    // again with the same values.
    for (int next = 0; next < count && lanes <= count;) {
        const int i = std::min(next, count - lanes);
        next = i + lanes;
        const bool exactEnd = i + lanes + overrun > count;
        // The weights are in [0, 1] (see WarpRowT): the low bounds are inside.
        const WarpTaps<decltype(df)> taps = positions.template At<true>(df, row, i);
        if (!hn::AllTrue(di, hn::Lt(taps.ix, safeXEnd)) || (exactEnd && !kEightPixels)) {
            table.Fill(df, taps);
            for (int j = 0; j < lanes; ++j) {
                BlendWarpTaps(
                    row, i + j, table.ix[j], table.iy[j], table.w00[j], table.w01[j], table.w10[j], table.w11[j]);
            }
            continue;
        }
        hn::Store(hn::Add(hn::Mul(hn::Sub(taps.iy, top), rowStep), hn::Mul(hn::Sub(taps.ix, left), pixelStep)), di,
            offsets);
        T* out = row.out + static_cast<ptrdiff_t>(i) * kChannels;
#if HWY_TARGET == HWY_AVX2
        if constexpr (kChannels == 3 && sizeof(T) == 1) {
            WarpEightRgbPixels(source, source + down, offsets, taps, out, exactEnd);
            continue;
        } else if constexpr (kExactRgb) {
            WarpEightRgbPixels(source, source + down, offsets, taps, out);
            continue;
        }
#endif
        hn::Vec<decltype(di)> groupSamples[4];
        HWY_UNROLL(4)
        for (int g = 0; g < 4; ++g) {
            const int32_t* groupOffsets = offsets + g * pixels;
            hn::Vec<decltype(df)> a, b, c, d;
            if constexpr (sizeof(T) == 1) {
                const auto blocks = LoadTapBlocks(d8, source, source + down, groupOffsets);
                a = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(blocks, tapBytes[0])));
                b = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(blocks, tapBytes[1])));
                c = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(blocks, tapBytes[2])));
                d = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(blocks, tapBytes[3])));
            } else {
                const hn::Repartition<uint16_t, decltype(di)> d16;
                const auto upper = hn::BitCast(d8, LoadTapRows(d16, source, groupOffsets));
                const auto lower = hn::BitCast(d8, LoadTapRows(d16, source + down, groupOffsets));
                a = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(upper, tapBytes[0])));
                b = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(lower, tapBytes[1])));
                c = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(upper, tapBytes[2])));
                d = hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(lower, tapBytes[3])));
            }
            const auto spreadIndices = hn::SetTableIndices(df, tables.spread[g]);
            const auto v = hn::Add(hn::Add(hn::Add(hn::Mul(a, hn::TableLookupLanes(taps.w00, spreadIndices)),
                                               hn::Mul(b, hn::TableLookupLanes(taps.w01, spreadIndices))),
                                       hn::Mul(c, hn::TableLookupLanes(taps.w10, spreadIndices))),
                hn::Mul(d, hn::TableLookupLanes(taps.w11, spreadIndices)));
            // v is at least 0 and far below 2^30: weights in [0, 1] (see WarpRowT) times samples.
            if constexpr (kEightPixels) {
                groupSamples[g] = TwiceTruncated(di, v);
            } else {
                auto samples = HalveRoundingUp(di, TwiceTruncated(di, v));
                // Held to full scale; the store holds eight-bit samples to it.
                if constexpr (sizeof(T) == 2)
                    samples = hn::Min(samples, hn::Set(di, SampleTraits<T>::unit));
                if (kChannels == 3)
                    samples = hn::TableLookupLanes(samples, packIndices);
                StoreSamples(di, samples, out + g * pixels * kChannels);
            }
        }
#if HWY_TARGET == HWY_AVX2
        if constexpr (kEightPixels)
            StoreEightPixels<kChannels>(groupSamples, reinterpret_cast<uint8_t*>(out), exactEnd);
#endif
    }
    done = lanes <= count ? count : 0;
}
#endif

template <typename T> void WarpRowT(const WarpRow<T>& row, int count)
{
    int done = 0;
    // The vector positions need exact float coordinates and a finite gain (an infinite one
    // makes NaN positions, which only the scalar clamps order as the pass expects).
    const bool exact = std::isfinite(row.gain) && -kVectorCoordinateLimit < row.left
        && kVectorCoordinateLimit > row.right && -kVectorCoordinateLimit < row.top
        && kVectorCoordinateLimit > row.bottom;
    if (exact) {
        // A pixel's channels in one vector of four lanes, where the target has four.
        const bool quad = hn::Lanes(hn::CappedTag<float, 4>()) == 4 && (row.channels == 3 || row.channels == 4)
            && row.sourcePixelStep >= row.channels && row.outPixelStep >= row.channels;
#if HWY_TARGET != HWY_SCALAR
        // Whole pixels in groups of four lanes, where the offsets into the source fit in 32 bits.
        const int64_t span = (static_cast<int64_t>(row.bottom) - row.top) * row.sourceRowStep
            + (static_cast<int64_t>(row.right) - row.left + 1) * row.sourcePixelStep;
        // The positions' bounds keep every tap fraction, and so every weight, in [0, 1].
        const bool unitWeights = row.lowX >= static_cast<float>(row.left)
            && row.highX <= static_cast<float>(row.right - 1) && row.lowY >= static_cast<float>(row.top)
            && row.highY <= static_cast<float>(row.bottom - 1);
        const bool grouped = unitWeights && hn::Lanes(hn::ScalableTag<float>()) % 4 == 0 && row.sourceRowStep > 0
            && span < (int64_t(1) << 31) && (row.channels == 3 || row.channels == 4)
            && row.sourcePixelStep == row.channels && row.outPixelStep == row.channels;
        if (grouped && row.channels == 3) {
            WarpRowGrouped<T, 3>(row, count, done);
        } else if (grouped) {
            WarpRowGrouped<T, 4>(row, count, done);
        } else
#endif
        if (quad)
            WarpRowVector<T, true>(row, count, done);
        else
            WarpRowVector<T, false>(row, count, done);
    }
    for (int i = done; i < count; ++i)
        WarpPixel(row, row.left + i);
}

void WarpRow8(const WarpRow<uint8_t>& row, int count) { WarpRowT(row, count); }
void WarpRow16(const WarpRow<uint16_t>& row, int count) { WarpRowT(row, count); }

// ------------------------------------------------------------------------------------------
// Edge strength

// In integers: the absolute differences are exact, halving each of them and adding is exact in
// float, and its truncation is floor((across + down) / 2): the rounded-up average less the low
// bit the two differences do not share.
template <typename T>
void EdgeStrengthRowT(const T* centre, const T* above, const T* below, int step, T* out, int count)
{
    const hn::ScalableTag<T> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    if (count < lanes) {
        for (int i = 0; i < count; ++i)
            out[i] = EdgeStrength(centre[i + step], centre[i - step], below[i], above[i]);
        return;
    }
    const auto one = hn::Set(d, T(1));
    const auto edgesAt = [&](int i) HWY_ATTR {
        const auto right = hn::LoadU(d, centre + i + step);
        const auto left = hn::LoadU(d, centre + i - step);
        const auto lower = hn::LoadU(d, below + i);
        const auto upper = hn::LoadU(d, above + i);
        const auto across = hn::Or(hn::SaturatedSub(right, left), hn::SaturatedSub(left, right));
        const auto down = hn::Or(hn::SaturatedSub(lower, upper), hn::SaturatedSub(upper, lower));
        hn::StoreU(hn::Sub(hn::AverageRound(across, down), hn::And(hn::Xor(across, down), one)), d, out + i);
    };
    int i = 0;
    for (; i + lanes <= count; i += lanes)
        edgesAt(i);
    // The last vector ends at the row's end, writing again what the one before wrote.
    if (i < count)
        edgesAt(count - lanes);
}

void EdgeStrengthRow8(const uint8_t* centre, const uint8_t* above, const uint8_t* below, int step, uint8_t* out,
    int count)
{
    EdgeStrengthRowT(centre, above, below, step, out, count);
}
void EdgeStrengthRow16(const uint16_t* centre, const uint16_t* above, const uint16_t* below, int step,
    uint16_t* out, int count)
{
    EdgeStrengthRowT(centre, above, below, step, out, count);
}

// ------------------------------------------------------------------------------------------
// Luminance sharpening

template <typename T>
void SharpenLuminanceRowScalar(T* pixels, ptrdiff_t pixelStep, int colourOffset, int colours, const T* luminance,
    const T* blurred, int from, int count, float amount)
{
    T* pixel = pixels + from * pixelStep + colourOffset;
    for (int x = from; x < count; ++x, pixel += pixelStep) {
        const float ratio
            = SharpeningRatio(static_cast<float>(luminance[x]), static_cast<float>(blurred[x]), amount);
        for (int j = 0; j < colours; ++j)
            pixel[j] = SampleTraits<T>::RoundToSample(static_cast<double>(static_cast<float>(pixel[j]) * ratio));
    }
}

// The colour samples of lanes pixels from `pixels`, kStep samples each (three colours, alone or
// with one more sample first or last), scaled by the ratios of those pixels and rounded, the
// fourth sample kept. Vector k holds samples k x lanes .. (k + 1) x lanes - 1, so pixel
// (k x lanes + l) / kStep's ratio goes to its lane l.
template <size_t kStep, class DF, typename T>
HWY_INLINE void ScaleByRatios(DF df, T* HWY_RESTRICT pixels, hn::Vec<DF> ratio,
    const int32_t (*spread)[kMaxFloatLanes], hn::Mask<hn::RebindToSigned<DF>> kept, float unit)
{
    const hn::RebindToSigned<DF> di;
    const hn::Rebind<T, DF> dt;
    const size_t lanes = hn::Lanes(df);
#if HWY_TARGET == HWY_AVX2
    constexpr bool kBytes = sizeof(T) == 1;
    constexpr bool kWords = sizeof(T) == 2 && kStep == 3;
#else
    constexpr bool kBytes = false;
    constexpr bool kWords = false;
#endif
    hn::Vec<decltype(di)> results[4];
    if constexpr (kWords) {
        HWY_UNROLL(3)
        for (size_t k = 0; k < kStep; ++k) {
            const auto scaled = hn::Mul(
                LoadAsFloat(df, pixels + k * lanes), hn::TableLookupLanes(ratio, hn::SetTableIndices(df, spread[k])));
            results[k] = TwiceTruncatedAtMost(df, scaled, hn::Set(df, unit));
        }
    } else if constexpr (kBytes) {
        // No eight-bit sample times a ratio above 2^21 rounds below full scale, unless it is 0
        // (the product 0, or NaN for an infinite ratio: either rounds to 0), so ratios are held
        // there once (NaN kept, see TwiceTruncatedAtMost) and no product reaches 2^30. The kept
        // sample is scaled by 1.
        const auto bounded = hn::Min(hn::Set(df, 2097152.0f), ratio);
        const auto keptLanes = hn::RebindMask(df, kept);
        HWY_UNROLL(4)
        for (size_t k = 0; k < kStep; ++k) {
            auto r = hn::TableLookupLanes(bounded, hn::SetTableIndices(df, spread[k]));
            if (kStep == 4)
                r = hn::IfThenElse(keptLanes, hn::Set(df, 1.0f), r);
            results[k] = TwiceTruncated(di, hn::Mul(LoadAsFloat(df, pixels + k * lanes), r));
        }
    } else {
        HWY_UNROLL(4)
        for (size_t k = 0; k < kStep; ++k) {
            T* p = pixels + k * lanes;
            const auto original = hn::PromoteTo(di, hn::LoadU(dt, p));
            const auto scaled = hn::Mul(
                hn::ConvertTo(df, original), hn::TableLookupLanes(ratio, hn::SetTableIndices(df, spread[k])));
            auto rounded = HalveRoundingUp(di, TwiceTruncatedAtMost(df, scaled, hn::Set(df, unit)));
            if (kStep == 4)
                rounded = hn::IfThenElse(kept, original, rounded);
            StoreSamples(di, rounded, p);
        }
    }
#if HWY_TARGET == HWY_AVX2
    if constexpr (kBytes) {
        // All the samples as bytes at once: vectors 0 1 2 3 of each half in signed 16 bits,
        // halved rounding up ((n + 1) >> 1, the rounded high product with 2^14, negative lanes
        // staying negative), then in bytes, a dword of four samples each, put back in order. The
        // row is sharpened in place, so nothing beyond the eight pixels is written.
        const __m256i half = _mm256_set1_epi16(1 << 14);
        const __m256i low = _mm256_mulhrs_epi16(_mm256_packs_epi32(results[0].raw, results[1].raw), half);
        const __m256i high = _mm256_mulhrs_epi16(_mm256_packs_epi32(results[2].raw, results[kStep - 1].raw), half);
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(low, high), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        if constexpr (kStep == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), bytes);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(bytes));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + 16), _mm256_extracti128_si256(bytes, 1));
        }
    }
    if constexpr (kWords) {
        // Vectors 0 1 and 2 2 in unsigned 16 bits (below zero held to zero), halved rounding up
        // (the average with zero): the doubled samples are at most 65536, which holds to 65535
        // and halves to full scale (32768), as it should. Then each vector's samples in order.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i first = _mm256_avg_epu16(_mm256_packus_epi32(results[0].raw, results[1].raw), zero);
        const __m256i last = _mm256_avg_epu16(_mm256_packus_epi32(results[2].raw, results[2].raw), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_permute4x64_epi64(first, 0xD8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 2 * lanes),
            _mm256_castsi256_si128(_mm256_permute4x64_epi64(last, 0x08)));
    }
#else
    (void)results;
#endif
}

template <size_t kStep, typename T>
void SharpenLuminanceRowPacked(T* pixels, int colourOffset, const T* luminance, const T* blurred, int count,
    float amount)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int lanes = static_cast<int>(hn::Lanes(df));
    HWY_ALIGN int32_t spread[kStep][kMaxFloatLanes];
    for (size_t k = 0; k < kStep; ++k) {
        for (int l = 0; l < lanes; ++l)
            spread[k][l] = static_cast<int32_t>((k * static_cast<size_t>(lanes) + static_cast<size_t>(l)) / kStep);
    }
    // Vectors start at a pixel's first sample and hold whole pixels where kStep is 4 (lanes is a
    // multiple of 4), so the kept sample sits at fixed lanes.
    const int keptLane = kStep == 4 ? (colourOffset == 0 ? 3 : 0) : -1;
    const auto kept = hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Set(di, keptLane));
    const float unit = static_cast<float>(SampleTraits<T>::unit);
    const auto one = hn::Set(df, 1.0f);
    const auto zero = hn::Zero(df);
    const auto vamount = hn::Set(df, amount);
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        const auto t = LoadAsFloat(df, luminance + x);
        const auto u = LoadAsFloat(df, blurred + x);
        const auto sharpened = hn::Add(hn::Sub(hn::Add(t, hn::Mul(vamount, hn::Sub(t, u))), t), t);
        // Where t is 0 the quotient is not a number or infinite, and is replaced by 1.
        const auto ratio = hn::IfThenElse(hn::Eq(t, zero), one, hn::Div(sharpened, t));
        ScaleByRatios<kStep>(df, pixels + static_cast<ptrdiff_t>(x) * kStep, ratio, spread, kept, unit);
    }
    SharpenLuminanceRowScalar(pixels, static_cast<ptrdiff_t>(kStep), colourOffset, 3, luminance, blurred, x, count,
        amount);
}

template <typename T>
void SharpenLuminanceRowT(T* pixels, ptrdiff_t pixelStep, int colourOffset, int colours, const T* luminance,
    const T* blurred, int count, float amount)
{
    const int lanes = static_cast<int>(hn::Lanes(hn::ScalableTag<float>()));
    if (colours == 3 && lanes % 4 == 0 && pixelStep == 3 && colourOffset == 0)
        SharpenLuminanceRowPacked<3>(pixels, colourOffset, luminance, blurred, count, amount);
    else if (colours == 3 && lanes % 4 == 0 && pixelStep == 4 && colourOffset <= 1)
        SharpenLuminanceRowPacked<4>(pixels, colourOffset, luminance, blurred, count, amount);
    else
        SharpenLuminanceRowScalar(pixels, pixelStep, colourOffset, colours, luminance, blurred, 0, count, amount);
}

void SharpenLuminanceRow8(uint8_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint8_t* luminance, const uint8_t* blurred, int count, float amount)
{
    SharpenLuminanceRowT(pixels, pixelStep, colourOffset, colours, luminance, blurred, count, amount);
}
void SharpenLuminanceRow16(uint16_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint16_t* luminance, const uint16_t* blurred, int count, float amount)
{
    SharpenLuminanceRowT(pixels, pixelStep, colourOffset, colours, luminance, blurred, count, amount);
}

#undef TOLVAN_SHARPENING_X86

} // namespace HWY_NAMESPACE
} // namespace sharpening_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace sharpening_kernels {

HWY_EXPORT(WarpRow8);
HWY_EXPORT(WarpRow16);
HWY_EXPORT(EdgeStrengthRow8);
HWY_EXPORT(EdgeStrengthRow16);
HWY_EXPORT(SharpenLuminanceRow8);
HWY_EXPORT(SharpenLuminanceRow16);

void WarpRowPixels(const WarpRow<uint8_t>& row, int count) { HWY_DYNAMIC_DISPATCH(WarpRow8)(row, count); }
void WarpRowPixels(const WarpRow<uint16_t>& row, int count) { HWY_DYNAMIC_DISPATCH(WarpRow16)(row, count); }

void EdgeStrengthRow(const uint8_t* centre, const uint8_t* above, const uint8_t* below, int step,
    uint8_t* out, int count)
{
    HWY_DYNAMIC_DISPATCH(EdgeStrengthRow8)(centre, above, below, step, out, count);
}
void EdgeStrengthRow(const uint16_t* centre, const uint16_t* above, const uint16_t* below, int step,
    uint16_t* out, int count)
{
    HWY_DYNAMIC_DISPATCH(EdgeStrengthRow16)(centre, above, below, step, out, count);
}

void SharpenLuminanceRow(uint8_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint8_t* luminance, const uint8_t* blurred, int count, float amount)
{
    HWY_DYNAMIC_DISPATCH(SharpenLuminanceRow8)
    (pixels, pixelStep, colourOffset, colours, luminance, blurred, count, amount);
}
void SharpenLuminanceRow(uint16_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint16_t* luminance, const uint16_t* blurred, int count, float amount)
{
    HWY_DYNAMIC_DISPATCH(SharpenLuminanceRow16)
    (pixels, pixelStep, colourOffset, colours, luminance, blurred, count, amount);
}

} // namespace sharpening_kernels
#endif // HWY_ONCE
