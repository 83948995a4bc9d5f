// Numeric helpers; integer bit tricks are done in unsigned arithmetic so no value overflows.
#include "base/QVMath.h"

#include <algorithm>
#include <climits>

// Computes small integer and floating-point results without shared state. The power-of-two
// functions build on each other: Log2Ceil adds one to Log2Floor unless the input is a power of
// two, and the nearest-power functions shift 1 by the exponent found. IsPowerOf2 clears the lowest
// set bit and looks for a remainder: 8 & 7 is 0, while 12 & 11 leaves 8.
bool IsPowerOf2(int a)
{
    if (a <= 0)
        return false;
    const uint32_t u = static_cast<uint32_t>(a);
    return (u & (u - 1)) == 0;
}

int Log2Floor(int a)
{
    if (a <= 0)
        return -1;
    uint32_t u = static_cast<uint32_t>(a);
    int position = -1;
    while (u != 0) {
        u >>= 1;
        ++position;
    }
    return position;
}

int Log2Ceil(int a)
{
    if (a <= 0)
        return -1;
    const int floorLog = Log2Floor(a);
    // For 8 this stays 3; for 9 the floor 3 becomes 4.
    return IsPowerOf2(a) ? floorLog : floorLog + 1;
}

int NearestPowerOf2Lower(int a)
{
    if (a <= 0)
        return INT_MIN;
    return 1 << Log2Floor(a);
}

int NearestPowerOf2Higher(int a)
{
    if (a <= 0)
        return INT_MIN;
    const int exponent = Log2Ceil(a);
    // 2^31 does not fit an int; its 32-bit pattern is INT_MIN.
    if (exponent >= 31)
        return INT_MIN;
    return 1 << exponent;
}

double Positive_Mod(double a, double b)
{
    double r = std::fmod(a, b);
    if (r < 0)
        r += b;
    if (r < 0)
        return 0;
    // A tiny negative remainder plus b can round to b itself; the cap keeps the result below it.
    return std::min(r, b - 1e-6);
}

float Positive_fMod(float a, float b)
{
    float r = std::fmod(a, b);
    if (r < 0)
        r += b;
    return std::fmod(r, b);
}

int RoundHalfUpClamped(double v)
{
    const double rounded = std::floor(v + 0.5);
    // The negated comparison also catches NaN, which would fail a plain one and reach the cast.
    if (!(rounded > static_cast<double>(INT_MIN)))
        return INT_MIN;
    if (!(rounded < static_cast<double>(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(rounded);
}

double FitInTile(double length, double tile, int minCount)
{
    const double q = length / tile;
    const int fewer = std::max(static_cast<int>(std::floor(q)), minCount);
    const int more = std::max(static_cast<int>(std::ceil(q)), minCount);
    const double fewerSize = length / fewer;
    const double moreSize = length / more;
    // Length 100 with tile 30 compares 3 tiles of 33.3 with 4 of 25; 33.3 is nearer and is
    // returned.
    if (std::abs(fewerSize - tile) < std::abs(moreSize - tile))
        return fewerSize;
    return moreSize;
}

int Sqrt_Int32(int a)
{
    if (a <= 0)
        return 0;
    if (a > (1 << 30) - 1)
        return 32768;
    // Restoring digit-by-digit square root, base 2.
    uint32_t remainder = static_cast<uint32_t>(a);
    // Starts at the largest power of four not above a. For 10, bit 4 leaves remainder 6 and result
    // 4; bit 1 then leaves remainder 1 and result 3.
    uint32_t bit = 1u << 30;
    while (bit > remainder)
        bit >>= 2;
    uint32_t result = 0;
    while (bit != 0) {
        if (remainder >= result + bit) {
            remainder -= result + bit;
            result = (result >> 1) + bit;
        } else {
            result >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int>(result);
}

int SolveQuadratic(double a2, double a1, double a0, double& x1, double& x2)
{
    x1 = 0;
    x2 = 0;
    if (std::abs(a2) < 1e-16) {
        if (std::abs(a1) > 1e-16) {
            x1 = -a0 / a1;
            return 1;
        }
        return -1;
    }
    const double d = a1 * a1 - 4 * a2 * a0;
    if (d < 0)
        return 0;
    const double s = std::sqrt(d);
    x1 = (s - a1) / (2 * a2);
    x2 = (-a1 - s) / (2 * a2);
    // With s zero both formulas gave the same root, so it counts once.
    return s == 0 ? 1 : 2;
}
