// Tests of the lattice noise fields: hash and value tables, lattice evaluation, octave weights
// and the row evaluation used by the grain.
#include "render/NoiseField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(NoiseField, HashTablesAreSeededShufflesOfOnePermutation)
{
    const NoiseField<float> a(1234, Vector2<float>(2, 2), 1.0f);
    const NoiseField<float> b(1234, Vector2<float>(5, 3), 7.0f);
    const NoiseField<float> c(1235, Vector2<float>(2, 2), 1.0f);

    std::vector<int32_t> sorted(a.permutation, a.permutation + NewField::kTableSize);
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < NewField::kTableSize; ++k) {
        ASSERT_EQ(sorted[k], k);
        // Shuffled together, each value index stays its entry's original position mod 256.
        ASSERT_EQ(a.valueIndex[k], a.permutation[k] % 256) << k;
    }
    EXPECT_EQ(a.indexRange, 256);
    EXPECT_EQ(0, std::memcmp(a.permutation, b.permutation, sizeof a.permutation));
    EXPECT_NE(0, std::memcmp(a.permutation, c.permutation, sizeof a.permutation));
}

TEST(NoiseField, ValueTableRunsEvenlyOverPlusMinusOnePointTwoAmplitude)
{
    const float amplitude = 3.825f;
    const NoiseField<float> field(99, Vector2<float>(1.5f, 1.5f), amplitude);
    ASSERT_EQ(field.valueCount, 258);
    std::vector<float> sorted(field.values.get(), field.values.get() + field.valueCount);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_FLOAT_EQ(sorted.front(), -1.2f * amplitude);
    EXPECT_FLOAT_EQ(sorted.back(), 1.2f * amplitude);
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
    const NoiseField<float> field(7, Vector2<float>(1, 1), 2.0f);
    const int points[][2] = { { 0, 0 }, { 3, 7 }, { 4095, 1 }, { 4096, 4096 }, { -1, -5 }, { 10000, 20000 } };
    for (const auto& p : points) {
        const int cx = p[0];
        const int cy = p[1];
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
    const NoiseField<float> field(5, Vector2<float>(2, 2), amplitude);
    int beyond = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Vector2<int> pi(x, y);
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
    for (const Case& c : cases) {
        const FBMFieldFast field(1, Vector2<float>(1.5f, 1.5f), 3.825f, c.persistence);
        EXPECT_EQ(field.octaveCount, c.count) << c.persistence;
        for (size_t i = 0; i < c.weights.size(); ++i)
            EXPECT_NEAR(field.octaveWeights[i], c.weights[i], 2e-5) << c.persistence << " octave " << i;
        EXPECT_FLOAT_EQ(field.octaveOffsets[3].x, 117.4f);
        EXPECT_FLOAT_EQ(field.octaveOffsets[2].y, 69.2f);
    }
    const FBMFieldFast none(1, Vector2<float>(1.5f, 1.5f), 3.825f, 10.0f);
    EXPECT_EQ(none.FractalValue(12, 34), 0.0f);
}

TEST(FBMFieldFast, FractalValueStaysWithinTheAmplitudeAndVaries)
{
    const float amplitude = 3.825f;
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
        const int starts[] = { -50, 0, 3, 4090, (1 << 22) - 5 };
        // An odd width, so that both the four-wide and the single-column paths run.
        std::vector<float> out(43);
        for (int x0 : starts) {
            const FBMFieldFast::RowSampler sampler(field, x0, static_cast<int>(out.size()));
            for (int y : rows) {
                sampler.Row(y, out.data());
                for (size_t i = 0; i < out.size(); ++i) {
                    const float expected = field.FractalValue(x0 + static_cast<int>(i), y);
                    ASSERT_EQ(0, std::memcmp(&out[i], &expected, sizeof(float)))
                        << "seed " << sc.first << " at " << x0 + static_cast<int>(i) << "," << y;
                }
            }
        }
    }
}

} // namespace
