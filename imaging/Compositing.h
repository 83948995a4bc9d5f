// Laying a top image over a bottom image by the over rule of straight alpha.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/Pixel.h"

#include <cstdint>

// Full opacity is 255 at 8 bits and 32768 at 16 bits. The top always has alpha; the bottom's
// hasAlpha chooses the rule. T = uint8_t, uint16_t.
namespace QVImageUtils {

// Writes top over bottom into destination, which may be the bottom pixel itself. The top must
// have alpha, and the destination too when the bottom has it.
// Bottom with alpha: w = floor(ba × (MAX - ta) / MAX), out = ta + w; each colour becomes
// (top × ta + bottom × w) / out truncated (left as it was when out is 0), and alpha becomes out.
// Bottom without alpha: each colour becomes bottom + trunc((top - bottom) × ta / MAX) and the
// destination's alpha is not touched. Writes the destination's colorChannels colour samples.
template <typename T>
void CompositeFramebuffer(Pixel<T>& destination, const Pixel<T>& top, const Pixel<T>& bottom);

// Applies the pixel rule to every pixel of rect, each image addressed at the same document
// coordinates. The top needs alpha, the destination needs alpha when the bottom has it, and the
// top and bottom need at least the destination's colour samples (std::invalid_argument
// otherwise). Only the part of rect inside all three images is touched.
template <typename T>
void CompositeFramebuffer(
    const IntRect& rect, const Image<T>& top, const Image<T>& bottom, Image<T>& destination);

// The 8-bit (w, out) pair of top alpha ta over bottom alpha ba, from the process-wide table
// built once on first use.
struct CompositeWeights {
    uint8_t bottomWeight;
    uint8_t alpha;
};
CompositeWeights CompositeTableEntry(uint8_t topAlpha, uint8_t bottomAlpha);

} // namespace QVImageUtils
