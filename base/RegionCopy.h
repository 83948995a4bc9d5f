// Copies of image rectangles within one sample depth and between depths.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// 16-bit samples run 0..32768 and float samples 0..1. Every sample of a pixel, alpha included,
// is converted alike into the same position, so both images need the same samples per pixel
// (std::invalid_argument otherwise). rect is in document coordinates; only the part that lies
// inside both images is touched. No progress, no abort.
namespace QVImageUtils {

// 16 to 8 bits: s × 255 / 32768 to the nearest, halves up; 32767 and 32768 give 255. Values
// above the 16-bit range give 255.
inline uint8_t SixteenBitToByte(uint16_t s)
{
    return static_cast<uint8_t>(std::min<uint32_t>((static_cast<uint32_t>(s) * 255u + 16384u) >> 15, 255u));
}

// 8 to 16 bits: (s × 32768 + 128) / 255 truncated; 255 gives 32768. Undone exactly by
// SixteenBitToByte.
inline uint16_t ByteToSixteenBit(uint8_t s)
{
    return static_cast<uint16_t>((static_cast<uint32_t>(s) * 32768u + 128u) / 255u);
}

// Float to 8 bits: floor(s × 255 + 0.5) in single precision, held to 0..255 (NaN gives 0).
inline uint8_t FloatToByte(float s)
{
    const float t = std::floor(s * 255.0f + 0.5f);
    if (!(t > 0.0f))
        return 0;
    return t >= 255.0f ? uint8_t(255) : static_cast<uint8_t>(t);
}

inline float ByteToFloat(uint8_t s)
{
    return static_cast<float>(s) / 255.0f;
}

// Converts the pixels of rect to 8 bits. The two-argument forms convert the overlap of the two
// images' bounds.
void CopyRegionToByte(const Image<uint8_t>& source, Image<uint8_t>& destination, const IntRect& rect);
void CopyRegionToByte(const Image<uint16_t>& source, Image<uint8_t>& destination, const IntRect& rect);
void CopyRegionToByte(const Image<float>& source, Image<uint8_t>& destination, const IntRect& rect);
void CopyRegionToByte(const Image<uint8_t>& source, Image<uint8_t>& destination);
void CopyRegionToByte(const Image<uint16_t>& source, Image<uint8_t>& destination);
void CopyRegionToByte(const Image<float>& source, Image<uint8_t>& destination);

// Converts the 8-bit pixels of rect to the destination's depth. The two-argument forms convert
// the overlap of the two images' bounds.
void CopyFromByteImage(const Image<uint8_t>& source, Image<uint8_t>& destination, const IntRect& rect);
void CopyFromByteImage(const Image<uint8_t>& source, Image<uint16_t>& destination, const IntRect& rect);
void CopyFromByteImage(const Image<uint8_t>& source, Image<float>& destination, const IntRect& rect);
void CopyFromByteImage(const Image<uint8_t>& source, Image<uint8_t>& destination);
void CopyFromByteImage(const Image<uint8_t>& source, Image<uint16_t>& destination);
void CopyFromByteImage(const Image<uint8_t>& source, Image<float>& destination);

// Copies the samples of rect ∩ both images' bounds unchanged.
void CopyRegion(const Image<uint8_t>& source, Image<uint8_t>& destination, const IntRect& rect);
void CopyRegion(const Image<uint16_t>& source, Image<uint16_t>& destination, const IntRect& rect);

} // namespace QVImageUtils
