// Row kernels of the diagonal vote over whole-number samples, dispatched at run time to the
// widest instruction set the processor has; the plain forms below do the same for the lanes
// that fill no vector.
//
// The vote keeps, per cell row, the difference of each cell's two diagonal steps (anti step s
// minus main step m) and a word of flags: kAntiAbove when s > m, kAntiHigh when the steps
// differ and s is above the threshold, kLargerHigh when they differ and the larger is. Steps of
// samples of at most 16 bits are whole numbers below 2^17, exact in float, so comparing them as
// floats with the threshold is the comparison the block-by-block form makes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace diagonal_vote_kernels {

constexpr int32_t kAntiAbove = 1;
constexpr int32_t kAntiHigh = 2;
constexpr int32_t kLargerHigh = 4;

// Cell x of the row of cells between the luminance rows upper and lower.
template <typename T>
inline void StepsOfCell(
    const T* upper, const T* lower, float threshold, ptrdiff_t x, int32_t* difference, int32_t* flags)
{
    const int32_t m = std::abs(static_cast<int32_t>(upper[x]) - static_cast<int32_t>(lower[x + 1]));
    const int32_t s = std::abs(static_cast<int32_t>(upper[x + 1]) - static_cast<int32_t>(lower[x]));
    difference[x] = s - m;
    const bool differ = s != m;
    flags[x] = (s > m ? kAntiAbove : 0) | (differ && static_cast<float>(s) > threshold ? kAntiHigh : 0)
        | (differ && static_cast<float>(std::max(s, m)) > threshold ? kLargerHigh : 0);
}

// The vote of cell x from the rows of cells above (U), at (C) and below (D) it; each row readable
// at x − 1 and x + 1 (zeros beyond the grid). Edge neighbours weigh 1 in the sum, the cell itself
// 2, the corners nothing; the upper-right and lower-left corners never count for the largest anti
// step; more than five anti steps above their main ones pass the threshold too.
inline bool VoteOfCell(const int32_t* dU, const int32_t* dC, const int32_t* dD, const int32_t* fU,
    const int32_t* fC, const int32_t* fD, bool zeroAboveThreshold, ptrdiff_t x)
{
    const int32_t sum = dU[x] + dD[x] + dC[x - 1] + dC[x + 1] + 2 * dC[x];
    const int32_t count = (fU[x - 1] & kAntiAbove) + (fU[x] & kAntiAbove) + (fU[x + 1] & kAntiAbove)
        + (fC[x - 1] & kAntiAbove) + (fC[x] & kAntiAbove) + (fC[x + 1] & kAntiAbove) + (fD[x - 1] & kAntiAbove)
        + (fD[x] & kAntiAbove) + (fD[x + 1] & kAntiAbove);
    const int32_t high = (fU[x - 1] | fU[x] | fC[x - 1] | fC[x] | fC[x + 1] | fD[x] | fD[x + 1]) & kAntiHigh;
    return sum > 0 && ((fC[x] & kLargerHigh) != 0 || high != 0 || count > 5 || zeroAboveThreshold);
}

// StepsOfCell for x in [0, count).
void FillStepRow(const uint8_t* upper, const uint8_t* lower, size_t count, float threshold,
    int32_t* difference, int32_t* flags);
void FillStepRow(const uint16_t* upper, const uint16_t* lower, size_t count, float threshold,
    int32_t* difference, int32_t* flags);
// votes[x] = VoteOfCell(..., x) (1 or 0) for x in [0, count).
void VoteRow(const int32_t* dU, const int32_t* dC, const int32_t* dD, const int32_t* fU, const int32_t* fC,
    const int32_t* fD, bool zeroAboveThreshold, size_t count, uint8_t* votes);

} // namespace diagonal_vote_kernels
