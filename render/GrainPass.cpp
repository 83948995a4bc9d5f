// Film grain pass: adds the fractal noise field, in output coordinates, to a rendered strip.
#include "render/GrainPass.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "render/NoiseField.h"
#include "base/ProgressUpdateSink.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kGrainSeedOffset = 31;
constexpr float kGrainPersistence = 0.65f;

// One grained sample: the sum in float, widened, rounded half up and held to 0..full scale.
template <typename T> inline T GrainedSample(T sample, float grain)
{
    const double v = static_cast<double>(static_cast<float>(sample) + grain) + 0.5;
    return SampleTraits<T>::ClampToSample(v);
}

// Copies each pixel's grain to its colour samples: spread[i × step + k] = grain[i] for the
// colour channels k; the alpha entries are left as they are.
template <int Step>
void SpreadToColour(const float* grain, int width, int colourFirst, int colourEnd, float* spread)
{
    for (int i = 0; i < width; ++i) {
        const float g = grain[i];
        float* s = spread + static_cast<ptrdiff_t>(i) * Step;
        for (int k = colourFirst; k < colourEnd; ++k)
            s[k] = g;
    }
}

void SpreadToColour(
    const float* grain, int width, int step, int colourFirst, int colourEnd, float* spread)
{
    switch (step) {
    case 1:
        std::copy(grain, grain + width, spread);
        return;
    case 2:
        return SpreadToColour<2>(grain, width, colourFirst, colourEnd, spread);
    case 3:
        if (colourFirst == 0 && colourEnd == 3) {
            for (int i = 0; i < width; ++i)
                spread[3 * i] = spread[3 * i + 1] = spread[3 * i + 2] = grain[i];
            return;
        }
        return SpreadToColour<3>(grain, width, colourFirst, colourEnd, spread);
    case 4:
        return SpreadToColour<4>(grain, width, colourFirst, colourEnd, spread);
    default:
        for (int i = 0; i < width; ++i)
            for (int k = colourFirst; k < colourEnd; ++k)
                spread[static_cast<ptrdiff_t>(i) * step + k] = grain[i];
    }
}

#if defined(__SSE2__)
// GrainedSample for four sums sample + grain at once, as int32. Rounding half up after holding
// the sum to 0..unit gives what the widened scalar rounding gives: a sum below 0 or NaN ends at
// 0 and one above unit at unit either way, and inside the range the whole part and the exact
// fraction (sum − whole part) decide, with no float rounding of sum + 0.5 in between.
inline __m128i RoundGrained(__m128 sum, __m128 unit)
{
    // maxps returns its second operand when the first is NaN.
    const __m128 held = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), unit);
    const __m128i whole = _mm_cvttps_epi32(held);
    const __m128 fraction = _mm_sub_ps(held, _mm_cvtepi32_ps(whole));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));
    return _mm_sub_epi32(whole, up);
}

inline __m128i Blend(__m128i grained, __m128i original, __m128i keep)
{
    return _mm_or_si128(_mm_andnot_si128(keep, grained), _mm_and_si128(keep, original));
}

// Grains samples[0 .. count) with spread[0 .. count), keeping the samples where keep is all ones
// (keep may be null: every sample is grained). Returns how many samples were done, a multiple
// of the vector width; the caller finishes the rest.
size_t GrainSamplesVector(uint8_t* samples, const float* spread, const uint8_t* keep, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128 unit = _mm_set1_ps(static_cast<float>(SampleTraits<uint8_t>::unit));
    size_t n = 0;
    for (; n + 16 <= count; n += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n));
        const __m128i low = _mm_unpacklo_epi8(raw, zero);
        const __m128i high = _mm_unpackhi_epi8(raw, zero);
        __m128i r[4];
        const __m128i words[4] = { _mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
            _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero) };
        for (int j = 0; j < 4; ++j) {
            const __m128 sum = _mm_add_ps(_mm_cvtepi32_ps(words[j]), _mm_loadu_ps(spread + n + 4 * j));
            r[j] = RoundGrained(sum, unit);
        }
        // Every result lies in 0..255, so neither pack saturates.
        __m128i packed = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
        if (keep)
            packed = Blend(packed, raw, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + n)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + n), packed);
    }
    return n;
}

size_t GrainSamplesVector(uint16_t* samples, const float* spread, const uint16_t* keep, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128 unit = _mm_set1_ps(static_cast<float>(SampleTraits<uint16_t>::unit));
    // Results lie in 0..32768: shifted down by 32768 they pack without saturating as signed
    // 16-bit, and flipping the top bit shifts them back.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i topBit = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n));
        const __m128 sumLow = _mm_add_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(raw, zero)), _mm_loadu_ps(spread + n));
        const __m128 sumHigh
            = _mm_add_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(raw, zero)), _mm_loadu_ps(spread + n + 4));
        const __m128i low = _mm_sub_epi32(RoundGrained(sumLow, unit), bias);
        const __m128i high = _mm_sub_epi32(RoundGrained(sumHigh, unit), bias);
        __m128i packed = _mm_xor_si128(_mm_packs_epi32(low, high), topBit);
        if (keep)
            packed = Blend(packed, raw, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + n)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + n), packed);
    }
    return n;
}
#else
template <typename T> size_t GrainSamplesVector(T*, const float*, const T*, size_t)
{
    return 0;
}
#endif

} // namespace

float GrainCellSize(float resolution)
{
    const float t = (resolution - 100.0f) / 200.0f;
    const float held = !(t > 0.0f) ? 0.0f : std::min(t, 1.0f);
    return 1.5f + 1.5f * held;
}

template <typename T> float GrainAmplitude(float strength, double outputScale)
{
    const float m = static_cast<float>(std::min(1.0 / outputScale, 1.0));
    return m * 0.001f * strength * 100.0f * static_cast<float>(SampleTraits<T>::unit);
}

template <typename T>
void AddGrain(Image<T>& working, uint32_t imageSeed, ProgressUpdateSink* progress, AbortTester& abortTester,
    float resolution, float strength, double outputScale)
{
    if (working.IsEmpty())
        return;
    const float cell = GrainCellSize(resolution);
    // The seed offset wraps as unsigned 32-bit arithmetic; the field takes the same bits as int.
    const int seed = static_cast<int>(imageSeed + static_cast<uint32_t>(kGrainSeedOffset));
    const FBMFieldFast field(
        seed, Vector2<float>(cell, cell), GrainAmplitude<T>(strength, outputScale), kGrainPersistence);

    const IntRect bounds = working.Bounds();
    const int width = bounds.Width();
    const int height = bounds.Height();
    const int colourFirst = working.format.ColorOffset();
    const int colourEnd = colourFirst + working.format.colorChannels;
    const ptrdiff_t pixelStep = working.pixelStep;
    const FBMFieldFast::RowSampler sampler(field, bounds.left, width);
    std::vector<float> grain(static_cast<size_t>(width));

    // A row's samples are worked on as one run: each carries its pixel's grain (spread), and
    // where the format has alpha, keep marks the alpha samples, which are put back as they were.
    const size_t rowSamples = static_cast<size_t>(width) * static_cast<size_t>(pixelStep);
    std::vector<float> spread(rowSamples, 0.0f);
    std::vector<T> keep;
    if (colourEnd - colourFirst < pixelStep) {
        keep.assign(rowSamples, static_cast<T>(~T(0)));
        for (size_t i = 0; i < static_cast<size_t>(width); ++i)
            for (int k = colourFirst; k < colourEnd; ++k)
                keep[i * static_cast<size_t>(pixelStep) + static_cast<size_t>(k)] = 0;
    }
    const T* keepData = keep.empty() ? nullptr : keep.data();

    for (int row = 0; row < height; ++row) {
        abortTester.ThrowIfAborted();
        const int y = bounds.top + row;
        sampler.Row(y, grain.data());
        SpreadToColour(grain.data(), width, static_cast<int>(pixelStep), colourFirst, colourEnd, spread.data());
        T* samples = working.PixelAddress(bounds.left, y);
        size_t n = GrainSamplesVector(samples, spread.data(), keepData, rowSamples);
        for (; n < rowSamples; ++n) {
            if (!keepData || keepData[n] == 0)
                samples[n] = GrainedSample(samples[n], spread[n]);
        }
        if (progress)
            progress->UpdateProgress(static_cast<double>(row + 1) / height);
    }
}

#define TOLVAN_INSTANTIATE_GRAIN(T)                                                                          \
    template float GrainAmplitude<T>(float, double);                                                         \
    template void AddGrain<T>(Image<T>&, uint32_t, ProgressUpdateSink*, AbortTester&, float, float, double);

TOLVAN_INSTANTIATE_GRAIN(uint8_t)
TOLVAN_INSTANTIATE_GRAIN(uint16_t)
