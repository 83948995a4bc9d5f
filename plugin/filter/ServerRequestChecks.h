// Checks of the geometry the render server's pixel requests state, before any of it is used to
// address shared or host memory. Pure functions over the request's numbers.
#pragma once

#include "base/IntRect.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ServerRequestChecks {

// The largest side of a requested rectangle, and the largest sampling divisor (its 16.16 rate
// must fit an int32).
inline constexpr int64_t kLargestSide = 300000;
inline constexpr int32_t kLargestDivisor = 32767;

// A block of pixels in a shared buffer as a request states it: the rectangle, the row pitch and
// the sample layout; the block's first row starts at the buffer's first byte.
struct SharedBlock {
    IntRect rect;
    int32_t rowBytes = 0;
    int32_t bytesPerSample = 0;
    int32_t channels = 0;
};

// Each answers nothing when the request may be served, else the reason it is refused.

// left ≤ right, top ≤ bottom, and no side above kLargestSide (differences taken in 64 bits).
std::optional<std::string> CheckRect(const IntRect& rect);
// 1 to kLargestDivisor.
std::optional<std::string> CheckDivisor(int32_t divisor);
// The rectangle (CheckRect), 1 or 2 bytes per sample, 1 to 5 channels, row bytes a multiple of
// the sample size and at least width × channels × sample size. Does not look at any buffer.
std::optional<std::string> CheckBlockLayout(const SharedBlock& block);
// CheckBlockLayout, and the block inside a buffer of mappedSize bytes:
// (height − 1) × row bytes + width × channels × sample size ≤ mappedSize, in 64 bits.
std::optional<std::string> CheckBlockInBuffer(const SharedBlock& block, int64_t mappedSize);
// Every position of a non-empty rect, read at 1/divisor of the resolution, falls inside area: the
// cells' top-left samples (position × divisor) lie within it. An empty rect is inside.
bool InsideAtDivisor(const IntRect& rect, int32_t divisor, const IntRect& area);

// Whether the final render's output fits the layer it is written into, from its top-left corner.
// The output's sides are those the render makes of the target sides: each rounded half up, or
// the source's side where the target gives no positive side. A side that is no finite number is
// left to the server, which refuses it. The reason when the output does not fit.
std::optional<std::string> CheckOutputFitsLayer(std::optional<double> targetWidth,
    std::optional<double> targetHeight, const IntRect& source, const IntRect& layer);
// The area the final render's result covers in the layer, from its top-left corner, with the
// sides CheckOutputFitsLayer takes; nothing when a side is no finite number or beyond kLargestSide.
std::optional<IntRect> RenderOutputArea(
    std::optional<double> targetWidth, std::optional<double> targetHeight, const IntRect& source);

} // namespace ServerRequestChecks
