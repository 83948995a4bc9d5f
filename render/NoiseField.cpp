// Lattice hash tables, gradient noise evaluation and the fractal octave sum of the grain.
#include "render/NoiseField.h"

#include "imaging/RandomGenerator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kValueIndexRange = 256;
// Fixed shift of each octave's sample point, so that the octaves do not share lattice lines.
constexpr float kOctaveOffsets[FBMFieldFast::kMaxOctaves][2]
    = { { 0.0f, 0.0f }, { 23.1f, 32.3f }, { 57.5f, 69.2f }, { 117.4f, 138.6f } };

// One coordinate of a sample point split at its lattice cell: the cell index, the offsets from
// the cell's low and high corner, and the fade weight of the high corner.
struct AxisTerms {
    int64_t cell;
    float low;
    float high;
    float fade;
};

inline AxisTerms SplitAxis(float v, bool quintic)
{
    const float cellStart = std::floor(v);
    // Through int64 so that a coordinate beyond the int range stays defined; the hash only
    // looks at the low 12 bits.
    const int64_t cell = static_cast<int64_t>(cellStart);
    const float f = v - static_cast<float>(cell);
    const float f2 = f * f;
    const float fade = quintic ? (6.0f * f2 - 15.0f * f + 10.0f) * (f2 * f) : (-2.0f * f + 3.0f) * f2;
    return { cell, f, v - static_cast<float>(cell + 1), fade };
}

inline float CornerContribution(const float* g, float dx, float dy)
{
    return 0.5f * g[0] + dx * g[1] + dy * g[2];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// NewField

NewField::NewField(int seed)
{
    for (int k = 0; k < kTableSize; ++k) {
        permutation[k] = k;
        valueIndex[k] = k % kValueIndexRange;
    }
    RandomGenerator generator(seed);
    for (int k = 0; k < kTableSize; ++k) {
        const int j = generator.NextInt(kTableSize);
        std::swap(permutation[k], permutation[j]);
        std::swap(valueIndex[k], valueIndex[j]);
    }
}

NewField::~NewField() = default;

// ---------------------------------------------------------------------------------------------
// NoiseField<float>

NoiseField<float>::NoiseField(int seed, const Vector2<float>& cellSize, float amplitudeBound)
    : NewField(seed)
{
    Initialize(seed, true, cellSize, amplitudeBound, 1.0f);
}

NoiseField<float>::~NoiseField() = default;

void NoiseField<float>::Initialize(
    int seed, bool quintic, const Vector2<float>& cellSize, float amplitudeBound, float divisor)
{
    const int32_t count = indexRange + 2;
    // Allocated before any field changes, so a failure leaves the field as it was.
    std::unique_ptr<float[]> table(new float[count]);
    const double span = 2.0 * static_cast<double>(amplitudeBound);
    for (int k = 0; k < count; ++k) {
        const float f = static_cast<float>(span * (k / static_cast<double>(count - 1)));
        table[k] = (f - amplitudeBound) * 1.2f;
    }
    RandomGenerator generator(seed);
    for (int k = 0; k < count; ++k) {
        const int j = generator.NextInt(count);
        std::swap(table[k], table[j]);
    }

    quinticFade = quintic;
    amplitude = amplitudeBound;
    valueCount = count;
    values = std::move(table);
    scale = Vector2<float>(cellSize.x / divisor, cellSize.y / divisor);
    inverseScale = Vector2<float>(1.0f / scale.x, 1.0f / scale.y);
}

float NoiseField<float>::Evaluate(float X, float Y, bool quintic) const
{
    const AxisTerms ax = SplitAxis(X, quintic);
    const AxisTerms ay = SplitAxis(Y, quintic);
    const float c00 = CornerContribution(CornerValues(ax.cell, ay.cell), ax.low, ay.low);
    const float c10 = CornerContribution(CornerValues(ax.cell + 1, ay.cell), ax.high, ay.low);
    const float c01 = CornerContribution(CornerValues(ax.cell, ay.cell + 1), ax.low, ay.high);
    const float c11 = CornerContribution(CornerValues(ax.cell + 1, ay.cell + 1), ax.high, ay.high);
    const float u = ax.fade;
    const float t = ay.fade;
    return c00 * (1.0f - u) * (1.0f - t) + c10 * u * (1.0f - t) + c01 * (1.0f - u) * t + c11 * u * t;
}

float NoiseField<float>::LatticeValue(const Vector2<float>& point) const
{
    return Evaluate(point.x, point.y, quinticFade);
}

float NoiseField<float>::Value(const Vector2<float>& point) const
{
    return ClampToAmplitude(RawValue(point));
}

float NoiseField<float>::RawValue(const Vector2<float>& point) const
{
    return LatticeValue(Vector2<float>(point.x * inverseScale.x, point.y * inverseScale.y));
}

float NoiseField<float>::Value(const Vector2<int>& point) const
{
    return Value(Vector2<float>(point));
}

float NoiseField<float>::RawValue(const Vector2<int>& point) const
{
    return RawValue(Vector2<float>(point));
}

// ---------------------------------------------------------------------------------------------
// FBMFieldFast

FBMFieldFast::FBMFieldFast(
    int seed, const Vector2<float>& cellSize, float amplitudeBound, float persistenceRatio)
    : NoiseField<float>(seed, cellSize, amplitudeBound)
    , persistence(persistenceRatio)
{
    const float p = persistenceRatio;
    const float p2 = p * p;
    const float p3 = p2 * p;
    const float sum = ((p + 1.0f) + p2) + p3;
    const float provisional[kMaxOctaves] = { 1.0f / sum, p / sum, p2 / sum, p3 / sum };
    octaveCount = 0;
    while (octaveCount < kMaxOctaves && provisional[octaveCount] >= kSmallestWeight)
        ++octaveCount;
    float keptSum = 0.0f;
    for (int i = 0; i < octaveCount; ++i)
        keptSum += provisional[i];
    for (int i = 0; i < kMaxOctaves; ++i) {
        octaveWeights[i] = provisional[i];
        if (i < octaveCount)
            octaveWeights[i] = provisional[i] / keptSum * kKeptWeightSum;
        octaveOffsets[i] = Vector2<float>(kOctaveOffsets[i][0], kOctaveOffsets[i][1]);
    }
}

FBMFieldFast::~FBMFieldFast() = default;

float FBMFieldFast::FractalValue(int x, int y) const
{
    Vector2<float> q(static_cast<float>(x) * inverseScale.x, static_cast<float>(y) * inverseScale.y);
    float sum = 0.0f;
    for (int i = 0; i < octaveCount; ++i) {
        sum += FastLatticeValue(octaveOffsets[i] + q) * octaveWeights[i];
        q = q + q;
    }
    return ClampToAmplitude(sum);
}

FBMFieldFast::RowSampler::RowSampler(const FBMFieldFast& noiseField, int xFirst, int count)
    : field(noiseField)
    , columns(std::max(count, 0))
    , corners(static_cast<size_t>(std::max(noiseField.indexRange, 0)))
{
    const size_t entries = static_cast<size_t>(columns) * static_cast<size_t>(std::max(field.octaveCount, 0));
    terms.lowHash.resize(entries);
    terms.highHash.resize(entries);
    terms.low.resize(entries);
    terms.high.resize(entries);
    terms.lowWeight.resize(entries);
    terms.highWeight.resize(entries);
    for (size_t h = 0; h < corners.size(); ++h)
        corners[h] = { { field.values[h], field.values[h + 1], field.values[h + 2], 0.0f } };

    for (int n = 0; n < columns; ++n) {
        // The same doubling sequence as FractalValue, so every octave sees the same point.
        float qx = static_cast<float>(xFirst + n) * field.inverseScale.x;
        for (int i = 0; i < field.octaveCount; ++i) {
            const AxisTerms ax = SplitAxis(field.octaveOffsets[i].x + qx, false);
            const size_t e = static_cast<size_t>(i) * columns + n;
            terms.lowHash[e] = field.permutation[ax.cell & kTableMask];
            terms.highHash[e] = field.permutation[(ax.cell + 1) & kTableMask];
            terms.low[e] = ax.low;
            terms.high[e] = ax.high;
            terms.lowWeight[e] = 1.0f - ax.fade;
            terms.highWeight[e] = ax.fade;
            qx = qx + qx;
        }
    }
}

void FBMFieldFast::RowSampler::Row(int y, float* out) const
{
    std::fill(out, out + columns, 0.0f);
    const int32_t* valueIndex = field.valueIndex;
    float qy = static_cast<float>(y) * field.inverseScale.y;
    for (int i = 0; i < field.octaveCount; ++i) {
        const AxisTerms ay = SplitAxis(field.octaveOffsets[i].y + qy, false);
        qy = qy + qy;
        const int32_t lowRow = static_cast<int32_t>(ay.cell & kTableMask);
        const int32_t highRow = static_cast<int32_t>((ay.cell + 1) & kTableMask);
        const float t = ay.fade;
        const float oneMinusT = 1.0f - t;
        const float weight = field.octaveWeights[i];
        const size_t base = static_cast<size_t>(i) * columns;
        const int32_t* lowHash = terms.lowHash.data() + base;
        const int32_t* highHash = terms.highHash.data() + base;
        const float* low = terms.low.data() + base;
        const float* high = terms.high.data() + base;
        const float* lowWeight = terms.lowWeight.data() + base;
        const float* highWeight = terms.highWeight.data() + base;
        int n = 0;
#if defined(__SSE2__)
        // Four columns at a time. Every lane performs Evaluate's operations in Evaluate's
        // order, so the result is the scalar one bit for bit.
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 dyLow = _mm_set1_ps(ay.low);
        const __m128 dyHigh = _mm_set1_ps(ay.high);
        const __m128 tv = _mm_set1_ps(t);
        const __m128 oneMinusTv = _mm_set1_ps(oneMinusT);
        const __m128 weightv = _mm_set1_ps(weight);
        auto corner = [&](const int32_t* hashes, int32_t row, __m128 dx, __m128 dy) {
            __m128 g0 = _mm_load_ps(corners[valueIndex[hashes[0] ^ row]].g);
            __m128 g1 = _mm_load_ps(corners[valueIndex[hashes[1] ^ row]].g);
            __m128 g2 = _mm_load_ps(corners[valueIndex[hashes[2] ^ row]].g);
            __m128 g3 = _mm_load_ps(corners[valueIndex[hashes[3] ^ row]].g);
            _MM_TRANSPOSE4_PS(g0, g1, g2, g3);
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(half, g0), _mm_mul_ps(dx, g1)), _mm_mul_ps(dy, g2));
        };
        for (; n + 4 <= columns; n += 4) {
            const __m128 dxLow = _mm_loadu_ps(low + n);
            const __m128 dxHigh = _mm_loadu_ps(high + n);
            const __m128 u = _mm_loadu_ps(highWeight + n);
            const __m128 oneMinusU = _mm_loadu_ps(lowWeight + n);
            const __m128 c00 = corner(lowHash + n, lowRow, dxLow, dyLow);
            const __m128 c10 = corner(highHash + n, lowRow, dxHigh, dyLow);
            const __m128 c01 = corner(lowHash + n, highRow, dxLow, dyHigh);
            const __m128 c11 = corner(highHash + n, highRow, dxHigh, dyHigh);
            __m128 v = _mm_mul_ps(_mm_mul_ps(c00, oneMinusU), oneMinusTv);
            v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(c10, u), oneMinusTv));
            v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(c01, oneMinusU), tv));
            v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(c11, u), tv));
            _mm_storeu_ps(out + n, _mm_add_ps(_mm_loadu_ps(out + n), _mm_mul_ps(v, weightv)));
        }
#endif
        for (; n < columns; ++n) {
            const float c00 = CornerContribution(corners[valueIndex[lowHash[n] ^ lowRow]].g, low[n], ay.low);
            const float c10
                = CornerContribution(corners[valueIndex[highHash[n] ^ lowRow]].g, high[n], ay.low);
            const float c01
                = CornerContribution(corners[valueIndex[lowHash[n] ^ highRow]].g, low[n], ay.high);
            const float c11
                = CornerContribution(corners[valueIndex[highHash[n] ^ highRow]].g, high[n], ay.high);
            const float u = highWeight[n];
            const float oneMinusU = lowWeight[n];
            const float v
                = c00 * oneMinusU * oneMinusT + c10 * u * oneMinusT + c01 * oneMinusU * t + c11 * u * t;
            out[n] += v * weight;
        }
    }
    for (int n = 0; n < columns; ++n)
        out[n] = field.ClampToAmplitude(out[n]);
}
