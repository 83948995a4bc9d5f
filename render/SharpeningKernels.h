// Row kernels of the sharpening passes, dispatched at run time to the widest instruction set
// the processor has. Every kernel gives, sample for sample, what the scalar forms below give:
// the same operations in the same order on every sample, only several samples at once.
#pragma once

#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sharpening_kernels {

// One destination row of the enlargement warp.
template <typename T> struct WarpRow {
    // Blurred edge strength at the row's first pixel, and in the rows above and below; the
    // row itself is read one pixel before its first and one beyond its last.
    const T* edgeRow = nullptr;
    const T* edgeAbove = nullptr;
    const T* edgeBelow = nullptr;
    // Sample 0 of the source pixel (left, top).
    const T* source = nullptr;
    ptrdiff_t sourceRowStep = 0;
    ptrdiff_t sourcePixelStep = 0;
    // Sample 0 of the destination pixel (left, y).
    T* out = nullptr;
    ptrdiff_t outPixelStep = 0;
    int channels = 0;
    int left = 0, right = 0, top = 0, bottom = 0;
    int y = 0;
    float gain = 0;
    float lowX = 0, highX = 0, lowY = 0, highY = 0;
};

// Pixel i of the warp row (from its left) from the taps at (ix, iy) and their weights: each
// channel blended in tap order and rounded to nearest.
template <typename T>
inline void BlendWarpTaps(const WarpRow<T>& row, ptrdiff_t i, int ix, int iy, float w00, float w01, float w10, float w11)
{
    const T* s00 = row.source + (static_cast<ptrdiff_t>(iy) - row.top) * row.sourceRowStep
        + (static_cast<ptrdiff_t>(ix) - row.left) * row.sourcePixelStep;
    const T* s01 = s00 + row.sourceRowStep;
    const T* s10 = s00 + row.sourcePixelStep;
    const T* s11 = s01 + row.sourcePixelStep;
    T* out = row.out + i * row.outPixelStep;
    for (int k = 0; k < row.channels; ++k) {
        const float v = ((static_cast<float>(s00[k]) * w00 + static_cast<float>(s01[k]) * w01)
                            + static_cast<float>(s10[k]) * w10)
            + static_cast<float>(s11[k]) * w11;
        out[k] = SampleTraits<T>::RoundToSample(static_cast<double>(v));
    }
}

// Pixel x of the warp row: the source sampled bilinearly at the position moved down the
// edge slope, each channel rounded to nearest.
template <typename T> inline void WarpPixel(const WarpRow<T>& row, int x)
{
    const ptrdiff_t i = x - row.left;
    float sampleX = static_cast<float>(x)
        - row.gain * (static_cast<float>(row.edgeRow[i + 1]) - static_cast<float>(row.edgeRow[i - 1]));
    float sampleY = static_cast<float>(row.y)
        - row.gain * (static_cast<float>(row.edgeBelow[i]) - static_cast<float>(row.edgeAbove[i]));
    sampleX = sampleX < row.lowX ? row.lowX : std::min(sampleX, row.highX);
    sampleY = sampleY < row.lowY ? row.lowY : std::min(sampleY, row.highY);
    // floor, not truncation: equal for the non-negative coordinates of the render, and still a
    // true bilinear tap pair for negative ones. The clamp keeps both taps inside where the
    // float bounds round (coordinates beyond 2^22).
    const int ix = std::clamp(static_cast<int>(std::floor(sampleX)), row.left, row.right - 2);
    const int iy = std::clamp(static_cast<int>(std::floor(sampleY)), row.top, row.bottom - 2);
    const float fx = sampleX - static_cast<float>(ix);
    const float fy = sampleY - static_cast<float>(iy);
    const float w00 = (1 - fx) * (1 - fy);
    const float w01 = (1 - fx) * fy;
    const float w10 = fx * (1 - fy);
    const float w11 = fx * fy;
    BlendWarpTaps(row, i, ix, iy, w00, w01, w10, w11);
}

// Writes pixels [0, count) of the warp row.
void WarpRowPixels(const WarpRow<uint8_t>& row, int count);
void WarpRowPixels(const WarpRow<uint16_t>& row, int count);

// Edge strength of count pixels whose differences need no clamping: out[x] is half the
// absolute difference of centre[x + step] and centre[x - step] plus half that of below[x] and
// above[x], truncated.
template <typename T>
inline T EdgeStrength(T right, T left, T below, T above)
{
    const float across = std::fabs(static_cast<float>(right) - static_cast<float>(left));
    const float down = std::fabs(static_cast<float>(below) - static_cast<float>(above));
    return static_cast<T>(0.5f * across + 0.5f * down);
}
void EdgeStrengthRow(const uint8_t* centre, const uint8_t* above, const uint8_t* below, int step,
    uint8_t* out, int count);
void EdgeStrengthRow(const uint16_t* centre, const uint16_t* above, const uint16_t* below, int step,
    uint16_t* out, int count);

// The ratio by which luminance sharpening scales a pixel's colour: (L + amount (L - B)) / L as
// the pass rounds it, 1 where L is 0.
inline float SharpeningRatio(float luminance, float blurred, float amount)
{
    if (luminance == 0)
        return 1.0f;
    const float sharpened = ((luminance + amount * (luminance - blurred)) - luminance) + luminance;
    return sharpened / luminance;
}

// One row of luminance sharpening: pixels [0, count) of `pixels` (pixelStep samples each, the
// colour samples colourOffset .. colourOffset + colours - 1) scaled by the ratio of their
// luminance and blurred luminance, rounded to nearest; other samples are left as they are.
void SharpenLuminanceRow(uint8_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint8_t* luminance, const uint8_t* blurred, int count, float amount);
void SharpenLuminanceRow(uint16_t* pixels, ptrdiff_t pixelStep, int colourOffset, int colours,
    const uint16_t* luminance, const uint16_t* blurred, int count, float amount);

} // namespace sharpening_kernels
