// Tests of the lattice noise fields: hash and value tables, lattice evaluation, octave weights
// and the row evaluation used by the grain.
#include "render/NoiseField.h"

#include "imaging/RandomGenerator.h"
#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(NoiseField, HashTablesAreSeededShufflesOfOnePermutation)
{
    // a and b share a seed but differ in scale and amplitude, while c differs from a in the seed
    // alone. The comparisons below thus show that the permutation depends on the seed and not on
    // the other two arguments.
    const NoiseField<float> a(1234, Vector2<float>(2, 2), 1.0f);
    const NoiseField<float> b(1234, Vector2<float>(5, 3), 7.0f);
    const NoiseField<float> c(1235, Vector2<float>(2, 2), 1.0f);

    // Sorting a copy and finding k at place k rules out duplicates and gaps: the shuffle may only
    // reorder 0 to kTableSize - 1.
    std::vector<int32_t> sorted(a.permutation, a.permutation + NewField::kTableSize);
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < NewField::kTableSize; ++k) {
        ASSERT_EQ(sorted[k], k);
        // Shuffled together, each value index stays its entry's original position mod 256.
        ASSERT_EQ(a.valueIndex[k], a.permutation[k] % 256) << k;
    }
    EXPECT_EQ(a.indexRange, 256);
    // sizeof covers the whole table only while permutation is an array member; were it a pointer,
    // this would compare just the first few bytes.
    EXPECT_EQ(0, std::memcmp(a.permutation, b.permutation, sizeof a.permutation));
    EXPECT_NE(0, std::memcmp(a.permutation, c.permutation, sizeof a.permutation));
}

TEST(NoiseField, ValueTableRunsEvenlyOverPlusMinusOnePointTwoAmplitude)
{
    const float amplitude = 3.825f;
    const NoiseField<float> field(99, Vector2<float>(1.5f, 1.5f), amplitude);
    // A hash picks a start index from 0 to 255, and a corner reads three entries in a row from
    // there, so the last index read is 255 + 2 = 257. With fewer than 258 entries the highest
    // starts would read past the end.
    ASSERT_EQ(field.valueCount, 258);
    std::vector<float> sorted(field.values.get(), field.values.get() + field.valueCount);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_FLOAT_EQ(sorted.front(), -1.2f * amplitude);
    EXPECT_FLOAT_EQ(sorted.back(), 1.2f * amplitude);
    // 258 entries have 257 gaps between them. At amplitude 3.825 the table runs from -4.59 to
    // 4.59, so each gap is 9.18 / 257, about 0.0357.
    for (int k = 1; k < field.valueCount; ++k)
        EXPECT_NEAR(sorted[k] - sorted[k - 1], 2.4f * amplitude / 257, 1e-5) << k;
    // The table is shuffled, not left in order.
    EXPECT_FALSE(std::is_sorted(field.values.get(), field.values.get() + field.valueCount));

    EXPECT_FLOAT_EQ(field.scale.x, 1.5f);
    EXPECT_FLOAT_EQ(field.inverseScale.y, 1.0f / 1.5f);
    EXPECT_TRUE(field.quinticFade);
}

TEST(NoiseField, AtLatticePointsOnlyThatCornerCountsWithHalfItsFirstValue)
{
    // With a scale of 1, and at whole coordinates, both fractions are 0: the fade gives the other
    // three corners no weight, and the slope terms of the remaining corner vanish.
    const NoiseField<float> field(7, Vector2<float>(1, 1), 2.0f);
    // The points also exercise the wrap at 4096: 4096 reads as 0, -1 as 4095, -5 as 4091, 10000 as
    // 1808 and 20000 as 3616.
    const int points[][2] = { { 0, 0 }, { 3, 7 }, { 4095, 1 }, { 4096, 4096 }, { -1, -5 }, { 10000, 20000 } };
    for (const auto& p : points) {
        const int cx = p[0];
        const int cy = p[1];
        // Both operands of the XOR lie below 4096, so the result does too and stays inside
        // valueIndex. Masking with 4095 wraps negative coordinates correctly, which the % operator
        // would not do.
        const int h = field.valueIndex[field.permutation[cx & 4095] ^ (cy & 4095)];
        const float expected = 0.5f * field.values[h];
        const Vector2<float> at(static_cast<float>(cx), static_cast<float>(cy));
        EXPECT_FLOAT_EQ(field.LatticeValue(at), expected) << cx << "," << cy;
        EXPECT_FLOAT_EQ(field.FastLatticeValue(at), expected) << cx << "," << cy;
    }
}

TEST(NoiseField, ContinuousAcrossLatticeLinesWithEitherFade)
{
    const NoiseField<float> field(21, Vector2<float>(1, 1), 1.0f);
    const float eps = 1e-3f;
    // The two samples straddle a lattice line by 0.002 in all, and each side blends a different
    // set of four corners. A wrong fade or corner offset would show as a jump, while the tolerance
    // of 0.01 leaves room for the ordinary slope of the noise.
    for (float line : { 1.0f, 2.0f, 17.0f }) {
        for (float other : { 0.25f, 0.5f, 3.7f }) {
            EXPECT_NEAR(
                field.LatticeValue({ line - eps, other }), field.LatticeValue({ line + eps, other }), 0.01f);
            EXPECT_NEAR(
                field.LatticeValue({ other, line - eps }), field.LatticeValue({ other, line + eps }), 0.01f);
            EXPECT_NEAR(field.FastLatticeValue({ line - eps, other }),
                field.FastLatticeValue({ line + eps, other }), 0.01f);
            EXPECT_NEAR(field.FastLatticeValue({ other, line - eps }),
                field.FastLatticeValue({ other, line + eps }), 0.01f);
        }
    }
}

TEST(NoiseField, ValueClampsToTheAmplitudeAndRawValueDoesNot)
{
    const float amplitude = 1.0f;
    // The scale of 2 makes the inverse exactly 0.5 in binary, so the raw value can be compared
    // with LatticeValue at x * 0.5 for equality rather than nearness.
    const NoiseField<float> field(5, Vector2<float>(2, 2), amplitude);
    int beyond = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Vector2<int> pi(x, y);
            // The fractional offsets keep these samples off the lattice points, where the noise
            // reaches at most half of 1.2, or 0.6 of the amplitude, and the clamp would have
            // nothing to do.
            const Vector2<float> pf(static_cast<float>(x) + 0.3f, static_cast<float>(y) + 0.6f);
            ASSERT_EQ(field.Value(pi), field.Value(Vector2<float>(pi)));
            ASSERT_EQ(field.RawValue(pi), field.LatticeValue({ x * 0.5f, y * 0.5f }));
            const float raw = field.RawValue(pf);
            const float clamped = field.Value(pf);
            ASSERT_LE(std::fabs(clamped), amplitude);
            ASSERT_EQ(clamped, std::max(-amplitude, std::min(raw, amplitude)));
            beyond += std::fabs(raw) > amplitude;
        }
    }
    // The unclamped noise reaches past the amplitude somewhere, so the clamp is exercised.
    EXPECT_GT(beyond, 0);
}

TEST(FBMFieldFast, OctaveWeightsKeepTheLeadingOnesRenormalisedTo133)
{
    // The provisional weights are 1, p, p^2 and p^3 over their sum S, and octaves count up to the
    // first weight below 0.03. For p = 0.2, S is 1.248: 0.04 / S = 0.032 is kept and 0.008 / S =
    // 0.006 is dropped, which leaves three octaves to be scaled up to a total of 1.33.
    struct Case {
        float persistence;
        int count;
        std::vector<float> weights;
    };
    const Case cases[] = {
        { 0.65f, 4, { 0.56665f, 0.36832f, 0.23941f, 0.15562f } },
        { 0.2f, 3, { 1.33f / 1.24f, 1.33f * 0.2f / 1.24f, 1.33f * 0.04f / 1.24f } },
        // p / S falls below 0.03 just under p = 0.0309: a single octave.
        { 0.03f, 1, { 1.33f } },
        { 0.0f, 1, { 1.33f } },
        // 1 / S below 0.03: nothing kept, and the weights stay provisional.
        { 10.0f, 0, { 1.0f / 1111.0f, 10.0f / 1111.0f } },
    };
    // At p = 10 the later weights are large (1000 / 1111 = 0.9), yet the count is 0, because the
    // first weight already fails and nothing after it is considered.
    for (const Case& c : cases) {
        const FBMFieldFast field(1, Vector2<float>(1.5f, 1.5f), 3.825f, c.persistence);
        EXPECT_EQ(field.octaveCount, c.count) << c.persistence;
        for (size_t i = 0; i < c.weights.size(); ++i)
            EXPECT_NEAR(field.octaveWeights[i], c.weights[i], 2e-5) << c.persistence << " octave " << i;
        EXPECT_FLOAT_EQ(field.octaveOffsets[3].x, 117.4f);
        EXPECT_FLOAT_EQ(field.octaveOffsets[2].y, 69.2f);
    }
    // With no octaves kept the sum is empty, so the result is exactly 0 although the provisional
    // weights are still stored.
    const FBMFieldFast none(1, Vector2<float>(1.5f, 1.5f), 3.825f, 10.0f);
    EXPECT_EQ(none.FractalValue(12, 34), 0.0f);
}

TEST(FBMFieldFast, FractalValueStaysWithinTheAmplitudeAndVaries)
{
    const float amplitude = 3.825f;
    // The weights add up to 1.33 rather than 1, so the octave sum can pass the amplitude before it
    // is clamped; the bound checked below rests on that clamp.
    const FBMFieldFast field(31, Vector2<float>(1.5f, 1.5f), amplitude, 0.65f);
    float lowest = 0, highest = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            const float g = field.FractalValue(x, y);
            ASSERT_LE(std::fabs(g), amplitude);
            lowest = std::min(lowest, g);
            highest = std::max(highest, g);
        }
    }
    // Grain, not a constant: it swings well to both sides.
    EXPECT_LT(lowest, -0.5f * amplitude);
    EXPECT_GT(highest, 0.5f * amplitude);
}

TEST(FBMFieldFast, RowEvaluationMatchesPointEvaluationBitForBit)
{
    const std::pair<int, float> seedsAndCells[] = { { 31, 1.5f }, { -77, 3.0f }, { 2147483647, 2.25f } };
    for (const auto& sc : seedsAndCells) {
        const FBMFieldFast field(sc.first, Vector2<float>(sc.second, sc.second), 491.52f, 0.65f);
        const int rows[] = { -300, -1, 0, 1, 777, 4095, 4096, 1 << 20 };
        // Near column 1 << 22 with a cell of 1.5, lattice coordinates are about 2.8 million, where
        // neighbouring floats lie 0.25 apart. Rounding is coarse there, so a row that derives its
        // coordinates differently from FractalValue is likely to differ visibly.
        const int starts[] = { -50, 0, 3, 4090, (1 << 22) - 5 };
        // An odd width, so that both the four-wide and the single-column paths run.
        std::vector<float> out(43);
        for (int x0 : starts) {
            FBMFieldFast::RowSampler sampler(field, x0, static_cast<int>(out.size()));
            for (int y : rows) {
                sampler.Row(y, out.data());
                for (size_t i = 0; i < out.size(); ++i) {
                    const float expected = field.FractalValue(x0 + static_cast<int>(i), y);
                    // Comparing bytes is stricter than ==, which would accept -0 for +0.
                    ASSERT_EQ(0, std::memcmp(&out[i], &expected, sizeof(float)))
                        << "seed " << sc.first << " at " << x0 + static_cast<int>(i) << "," << y;
                }
            }
        }
    }
}

TEST(FBMFieldFast, RowSamplerGivesEveryColumnOfShortAndRaggedSpans)
{
    const FBMFieldFast field(9, Vector2<float>(2.85f, 2.85f), 3.825f, 0.65f);
    for (int count : { 0, 1, 2, 3, 4, 5, 7, 8, 9 }) {
        // One guard entry past the span, which must stay as it was.
        std::vector<float> out(static_cast<size_t>(count) + 1, 1234.5f);
        // A count of 0 is a valid span: Row must then write nothing, and the guard is the buffer's
        // only entry. Starting at -2 takes the longer spans across column 0.
        FBMFieldFast::RowSampler sampler(field, -2, count);
        for (int y : { -5, 0, 6 }) {
            sampler.Row(y, out.data());
            for (int i = 0; i < count; ++i) {
                const float expected = field.FractalValue(-2 + i, y);
                ASSERT_EQ(0, std::memcmp(&out[static_cast<size_t>(i)], &expected, sizeof(float)))
                    << count << " columns, at " << i << "," << y;
            }
            ASSERT_EQ(out.back(), 1234.5f) << count << " columns";
        }
    }
}

// Every instruction set the row kernel was built for, coarse cells (whose octaves are read from
// lattice row tables) and fine ones, cells falling leftwards, cells coarse one way and fine the
// other (lattice rows kept in octaves not read from tables, and table octaves whose lattice rows
// change every row), spans of every raggedness, rows going down, back up and jumping, so that the
// kept lattice rows are reused and replaced, and fields of four, two, one and no octaves.
TEST(FBMFieldFast, RowSamplerMatchesPointEvaluationOnEveryInstructionSet)
{
    // The rows climb one at a time from -9 to 29, fall by threes from 30 to -9, then jump. The
    // closing 7, 8, 7 returns to a row just left.
    std::vector<int> rows;
    for (int y = -9; y < 30; ++y)
        rows.push_back(y);
    for (int y = 30; y > -12; y -= 3)
        rows.push_back(y);
    for (int y : { 4095, 4096, 4097, 100000, 7, 8, 7 })
        rows.push_back(y);
    // Each octave doubles the frequency, so a cell of 40 pixels gives lattice cells of 40, 20, 10
    // and 5 pixels, while one of 0.4 gives 0.4 down to 0.05, where one pixel step passes over
    // several lattice lines.
    const Vector2<float> cells[] = { { 1.5f, 1.5f }, { 2.85f, 2.85f }, { 3.0f, 3.0f }, { 7.5f, 7.5f },
        { 40.0f, 40.0f }, { 0.4f, 0.4f }, { -2.85f, -2.85f }, { 0.4f, 9.0f }, { 7.5f, 0.3f } };
    // Each persistence is paired with the octave count it must give. For 3.0, S is 40 and the
    // first weight 1 / 40 = 0.025 is below 0.03, hence no octaves.
    const std::pair<float, int> persistences[] = { { 0.65f, 4 }, { 0.1f, 2 }, { 0.01f, 1 }, { 3.0f, 0 } };
    const std::pair<int, int> spans[]
        = { { 0, 1 }, { -3, 7 }, { 5, 8 }, { -1000, 9 }, { 4091, 43 }, { -77, 301 } };
    // Field and samplers are built inside the callback, so none is carried over from one
    // instruction set to the next. A failing ASSERT in here returns from the callback, not from
    // the test itself.
    testsupport::ForEachInstructionSet([&] {
        for (const auto& p : persistences) {
            for (const Vector2<float>& cell : cells) {
                const FBMFieldFast field(4242, cell, 491.52f, p.first);
                ASSERT_EQ(field.octaveCount, p.second) << "persistence " << p.first;
                for (const auto& span : spans) {
                    // One sampler serves the whole list of rows in order. Building a new one for
                    // each row would leave the reuse and replacement of kept lattice rows
                    // untested.
                    FBMFieldFast::RowSampler sampler(field, span.first, span.second);
                    std::vector<float> out(static_cast<size_t>(span.second) + 1, 1234.5f);
                    for (int y : rows) {
                        sampler.Row(y, out.data());
                        for (int i = 0; i < span.second; ++i) {
                            const float expected = field.FractalValue(span.first + i, y);
                            ASSERT_EQ(0, std::memcmp(&out[static_cast<size_t>(i)], &expected, sizeof(float)))
                                << "cell " << cell.x << " x " << cell.y << ", persistence " << p.first
                                << " at " << span.first + i << "," << y;
                        }
                        ASSERT_EQ(out.back(), 1234.5f)
                            << "cell " << cell.x << " x " << cell.y << ", " << span.second << " columns";
                    }
                }
            }
        }
    });
}

} // namespace

namespace {

// The grain field worked out afresh from its definition: the tables shuffled by a generator of
// the seed (the value table by a second one that starts over), the cubic-fade lattice noise,
// and four octaves at the fixed offsets, each at twice the frequency of the one before.
class ReferenceGrainField {
public:
    ReferenceGrainField(int seed, float cell, float amplitudeBound, float persistence)
        : amplitude(amplitudeBound)
        , inverseCell(1.0f / cell)
    {
        for (int k = 0; k < 4096; ++k) {
            permutation[k] = k;
            valueIndex[k] = k % 256;
        }
        RandomGenerator tables(seed);
        for (int k = 0; k < 4096; ++k) {
            // A single draw moves both tables, which keeps valueIndex[k] equal to permutation[k] %
            // 256. The draw ranges over all 4096 entries on each step, not just the remaining
            // ones; narrowing it would produce tables that no longer match the field's.
            const int j = tables.NextInt(4096);
            std::swap(permutation[k], permutation[j]);
            std::swap(valueIndex[k], valueIndex[j]);
        }
        RandomGenerator again(seed);
        // k = 0 gives -1.2 and k = 257 gives +1.2 times the bound. The product is taken in double
        // and narrowed to float before the subtraction; the test compares these entries for
        // equality, so the order of rounding matters.
        for (int k = 0; k < 258; ++k)
            values[k]
                = (static_cast<float>(2.0 * double(amplitudeBound) * (k / 257.0)) - amplitudeBound) * 1.2f;
        for (int k = 0; k < 258; ++k)
            std::swap(values[k], values[again.NextInt(258)]);
        const float p = persistence;
        const float sum = ((p + 1) + p * p) + p * p * p;
        // All four octaves are kept without the 0.03 cut-off, so this reference holds only for
        // persistences whose shares all reach it. At 0.65 the smallest is 0.2746 / 2.3471, about
        // 0.117.
        const float provisional[4] = { 1 / sum, p / sum, p * p / sum, p * p * p / sum };
        const float kept = provisional[0] + provisional[1] + provisional[2] + provisional[3];
        for (int i = 0; i < 4; ++i)
            weights[i] = provisional[i] / kept * 1.33f;
    }

    float Lattice(float X, float Y) const
    {
        // Floor, not a plain cast, is needed left of zero: X = -0.25 lies in cell -1 with fraction
        // 0.75, whereas truncation would give cell 0 and a negative fraction.
        const int ix = int(std::floor(X));
        const int iy = int(std::floor(Y));
        const float fx = X - ix;
        const float fy = Y - iy;
        // The fade 3f^2 - 2f^3 runs from 0 to 1 with zero slope at both ends, so neighbouring
        // cells join smoothly. A fraction of 0.25 gives 2.5 x 0.0625 = 0.15625.
        const float u = (-2 * fx + 3) * fx * fx;
        const float t = (3 - 2 * fy) * fy * fy;
        auto corner = [&](int cx, int cy, float dx, float dy) {
            // Three consecutive values serve one corner: a constant, which is halved, and the
            // slopes across and down, multiplied by the offset from that corner.
            const float* g = &values[valueIndex[permutation[cx & 4095] ^ (cy & 4095)]];
            return 0.5f * g[0] + dx * g[1] + dy * g[2];
        };
        const float c00 = corner(ix, iy, fx, fy);
        // Offsets to the far corners are negative: with fx = 0.25 the right-hand corner sees
        // -0.75. Passing fx here instead would break continuity at the cell's edge.
        const float c10 = corner(ix + 1, iy, X - (ix + 1), fy);
        const float c01 = corner(ix, iy + 1, fx, Y - (iy + 1));
        const float c11 = corner(ix + 1, iy + 1, X - (ix + 1), Y - (iy + 1));
        return c00 * (1 - u) * (1 - t) + c10 * u * (1 - t) + c01 * (1 - u) * t + c11 * u * t;
    }

    float Fractal(int x, int y) const
    {
        const float offsets[4][2]
            = { { 0.0f, 0.0f }, { 23.1f, 32.3f }, { 57.5f, 69.2f }, { 117.4f, 138.6f } };
        float qx = x * inverseCell;
        float qy = y * inverseCell;
        float sum = 0;
        // Adding a coordinate to itself doubles it without rounding. The offset is added
        // afterwards and is not scaled: with a cell of 2.25, x = 9 gives about 4, 8, 16 and 32, so
        // the second octave is read near 23.1 + 8 = 31.1.
        for (int i = 0; i < 4; ++i) {
            sum += Lattice(offsets[i][0] + qx, offsets[i][1] + qy) * weights[i];
            qx += qx;
            qy += qy;
        }
        return std::max(-amplitude, std::min(sum, amplitude));
    }

    // The tables are public so that the test can compare them directly, and their element types
    // must match the field's for the byte comparison to mean anything.
    int32_t permutation[4096];
    int32_t valueIndex[4096];
    float values[258];
    float weights[4];

private:
    float amplitude;
    float inverseCell;
};

} // namespace

TEST(FBMFieldFast, GrainIsTheOctaveSumOfTheSeededTablesWorkedOutAfresh)
{
    for (int seed : { 31 + 77, -5, 1234567 }) {
        SCOPED_TRACE(seed);
        const float amplitude = 3.825f;
        const ReferenceGrainField reference(seed, 2.25f, amplitude, 0.65f);
        const FBMFieldFast field(seed, Vector2<float>(2.25f, 2.25f), amplitude, 0.65f);
        // Tables are checked before noise values, so a changed shuffle is reported as such rather
        // than as a mismatch at some pixel.
        EXPECT_EQ(0, std::memcmp(field.permutation, reference.permutation, sizeof reference.permutation));
        EXPECT_EQ(0, std::memcmp(field.valueIndex, reference.valueIndex, sizeof reference.valueIndex));
        // The value table is shuffled by a generator that starts over from the seed.
        ASSERT_EQ(field.valueCount, 258);
        for (int k = 0; k < 258; ++k)
            ASSERT_EQ(field.values[k], reference.values[k]) << k;
        // Weights and noise are compared within a tolerance, unlike the tables, since the
        // reference may round its sums in another order.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(field.octaveWeights[i], reference.weights[i], 1e-6) << i;
        // Steps of 7 and 3 share no factor with each other and cover negative as well as positive
        // pixels, at fractions of the 2.25-pixel cell that vary from sample to sample.
        for (int y = -40; y < 300; y += 7)
            for (int x = -40; x < 300; x += 3)
                ASSERT_NEAR(field.FractalValue(x, y), reference.Fractal(x, y), 1e-5f * amplitude)
                    << x << "," << y;
    }
}
