// Row kernel of the sweeps' flat-corner marks over whole-number samples, dispatched at run time
// to the widest instruction set the processor has. A pixel's texture step |dx| + |dy| (the
// differences of its neighbours across it) is then a whole number below 2^18, exact in float
// and in double, so comparing it with the threshold in float gives what double gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace flat_corner_kernels {

// 1 when the step of the pixel at centre[x] stays below threshold (a number above 0), else 0.
template <typename T> inline uint8_t FlatAt(const T* centre, ptrdiff_t row, float threshold, ptrdiff_t x)
{
    const T* c = centre + x;
    const int32_t dx = static_cast<int32_t>(c[1]) - static_cast<int32_t>(c[-1]);
    const int32_t dy = static_cast<int32_t>(c[row]) - static_cast<int32_t>(c[-row]);
    return static_cast<float>(std::abs(dx) + std::abs(dy)) < threshold ? 1 : 0;
}

// flat[x] = FlatAt(centre, row, threshold, x) for x in [0, count).
void FlatRow(const uint8_t* centre, ptrdiff_t row, size_t count, float threshold, uint8_t* flat);
void FlatRow(const uint16_t* centre, ptrdiff_t row, size_t count, float threshold, uint8_t* flat);

} // namespace flat_corner_kernels
