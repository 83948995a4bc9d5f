// Seeded lattice gradient noise over the plane and its four-octave fractal sum (film grain).
#pragma once

#include "base/Vector2.h"

#include <cstdint>
#include <memory>
#include <vector>

// The lattice hash tables shared by every noise field: a shuffled permutation of 0..4095 and,
// shuffled along with it, the value index of each entry (its original position mod 256).
class NewField {
public:
    static constexpr int kTableSize = 4096;
    static constexpr int kTableMask = kTableSize - 1;

    int32_t indexRange = 256;
    int32_t permutation[kTableSize];
    int32_t valueIndex[kTableSize];

    virtual ~NewField() = 0;

protected:
    // Builds the tables: identity, then for k = 0..4095 swap entry k with entry
    // RandomGenerator(seed).NextInt(4096).
    explicit NewField(int seed);
};

template <typename T> class NoiseField;

// Single-octave lattice gradient noise. A lattice corner (cx, cy) reads three consecutive
// entries g0, g1, g2 of the value table at its hash and contributes 0.5 g0 + dx g1 + dy g2,
// (dx, dy) being the offset of the sample point from the corner; the four corners are blended
// by a cubic or quintic fade. Built entirely by the constructor, then read-only, so one field
// may be read from several threads.
template <> class NoiseField<float> : public NewField {
public:
    float amplitude = 0;
    // Lattice cell size in pixels, and its reciprocal.
    Vector2<float> scale;
    Vector2<float> inverseScale;
    int32_t valueCount = 0;
    bool quinticFade = true;
    // valueCount entries running evenly from -1.2 amplitude to +1.2 amplitude, shuffled.
    std::unique_ptr<float[]> values;

    // seed feeds both shuffles; scale is the cell size in pixels (non-zero); amplitude bounds
    // Value(). Throws std::bad_alloc when the value table cannot be allocated.
    NoiseField(int seed, const Vector2<float>& cellSize, float amplitudeBound);
    ~NoiseField() override;

    NoiseField(const NoiseField&) = delete;
    NoiseField& operator=(const NoiseField&) = delete;

    // Refills the value table from a fresh generator seeded with seed and sets the scale to
    // cellSize / divisor.
    void Initialize(
        int seed, bool quintic, const Vector2<float>& cellSize, float amplitudeBound, float divisor);

    // The noise at a point in lattice units, with the fade quinticFade selects.
    float LatticeValue(const Vector2<float>& point) const;
    // The same with the cubic fade always; the fractal sum's evaluation.
    float FastLatticeValue(const Vector2<float>& point) const { return Evaluate(point.x, point.y, false); }

    // The noise at a point in pixels (times inverseScale). Value clamps it to
    // [-amplitude, amplitude]; RawValue does not.
    virtual float Value(const Vector2<float>& point) const;
    virtual float RawValue(const Vector2<float>& point) const;
    virtual float Value(const Vector2<int>& point) const;
    virtual float RawValue(const Vector2<int>& point) const;

protected:
    float ClampToAmplitude(float v) const
    {
        return v < -amplitude ? -amplitude : (amplitude < v ? amplitude : v);
    }
    float Evaluate(float X, float Y, bool quintic) const;
    // The first of a corner's three value-table entries.
    const float* CornerValues(int64_t cx, int64_t cy) const
    {
        return &values[valueIndex[permutation[cx & kTableMask] ^ static_cast<int32_t>(cy & kTableMask)]];
    }
};

// Fractal (fBm) sum of up to four octaves of cubic-fade lattice noise, each octave at double
// the frequency of the one before and shifted by a fixed offset.
class FBMFieldFast : public NoiseField<float> {
public:
    static constexpr int kMaxOctaves = 4;
    static constexpr float kKeptWeightSum = 1.33f;
    static constexpr float kSmallestWeight = 0.03f;

    int32_t octaveCount = 0;
    float octaveWeights[kMaxOctaves] = {};
    Vector2<float> octaveOffsets[kMaxOctaves];
    float persistence = 0;

    // Weights 1, p, p², p³ over their sum; the leading ones of at least 0.03 are kept,
    // renormalised to sum 1.33 (with none kept, octaveCount is 0 and the sum is always 0).
    FBMFieldFast(int seed, const Vector2<float>& cellSize, float amplitudeBound, float persistenceRatio);
    ~FBMFieldFast() override;

    class RowSampler;

    // The octave sum at integer pixel (x, y), clamped to [-amplitude, amplitude].
    float FractalValue(int x, int y) const;
};

// FractalValue over one span of columns, row after row, bit for bit. The horizontal half of
// every octave's evaluation depends on the column alone, so it is worked out once for the span.
// An octave whose lattice rows are shared by several output rows keeps, for the two lattice rows
// in use, what each column's corners give apart from the row's offset, while the rows share them.
// In the coarse octaves, whose lattice cells span several columns, those are made from the corner
// values of each lattice row looked up once per lattice column.
// Keeps a reference to the field, which must outlive it; one sampler serves one thread.
class FBMFieldFast::RowSampler {
public:
    // Columns xFirst .. xFirst + count - 1 (count >= 0; std::bad_alloc when the tables cannot
    // be allocated). The instruction set is the one chosen when the sampler is made.
    RowSampler(const FBMFieldFast& noiseField, int xFirst, int count);
    ~RowSampler();
    RowSampler(const RowSampler&) = delete;
    RowSampler& operator=(const RowSampler&) = delete;

    // Writes FractalValue(xFirst + n, y) into out[n] for every column n of the span. Rows may
    // come in any order; in rising order the lattice row tables are reused the most. It
    // refreshes those tables, so a sampler serves one thread at a time.
    void Row(int y, float* out);

private:
    struct Tables;

    const FBMFieldFast& field;
    int columns;
    int octaves;
    // The lattice row tables Row keeps.
    std::unique_ptr<Tables> tables;
};
