// Numeric helpers: powers of two, non-negative modulo, tile fitting, square root, solvers.
#include "base/QVMath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// Zero and negative input has no logarithm or neighbouring power, so the logs give -1 and the
// powers INT_MIN. Otherwise the two results bracket the value, as 4 and 8 do for 6, and meet on an
// exact power.
TEST(QVMath, PowersOfTwo)
{
    const struct {
        int a;
        bool isPower;
        int floorLog, ceilLog, lower, higher;
    } cases[] = {
        { INT_MIN, false, -1, -1, INT_MIN, INT_MIN },
        { -4, false, -1, -1, INT_MIN, INT_MIN },
        { 0, false, -1, -1, INT_MIN, INT_MIN },
        { 1, true, 0, 0, 1, 1 },
        { 2, true, 1, 1, 2, 2 },
        { 6, false, 2, 3, 4, 8 },
        { 1000, false, 9, 10, 512, 1024 },
        { 1024, true, 10, 10, 1024, 1024 },
        { 1 << 30, true, 30, 30, 1 << 30, 1 << 30 },
        // Above 2^30 the next power is 2^31, whose 32-bit pattern reads as INT_MIN.
        { (1 << 30) + 1, false, 30, 31, 1 << 30, INT_MIN },
        { INT_MAX, false, 30, 31, 1 << 30, INT_MIN },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPowerOf2(c.a), c.isPower) << c.a;
        EXPECT_EQ(Log2Floor(c.a), c.floorLog) << c.a;
        EXPECT_EQ(Log2Ceil(c.a), c.ceilLog) << c.a;
        EXPECT_EQ(NearestPowerOf2Lower(c.a), c.lower) << c.a;
        EXPECT_EQ(NearestPowerOf2Higher(c.a), c.higher) << c.a;
    }
}

TEST(QVMath, ModuloNeverNegative)
{
    // The % operator alone gives -1 here, as it takes the sign of the dividend; adding the divisor
    // brings it to 4.
    EXPECT_EQ(Positive_iMod(-1, 5), 4);
    EXPECT_EQ(Positive_iMod(-5, 5), 0);
    EXPECT_EQ(Positive_iMod(7, 5), 2);
    // The remainder is taken before the divisor is added: INT_MIN % 7 is -2, so the result is 5.
    EXPECT_EQ(Positive_iMod(INT_MIN, 7), ((INT_MIN % 7) + 7) % 7);
    EXPECT_DOUBLE_EQ(Positive_Mod(-0.5, 2), 1.5);
    EXPECT_DOUBLE_EQ(Positive_Mod(4, 2), 0);
    // A result closer than 1e-6 to the divisor is held at that distance below it.
    EXPECT_DOUBLE_EQ(Positive_Mod(1.9999999, 2), 2 - 1e-6);
    EXPECT_FLOAT_EQ(Positive_fMod(-0.5f, 2), 1.5f);
    // In float, -0.00000001 + 2 rounds to exactly 2, which is outside the half-open range, so 0 is
    // expected.
    EXPECT_EQ(Positive_fMod(-0.00000001f, 2), 0.0f);
}

TEST(QVMath, FitInTile)
{
    // Three tiles of 333.3 come nearer to 300 than four of 250.
    EXPECT_NEAR(FitInTile(1000, 300, 1), 1000.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(FitInTile(1000, 250, 1), 250);
    // The last argument is the least number of tiles: one tile of 100 would be nearest to 300, but
    // two are required, so 50.
    EXPECT_DOUBLE_EQ(FitInTile(100, 300, 2), 50);
    // A tie goes to the smaller size: 1000 / 4 = 250 and 1000 / 5 = 200 around 225.
    EXPECT_DOUBLE_EQ(FitInTile(1000, 225, 1), 200);
}

TEST(QVMath, IntegerSquareRootIsExact)
{
    EXPECT_EQ(Sqrt_Int32(99), 9);
    EXPECT_EQ(Sqrt_Int32(100), 10);
    EXPECT_EQ(Sqrt_Int32((1 << 30) - 1), 32767);
    EXPECT_EQ(Sqrt_Int32(1 << 30), 32768);
    EXPECT_EQ(Sqrt_Int32(INT_MAX), 32768);
    EXPECT_EQ(Sqrt_Int32(-7), 0);
    EXPECT_EQ(Sqrt_Int32(0), 0);
    // Checks both edges of each root's range: root² - 1 still belongs to the root below, and root²
    // + 2 × root is (root + 1)² - 1, the last value before the next root.
    for (int root = 1; root < 32768; root += 97) {
        EXPECT_EQ(Sqrt_Int32(root * root), root);
        EXPECT_EQ(Sqrt_Int32(root * root - 1), root - 1);
        EXPECT_EQ(Sqrt_Int32(root * root + 2 * root), root);
    }
}

// The result is the number of distinct real roots, or -1 when no unknown is left in the equation.
// Two roots come larger first, a double root fills both outputs, and a linear equation leaves x2
// at 0.
TEST(QVMath, SolveQuadratic)
{
    const struct {
        double a2, a1, a0;
        int result;
        double x1, x2;
    } cases[] = {
        { 1, -3, 2, 2, 2, 1 },
        { 1, 2, 1, 1, -1, -1 },
        { 0, 2, -4, 1, 2, 0 },
        { 0, 0, 5, -1, 0, 0 },
        { 1, 0, 1, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        // Starting from 99 shows that both outputs are written even when there is no root.
        double x1 = 99, x2 = 99;
        EXPECT_EQ(SolveQuadratic(c.a2, c.a1, c.a0, x1, x2), c.result);
        EXPECT_DOUBLE_EQ(x1, c.x1);
        EXPECT_DOUBLE_EQ(x2, c.x2);
    }
}

// Halves go towards positive infinity, so -2.5 gives -2, not -3. Infinities are clamped like other
// large values, and NaN gives INT_MIN.
TEST(QVMath, RoundHalfUpClampedRoundsHalvesUpAndHoldsToTheIntRange)
{
    const struct {
        double v;
        int expected;
    } cases[] = {
        { 2.5, 3 },
        { -2.5, -2 },
        { 2.4999, 2 },
        { -0.5, 0 },
        { -0.51, -1 },
        { 1e12, INT_MAX },
        { -1e12, INT_MIN },
        { 2147483646.4, 2147483646 },
        { HUGE_VAL, INT_MAX },
        { -HUGE_VAL, INT_MIN },
        { std::nan(""), INT_MIN },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfUpClamped(c.v), c.expected) << c.v;
}

TEST(QVMath, SolveLinearSystemPivotsAndDetectsSingularity)
{
    // Needs a row swap: the first pivot is 0.
    double m[6] = { 0, 1, 3, 2, 0, 4 };
    // Each row holds its coefficients and then the right-hand side, which the solver replaces with
    // the solution. Here y = 3 and 2x = 4, so x lands in m[2] and y in m[5].
    ASSERT_TRUE(SolveLinearSystem(m, 2));
    EXPECT_DOUBLE_EQ(m[2], 2);
    EXPECT_DOUBLE_EQ(m[5], 3);
    float f[6] = { 1, 2, 3, 2, 4, 6 };
    // The second row is twice the first, so no pivot remains after elimination.
    EXPECT_FALSE(SolveLinearSystem(f, 2));
    double three[12] = { 2, 1, -1, 8, -3, -1, 2, -11, -2, 1, 2, -3 };
    ASSERT_TRUE(SolveLinearSystem(three, 3));
    EXPECT_NEAR(three[3], 2, 1e-12);
    EXPECT_NEAR(three[7], 3, 1e-12);
    EXPECT_NEAR(three[11], -1, 1e-12);
}

} // namespace
