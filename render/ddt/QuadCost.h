// The bending cost of a quad's diagonal over the luminance surface, in its plain form and, on
// x86-64, with the two triangles' normals side by side in the two double lanes of a vector
// register (the baseline's own instructions, which every x86-64 processor has): the same IEEE
// operations on the same values, so the same double, bit for bit.
#pragma once

#include "base/Vector2.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace ddt_detail {

// The cost of the diagonal p1–p3 of the quad p0, p1, p2, p3 whose samples are s0..s3:
// N = (py·qz − pz·qy, pz·qx − px·qz, px·qy − py·qx) from p = p0 − p1 and q = p3 − p1 (x, y
// differences taken in 32-bit integers, z ones in double), M likewise from q and r = p2 − p1,
// then ((√((nx² + ny²)·(mx² + my²)) − nx·mx) − ny·my) / (nz·mz); +0 for a flat quad.
inline double QuadCostPlain(double s0, double s1, double s2, double s3, const Vector2<int>& p0,
    const Vector2<int>& p1, const Vector2<int>& p2, const Vector2<int>& p3)
{
    const double pz = s0 - s1, qz = s3 - s1, rz = s2 - s1;
    if (pz == 0 && qz == 0 && rz == 0)
        return 0.0;
    const double px = p0.x - p1.x, py = p0.y - p1.y;
    const double qx = p3.x - p1.x, qy = p3.y - p1.y;
    const double rx = p2.x - p1.x, ry = p2.y - p1.y;
    const double nx = py * qz - pz * qy, ny = pz * qx - px * qz, nz = px * qy - py * qx;
    const double mx = qy * rz - qz * ry, my = qz * rx - qx * rz, mz = qx * ry - qy * rx;
    return (std::sqrt((nx * nx + ny * ny) * (mx * mx + my * my)) - nx * mx - ny * my) / (nz * mz);
}

#if defined(__x86_64__)

// QuadCostPlain with N's parts in lane 0 and M's in lane 1.
__attribute__((always_inline)) inline double QuadCostInPairs(double s0, double s1, double s2, double s3,
    const Vector2<int>& p0, const Vector2<int>& p1, const Vector2<int>& p2, const Vector2<int>& p3)
{
    const __m128d l1 = _mm_set1_pd(s1);
    // [pz, qz] and [qz, rz].
    const __m128d z1 = _mm_sub_pd(_mm_set_pd(s3, s0), l1);
    const __m128d z2 = _mm_sub_pd(_mm_set_pd(s2, s3), l1);
    const __m128d zero = _mm_setzero_pd();
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(z1, zero), _mm_cmpeq_pd(z2, zero))) == 3)
        return 0.0;
    auto load = [](const Vector2<int>& p) __attribute__((always_inline)) {
        int64_t bits;
        static_assert(sizeof(Vector2<int>) == 8, "x then y, 32 bits each");
        std::memcpy(&bits, &p, 8);
        return _mm_cvtsi64_si128(bits);
    };
    const __m128i a0 = load(p0), a1 = load(p1), a2 = load(p2), a3 = load(p3);
    const __m128i base = _mm_unpacklo_epi32(a1, a1);
    // [px, qx, py, qy] and [qx, rx, qy, ry].
    const __m128i d1 = _mm_sub_epi32(_mm_unpacklo_epi32(a0, a3), base);
    const __m128i d2 = _mm_sub_epi32(_mm_unpacklo_epi32(a3, a2), base);
    const __m128d x1 = _mm_cvtepi32_pd(d1), y1 = _mm_cvtepi32_pd(_mm_srli_si128(d1, 8));
    const __m128d x2 = _mm_cvtepi32_pd(d2), y2 = _mm_cvtepi32_pd(_mm_srli_si128(d2, 8));
    // [nx, mx], [ny, my], [nz, mz].
    const __m128d nx = _mm_sub_pd(_mm_mul_pd(y1, z2), _mm_mul_pd(z1, y2));
    const __m128d ny = _mm_sub_pd(_mm_mul_pd(z1, x2), _mm_mul_pd(x1, z2));
    const __m128d nz = _mm_sub_pd(_mm_mul_pd(x1, y2), _mm_mul_pd(y1, x2));
    // [nx² + ny², mx² + my²], their product and its root.
    const __m128d squares = _mm_add_pd(_mm_mul_pd(nx, nx), _mm_mul_pd(ny, ny));
    const __m128d product = _mm_mul_sd(squares, _mm_unpackhi_pd(squares, squares));
    const __m128d root = _mm_sqrt_sd(product, product);
    // [nx·mx, ny·my].
    const __m128d dots = _mm_mul_pd(_mm_unpacklo_pd(nx, ny), _mm_unpackhi_pd(nx, ny));
    const __m128d numerator = _mm_sub_sd(_mm_sub_sd(root, dots), _mm_unpackhi_pd(dots, dots));
    const __m128d denominator = _mm_mul_sd(nz, _mm_unpackhi_pd(nz, nz));
    return _mm_cvtsd_f64(_mm_div_sd(numerator, denominator));
}

#endif

// QuadCostPlain, in lanes on x86-64.
__attribute__((always_inline)) inline double QuadCost(double s0, double s1, double s2, double s3,
    const Vector2<int>& p0, const Vector2<int>& p1, const Vector2<int>& p2, const Vector2<int>& p3)
{
#if defined(__x86_64__)
    return QuadCostInPairs(s0, s1, s2, s3, p0, p1, p2, p3);
#else
    return QuadCostPlain(s0, s1, s2, s3, p0, p1, p2, p3);
#endif
}

} // namespace ddt_detail
