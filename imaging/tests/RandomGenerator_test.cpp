// Sequence, seeding, draw ranges and Gaussian cache of the Lehmer generator.
#include "imaging/RandomGenerator.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(RandomGenerator, SeedZeroGivesTheMinimalStandardSequence)
{
    RandomGenerator generator(0);
    EXPECT_EQ(generator.State(), 16807);
    EXPECT_EQ(generator.Next(), 282475249);
    EXPECT_EQ(generator.Next(), 1622650073);

    // The classic check value: the 10000th state of the sequence started at 1.
    RandomGenerator check(0);
    int value = 0;
    for (int i = 0; i < 9999; ++i)
        value = check.Next();
    EXPECT_EQ(value, 1043618065);
}

TEST(RandomGenerator, SeedsMapIntoTheStateRange)
{
    struct Case {
        int seed;
        int32_t stateAfterSeeding;
    };
    const Case cases[] = {
        { 0, 16807 },
        { 2147483646, 16807 }, // same start as 0
        { 1, 33614 },
        { -1, 2147466840 }, // maps to 2147483646 before the step
        { INT32_MIN, RandomGenerator(INT32_MIN).State() },
    };
    for (const Case& c : cases) {
        RandomGenerator generator(c.seed);
        EXPECT_EQ(generator.State(), c.stateAfterSeeding) << c.seed;
        EXPECT_GE(generator.State(), 1);
        EXPECT_LE(generator.State(), 2147483646);
    }
    RandomGenerator a(0), b(2147483646);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.Next(), b.Next());
}

TEST(RandomGenerator, DrawsStayInTheirRanges)
{
    RandomGenerator generator(12345);
    for (int i = 0; i < 20000; ++i) {
        const int n = generator.NextInt(7);
        EXPECT_TRUE(n >= 0 && n < 7);
        const int r = generator.NextInt(-3, 4);
        EXPECT_TRUE(r >= -3 && r < 4);
        const double d = generator.NextDouble();
        EXPECT_TRUE(d > 0.0 && d < 1.0);
        const double dr = generator.NextDouble(2.0, 3.0);
        EXPECT_TRUE(dr > 2.0 && dr < 3.0);
        const float f = generator.NextFloat();
        EXPECT_TRUE(f > 0.0f && f <= 1.0f);
    }
    // Degenerate ranges advance and give the lower end instead of dividing by zero.
    const int32_t before = generator.State();
    EXPECT_EQ(generator.NextInt(0), 0);
    EXPECT_EQ(generator.NextInt(5, 5), 5);
    EXPECT_NE(generator.State(), before);
    // Full 32-bit span does not overflow.
    const int wide = generator.NextInt(INT32_MIN, INT32_MAX);
    EXPECT_LT(wide, INT32_MAX);
}

TEST(RandomGenerator, DoubleAndFloatScalesDiffer)
{
    // Seed 671875338 makes the next state 2147483646: as a float draw that rounds to exactly 1.0,
    // as a double draw it stays below 1.
    RandomGenerator asFloat(671875338);
    RandomGenerator asDouble(671875338);
    EXPECT_EQ(asFloat.NextFloat(), 1.0f);
    EXPECT_LT(asDouble.NextDouble(), 1.0);
    EXPECT_EQ(asFloat.State(), 2147483646);
}

TEST(RandomGenerator, VectorDrawsTakeXFirst)
{
    RandomGenerator generator(0);
    const Vector2<int> v = generator.NextVector2(Vector2<int>(1000, 100000));
    EXPECT_EQ(v.x, 282475249 % 1000);
    EXPECT_EQ(v.y, 1622650073 % 100000);

    RandomGenerator scaled(0);
    const Vector2<double> d = scaled.NextVector2(2.0, 4.0);
    EXPECT_DOUBLE_EQ(d.x, 2.0 * 282475249 / 2147483647.0);
    EXPECT_DOUBLE_EQ(d.y, 4.0 * 1622650073 / 2147483647.0);
}

TEST(RandomGenerator, GaussianPairAndCacheAcrossReseeding)
{
    RandomGenerator generator(0);
    EXPECT_DOUBLE_EQ(generator.NextGaussian(), -0.5421244843417721);
    EXPECT_DOUBLE_EQ(generator.NextGaussian(), 0.37607629502000683);

    // Reseeding keeps the waiting second value; only the draw after it uses the new seed.
    RandomGenerator reseeded(0);
    reseeded.NextGaussian();
    reseeded.SetSeed(5);
    EXPECT_DOUBLE_EQ(reseeded.NextGaussian(), 0.37607629502000683);
    RandomGenerator fresh(5);
    EXPECT_DOUBLE_EQ(reseeded.NextGaussian(), fresh.NextGaussian());

    // The scaled form shares the cache, which holds the unscaled value.
    RandomGenerator scaled(0);
    EXPECT_DOUBLE_EQ(scaled.NextGaussian(10.0, 2.0), 10.0 + 2.0 * -0.5421244843417721);
    EXPECT_DOUBLE_EQ(scaled.NextGaussian(), 0.37607629502000683);
}

TEST(RandomGenerator, EqualSeedsGiveEqualSequencesOnAnyThread)
{
    auto draw = [](int seed) {
        RandomGenerator generator(seed);
        std::vector<double> values;
        for (int i = 0; i < 1000; ++i)
            values.push_back(generator.NextGaussian() + generator.NextDouble());
        return values;
    };
    const std::vector<double> expected = draw(77);
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &draw] { result = draw(77); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

TEST(RandomGenerator, GlobalInstanceResetsSafelyFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            for (int k = 0; k < 1000; ++k)
                ResetGlobalRandomGenerator(0);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(WithGlobalRandomGenerator([](RandomGenerator& g) { return g.State(); }), 16807);
}
