// Inner loops of the tap resamplers for each instruction set Highway targets, chosen at run time.
// Multiplies and adds stay separate operations (never fused), in the plain loops' order.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/ResampleKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "imaging/ResampleKernels.h"

#include "base/SampleTraits.h"

#include <algorithm>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace ResampleKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The plain form of one sample, for the ends of rows.
template <typename T> HWY_INLINE T ToSample(float v)
{
    if constexpr (hwy::IsFloat<T>()) {
        const float low = 0.0f < v ? v : 0.0f;
        return 1.0f < low ? 1.0f : low;
    } else {
        constexpr float unit = static_cast<float>(SampleTraits<T>::unit);
        const float rounded = v + 0.5f;
        const float low = 0.0f < rounded ? rounded : 0.0f;
        const float t = unit < low ? unit : low;
        return static_cast<T>(static_cast<int>(t));
    }
}

// w[0] · r[0][e] + w[1] · r[1][e] + ... for a vector of samples from e on, in window order.
template <int Taps, class D>
HWY_INLINE hn::Vec<D> WeightedSum(D df, const float* HWY_RESTRICT const* r, const hn::Vec<D>* weight, size_t e)
{
    auto sum = hn::Mul(weight[0], hn::LoadU(df, r[0] + e));
    HWY_UNROLL(8)
    for (int k = 1; k < Taps; ++k)
        sum = hn::Add(sum, hn::Mul(weight[k], hn::LoadU(df, r[k] + e)));
    return sum;
}

#if HWY_TARGET == HWY_AVX2
// The sum rounded, held at unit and truncated to a 32-bit integer. NaN stays NaN through the
// minimum (it returns its second operand then) and becomes INT32_MIN; that and every negative
// integer become 0 in the unsigned saturating packs that follow, as the plain form's hold at 0
// gives. Those packs pass 0..unit unchanged.
HWY_INLINE __m256i RoundedHeld(__m256 sum, __m256 half, __m256 unit)
{
    return _mm256_cvttps_epi32(_mm256_min_ps(unit, _mm256_add_ps(sum, half)));
}
#endif

template <int Taps, typename T>
HWY_INLINE void WeightRows(const float* const* rows, const float* w, T* HWY_RESTRICT out, size_t n)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<T, decltype(df)> dt;
    const size_t lanes = hn::Lanes(df);
    const float* HWY_RESTRICT r[Taps];
    float weight[Taps];
    hn::Vec<decltype(df)> weights[Taps];
    HWY_UNROLL(8)
    for (int k = 0; k < Taps; ++k) {
        r[k] = rows[k];
        weight[k] = w[k];
        weights[k] = hn::Set(df, weight[k]);
    }
    const auto zero = hn::Zero(df);
    size_t e = 0;
#if HWY_TARGET == HWY_AVX2
    // Several vectors at a time, narrowed together by the saturating packs; the minimum and
    // maximum below take the plain form's comparisons' operand for every input, NaN included.
    if constexpr (hwy::IsFloat<T>()) {
        const __m256 one = _mm256_set1_ps(1.0f);
        for (; e + lanes <= n; e += lanes) {
            // max(a, b) is a > b ? a : b, min(a, b) is a < b ? a : b.
            const __m256 low = _mm256_max_ps(WeightedSum<Taps>(df, r, weights, e).raw, zero.raw);
            _mm256_storeu_ps(out + e, _mm256_min_ps(one, low));
        }
    } else {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 unit = _mm256_set1_ps(static_cast<float>(SampleTraits<T>::unit));
        if constexpr (sizeof(T) == 1) {
            // The packs work within 128-bit halves; the permute puts the 4-sample groups back
            // in order.
            const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            for (; e + 4 * lanes <= n; e += 4 * lanes) {
                const __m256i a = RoundedHeld(WeightedSum<Taps>(df, r, weights, e).raw, half, unit);
                const __m256i b = RoundedHeld(WeightedSum<Taps>(df, r, weights, e + lanes).raw, half, unit);
                const __m256i c = RoundedHeld(WeightedSum<Taps>(df, r, weights, e + 2 * lanes).raw, half, unit);
                const __m256i d = RoundedHeld(WeightedSum<Taps>(df, r, weights, e + 3 * lanes).raw, half, unit);
                const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(out + e), _mm256_permutevar8x32_epi32(bytes, order));
            }
        } else {
            for (; e + 2 * lanes <= n; e += 2 * lanes) {
                const __m256i a = RoundedHeld(WeightedSum<Taps>(df, r, weights, e).raw, half, unit);
                const __m256i b = RoundedHeld(WeightedSum<Taps>(df, r, weights, e + lanes).raw, half, unit);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + e),
                    _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
            }
        }
    }
#endif
    for (; e + lanes <= n; e += lanes) {
        const auto sum = WeightedSum<Taps>(df, r, weights, e);
        if constexpr (hwy::IsFloat<T>()) {
            const auto one = hn::Set(df, 1.0f);
            const auto low = hn::IfThenElse(hn::Lt(zero, sum), sum, zero);
            hn::StoreU(hn::IfThenElse(hn::Lt(one, low), one, low), dt, out + e);
        } else {
            const auto unit = hn::Set(df, static_cast<float>(SampleTraits<T>::unit));
            const auto rounded = hn::Add(sum, hn::Set(df, 0.5f));
            const auto low = hn::IfThenElse(hn::Lt(zero, rounded), rounded, zero);
            const auto held = hn::IfThenElse(hn::Lt(unit, low), unit, low);
            hn::StoreU(hn::DemoteTo(dt, hn::ConvertTo(di, held)), dt, out + e);
        }
    }
    for (; e < n; ++e) {
        float sum = weight[0] * r[0][e];
        HWY_UNROLL(8)
        for (int k = 1; k < Taps; ++k)
            sum = sum + weight[k] * r[k][e];
        out[e] = ToSample<T>(sum);
    }
}

template <int Taps, typename T>
HWY_INLINE void FilterThree(
    const T* sourceRow, float* HWY_RESTRICT out, size_t count, const ptrdiff_t* offsets, const float* weights)
{
#if HWY_TARGET == HWY_SCALAR
    // One lane only: the plain loop.
    for (size_t x = 0; x < count; ++x) {
        const ptrdiff_t* taps = offsets + x * Taps;
        const float* w = weights + x * Taps;
        for (int s = 0; s < 3; ++s) {
            float sum = 0.0f;
            for (int k = 0; k < Taps; ++k)
                sum += w[k] * static_cast<float>(sourceRow[taps[k] + s]);
            out[x * 3 + s] = sum;
        }
    }
#else
    const hn::FixedTag<float, 4> df;
    for (size_t x = 0; x < count; ++x) {
        const ptrdiff_t* taps = offsets + x * Taps;
        const float* w = weights + x * Taps;
        auto sum = hn::Zero(df);
        HWY_UNROLL(8)
        for (int k = 0; k < Taps; ++k) {
            const T* from = sourceRow + taps[k];
            hn::Vec<decltype(df)> samples;
            if constexpr (hwy::IsFloat<T>()) {
                samples = hn::LoadU(df, from);
            } else {
                const hn::Rebind<T, decltype(df)> dt;
                const hn::Rebind<int32_t, decltype(df)> di;
                samples = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(dt, from)));
            }
            sum = hn::Add(sum, hn::Mul(hn::Set(df, w[k]), samples));
        }
        hn::StoreU(sum, df, out + x * 3);
    }
#endif
}

#if HWY_TARGET == HWY_AVX2
// Two pixels' three samples, one pixel in each 128-bit half: 0 + w0 tap0 + w1 tap1 + w2 tap2 +
// w3 tap3 in that order (w holds each pixel's four weights in its half, the taps hold 32-bit
// samples), stored in pixel order as FilterThree stores them: the second overlaps the first's
// fourth float.
HWY_INLINE void StoreTwoWeightedPixels(
    float* HWY_RESTRICT out, __m256 w, __m256i tap0, __m256i tap1, __m256i tap2, __m256i tap3)
{
    __m256 sum = _mm256_setzero_ps();
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_permute_ps(w, 0x00), _mm256_cvtepi32_ps(tap0)));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_permute_ps(w, 0x55), _mm256_cvtepi32_ps(tap1)));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_permute_ps(w, 0xAA), _mm256_cvtepi32_ps(tap2)));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_permute_ps(w, 0xFF), _mm256_cvtepi32_ps(tap3)));
    _mm_storeu_ps(out, _mm256_castps256_ps128(sum));
    _mm_storeu_ps(out + 3, _mm256_extractf128_ps(sum, 1));
}
#endif

// FilterThree for pixels whose taps lie on consecutive source pixels (offsets[Taps x + k] is
// offsets[Taps x] + 3k). 8- and 16-bit samples with four taps go two pixels at a time on AVX2,
// one in each 128-bit half, from one 16-byte load (two for 16-bit samples) of each pixel's four
// source pixels and the samples after them; every lane's products and sums are FilterThree's.
template <int Taps, typename T>
HWY_INLINE void FilterThreeAdjacent(
    const T* sourceRow, float* HWY_RESTRICT out, size_t count, const ptrdiff_t* offsets, const float* weights)
{
    size_t x = 0;
#if HWY_TARGET == HWY_AVX2
    if constexpr (sizeof(T) == 1 && Taps == 4) {
        // Tap k's three samples and the next byte, each widened to 32 bits (-1 clears a byte).
        const __m256i pick0 = _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 0, -1, -1,
            -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1);
        const __m256i pick1 = _mm256_setr_epi8(3, -1, -1, -1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 3, -1, -1,
            -1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1);
        const __m256i pick2 = _mm256_setr_epi8(6, -1, -1, -1, 7, -1, -1, -1, 8, -1, -1, -1, 9, -1, -1, -1, 6, -1, -1,
            -1, 7, -1, -1, -1, 8, -1, -1, -1, 9, -1, -1, -1);
        const __m256i pick3 = _mm256_setr_epi8(9, -1, -1, -1, 10, -1, -1, -1, 11, -1, -1, -1, 12, -1, -1, -1, 9, -1,
            -1, -1, 10, -1, -1, -1, 11, -1, -1, -1, 12, -1, -1, -1);
        for (; x + 2 <= count; x += 2) {
            const ptrdiff_t* o = offsets + x * Taps;
            const __m256i pixels = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceRow + o[0]))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceRow + o[Taps])), 1);
            // The two pixels' weights, one pixel in each half.
            const __m256 w = _mm256_loadu_ps(weights + x * Taps);
            StoreTwoWeightedPixels(out + x * 3, w, _mm256_shuffle_epi8(pixels, pick0), _mm256_shuffle_epi8(pixels, pick1),
                _mm256_shuffle_epi8(pixels, pick2), _mm256_shuffle_epi8(pixels, pick3));
        }
    } else if constexpr (sizeof(T) == 2 && Taps == 4) {
        // 16-bit samples: two 16-byte loads a pixel, the first holding taps 0 and 1 (and the
        // sample after each), the second taps 2 and 3; each tap's four samples widened to 32 bits.
        const __m256i low = _mm256_setr_epi8(0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7, -1, -1, 0, 1, -1, -1, 2,
            3, -1, -1, 4, 5, -1, -1, 6, 7, -1, -1);
        const __m256i high = _mm256_setr_epi8(6, 7, -1, -1, 8, 9, -1, -1, 10, 11, -1, -1, 12, 13, -1, -1, 6, 7, -1, -1,
            8, 9, -1, -1, 10, 11, -1, -1, 12, 13, -1, -1);
        for (; x + 2 <= count; x += 2) {
            const ptrdiff_t* o = offsets + x * Taps;
            const T* a = sourceRow + o[0];
            const T* b = sourceRow + o[Taps];
            const __m256i near = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
            const __m256i far = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 6))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 6)), 1);
            const __m256 w = _mm256_loadu_ps(weights + x * Taps);
            StoreTwoWeightedPixels(out + x * 3, w, _mm256_shuffle_epi8(near, low), _mm256_shuffle_epi8(near, high),
                _mm256_shuffle_epi8(far, low), _mm256_shuffle_epi8(far, high));
        }
    }
#endif
    if (x < count)
        FilterThree<Taps>(sourceRow, out + x * 3, count - x, offsets + x * Taps, weights + x * Taps);
}

// One channel: a block of eight pixels at a time, as vectors of up to eight lanes, each lane
// with its own taps' offsets and weights (laid out tap after tap, so loaded as they are). Where
// the taps of a vector's pixels lie close together, as in an enlargement, the samples come from
// one load of a vector's width of samples, widened to 32-bit lanes and picked by a permute (for
// eight lanes the load's start is the layout's; narrower vectors find their own); elsewhere
// each lane gathers its own. The one load ends no further than kOneChannelReadPast past the
// last tap and starts no earlier than the row. Every lane's products and sums are the plain
// loop's.
template <int Taps, typename T>
HWY_INLINE void FilterOne(const T* sourceRow, float* HWY_RESTRICT out, const OneChannelTaps& plan)
{
    constexpr size_t kBlock = OneChannelTaps::kBlock;
    const hn::CappedTag<float, kBlock> df;
    const hn::RebindToSigned<decltype(df)> di;
    const size_t lanes = hn::Lanes(df);
    const int32_t window = static_cast<int32_t>(lanes);
    HWY_ALIGN float partial[kBlock];
    for (size_t block = 0; block * kBlock < plan.count; ++block) {
        const int32_t* blockOffsets = plan.offsets.data() + block * Taps * kBlock;
        const float* blockWeights = plan.weights.data() + block * Taps * kBlock;
        const bool whole = (block + 1) * kBlock <= plan.count;
        float* target = whole ? out + block * kBlock : partial;
        for (size_t part = 0; part < kBlock; part += lanes) {
            hn::Vec<decltype(di)> at[Taps];
            hn::Vec<decltype(df)> weight[Taps];
            HWY_UNROLL(8)
            for (int k = 0; k < Taps; ++k) {
                at[k] = hn::LoadU(di, blockOffsets + k * kBlock + part);
                weight[k] = hn::LoadU(df, blockWeights + k * kBlock + part);
            }
            int32_t from = -1;
            if (lanes == kBlock) {
                from = plan.loadStart[block];
            } else {
                // The one load: window samples ending kOneChannelReadPast past the last tap.
                auto lowest = at[0], highest = at[0];
                HWY_UNROLL(8)
                for (int k = 1; k < Taps; ++k) {
                    lowest = hn::Min(lowest, at[k]);
                    highest = hn::Max(highest, at[k]);
                }
                const int32_t first = hn::GetLane(hn::MinOfLanes(di, lowest));
                from = hn::GetLane(hn::MaxOfLanes(di, highest)) + kOneChannelReadPast<T> + 1 - window;
                if (first < from)
                    from = -1;
            }
            hn::Vec<decltype(df)> samples[Taps];
            if (from >= 0) {
                // The load converted once, then each tap's lanes picked from it.
                hn::Vec<decltype(df)> loaded;
                if constexpr (hwy::IsFloat<T>()) {
                    loaded = hn::LoadU(df, sourceRow + from);
                } else {
                    const hn::Rebind<T, decltype(di)> dt;
                    loaded = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(dt, sourceRow + from)));
                }
                const int32_t* blockPicks = plan.picks.data() + block * Taps * kBlock;
                const auto base = hn::Set(di, from);
                HWY_UNROLL(8)
                for (int k = 0; k < Taps; ++k) {
                    // Eight lanes: the layout's places in the load; narrower vectors' own.
                    const auto place = lanes == kBlock ? hn::LoadU(di, blockPicks + k * kBlock + part)
                                                       : hn::Sub(at[k], base);
                    samples[k] = hn::TableLookupLanes(loaded, hn::IndicesFromVec(df, place));
                }
            } else {
                HWY_UNROLL(8)
                for (int k = 0; k < Taps; ++k) {
                    if constexpr (hwy::IsFloat<T>()) {
                        samples[k] = hn::GatherIndex(df, sourceRow, at[k]);
                    } else {
                        constexpr int32_t mask = sizeof(T) == 1 ? 0xFF : 0xFFFF;
                        const auto words = hn::GatherOffset(di, reinterpret_cast<const int32_t*>(sourceRow),
                            hn::Mul(at[k], hn::Set(di, static_cast<int32_t>(sizeof(T)))));
                        samples[k] = hn::ConvertTo(df, hn::And(words, hn::Set(di, mask)));
                    }
                }
            }
            // From the first product: a sum from 0 differs only in the sign of a zero sum.
            auto sum = hn::Mul(weight[0], samples[0]);
            HWY_UNROLL(8)
            for (int k = 1; k < Taps; ++k)
                sum = hn::Add(sum, hn::Mul(weight[k], samples[k]));
            hn::StoreU(sum, df, target + part);
        }
        if (!whole) {
            for (size_t x = block * kBlock; x < plan.count; ++x)
                out[x] = partial[x - block * kBlock];
        }
    }
}

template <typename T> HWY_INLINE void FilterOneLaidOut(const T* sourceRow, float* out, const OneChannelTaps& plan)
{
    if (plan.taps == 4)
        FilterOne<4>(sourceRow, out, plan);
    else
        FilterOne<8>(sourceRow, out, plan);
}

void WeightRows4U8(const float* const* rows, const float* w, uint8_t* out, size_t n)
{
    WeightRows<4>(rows, w, out, n);
}
void WeightRows4U16(const float* const* rows, const float* w, uint16_t* out, size_t n)
{
    WeightRows<4>(rows, w, out, n);
}
void WeightRows4F(const float* const* rows, const float* w, float* out, size_t n)
{
    WeightRows<4>(rows, w, out, n);
}
void WeightRows8U8(const float* const* rows, const float* w, uint8_t* out, size_t n)
{
    WeightRows<8>(rows, w, out, n);
}
void WeightRows8U16(const float* const* rows, const float* w, uint16_t* out, size_t n)
{
    WeightRows<8>(rows, w, out, n);
}
void WeightRows8F(const float* const* rows, const float* w, float* out, size_t n)
{
    WeightRows<8>(rows, w, out, n);
}
void FilterThree4U8(const uint8_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    FilterThree<4>(s, out, count, o, w);
}
void FilterThree4U16(const uint16_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    FilterThree<4>(s, out, count, o, w);
}
void FilterThree4F(const float* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    FilterThree<4>(s, out, count, o, w);
}
void FilterThree8U8(const uint8_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    FilterThree<8>(s, out, count, o, w);
}
void FilterThree8U16(const uint16_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    FilterThree<8>(s, out, count, o, w);
}
void FilterThree8F(const float* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    FilterThree<8>(s, out, count, o, w);
}
void FilterThreeAdjacent4U8(const uint8_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    FilterThreeAdjacent<4>(s, out, count, o, w);
}
void FilterThreeAdjacent4U16(const uint16_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    FilterThreeAdjacent<4>(s, out, count, o, w);
}
void FilterOneU8(const uint8_t* s, float* out, const OneChannelTaps& taps)
{
    FilterOneLaidOut(s, out, taps);
}
void FilterOneU16(const uint16_t* s, float* out, const OneChannelTaps& taps)
{
    FilterOneLaidOut(s, out, taps);
}
void FilterOneF(const float* s, float* out, const OneChannelTaps& taps)
{
    FilterOneLaidOut(s, out, taps);
}

} // namespace HWY_NAMESPACE
} // namespace ResampleKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ResampleKernels {

HWY_EXPORT(WeightRows4U8);
HWY_EXPORT(WeightRows4U16);
HWY_EXPORT(WeightRows4F);
HWY_EXPORT(WeightRows8U8);
HWY_EXPORT(WeightRows8U16);
HWY_EXPORT(WeightRows8F);
HWY_EXPORT(FilterThree4U8);
HWY_EXPORT(FilterThree4U16);
HWY_EXPORT(FilterThree4F);
HWY_EXPORT(FilterThree8U8);
HWY_EXPORT(FilterThree8U16);
HWY_EXPORT(FilterThree8F);
HWY_EXPORT(FilterThreeAdjacent4U8);
HWY_EXPORT(FilterThreeAdjacent4U16);
HWY_EXPORT(FilterOneU8);
HWY_EXPORT(FilterOneU16);
HWY_EXPORT(FilterOneF);

void WeightRows4(const float* const* rows, const float* w, uint8_t* out, size_t n)
{
    HWY_DYNAMIC_DISPATCH(WeightRows4U8)(rows, w, out, n);
}
void WeightRows4(const float* const* rows, const float* w, uint16_t* out, size_t n)
{
    HWY_DYNAMIC_DISPATCH(WeightRows4U16)(rows, w, out, n);
}
void WeightRows4(const float* const* rows, const float* w, float* out, size_t n)
{
    HWY_DYNAMIC_DISPATCH(WeightRows4F)(rows, w, out, n);
}
void WeightRows8(const float* const* rows, const float* w, uint8_t* out, size_t n)
{
    HWY_DYNAMIC_DISPATCH(WeightRows8U8)(rows, w, out, n);
}
void WeightRows8(const float* const* rows, const float* w, uint16_t* out, size_t n)
{
    HWY_DYNAMIC_DISPATCH(WeightRows8U16)(rows, w, out, n);
}
void WeightRows8(const float* const* rows, const float* w, float* out, size_t n)
{
    HWY_DYNAMIC_DISPATCH(WeightRows8F)(rows, w, out, n);
}
void FilterThreeChannels4(const uint8_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    HWY_DYNAMIC_DISPATCH(FilterThree4U8)(s, out, count, o, w);
}
void FilterThreeChannels4(const uint16_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    HWY_DYNAMIC_DISPATCH(FilterThree4U16)(s, out, count, o, w);
}
void FilterThreeChannels4(const float* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    HWY_DYNAMIC_DISPATCH(FilterThree4F)(s, out, count, o, w);
}
void FilterThreeChannels8(const uint8_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    HWY_DYNAMIC_DISPATCH(FilterThree8U8)(s, out, count, o, w);
}
void FilterThreeChannels8(const uint16_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    HWY_DYNAMIC_DISPATCH(FilterThree8U16)(s, out, count, o, w);
}
void FilterThreeChannels8(const float* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    HWY_DYNAMIC_DISPATCH(FilterThree8F)(s, out, count, o, w);
}
void FilterThreeChannelsAdjacent4(
    const uint8_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    HWY_DYNAMIC_DISPATCH(FilterThreeAdjacent4U8)(s, out, count, o, w);
}
void FilterThreeChannelsAdjacent4(
    const uint16_t* s, float* out, size_t count, const ptrdiff_t* o, const float* w)
{
    HWY_DYNAMIC_DISPATCH(FilterThreeAdjacent4U16)(s, out, count, o, w);
}
void FilterOneChannel(const uint8_t* s, float* out, const OneChannelTaps& taps)
{
    HWY_DYNAMIC_DISPATCH(FilterOneU8)(s, out, taps);
}
void FilterOneChannel(const uint16_t* s, float* out, const OneChannelTaps& taps)
{
    HWY_DYNAMIC_DISPATCH(FilterOneU16)(s, out, taps);
}
void FilterOneChannel(const float* s, float* out, const OneChannelTaps& taps)
{
    HWY_DYNAMIC_DISPATCH(FilterOneF)(s, out, taps);
}

template <typename T>
OneChannelTaps LayOutOneChannelTaps(int taps, const int32_t* offsets, const float* weights, size_t count)
{
    constexpr size_t kBlock = OneChannelTaps::kBlock;
    OneChannelTaps plan;
    plan.taps = taps;
    plan.count = count;
    const size_t blocks = (count + kBlock - 1) / kBlock;
    const size_t stride = static_cast<size_t>(taps);
    plan.offsets.assign(blocks * stride * kBlock, 0);
    plan.weights.assign(blocks * stride * kBlock, 0.0f);
    plan.loadStart.assign(blocks, -1);
    for (size_t block = 0; block < blocks; ++block) {
        int32_t lowest = 0, highest = 0;
        for (size_t lane = 0; lane < kBlock; ++lane) {
            // Lanes past the last pixel repeat its taps at weight 0.
            const size_t x = std::min(block * kBlock + lane, count - 1);
            const bool padding = block * kBlock + lane >= count;
            for (size_t k = 0; k < stride; ++k) {
                const int32_t offset = offsets[x * stride + k];
                const size_t slot = (block * stride + k) * kBlock + lane;
                plan.offsets[slot] = offset;
                plan.weights[slot] = padding ? 0.0f : weights[x * stride + k];
                lowest = lane == 0 && k == 0 ? offset : std::min(lowest, offset);
                highest = lane == 0 && k == 0 ? offset : std::max(highest, offset);
            }
        }
        // Eight samples from the first tap on, or ending kOneChannelReadPast past the last one
        // where that starts earlier: they end no further than the last tap's reads, and they
        // hold every tap if they start in the row and reach past the last one.
        const int32_t from = std::min(lowest, highest + kOneChannelReadPast<T> + 1 - static_cast<int32_t>(kBlock));
        if (from >= 0 && highest < from + static_cast<int32_t>(kBlock))
            plan.loadStart[block] = from;
    }
    plan.picks.assign(plan.offsets.size(), 0);
    for (size_t block = 0; block < blocks; ++block) {
        const int32_t from = plan.loadStart[block];
        if (from < 0)
            continue;
        for (size_t slot = block * stride * kBlock; slot < (block + 1) * stride * kBlock; ++slot)
            plan.picks[slot] = plan.offsets[slot] - from;
    }
    return plan;
}

template OneChannelTaps LayOutOneChannelTaps<uint8_t>(int, const int32_t*, const float*, size_t);
template OneChannelTaps LayOutOneChannelTaps<uint16_t>(int, const int32_t*, const float*, size_t);
template OneChannelTaps LayOutOneChannelTaps<float>(int, const int32_t*, const float*, size_t);

} // namespace ResampleKernels
#endif
