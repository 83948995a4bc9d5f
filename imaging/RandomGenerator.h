// Reproducible pseudo-random numbers: the minimal-standard Lehmer generator (16807 mod 2^31 - 1).
#pragma once

#include "base/Vector2.h"

#include <cstdint>
#include <mutex>

// Multiplicative congruential generator with multiplier 16807 modulo 2^31 - 1, stepped without
// overflow by Schrage's method. Deterministic for a given seed. Not thread-safe: every thread uses
// its own instance (see WithGlobalRandomGenerator for the process-wide one).
class RandomGenerator {
public:
    static constexpr int32_t kModulus = 2147483647;
    static constexpr int32_t kMultiplier = 16807;
    static constexpr int32_t kQuotient = 127773; // kModulus / kMultiplier
    static constexpr int32_t kRemainder = 2836; // kModulus % kMultiplier

    // Seeded from the calendar time in seconds, truncated to 32 bits.
    RandomGenerator();
    explicit RandomGenerator(int seed);

    // Reseeding keeps a waiting Gaussian value: the next NextGaussian still returns it.
    void SeedFromClock();
    void SetSeed(int seed);

    // Advances and returns the new state, 1 .. 2147483646.
    int Next();
    // state mod n; 0 .. n - 1 for n > 0. n = 0 advances and gives 0.
    int NextInt(int n);
    // lo + state mod (hi - lo), in [lo, hi) for hi > lo. hi = lo advances and gives lo.
    int NextInt(int lo, int hi);
    // state / 2147483647, in (0, 1), and its scaled forms.
    double NextDouble();
    double NextDouble(double scale);
    double NextDouble(double lo, double hi);
    // The state as float times 2^-31, in (0, 1]; 1.0 is possible for states near 2^31.
    float NextFloat();
    float NextFloat(float scale);
    float NextFloat(float lo, float hi);
    // Two draws, x first.
    Vector2<int> NextVector2(const Vector2<int>& n);
    Vector2<double> NextVector2(double scaleX, double scaleY);
    Vector2<float> NextVector2(const Vector2<float>& scale);
    // True with probability p.
    bool NextBool(double p);
    // Standard normal value by the polar method; every second value comes from a cache.
    double NextGaussian();
    // mean + sigma × a standard normal value; shares the cache of NextGaussian().
    double NextGaussian(double mean, double sigma);

    int32_t State() const { return state; }

private:
    void Seed(int seed);
    void Step();

    int32_t state = 1;
    bool hasCachedGaussian = false;
    double cachedGaussian = 0.0;
};

// The process-wide generator, seeded from the clock at load. Touch it only through
// WithGlobalRandomGenerator or ResetGlobalRandomGenerator, which serialise access.
extern RandomGenerator gRandomGenerator;

// Reseeds the process-wide generator under its lock.
void ResetGlobalRandomGenerator(int seed);

// The lock that guards gRandomGenerator.
std::mutex& GlobalRandomGeneratorMutex();

// Runs f(gRandomGenerator) under the process-wide generator's lock and returns its result.
template <typename F> auto WithGlobalRandomGenerator(F&& f) -> decltype(f(gRandomGenerator))
{
    std::lock_guard<std::mutex> lock(GlobalRandomGeneratorMutex());
    return f(gRandomGenerator);
}
