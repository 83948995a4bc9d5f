// Numeric helpers: powers of two, non-negative modulo, rounding to int, tile fitting, integer
// square root, quadratic and small linear solvers.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

// False for a <= 0; otherwise true when exactly one bit is set.
bool IsPowerOf2(int a);
// -1 for a <= 0; otherwise floor(log2 a).
int Log2Floor(int a);
// -1 for a <= 0; otherwise ceil(log2 a).
int Log2Ceil(int a);
// -2^31 for a <= 0; otherwise the largest power of two not above a.
int NearestPowerOf2Lower(int a);
// -2^31 for a <= 0; otherwise the smallest power of two not below a. Above 2^30 that is
// 2^31, returned as its 32-bit pattern, -2^31.
int NearestPowerOf2Higher(int a);

// fmod(a, b) moved into [0, b - 1e-6] (b > 0).
double Positive_Mod(double a, double b);
// fmodf(a, b) moved into [0, b) (b > 0); a sum that rounds up to b comes back as 0.
float Positive_fMod(float a, float b);
// a mod b in [0, b - 1]; b must be positive.
inline int Positive_iMod(int a, int b)
{
    int r = a % b;
    return r < 0 ? r + b : r;
}

// floor(v + 0.5) as an int, held to the int range so that a far-off coordinate never reaches an
// out-of-range conversion; NaN gives INT_MIN.
int RoundHalfUpClamped(double v);

// The tile size closest to tile that cuts length into a whole number (at least minCount) of
// tiles; a tie goes to the smaller size.
double FitInTile(double length, double tile, int minCount);

// Floor of the square root of a, exact: 0 for a <= 0, 32768 for a > 2^30 - 1.
int Sqrt_Int32(int a);

// Real roots of a2 x² + a1 x + a0 = 0. Returns the number of distinct roots (0, 1 or 2; a double
// root comes back in both outputs), 1 with x1 for a linear equation, or -1 when a2 and a1 are
// both (nearly) zero. Outputs are 0 where no root is written.
int SolveQuadratic(double a2, double a1, double a0, double& x1, double& x2);

// Gaussian elimination with partial pivoting on an n × (n + 1) augmented matrix held row by
// row (matrix[row * (n + 1) + column]). Returns true with the solution in the last column,
// false when a pivot is below 1e-10 (singular system). T is double or float.
template <typename T> bool SolveLinearSystem(T* matrix, int n)
{
    const int stride = n + 1;
    auto at = [&](int row, int column) -> T& { return matrix[row * stride + column]; };
    for (int i = 0; i < n; ++i) {
        int pivotRow = i;
        for (int j = i + 1; j < n; ++j) {
            if (std::abs(at(j, i)) > std::abs(at(pivotRow, i)))
                pivotRow = j;
        }
        if (static_cast<double>(std::abs(at(pivotRow, i))) < 1e-10)
            return false;
        if (pivotRow != i) {
            for (int c = 0; c < stride; ++c)
                std::swap(at(i, c), at(pivotRow, c));
        }
        const T inverse = T(1) / at(i, i);
        for (int c = i + 1; c < stride; ++c)
            at(i, c) *= inverse;
        at(i, i) = T(1);
        for (int j = i + 1; j < n; ++j) {
            const T factor = at(j, i);
            for (int c = i + 1; c < stride; ++c)
                at(j, c) -= factor * at(i, c);
            at(j, i) = T(0);
        }
    }
    // Back substitution.
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k) {
            at(i, n) -= at(k, n) * at(i, k);
            at(i, k) = T(0);
        }
    }
    return true;
}
