// Recursive (Young and van Vliet) Gaussian blur of single-channel planes, with the sampled
// kernels below sigma 0.5 and the mirrored margins of float planes.
//
// The recursion's inner steps are compiled once per instruction set and chosen at run time
// (this file is included again by foreach_target.h for each one); everything else is compiled
// once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/RecursiveGaussianBlur.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Lines filtered together (see LineBlockFilter). A multiple of every vector's lane count.
#ifndef TOLVAN_RECURSIVE_BLUR_LINES
#define TOLVAN_RECURSIVE_BLUR_LINES 32
#endif

HWY_BEFORE_NAMESPACE();
namespace tolvan_blur {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr ptrdiff_t kLanes = TOLVAN_RECURSIVE_BLUR_LINES;

// One step of a line's recursion, for a vector of lines: gain x + (b1 a + b2 b + b3 c) / b0,
// in that order, each operation rounded on its own (never fused).
template <class D, class V>
HWY_INLINE V Step(D, V gain, V b0, V b1, V b2, V b3, V x, V a, V b, V c)
{
    const V sum = hn::Add(hn::Add(hn::Mul(b1, a), hn::Mul(b2, b)), hn::Mul(b3, c));
    return hn::Add(hn::Mul(gain, x), hn::Div(sum, b0));
}

// Row x of the causal pass: lane group j becomes the step of valueAt(j), the row's input
// there, and the three rows before x.
template <class D, class V, typename S, class ValueAt>
HWY_INLINE void CausalRow(D d, V gain, V b0, V b1, V b2, V b3, S* x, const ValueAt& valueAt)
{
    const ptrdiff_t N = static_cast<ptrdiff_t>(hn::Lanes(d));
    for (ptrdiff_t j = 0; j < kLanes; j += N) {
        const V r = Step(d, gain, b0, b1, b2, b3, valueAt(j), hn::Load(d, x + j - kLanes),
            hn::Load(d, x + j - 2 * kLanes), hn::Load(d, x + j - 3 * kLanes));
        hn::Store(r, d, x + j);
    }
}

// Row y of the anti-causal pass in place: the step of itself and the three rows after it.
template <class D, class V, typename S>
HWY_INLINE void AntiCausalRow(D d, V gain, V b0, V b1, V b2, V b3, S* y)
{
    const ptrdiff_t N = static_cast<ptrdiff_t>(hn::Lanes(d));
    for (ptrdiff_t j = 0; j < kLanes; j += N) {
        const V r = Step(d, gain, b0, b1, b2, b3, hn::Load(d, y + j), hn::Load(d, y + j + kLanes),
            hn::Load(d, y + j + 2 * kLanes), hn::Load(d, y + j + 3 * kLanes));
        hn::Store(r, d, y + j);
    }
}

// Causal pass over rows from..to - 1 of an interleaved block (row i holds sample i of every
// line, kLanes apart): row i becomes the step of itself and the three rows before it.
template <typename S>
HWY_INLINE void CausalRowsImpl(S* w, ptrdiff_t from, ptrdiff_t to, const S* coefficients)
{
    const hn::ScalableTag<S> d;
    using V = hn::Vec<decltype(d)>;
    const V gain = hn::Set(d, coefficients[0]);
    const V b0 = hn::Set(d, coefficients[1]);
    const V b1 = hn::Set(d, coefficients[2]);
    const V b2 = hn::Set(d, coefficients[3]);
    const V b3 = hn::Set(d, coefficients[4]);
    for (ptrdiff_t i = from; i < to; ++i) {
        S* x = w + i * kLanes;
        CausalRow(d, gain, b0, b1, b2, b3, x, [=](ptrdiff_t j) HWY_ATTR { return hn::Load(d, x + j); });
    }
}

// Anti-causal pass in place, rows from down to to (from >= to, or nothing): row i becomes the
// step of itself and the three rows after it, which already hold the pass's results.
template <typename S>
HWY_INLINE void AntiCausalRowsImpl(S* w, ptrdiff_t from, ptrdiff_t to, const S* coefficients)
{
    const hn::ScalableTag<S> d;
    using V = hn::Vec<decltype(d)>;
    const V gain = hn::Set(d, coefficients[0]);
    const V b0 = hn::Set(d, coefficients[1]);
    const V b1 = hn::Set(d, coefficients[2]);
    const V b2 = hn::Set(d, coefficients[3]);
    const V b3 = hn::Set(d, coefficients[4]);
    for (ptrdiff_t i = from; i >= to; --i)
        AntiCausalRow(d, gain, b0, b1, b2, b3, w + i * kLanes);
}

// Filtered doubles back to samples, count a multiple of kLanes: + 0.5, not above 0 gives 0,
// held to unit, truncated (RecursiveGaussianWriteBack, a vector at a time).
template <typename T> HWY_INLINE void WriteBackImpl(const double* in, T* out, size_t count, double unit)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<int32_t, decltype(d)> di;
    const hn::Rebind<T, decltype(d)> dt;
    const auto half = hn::Set(d, 0.5);
    const auto zero = hn::Zero(d);
    const auto full = hn::Set(d, unit);
    const size_t N = hn::Lanes(d);
    for (size_t i = 0; i < count; i += N) {
        auto t = hn::Add(hn::Load(d, in + i), half);
        t = hn::IfThenElse(hn::Gt(t, zero), t, zero);
        t = hn::IfThenElse(hn::Lt(t, full), t, full);
        hn::StoreU(hn::DemoteTo(dt, hn::DemoteTo(di, t)), dt, out + i);
    }
}

// One row of kLanes filtered doubles back to samples (WriteBackImpl's result). On AVX2 the
// clamp below zero and the truncation run a vector at a time, and the clamp to full scale is
// left to the saturating packs that narrow the row: a whole number from 0 up to 2^31 - 1 (the
// conversion holds larger values there) saturates to full scale just as the clamp to unit would
// have held it, 8-bit samples through 16-bit signed saturation, 16-bit ones (unit 2^15) after a
// minimum.
template <typename T> HWY_INLINE void WriteBackRowImpl(const double* in, T* out, double unit)
{
#if HWY_TARGET == HWY_AVX2
    static_assert(kLanes % 16 == 0, "rows are narrowed sixteen samples at a time");
    const hn::Full256<double> d;
    const hn::Full128<int32_t> di;
    const auto half = hn::Set(d, 0.5);
    const auto zero = hn::Zero(d);
    const auto whole = [&](const double* at) {
        const auto t = hn::Add(hn::Load(d, at), half);
        return hn::DemoteTo(di, hn::IfThenElseZero(hn::Gt(t, zero), t)).raw;
    };
    if constexpr (sizeof(T) == 1) {
        (void)unit;
        for (ptrdiff_t j = 0; j < kLanes; j += 16) {
            const __m128i low = _mm_packs_epi32(whole(in + j), whole(in + j + 4));
            const __m128i high = _mm_packs_epi32(whole(in + j + 8), whole(in + j + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(low, high));
        }
    } else {
        const __m128i full = _mm_set1_epi32(static_cast<int32_t>(unit));
        for (ptrdiff_t j = 0; j < kLanes; j += 8) {
            const __m128i low = _mm_min_epi32(whole(in + j), full);
            const __m128i high = _mm_min_epi32(whole(in + j + 4), full);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi32(low, high));
        }
    }
#else
    WriteBackImpl(in, out, kLanes, unit);
#endif
}

// The causal pass with the samples read in as it goes: row i of the block becomes the step of
// row i - from of in (rows inStride apart, converted to doubles) and the block's three rows
// before it. The conversions fill the time the divisions leave.
template <typename T>
HWY_INLINE void CausalRowsFromSamplesImpl(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, const T* in, ptrdiff_t inStride)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<int32_t, decltype(d)> di;
    const hn::Rebind<T, decltype(d)> dt;
    using V = hn::Vec<decltype(d)>;
    const V gain = hn::Set(d, coefficients[0]);
    const V b0 = hn::Set(d, coefficients[1]);
    const V b1 = hn::Set(d, coefficients[2]);
    const V b2 = hn::Set(d, coefficients[3]);
    const V b3 = hn::Set(d, coefficients[4]);
    for (ptrdiff_t i = from; i < to; ++i) {
        double* x = w + i * kLanes;
        const T* samples = in + (i - from) * inStride;
        CausalRow(d, gain, b0, b1, b2, b3, x, [=](ptrdiff_t j) HWY_ATTR {
            return hn::PromoteTo(d, hn::PromoteTo(di, hn::LoadU(dt, samples + j)));
        });
    }
}

// Rows the write-back runs behind the anti-causal pass: a row finished two rows before is
// written back at once, while a row just started would hold the write-back's operations in the
// scheduler until its divisions end (about 5 % of the blur's time).
constexpr ptrdiff_t kWriteBackLag = 2;
// The anti-causal pass (rows from down to to) with each row written back once it is done: row
// i of the block, filtered, goes to row i - to of out (rows outStride apart).
template <typename T>
HWY_INLINE void AntiCausalRowsToSamplesImpl(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, T* out, ptrdiff_t outStride, double unit)
{
    const hn::ScalableTag<double> d;
    using V = hn::Vec<decltype(d)>;
    const V gain = hn::Set(d, coefficients[0]);
    const V b0 = hn::Set(d, coefficients[1]);
    const V b1 = hn::Set(d, coefficients[2]);
    const V b2 = hn::Set(d, coefficients[3]);
    const V b3 = hn::Set(d, coefficients[4]);
    for (ptrdiff_t i = from; i >= to; --i) {
        double* y = w + i * kLanes;
        AntiCausalRow(d, gain, b0, b1, b2, b3, y);
        if (i + kWriteBackLag <= from)
            WriteBackRowImpl(y + kWriteBackLag * kLanes, out + (i + kWriteBackLag - to) * outStride, unit);
    }
    for (ptrdiff_t i = std::min(from, to + kWriteBackLag - 1); i >= to; --i)
        WriteBackRowImpl(w + i * kLanes, out + (i - to) * outStride, unit);
}

#if HWY_TARGET != HWY_SCALAR
// The log2 N rounds of interleaving row i with row i + N/2 that transpose N rows of N lanes (within
// each 128-bit half of a wider vector). Inlined, so that the rows stay in registers.
template <int N, class D, class V> HWY_INLINE void InterleaveRounds(D d, V (&x)[N])
{
    V y[N];
#pragma GCC unroll 4
    for (int width = 1; width < N; width *= 2) {
#pragma GCC unroll 8
        for (int i = 0; i < N / 2; ++i) {
            y[2 * i] = hn::InterleaveLower(d, x[i], x[i + N / 2]);
            y[2 * i + 1] = hn::InterleaveUpper(d, x[i], x[i + N / 2]);
        }
#pragma GCC unroll 16
        for (int r = 0; r < N; ++r)
            x[r] = y[r];
    }
}
#endif

// Transposes the N x N square at src (rows srcStride apart) into dst (rows dstStride apart),
// N the lanes of a 128-bit vector: log2 N rounds of interleaving row i with row i + N/2.
template <typename T>
HWY_INLINE void TransposeSquare(const T* HWY_RESTRICT src, ptrdiff_t srcStride, T* HWY_RESTRICT dst,
    ptrdiff_t dstStride)
{
    constexpr int N = static_cast<int>(16 / sizeof(T));
#if HWY_TARGET == HWY_SCALAR
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c)
            dst[c * dstStride + r] = src[r * srcStride + c];
    }
#else
    const hn::Full128<T> d;
    using V = hn::Vec<decltype(d)>;
    // Fully unrolled, so that the rows stay in registers.
    V x[N];
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r)
        x[r] = hn::LoadU(d, src + r * srcStride);
    InterleaveRounds<N>(d, x);
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r)
        hn::StoreU(x[r], d, dst + r * dstStride);
#endif
}

#if HWY_TARGET == HWY_AVX2
// TransposeSquare of the two squares side by side at src, at once: the interleaves of 256-bit
// vectors work within each 128-bit half, so each half transposes one square.
template <typename T>
HWY_INLINE void TransposeSquarePair(const T* HWY_RESTRICT src, ptrdiff_t srcStride, T* HWY_RESTRICT dst,
    ptrdiff_t dstStride)
{
    constexpr int N = static_cast<int>(16 / sizeof(T));
    const hn::Full256<T> d;
    const hn::Full128<T> dh;
    using V = hn::Vec<decltype(d)>;
    V x[N];
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r)
        x[r] = hn::LoadU(d, src + r * srcStride);
    InterleaveRounds<N>(d, x);
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r) {
        hn::StoreU(hn::LowerHalf(dh, x[r]), dh, dst + r * dstStride);
        hn::StoreU(hn::UpperHalf(dh, x[r]), dh, dst + (r + N) * dstStride);
    }
}
#endif

// Transposes a kLanes x kLanes square: element (r, c) of src becomes element (c, r) of dst.
template <typename T>
HWY_INLINE void TransposeBlockImpl(const T* src, ptrdiff_t srcStride, T* dst, ptrdiff_t dstStride)
{
    constexpr ptrdiff_t N = static_cast<ptrdiff_t>(16 / sizeof(T));
#if HWY_TARGET == HWY_AVX2
    static_assert(kLanes % (2 * N) == 0, "squares are transposed in pairs");
    for (ptrdiff_t r = 0; r < kLanes; r += N) {
        for (ptrdiff_t c = 0; c < kLanes; c += 2 * N)
            TransposeSquarePair(src + r * srcStride + c, srcStride, dst + c * dstStride + r, dstStride);
    }
#else
    for (ptrdiff_t r = 0; r < kLanes; r += N) {
        for (ptrdiff_t c = 0; c < kLanes; c += N)
            TransposeSquare(src + r * srcStride + c, srcStride, dst + c * dstStride + r, dstStride);
    }
#endif
}

void TransposeBlockU8(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride)
{
    TransposeBlockImpl(src, srcStride, dst, dstStride);
}
void TransposeBlockU16(const uint16_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstStride)
{
    TransposeBlockImpl(src, srcStride, dst, dstStride);
}
void TransposeBlockF32(const float* src, ptrdiff_t srcStride, float* dst, ptrdiff_t dstStride)
{
    TransposeBlockImpl(src, srcStride, dst, dstStride);
}

void CausalRowsFromU8(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, const uint8_t* in, ptrdiff_t inStride)
{
    CausalRowsFromSamplesImpl(w, from, to, coefficients, in, inStride);
}
void CausalRowsFromU16(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, const uint16_t* in, ptrdiff_t inStride)
{
    CausalRowsFromSamplesImpl(w, from, to, coefficients, in, inStride);
}
void AntiCausalRowsToU8(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, uint8_t* out, ptrdiff_t outStride,
    double unit)
{
    AntiCausalRowsToSamplesImpl(w, from, to, coefficients, out, outStride, unit);
}
void AntiCausalRowsToU16(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, uint16_t* out, ptrdiff_t outStride,
    double unit)
{
    AntiCausalRowsToSamplesImpl(w, from, to, coefficients, out, outStride, unit);
}

void CausalRowsDouble(double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients)
{
    CausalRowsImpl(w, from, to, coefficients);
}
void CausalRowsFloat(float* w, ptrdiff_t from, ptrdiff_t to, const float* coefficients)
{
    CausalRowsImpl(w, from, to, coefficients);
}
void AntiCausalRowsDouble(double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients)
{
    AntiCausalRowsImpl(w, from, to, coefficients);
}
void AntiCausalRowsFloat(float* w, ptrdiff_t from, ptrdiff_t to, const float* coefficients)
{
    AntiCausalRowsImpl(w, from, to, coefficients);
}

} // namespace HWY_NAMESPACE
} // namespace tolvan_blur
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "render/RecursiveGaussianBlur.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"
#include "base/PoolWork.h"
#include "base/ScratchArena.h"
#include "render/SampledGaussianBlur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace tolvan_blur {
HWY_EXPORT(CausalRowsDouble);
HWY_EXPORT(CausalRowsFloat);
HWY_EXPORT(AntiCausalRowsDouble);
HWY_EXPORT(AntiCausalRowsFloat);

HWY_EXPORT(CausalRowsFromU8);
HWY_EXPORT(CausalRowsFromU16);
HWY_EXPORT(AntiCausalRowsToU8);
HWY_EXPORT(AntiCausalRowsToU16);

void CausalRowsFromSamples(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, const uint8_t* in, ptrdiff_t inStride)
{
    HWY_DYNAMIC_DISPATCH(CausalRowsFromU8)(w, from, to, coefficients, in, inStride);
}
void CausalRowsFromSamples(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, const uint16_t* in, ptrdiff_t inStride)
{
    HWY_DYNAMIC_DISPATCH(CausalRowsFromU16)(w, from, to, coefficients, in, inStride);
}
void AntiCausalRowsToSamples(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, uint8_t* out, ptrdiff_t outStride)
{
    HWY_DYNAMIC_DISPATCH(AntiCausalRowsToU8)(
        w, from, to, coefficients, out, outStride, SampleTraits<uint8_t>::unitDouble);
}
void AntiCausalRowsToSamples(
    double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients, uint16_t* out, ptrdiff_t outStride)
{
    HWY_DYNAMIC_DISPATCH(AntiCausalRowsToU16)(
        w, from, to, coefficients, out, outStride, SampleTraits<uint16_t>::unitDouble);
}

HWY_EXPORT(TransposeBlockU8);
HWY_EXPORT(TransposeBlockU16);
HWY_EXPORT(TransposeBlockF32);

void TransposeBlock(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride)
{
    HWY_DYNAMIC_DISPATCH(TransposeBlockU8)(src, srcStride, dst, dstStride);
}
void TransposeBlock(const uint16_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstStride)
{
    HWY_DYNAMIC_DISPATCH(TransposeBlockU16)(src, srcStride, dst, dstStride);
}
void TransposeBlock(const float* src, ptrdiff_t srcStride, float* dst, ptrdiff_t dstStride)
{
    HWY_DYNAMIC_DISPATCH(TransposeBlockF32)(src, srcStride, dst, dstStride);
}

// Float samples need no conversion.
void ToSamples(const float* in, float* out, size_t count) { std::copy(in, in + count, out); }
void WriteBack(const float* in, float* out, size_t count) { std::copy(in, in + count, out); }

// Float rows, inStride apart, to consecutive rows of the block.
void ToSamplesRows(const float* in, ptrdiff_t inStride, float* out, size_t rows)
{
    for (size_t r = 0; r < rows; ++r) {
        const float* row = in + static_cast<ptrdiff_t>(r) * inStride;
        std::copy(row, row + TOLVAN_RECURSIVE_BLUR_LINES, out + r * TOLVAN_RECURSIVE_BLUR_LINES);
    }
}
// Float rows of the block written back to rows outStride apart.
void WriteBackRows(const float* in, float* out, ptrdiff_t outStride, size_t rows)
{
    for (size_t r = 0; r < rows; ++r) {
        const float* row = in + r * TOLVAN_RECURSIVE_BLUR_LINES;
        std::copy(row, row + TOLVAN_RECURSIVE_BLUR_LINES, out + static_cast<ptrdiff_t>(r) * outStride);
    }
}

void CausalRows(double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients)
{
    HWY_DYNAMIC_DISPATCH(CausalRowsDouble)(w, from, to, coefficients);
}
void CausalRows(float* w, ptrdiff_t from, ptrdiff_t to, const float* coefficients)
{
    HWY_DYNAMIC_DISPATCH(CausalRowsFloat)(w, from, to, coefficients);
}
void AntiCausalRows(double* w, ptrdiff_t from, ptrdiff_t to, const double* coefficients)
{
    HWY_DYNAMIC_DISPATCH(AntiCausalRowsDouble)(w, from, to, coefficients);
}
void AntiCausalRows(float* w, ptrdiff_t from, ptrdiff_t to, const float* coefficients)
{
    HWY_DYNAMIC_DISPATCH(AntiCausalRowsFloat)(w, from, to, coefficients);
}
} // namespace tolvan_blur

// The line filter writes back a row at a time (WriteBackRowImpl), with the same results.
template <typename T> T RecursiveGaussianWriteBack(RecursiveGaussianSample<T> value)
{
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else {
        // SampleTraits::RoundToSample, written without branches so that it vectorises.
        double t = value + 0.5;
        t = t > 0 ? t : 0.0;
        t = t < SampleTraits<T>::unitDouble ? t : SampleTraits<T>::unitDouble;
        return static_cast<T>(static_cast<int32_t>(t));
    }
}

namespace {

enum BlurAxes { kRowsOnly = 1, kColumnsOnly = 2, kRowsThenColumns = 3 };

// Widths below these go to the sampled kernels or do nothing at all.
constexpr double kNoBlurSigma = 0.01;
constexpr double kRecursiveSigma = 0.5;

void CheckSigma(double sigma)
{
    if (!std::isfinite(sigma) || sigma > kMaxGaussianSigma)
        throw RenderException();
}

// Lines filtered together. Their recursions are independent, so filtering a block at once
// keeps the processor busy instead of waiting on one line's chain, and a block of columns is
// read a cache line at a time. Each line's arithmetic is that of a line filtered alone. One
// step of a line's recursion waits about thirty cycles on the step before it (three products,
// three sums and a division); 32 lines are sixteen vectors of two doubles without AVX, four
// of eight with AVX-512, enough to keep the divider busy for most of that time.
constexpr int kLinesPerBlock = TOLVAN_RECURSIVE_BLUR_LINES;
// Samples of each line moved in and out at a time. Each tile is carried through a pass while
// its part of the block is still in the first-level cache, and the whole tiles of a whole block
// of rows are square, transposed with vectors.
constexpr int kTileSamples = kLinesPerBlock;

// The recursion of 8- and 16-bit planes runs in double (RecursiveGaussianSample). In float, a
// line's state never settles to the same bits when the line starts elsewhere: the same row
// blurred whole and blurred from a tile's edge kept differing by one level well past the
// filter's reach, and the enlargement sharpening's warp magnifies one level of its blurred edge
// image into tens. In double the two settle below anything the write-back's rounding can see,
// so tiles and strips give the whole render's output. Float planes are not rounded to levels
// and keep the float recursion.
//
// Filters blocks of lines of one plane in one reusable buffer, the lines of a block
// interleaved (row i of the buffer holds sample i of every line). The causal pass runs over
// the buffer, and the anti-causal pass overwrites it in place: each of its results needs only
// the sample's own causal value and the three results after it. Integer samples are converted
// inside the causal pass and written back inside the anti-causal pass, so that only the
// divisions bound the two. (Filtering two blocks side by side, the causal pass of one beside
// the anti-causal pass of the other, was measured and gains nothing: the divisions, whose time
// depends on their operands, already bound each pass.)
template <typename T> class LineBlockFilter {
    using Sample = RecursiveGaussianSample<T>;
    // Vectors of up to 64 bytes load a whole cache line.
    static constexpr size_t kAlignment = 64;

public:
    LineBlockFilter(double sigma, bool extendBorders, int longestLine)
        : c(ComputeRecursiveGaussianCoefficients(sigma))
        , padding(RecursiveGaussianPadding(sigma, extendBorders))
        , extend(extendBorders)
        , storage(ScratchArena::Allocate(((static_cast<size_t>(longestLine) + 2 * static_cast<size_t>(padding))
                                                 * kLinesPerBlock
                                             + kAlignment / sizeof(Sample))
                * sizeof(Sample),
            false))
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(storage.data);
        block = static_cast<Sample*>(storage.data) + ((kAlignment - address % kAlignment) % kAlignment) / sizeof(Sample);
        coefficients[0] = c.B;
        coefficients[1] = c.b0;
        coefficients[2] = c.b1;
        coefficients[3] = c.b2;
        coefficients[4] = c.b3;
    }

    // Filters `count` (1..kLinesPerBlock) lines of n samples: sample i of line j is read from
    // in[j × lineStep + i × sampleStep] and its result written to first at the same offset.
    // in may be first (in place); otherwise the two must not overlap. Results are owed only
    // from sample `needed` on: the anti-causal pass, which runs from the far end, stops at the
    // tile that holds it (the samples before it may be left as they were or blurred).
    void Filter(const T* in, T* first, ptrdiff_t lineStep, ptrdiff_t sampleStep, int count, int n, int needed = 0)
    {
        constexpr int L = kLinesPerBlock;
        // Buffer positions are 64-bit: a long line times the block can pass 2^31.
        const ptrdiff_t p = padding;
        const ptrdiff_t k = n + 2 * p;
        Sample* w = block;
        for (int j = 0; j < L; ++j) {
            Sample startValue = Sample(0);
            Sample endValue = Sample(0);
            if (extend && j < count) {
                const T* line = in + j * lineStep;
                startValue = static_cast<Sample>(line[0]);
                endValue = static_cast<Sample>(line[static_cast<ptrdiff_t>(n - 1) * sampleStep]);
            }
            for (ptrdiff_t i = 0; i < p; ++i) {
                w[i * L + j] = startValue;
                w[(p + n + i) * L + j] = endValue;
            }
        }

        // The left padding is the settled history of the causal pass. Lines that lie across
        // memory (rows) are moved a tile at a time, transposed in the block, so that each line
        // is visited once per tile instead of once per sample: 32 rows a power of two apart
        // would otherwise fight over one set of the data cache.
        if constexpr (std::is_same_v<T, Sample>) {
            // Float lines go through the block as they are.
            for (ptrdiff_t i0 = 0; i0 < n; i0 += kTileSamples) {
                const int m = static_cast<int>(std::min<ptrdiff_t>(kTileSamples, n - i0));
                Load(in, lineStep, sampleStep, count, i0, m, w + (p + i0) * L);
                tolvan_blur::CausalRows(w, p + i0, p + i0 + m, coefficients);
            }
        } else {
            // Integer samples are converted by the causal pass as it reads them, from the plane
            // for a whole block of columns, else from the tile.
            for (ptrdiff_t i0 = 0; i0 < n; i0 += kTileSamples) {
                const int m = static_cast<int>(std::min<ptrdiff_t>(kTileSamples, n - i0));
                if (IsDirect(lineStep, count)) {
                    tolvan_blur::CausalRowsFromSamples(
                        w, p + i0, p + i0 + m, coefficients, in + i0 * sampleStep, sampleStep);
                } else {
                    Gather(in, lineStep, sampleStep, count, i0, m);
                    tolvan_blur::CausalRowsFromSamples(w, p + i0, p + i0 + m, coefficients, &tile[0][0], L);
                }
            }
        }
        tolvan_blur::CausalRows(w, p + n, k, coefficients);

        // The anti-causal pass starts from the causal results at the far end: the last three
        // rows keep them, the rest of the right padding is filtered, then the line's samples a
        // tile at a time from the last.
        tolvan_blur::AntiCausalRows(w, k - 4, p + n, coefficients);
        const ptrdiff_t lastTile = std::max<ptrdiff_t>(0, std::min<ptrdiff_t>(needed, n - 1)) / kTileSamples * kTileSamples;
        for (ptrdiff_t i0 = (n - 1) / kTileSamples * kTileSamples; i0 >= lastTile; i0 -= kTileSamples) {
            const int m = static_cast<int>(std::min<ptrdiff_t>(kTileSamples, n - i0));
            if constexpr (std::is_same_v<T, Sample>) {
                tolvan_blur::AntiCausalRows(w, p + i0 + m - 1, p + i0, coefficients);
                Store(w + (p + i0) * L, i0, m, first, lineStep, sampleStep, count);
            } else if (IsDirect(lineStep, count)) {
                // Each row is written back once the pass has finished it.
                tolvan_blur::AntiCausalRowsToSamples(
                    w, p + i0 + m - 1, p + i0, coefficients, first + i0 * sampleStep, sampleStep);
            } else {
                tolvan_blur::AntiCausalRowsToSamples(w, p + i0 + m - 1, p + i0, coefficients, &tile[0][0], L);
                Scatter(i0, m, first, lineStep, sampleStep, count);
            }
        }
    }

private:
    // A whole block of columns: row i of the block is a run of samples in the plane.
    static bool IsDirect(ptrdiff_t lineStep, int count) { return lineStep == 1 && count == kLinesPerBlock; }
    // A whole square tile of a whole block of rows, moved by TransposeBlock.
    static bool IsSquareTileOfRows(ptrdiff_t lineStep, ptrdiff_t sampleStep, int m, int count)
    {
        return lineStep != 1 && sampleStep == 1 && m == kTileSamples && count == kLinesPerBlock;
    }

    // Samples i0..i0 + m - 1 of the block's lines into the tile, lanes past count zero.
    void Gather(const T* first, ptrdiff_t lineStep, ptrdiff_t sampleStep, int count, ptrdiff_t i0, int m)
    {
        constexpr int L = kLinesPerBlock;
        if (lineStep == 1) {
            for (int i = 0; i < m; ++i) {
                const T* in = first + (i0 + i) * sampleStep;
                std::copy(in, in + count, tile[i]);
            }
        } else if (IsSquareTileOfRows(lineStep, sampleStep, m, count)) {
            tolvan_blur::TransposeBlock(first + i0, lineStep, &tile[0][0], L);
        } else {
            for (int j = 0; j < count; ++j) {
                const T* in = first + j * lineStep + i0 * sampleStep;
                for (int i = 0; i < m; ++i)
                    tile[i][j] = in[i * sampleStep];
            }
        }
        if (count < L) {
            for (int i = 0; i < m; ++i)
                std::fill(tile[i] + count, tile[i] + L, T(0));
        }
    }

    // The tile written back as samples i0..i0 + m - 1 of the block's lines.
    void Scatter(ptrdiff_t i0, int m, T* first, ptrdiff_t lineStep, ptrdiff_t sampleStep, int count)
    {
        constexpr int L = kLinesPerBlock;
        if (lineStep == 1) {
            for (int i = 0; i < m; ++i)
                std::copy(tile[i], tile[i] + count, first + (i0 + i) * sampleStep);
        } else if (IsSquareTileOfRows(lineStep, sampleStep, m, count)) {
            tolvan_blur::TransposeBlock(&tile[0][0], L, first + i0, lineStep);
        } else {
            for (int j = 0; j < count; ++j) {
                T* out = first + j * lineStep + i0 * sampleStep;
                for (int i = 0; i < m; ++i)
                    out[i * sampleStep] = tile[i][j];
            }
        }
    }

    // Float samples i0..i0 + m - 1 of the block's lines into rows of `rows`, lanes past count zero.
    void Load(const T* first, ptrdiff_t lineStep, ptrdiff_t sampleStep, int count, ptrdiff_t i0, int m,
        Sample* rows)
    {
        constexpr int L = kLinesPerBlock;
        if (IsDirect(lineStep, count)) {
            tolvan_blur::ToSamplesRows(first + i0 * sampleStep, sampleStep, rows, static_cast<size_t>(m));
            return;
        }
        if (IsSquareTileOfRows(lineStep, sampleStep, m, count)) {
            // No conversion: the tile is transposed straight into the block.
            tolvan_blur::TransposeBlock(first + i0, lineStep, rows, L);
            return;
        }
        Gather(first, lineStep, sampleStep, count, i0, m);
        tolvan_blur::ToSamples(&tile[0][0], rows, static_cast<size_t>(m) * L);
    }

    // Rows of float `rows` written back as samples i0..i0 + m - 1 of the block's lines.
    void Store(const Sample* rows, ptrdiff_t i0, int m, T* first, ptrdiff_t lineStep, ptrdiff_t sampleStep,
        int count)
    {
        constexpr int L = kLinesPerBlock;
        if (IsDirect(lineStep, count)) {
            tolvan_blur::WriteBackRows(rows, first + i0 * sampleStep, sampleStep, static_cast<size_t>(m));
            return;
        }
        if (IsSquareTileOfRows(lineStep, sampleStep, m, count)) {
            tolvan_blur::TransposeBlock(rows, L, first + i0, lineStep);
            return;
        }
        tolvan_blur::WriteBack(rows, &tile[0][0], static_cast<size_t>(m) * L);
        Scatter(i0, m, first, lineStep, sampleStep, count);
    }

    const RecursiveGaussianCoefficients c;
    const int padding;
    const bool extend;
    // The steps' coefficients in the recursion's precision: gain, b0, b1, b2, b3.
    Sample coefficients[5];
    // From the thread's scratch cache: each strip's blurs take the same block again. Left
    // uncleared: every sample of the block a line uses is written (padding, causal pass) before
    // it is read.
    struct Storage {
        explicit Storage(ScratchArena::Block b)
            : data(b.data)
        {
        }
        ~Storage() { ScratchArena::Release(data); }
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        void* data;
    } storage;
    // The interleaved block, kAlignment-aligned inside storage.
    Sample* block = nullptr;
    // Samples of one tile of a block of rows, a tile's line a row of the array.
    T tile[kTileSamples][kLinesPerBlock];
};

// Rows, then columns, or one axis; the rows are read from source (plane itself, or a plane of
// the same bounds and row step) and written to plane, and the columns are filtered in place
// over the columns of area alone, owing results from its top on (area lies within the bounds;
// every row is filtered, as the columns read them all).
template <typename T>
int BlurRecursivelyFrom(const SingleChannelImage<T>& source, SingleChannelImage<T>& plane, BlurAxes axes,
    const IntRect& area, AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double sigma,
    double from, double to)
{
    const int columnsLeft = area.left;
    const int columnsRight = area.right;
    const IntRect bounds = plane.Bounds();
    const int width = bounds.Width();
    const int height = bounds.Height();
    if (plane.IsEmpty() || width < 4 || height < 4) {
        if (&source != &plane)
            plane.CopyFrom(source);
        return 0;
    }
    LineBlockFilter<T> filter(sigma, extendBorders, std::max(width, height));
    const double mid = (from + to) * 0.5;

    // Every line is announced (progress, then the abort poll) before its block is filtered.
    if (axes & kRowsOnly) {
        const double end = axes == kRowsThenColumns ? mid : to;
        for (int y0 = bounds.top; y0 < bounds.bottom; y0 += kLinesPerBlock) {
            const int count = std::min(kLinesPerBlock, bounds.bottom - y0);
            for (int y = y0; y < y0 + count; ++y) {
                if (progress)
                    progress->UpdateProgress(
                        from + (static_cast<double>(y - bounds.top) / height) * (end - from));
                abortTester.ThrowIfAborted();
            }
            filter.Filter(source.PixelAddress(bounds.left, y0), plane.PixelAddress(bounds.left, y0), plane.rowStep,
                1, count, width);
        }
    }
    if (axes & kColumnsOnly) {
        const double start = axes == kRowsThenColumns ? mid : from;
        const int columns = columnsRight - columnsLeft;
        for (int x0 = columnsLeft; x0 < columnsRight; x0 += kLinesPerBlock) {
            const int count = std::min(kLinesPerBlock, columnsRight - x0);
            for (int x = x0; x < x0 + count; ++x) {
                if (progress)
                    progress->UpdateProgress(
                        start + (static_cast<double>(x - columnsLeft) / columns) * (to - start));
                abortTester.ThrowIfAborted();
            }
            T* column = plane.PixelAddress(x0, bounds.top);
            filter.Filter(column, column, 1, plane.rowStep, count, height, area.top - bounds.top);
        }
    }
    return 0;
}

template <typename T>
int BlurRecursively(SingleChannelImage<T>& plane, BlurAxes axes, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    const IntRect bounds = plane.Bounds();
    return BlurRecursivelyFrom(plane, plane, axes, bounds, abortTester, extendBorders, progress, sigma, from, to);
}

// The sampled two-dimensional kernel of each sample type.
template <typename T>
bool BlurTwoDimensional(const SampledGaussianKernel& kernel, SingleChannelImage<T>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    return SampledGaussianBlur(kernel, plane, abortTester, extendBorders, progress, from, to);
}

bool BlurTwoDimensional(const SampledGaussianKernel& kernel, SingleChannelImage<float>& plane,
    AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double from, double to)
{
    return FloatImageSampledGaussianBlur(kernel, plane, abortTester, extendBorders, progress, from, to);
}

template <typename T>
int BlurIsotropic(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    CheckSigma(sigma);
    if (sigma < kNoBlurSigma)
        return 0;
    if (sigma < kRecursiveSigma) {
        const SampledGaussianKernel kernel = SampledGaussianKernel::Make(sigma, 2);
        return BlurTwoDimensional(kernel, plane, abortTester, extendBorders, progress, from, to) ? 1 : 0;
    }
    return BlurRecursively(plane, kRowsThenColumns, abortTester, extendBorders, progress, sigma, from, to);
}

// BlurRecursively over both axes with the lines spread over up to threadCount threads: the
// blocks of rows, then, once every row is done, the blocks of columns. The blocks are the ones
// the one-thread blur forms, each thread with its own buffer, and a line's arithmetic never
// depends on the lines filtered beside it, so the plane is the one-thread result whatever the
// count.
template <typename T>
void BlurRecursivelyInBands(
    SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders, double sigma, int threadCount)
{
    const IntRect bounds = plane.Bounds();
    const int width = bounds.Width();
    const int height = bounds.Height();
    if (plane.IsEmpty() || width < 4 || height < 4)
        return;
    const auto pass = [&](bool rows) {
        const int lines = rows ? height : width;
        const int blocks = (lines + kLinesPerBlock - 1) / kLinesPerBlock;
        // Each thread takes the next block as it finishes one, so that a thread held up by other
        // work on the machine delays no more than its own block.
        std::atomic<int> next { 0 };
        const int workers = std::min(blocks, std::max(1, threadCount));
        ForEachIndexOnPool(workers, workers, [&](int) {
            LineBlockFilter<T> filter(sigma, extendBorders, rows ? width : height);
            for (int b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
                const int first = b * kLinesPerBlock;
                const int count = std::min(kLinesPerBlock, lines - first);
                for (int line = 0; line < count; ++line)
                    abortTester.ThrowIfAborted();
                if (rows) {
                    T* row = plane.PixelAddress(bounds.left, bounds.top + first);
                    filter.Filter(row, row, plane.rowStep, 1, count, width);
                } else {
                    T* column = plane.PixelAddress(bounds.left + first, bounds.top);
                    filter.Filter(column, column, 1, plane.rowStep, count, height);
                }
            }
        });
    };
    pass(true);
    pass(false);
}

} // namespace

double RecursiveGaussianQ(double sigma)
{
    return sigma >= 2.5 ? 0.98711 * sigma - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
}

RecursiveGaussianCoefficients RecursiveGaussianCoefficientsFromQ(double qd)
{
    RecursiveGaussianCoefficients c;
    const float q = static_cast<float>(qd);
    const float q2 = q * q;
    const float q3 = q2 * q;
    c.q = q;
    c.b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
    c.b1 = 2.44413f * q + 2.85619f * q2 + 1.26661f * q3;
    c.b2 = -(1.4281f * q2 + 1.26661f * q3);
    c.b3 = 0.422205f * q3;
    c.B = 1.0f - (c.b1 + c.b2 + c.b3) / c.b0;
    return c;
}

RecursiveGaussianCoefficients ComputeRecursiveGaussianCoefficients(double sigma)
{
    return RecursiveGaussianCoefficientsFromQ(RecursiveGaussianQ(sigma));
}

int RecursiveGaussianReach(double sigma)
{
    if (!(sigma >= kNoBlurSigma) || sigma > kMaxGaussianSigma)
        return 0;
    if (sigma < kRecursiveSigma)
        return 2;
    // The tail falls below 2^-20 between 9.6 and 11.8 sigma (the ratio is largest for the
    // narrowest widths, where the two extra samples cover it).
    return static_cast<int>(std::ceil(10.75 * sigma)) + 2;
}

int RecursiveGaussianPadding(double sigma, bool extendBorders)
{
    if (extendBorders)
        return std::max(10, static_cast<int>(std::floor(6.0 * sigma + 0.5)));
    return std::max(3, static_cast<int>(std::floor(3.0 * sigma + 0.5)));
}

template <typename T>
int RecursiveGaussianBlur(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    return BlurIsotropic(plane, abortTester, extendBorders, progress, sigma, from, to);
}

template <typename T>
int RecursiveGaussianBlurInto(const SingleChannelImage<T>& source, SingleChannelImage<T>& destination,
    const IntRect& area, AbortTester& abortTester, bool extendBorders, ProgressUpdateSink* progress, double sigma,
    double from, double to)
{
    const IntRect bounds = destination.Bounds();
    if (source.Bounds() != bounds)
        throw RenderException();
    CheckSigma(sigma);
    const IntRect owed = area.Intersection(bounds);
    if (owed.IsEmpty())
        return 0;
    if (sigma < kRecursiveSigma || source.rowStep != destination.rowStep) {
        destination.CopyFrom(source);
        return BlurIsotropic(destination, abortTester, extendBorders, progress, sigma, from, to);
    }
    return BlurRecursivelyFrom(
        source, destination, kRowsThenColumns, owed, abortTester, extendBorders, progress, sigma, from, to);
}

int FloatImageGaussianBlur(SingleChannelImage<float>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    return BlurIsotropic(plane, abortTester, extendBorders, progress, sigma, from, to);
}

int FloatImageGaussianBlurThreaded(
    SingleChannelImage<float>& plane, AbortTester& abortTester, bool extendBorders, double sigma, int threadCount)
{
    CheckSigma(sigma);
    if (threadCount <= 1 || sigma < kRecursiveSigma)
        return BlurIsotropic(plane, abortTester, extendBorders, nullptr, sigma, 0, 1);
    BlurRecursivelyInBands(plane, abortTester, extendBorders, sigma, threadCount);
    return 0;
}

template <typename T>
int RecursiveGaussianBlurHorizontal(SingleChannelImage<T>& plane, AbortTester& abortTester,
    bool extendBorders, ProgressUpdateSink* progress, double sigma, double from, double to)
{
    CheckSigma(sigma);
    if (sigma < kRecursiveSigma) {
        SampledGaussianKernel kernel = SampledGaussianKernel::Make(sigma, 1);
        SampledGaussianBlurHorizontal(kernel, plane, abortTester, extendBorders, progress, from, to);
        return 0;
    }
    return BlurRecursively(plane, kRowsOnly, abortTester, extendBorders, progress, sigma, from, to);
}

template <typename T>
int RecursiveGaussianBlurVertical(SingleChannelImage<T>& plane, AbortTester& abortTester, bool extendBorders,
    ProgressUpdateSink* progress, double sigma, double from, double to)
{
    CheckSigma(sigma);
    if (sigma < kRecursiveSigma) {
        SampledGaussianKernel kernel = SampledGaussianKernel::Make(sigma, 1);
        SampledGaussianBlurVertical(kernel, plane, abortTester, extendBorders, progress, from, to);
        return 0;
    }
    return BlurRecursively(plane, kColumnsOnly, abortTester, extendBorders, progress, sigma, from, to);
}

void MirrorPadFloatImage(SingleChannelImage<float>& plane, const IntRect& inner)
{
    if (plane.IsEmpty())
        return;
    const IntRect bounds = plane.Bounds();
    const IntRect r = bounds.Intersection(inner);
    if (r.IsEmpty())
        return;
    const int leftCount = std::min(r.Width(), r.left - bounds.left);
    const int rightCount = std::min(r.Width(), bounds.right - r.right);
    for (int y = r.top; y < r.bottom; ++y) {
        for (int j = 0; j < leftCount; ++j)
            plane.At(r.left - 1 - j, y) = plane.At(r.left + j, y);
        for (int k = 0; k < rightCount; ++k)
            plane.At(r.right + k, y) = plane.At(r.right - 1 - k, y);
    }
    const size_t rowBytes = static_cast<size_t>(bounds.Width()) * sizeof(float);
    const int aboveCount = std::min(r.Height(), r.top - bounds.top);
    for (int j = 0; j < aboveCount; ++j)
        std::memcpy(plane.PixelAddress(bounds.left, r.top - 1 - j),
            plane.PixelAddress(bounds.left, r.top + j), rowBytes);
    const int belowCount = std::min(r.Height(), bounds.bottom - r.bottom);
    for (int j = 0; j < belowCount; ++j)
        std::memcpy(plane.PixelAddress(bounds.left, r.bottom + j),
            plane.PixelAddress(bounds.left, r.bottom - 1 - j), rowBytes);
}

#define TOLVAN_INSTANTIATE_RECURSIVE_BLURS(T)                                                                \
    template T RecursiveGaussianWriteBack<T>(RecursiveGaussianSample<T>);                                    \
    template int RecursiveGaussianBlur<T>(                                                                   \
        SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double, double);            \
    template int RecursiveGaussianBlurInto<T>(const SingleChannelImage<T>&, SingleChannelImage<T>&,          \
        const IntRect&, AbortTester&, bool, ProgressUpdateSink*, double, double, double);                    \
    template int RecursiveGaussianBlurHorizontal<T>(                                                         \
        SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double, double);            \
    template int RecursiveGaussianBlurVertical<T>(                                                           \
        SingleChannelImage<T>&, AbortTester&, bool, ProgressUpdateSink*, double, double, double);

TOLVAN_INSTANTIATE_RECURSIVE_BLURS(uint8_t)
TOLVAN_INSTANTIATE_RECURSIVE_BLURS(uint16_t)
template float RecursiveGaussianWriteBack<float>(float);

#endif // HWY_ONCE
