// Exact tests on a quad's positions shared by the edge flip and the sweeps' grid check: strict
// convexity, and whether the single flip's new costs are sure not to drop below 0.
#pragma once

#include "render/ddt/DataDependentTriangulation.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ddt_detail {

// The turn at each corner, (Pk − Pk−1) × (Pk+1 − Pk): all non-zero and of one sign, so either
// the smallest is above 0 or the largest below it.
__attribute__((always_inline)) inline bool ConvexQuad(
    const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3)
{
    auto turn = [](const GridPoint& previous, const GridPoint& current, const GridPoint& next) {
        return static_cast<int64_t>(current.x - previous.x) * (next.y - current.y)
            - static_cast<int64_t>(current.y - previous.y) * (next.x - current.x);
    };
    const int64_t t1 = turn(p0, p1, p2);
    const int64_t t2 = turn(p1, p2, p3);
    const int64_t t3 = turn(p2, p3, p0);
    const int64_t t0 = turn(p3, p0, p1);
    const int64_t smallest = std::min(std::min(t0, t1), std::min(t2, t3));
    const int64_t largest = std::max(std::max(t0, t1), std::max(t2, t3));
    return (smallest > 0) | (largest < 0);
}

// Points of a quad within this many pixels of each other, in x and in y, keep every part of its
// normals a whole number below 2^25 in magnitude: each part is a sum of two products of a sample
// step (at most 255 for 8-bit samples, 65535 for 16-bit ones) and a coordinate difference.
template <typename T> inline constexpr int64_t kExactCostSpan = sizeof(T) == 1 ? 65536 : 256;
static_assert(2 * 255 * kExactCostSpan<uint8_t> < (int64_t(1) << 25)
        && 2 * 65535 * kExactCostSpan<uint16_t> < (int64_t(1) << 25),
    "parts below 2^25");

// Whether the quad's points and the far corners beyond its sides lie within kExactCostSpan<T>
// of each other, in x and in y.
template <typename T, typename Side>
__attribute__((always_inline)) inline bool PointsWithinExactCostSpan(const GridPoint& p0, const GridPoint& p1,
    const GridPoint& p2, const GridPoint& p3, const Side& a0, const Side& b0, const Side& b1, const Side& a1)
{
    int32_t left = std::min(std::min(p0.x, p1.x), std::min(p2.x, p3.x));
    int32_t right = std::max(std::max(p0.x, p1.x), std::max(p2.x, p3.x));
    int32_t top = std::min(std::min(p0.y, p1.y), std::min(p2.y, p3.y));
    int32_t bottom = std::max(std::max(p0.y, p1.y), std::max(p2.y, p3.y));
    for (const Side* side : { &a0, &b0, &b1, &a1 }) {
        if (side->outer < 0)
            continue;
        left = std::min(left, side->X.x);
        right = std::max(right, side->X.x);
        top = std::min(top, side->X.y);
        bottom = std::max(bottom, side->X.y);
    }
    return int64_t(right) - left <= kExactCostSpan<T> && int64_t(bottom) - top <= kExactCostSpan<T>;
}

// For integer samples: true when the five costs after the single flip of the quad p0, p1, p2, p3
// (its new diagonal and the four quad edges, each with the far corner x of its side's outer
// triangle) are all sure to be +0 or more, found from the points alone.
//
// Why the z parts' signs settle it: with whole-number parts below 2^25 in magnitude, the squares,
// the sums |N|² and |M|², the products nx·mx and ny·my and their sum P are all exact doubles
// (below 2^51). P² ≤ |N|²·|M|² (Cauchy–Schwarz), rounding and the root keep order, and in binary
// floating point the rounded root of the rounded square of a double is its magnitude, so the
// rounded root S of the rounded product is at least |P| ≥ P, however large the product. Then
// S − nx·mx ≥ ny·my, a double, so the first rounded difference is at least ny·my as well and the
// second is +0 or more. Divided by nz·mz > 0 the cost stays there.
//
// inNarrowStrip: the caller knows that every point lies in a strip no wider or higher than
// kExactCostSpan<T> and below kNarrowCoordinateLimit in both coordinates, and that the quad
// p0..p3 is strictly convex. The span test then always passes, and the first pair of z parts,
// the turns at p1 and p3 formed exactly in 32 bits, are non-zero and of one sign, so both are
// left out.
template <typename T, typename Side>
__attribute__((always_inline)) inline bool NewCostsSurelyNonNegative(const GridPoint& p0, const GridPoint& p1,
    const GridPoint& p2, const GridPoint& p3, const Side& a0, const Side& b0, const Side& b1, const Side& a1,
    bool inNarrowStrip = false)
{
    if (!inNarrowStrip && !PointsWithinExactCostSpan<T>(p0, p1, p2, p3, a0, b0, b1, a1))
        return false;
    // The z parts of the normals of the quad a, b, c, d (diagonal b–d), as the cost forms them;
    // whole numbers far below 2^24 here, so exact in 32 bits and in double alike.
    auto sameSign = [](const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d) {
        const int32_t qx = d.x - b.x, qy = d.y - b.y;
        const int32_t nz = (a.x - b.x) * qy - (a.y - b.y) * qx;
        const int32_t mz = qx * (c.y - b.y) - qy * (c.x - b.x);
        return (nz > 0 && mz > 0) || (nz < 0 && mz < 0);
    };
    auto sideSameSign = [&](const Side& side, const GridPoint& far, const GridPoint& end1, const GridPoint& end2) {
        return side.outer < 0 || sameSign(far, end1, side.X, end2);
    };
    return (inNarrowStrip || sameSign(p1, p0, p3, p2)) && sideSameSign(a0, p2, p1, p0)
        && sideSameSign(b0, p0, p1, p2) && sideSameSign(b1, p0, p3, p2) && sideSameSign(a1, p2, p3, p0);
}

// Coordinates below this bound (and not below 0) make every turn of ConvexQuadNarrow exact.
inline constexpr int32_t kNarrowCoordinateLimit = 1 << 14;

// ConvexQuad for points with coordinates in [0, kNarrowCoordinateLimit): each edge fits 16 bits
// and each turn, a sum of two products below 2^28, fits 32 bits, so one multiply-add of 16-bit
// parts forms all four turns exactly.
__attribute__((always_inline)) inline bool ConvexQuadNarrow(
    const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3)
{
#if defined(__SSE2__)
    const __m128i first = _mm_set_epi32(p1.y, p1.x, p0.y, p0.x);
    const __m128i second = _mm_set_epi32(p3.y, p3.x, p2.y, p2.x);
    // P1, P2 and P3, P0: each point's successor round the quad.
    const __m128i firstNext = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second), _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i secondNext = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(second), _mm_castsi128_ps(first), _MM_SHUFFLE(1, 0, 3, 2)));
    // Edges e0..e3 = P(k+1) − P(k) as 16-bit x, y pairs.
    const __m128i edges = _mm_packs_epi32(_mm_sub_epi32(firstNext, first), _mm_sub_epi32(secondNext, second));
    // e(k+1) as (y, −x) pairs: rotate by one edge, swap the halves of each pair, negate the x's.
    __m128i following = _mm_shuffle_epi32(edges, _MM_SHUFFLE(0, 3, 2, 1));
    following = _mm_shufflehi_epi16(_mm_shufflelo_epi16(following, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i oddLanes = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
    following = _mm_sub_epi16(_mm_xor_si128(following, oddLanes), oddLanes);
    // e(k)·x · e(k+1)·y − e(k)·y · e(k+1)·x: the turns at P1, P2, P3, P0.
    const __m128i turns = _mm_madd_epi16(edges, following);
    const int positive = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(turns, _mm_setzero_si128())));
    const int negative = _mm_movemask_ps(_mm_castsi128_ps(turns));
    return (positive == 15) | (negative == 15);
#else
    return ConvexQuad(p0, p1, p2, p3);
#endif
}


} // namespace ddt_detail
