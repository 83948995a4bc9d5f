// Per-depth constants and conversions of image samples: the only home of the full-scale values.
#pragma once

#include <cstdint>
#include <type_traits>

// SampleTraits<T>::unit is full intensity (255, 32768, 1.0); Accumulator holds sums of
// samples times weights without overflow; RoundToSample and ClampToSample turn a computed
// value into a sample.
template <typename T> struct SampleTraits;

namespace sample_traits_detail {

template <typename T, typename Acc, int64_t Unit> struct IntegerSampleTraits {
    using SampleType = T;
    using Accumulator = Acc;
    static constexpr bool isInteger = true;
    static constexpr T unit = static_cast<T>(Unit);
    static constexpr double unitDouble = static_cast<double>(Unit);
    static constexpr int bytes = sizeof(T);

    // Adds 0.5, holds to [0, unit] and truncates. NaN gives 0.
    static constexpr T RoundToSample(double v)
    {
        const double t = v + 0.5;
        if (!(t > 0))
            return 0;
        if (t >= unitDouble)
            return unit;
        return static_cast<T>(t);
    }
    // Holds to [0, unit] and truncates toward zero. NaN gives 0.
    static constexpr T ClampToSample(double v)
    {
        if (!(v > 0))
            return 0;
        if (v >= unitDouble)
            return unit;
        return static_cast<T>(v);
    }
    // Holds an integer value (an accumulator, say) to [0, unit].
    template <typename I, typename = std::enable_if_t<std::is_integral<I>::value>>
    static constexpr T ClampToSample(I v)
    {
        if (v <= 0)
            return 0;
        if (static_cast<uint64_t>(v) >= static_cast<uint64_t>(Unit))
            return unit;
        return static_cast<T>(v);
    }
};

template <typename T> struct FloatSampleTraits {
    using SampleType = T;
    using Accumulator = double;
    static constexpr bool isInteger = false;
    static constexpr T unit = T(1);
    static constexpr double unitDouble = 1.0;
    static constexpr int bytes = sizeof(T);

    // Floating samples hold whatever their producer computes: no rounding, no range.
    static constexpr T RoundToSample(double v) { return static_cast<T>(v); }
    // Holds to [0, 1]; NaN gives 0.
    static constexpr T ClampToSample(double v)
    {
        return !(v > 0) ? T(0) : v >= 1.0 ? T(1) : static_cast<T>(v);
    }
};

} // namespace sample_traits_detail

template <> struct SampleTraits<uint8_t> : sample_traits_detail::IntegerSampleTraits<uint8_t, int32_t, 255> {
};

// 16-bit samples run 0..32768 inside the system; files and hosts are converted at the boundary.
template <>
struct SampleTraits<uint16_t> : sample_traits_detail::IntegerSampleTraits<uint16_t, int64_t, 32768> {
};

template <> struct SampleTraits<float> : sample_traits_detail::FloatSampleTraits<float> {
};

template <> struct SampleTraits<double> : sample_traits_detail::FloatSampleTraits<double> {
};
