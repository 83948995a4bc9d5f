// The texture blend's row kernel, dispatched at run time to the widest instruction set the
// processor has. Every sample comes out as the plain form below gives it.
#pragma once

#include "base/SampleTraits.h"

#include <cstdint>
#include <type_traits>

namespace texture_blend {

// One sample of the blend: the working sample moves toward the source's by t / unit, the
// difference's share truncated toward zero.
template <typename T> inline T BlendSample(T bottom, T top, T t)
{
    using Wide = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;
    constexpr Wide unit = SampleTraits<T>::unit;
    const Wide b = bottom;
    return static_cast<T>(b + (Wide(top) - b) * Wide(t) / unit);
}

// count pixels of three samples each: bottom[3x + k] = BlendSample(bottom[3x + k], top[3x + k],
// coverage[x]), for coverage up to full intensity (the blend then stays between the two samples).
void BlendRgbRow(uint8_t* bottom, const uint8_t* top, const uint8_t* coverage, int count);
void BlendRgbRow(uint16_t* bottom, const uint16_t* top, const uint16_t* coverage, int count);

} // namespace texture_blend
