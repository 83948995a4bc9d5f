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
    , octaves(std::max(noiseField.octaveCount, 0))
    , corners(static_cast<size_t>(std::max(noiseField.indexRange, 0)))
{
    const size_t blockCount = (static_cast<size_t>(columns) + kLanes - 1) / kLanes;
    blocks.resize(blockCount * static_cast<size_t>(octaves));
    for (size_t h = 0; h < corners.size(); ++h)
        corners[h] = { { field.values[h], field.values[h + 1], field.values[h + 2], 0.0f } };
    // Value indices outside the table (never made by the constructor) point at entry 0 rather
    // than past the end.
    cornerOffsets.resize(kTableSize);
    for (int h = 0; h < kTableSize; ++h) {
        const int32_t index = field.valueIndex[h];
        const bool inside = index >= 0 && static_cast<size_t>(index) < corners.size();
        cornerOffsets[static_cast<size_t>(h)] = static_cast<uint32_t>(inside ? index : 0) * sizeof(CornerValues);
    }

    for (size_t b = 0; b < blockCount; ++b) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const int n = std::min(static_cast<int>(b) * kLanes + lane, columns - 1);
            // The same doubling sequence as FractalValue, so every octave sees the same point.
            float qx = static_cast<float>(xFirst + n) * field.inverseScale.x;
            for (int i = 0; i < octaves; ++i) {
                const AxisTerms ax = SplitAxis(field.octaveOffsets[i].x + qx, false);
                BlockTerms& terms = blocks[b * static_cast<size_t>(octaves) + static_cast<size_t>(i)];
                terms.lowHash[lane] = field.permutation[ax.cell & kTableMask];
                terms.highHash[lane] = field.permutation[(ax.cell + 1) & kTableMask];
                terms.low[lane] = ax.low;
                terms.high[lane] = ax.high;
                terms.lowWeight[lane] = 1.0f - ax.fade;
                terms.highWeight[lane] = ax.fade;
                qx = qx + qx;
            }
        }
    }
}

void FBMFieldFast::RowSampler::Row(int y, float* out) const
{
    RowTerms rowTerms[kMaxOctaves];
    float qy = static_cast<float>(y) * field.inverseScale.y;
    for (int i = 0; i < octaves; ++i) {
        const AxisTerms ay = SplitAxis(field.octaveOffsets[i].y + qy, false);
        qy = qy + qy;
        rowTerms[i] = { static_cast<int32_t>(ay.cell & kTableMask), static_cast<int32_t>((ay.cell + 1) & kTableMask),
            ay.low, ay.high, ay.fade, 1.0f - ay.fade, field.octaveWeights[i] };
    }
    const uint32_t* offsets = cornerOffsets.data();
    const char* cornerBytes = reinterpret_cast<const char*>(corners.data());
    auto cornerAt = [offsets, cornerBytes](int32_t hash, int32_t row) {
        return reinterpret_cast<const CornerValues*>(cornerBytes + offsets[hash ^ row])->g;
    };
    const float amplitude = field.amplitude;
    const BlockTerms* block = blocks.data();

#if defined(__SSE2__)
    // Four columns at a time. Every lane performs Evaluate's operations in Evaluate's order and
    // sums the octaves in FractalValue's order, so the result is the scalar one bit for bit.
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 upper = _mm_set1_ps(amplitude);
    const __m128 lower = _mm_set1_ps(-amplitude);
    auto corner = [&](const int32_t* hashes, int32_t row, __m128 dx, __m128 dy) {
        __m128 g0 = _mm_load_ps(cornerAt(hashes[0], row));
        __m128 g1 = _mm_load_ps(cornerAt(hashes[1], row));
        __m128 g2 = _mm_load_ps(cornerAt(hashes[2], row));
        __m128 g3 = _mm_load_ps(cornerAt(hashes[3], row));
        _MM_TRANSPOSE4_PS(g0, g1, g2, g3);
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(half, g0), _mm_mul_ps(dx, g1)), _mm_mul_ps(dy, g2));
    };
    for (int n = 0; n < columns; n += kLanes) {
        __m128 sum = _mm_setzero_ps();
        for (int i = 0; i < octaves; ++i, ++block) {
            const RowTerms& r = rowTerms[i];
            const __m128 dyLow = _mm_set1_ps(r.low);
            const __m128 dyHigh = _mm_set1_ps(r.high);
            const __m128 t = _mm_set1_ps(r.fade);
            const __m128 oneMinusT = _mm_set1_ps(r.oneMinusFade);
            const __m128 dxLow = _mm_load_ps(block->low);
            const __m128 dxHigh = _mm_load_ps(block->high);
            const __m128 u = _mm_load_ps(block->highWeight);
            const __m128 oneMinusU = _mm_load_ps(block->lowWeight);
            const __m128 c00 = corner(block->lowHash, r.lowRow, dxLow, dyLow);
            const __m128 c10 = corner(block->highHash, r.lowRow, dxHigh, dyLow);
            const __m128 c01 = corner(block->lowHash, r.highRow, dxLow, dyHigh);
            const __m128 c11 = corner(block->highHash, r.highRow, dxHigh, dyHigh);
            __m128 v = _mm_mul_ps(_mm_mul_ps(c00, oneMinusU), oneMinusT);
            v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(c10, u), oneMinusT));
            v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(c01, oneMinusU), t));
            v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(c11, u), t));
            sum = _mm_add_ps(sum, _mm_mul_ps(v, _mm_set1_ps(r.weight)));
        }
        // ClampToAmplitude with its comparisons, so that NaN and any amplitude give what the
        // scalar gives.
        const __m128 aboveUpper = _mm_cmplt_ps(upper, sum);
        const __m128 inner = _mm_or_ps(_mm_and_ps(aboveUpper, upper), _mm_andnot_ps(aboveUpper, sum));
        const __m128 belowLower = _mm_cmplt_ps(sum, lower);
        const __m128 held = _mm_or_ps(_mm_and_ps(belowLower, lower), _mm_andnot_ps(belowLower, inner));
        if (n + kLanes <= columns) {
            _mm_storeu_ps(out + n, held);
        } else {
            alignas(16) float last[kLanes];
            _mm_store_ps(last, held);
            std::copy(last, last + (columns - n), out + n);
        }
    }
#else
    for (int n = 0; n < columns; n += kLanes) {
        float sum[kLanes] = {};
        for (int i = 0; i < octaves; ++i, ++block) {
            const RowTerms& r = rowTerms[i];
            for (int lane = 0; lane < kLanes; ++lane) {
                const float c00 = CornerContribution(
                    cornerAt(block->lowHash[lane], r.lowRow), block->low[lane], r.low);
                const float c10 = CornerContribution(
                    cornerAt(block->highHash[lane], r.lowRow), block->high[lane], r.low);
                const float c01 = CornerContribution(
                    cornerAt(block->lowHash[lane], r.highRow), block->low[lane], r.high);
                const float c11 = CornerContribution(
                    cornerAt(block->highHash[lane], r.highRow), block->high[lane], r.high);
                const float u = block->highWeight[lane];
                const float oneMinusU = block->lowWeight[lane];
                const float v = c00 * oneMinusU * r.oneMinusFade + c10 * u * r.oneMinusFade
                    + c01 * oneMinusU * r.fade + c11 * u * r.fade;
                sum[lane] += v * r.weight;
            }
        }
        for (int lane = 0; lane < kLanes && n + lane < columns; ++lane)
            out[n + lane] = field.ClampToAmplitude(sum[lane]);
    }
#endif
    (void)amplitude;
}
