// Minimal-standard Lehmer generator with integer, real, vector, Boolean and Gaussian draws.
#include "imaging/RandomGenerator.h"

#include "base/QVMath.h"

#include <cmath>
#include <ctime>

namespace {

// Produces pseudo-random numbers from a single integer state that Step multiplies modulo 2^31 - 1.
// Seeding sets the state, and draws advance it before scaling it to the wanted type and range, so
// the order of calls decides which values each caller gets. Gaussian values are made in pairs, the
// second kept for the next call. Draws take no lock themselves: threads sharing the global
// generator must hold its mutex around them.
constexpr double kDoubleModulus = 2147483647.0;
constexpr float kFloatScale = 1.0f / 2147483648.0f; // 2^-31

// Resolution is one second, so generators seeded within the same second start with the same
// sequence.
int ClockSeed()
{
    // Calendar seconds truncated to 32 bits (wraps modulo 2^32).
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}

} // namespace

RandomGenerator gRandomGenerator;

std::mutex& GlobalRandomGeneratorMutex()
{
    // Being local, the mutex is constructed on first use and is ready even for initialisers that
    // run before this file's globals.
    static std::mutex mutex;
    return mutex;
}

void ResetGlobalRandomGenerator(int seed)
{
    // std::mutex isn't recursive, so the caller must not already hold this lock.
    std::lock_guard<std::mutex> lock(GlobalRandomGeneratorMutex());
    gRandomGenerator.SetSeed(seed);
}

RandomGenerator::RandomGenerator()
{
    Seed(ClockSeed());
}

RandomGenerator::RandomGenerator(int seed)
{
    Seed(seed);
}

void RandomGenerator::SeedFromClock()
{
    Seed(ClockSeed());
}

void RandomGenerator::SetSeed(int seed)
{
    Seed(seed);
}

void RandomGenerator::Seed(int seed)
{
    // Adding 1 keeps the state off 0, which the multiplication would never leave. Seed 0 starts at
    // 1, and the step below moves it to 16807.
    state = Positive_iMod(seed, kModulus - 1) + 1;
    Step();
}

void RandomGenerator::Step()
{
    // Schrage: 16807 × state mod m without leaving 32 bits.
    int32_t s = kMultiplier * (state % kQuotient) - kRemainder * (state / kQuotient);
    // Both products stay below the modulus, so their difference is above its negative and one
    // addition brings it back into range.
    if (s <= 0)
        s += kModulus;
    state = s;
}

int RandomGenerator::Next()
{
    Step();
    return state;
}

int RandomGenerator::NextInt(int n)
{
    Step();
    // The step is taken even for n = 0, so the sequence advances equally whatever n is.
    return n == 0 ? 0 : state % n;
}

int RandomGenerator::NextInt(int lo, int hi)
{
    Step();
    // Computed in 64 bits because hi - lo can exceed an int. hi itself is excluded: for -5 and 5,
    // state 16807 leaves remainder 7 and gives 2.
    const int64_t range = static_cast<int64_t>(hi) - lo;
    if (range == 0)
        return lo;
    return static_cast<int>(lo + state % range);
}

double RandomGenerator::NextDouble()
{
    Step();
    // The state runs from 1 to the modulus minus 1, so neither 0 nor 1 is returned.
    return state / kDoubleModulus;
}

double RandomGenerator::NextDouble(double scale)
{
    return scale * NextDouble();
}

double RandomGenerator::NextDouble(double lo, double hi)
{
    return lo + NextDouble() * (hi - lo);
}

float RandomGenerator::NextFloat()
{
    Step();
    // The largest states round up to 2^31 as floats, so unlike NextDouble this can return exactly
    // 1.
    return static_cast<float>(state) * kFloatScale;
}

float RandomGenerator::NextFloat(float scale)
{
    return scale * NextFloat();
}

float RandomGenerator::NextFloat(float lo, float hi)
{
    return lo + NextFloat() * (hi - lo);
}

Vector2<int> RandomGenerator::NextVector2(const Vector2<int>& n)
{
    // Separate statements fix x before y; as constructor arguments their order of evaluation would
    // be unspecified.
    const int x = NextInt(n.x);
    const int y = NextInt(n.y);
    return Vector2<int>(x, y);
}

Vector2<double> RandomGenerator::NextVector2(double scaleX, double scaleY)
{
    Step();
    const double x = scaleX * state / kDoubleModulus;
    Step();
    const double y = scaleY * state / kDoubleModulus;
    return Vector2<double>(x, y);
}

Vector2<float> RandomGenerator::NextVector2(const Vector2<float>& scale)
{
    const float x = NextFloat() * scale.x;
    const float y = NextFloat() * scale.y;
    return Vector2<float>(x, y);
}

bool RandomGenerator::NextBool(double p)
{
    // NextDouble lies strictly between 0 and 1, so p = 0 is never true and p = 1 always is.
    return p > NextDouble();
}

double RandomGenerator::NextGaussian()
{
    if (hasCachedGaussian) {
        hasCachedGaussian = false;
        return cachedGaussian;
    }
    double u = 0.0;
    double w = 0.0;
    double r = 0.0;
    // Polar method: points are drawn in the square from -1 to 1 until one falls inside the unit
    // circle, so the number of steps varies. r = 0 is refused because the logarithm and division
    // below need a positive value.
    do {
        Step();
        const int32_t s1 = state;
        Step();
        const int32_t s2 = state;
        u = 2.0 * s1 / kDoubleModulus - 1.0;
        w = 2.0 * s2 / kDoubleModulus - 1.0;
        r = u * u + w * w;
    } while (!(r > 0.0 && r < 1.0));
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    cachedGaussian = w * f;
    hasCachedGaussian = true;
    return u * f;
}

double RandomGenerator::NextGaussian(double mean, double sigma)
{
    // The cached value is unscaled, so successive calls may use different means and sigmas.
    return mean + sigma * NextGaussian();
}
