// Blending of filtered and unfiltered pixels by a single-channel mask, and alpha masking.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"
#include "base/ProgressUpdateSink.h"

// source holds the unfiltered pixels, destination the filtered ones and receives the result.
// A mask value m blends d' = s + (d - s) * m / MAX (truncated toward zero; MAX 255, 32768 or 1.0):
// full mask keeps the filtered pixel, 0 restores the source. rect is in document coordinates and
// is cut to the bounds of every image it addresses. Masks are read at (x, y) of their own bounds.
namespace QVImageUtils {

// 8-bit. Outside the mask's bounds m is the mask's outsideValue. Blends all of the source's samples.
void MaskSafe(const IntRect& rect, const Image<uint8_t>& source, const SingleChannelImage<uint8_t>& mask,
    Image<uint8_t>& destination);
// The same, reporting from + (to - from) * pixels done / pixels in rect after every row.
void MaskSafe(const IntRect& rect, const Image<uint8_t>& source, const SingleChannelImage<uint8_t>& mask,
    Image<uint8_t>& destination, ProgressUpdateSink* progress, double from, double to);

// Outside the mask's bounds the source pixel is restored, whatever the outsideValue.
// T = uint8_t, uint16_t, float (float blends as (d - s) * m + s).
template <typename T>
void Mask(
    const IntRect& rect, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& destination);

// Destination alpha = m * source alpha / MAX (m as in MaskSafe); colour untouched. T = uint8_t, uint16_t.
template <typename T>
void MaskOpacitySafe(
    const IntRect& rect, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& destination);

// Destination alpha = selection alpha * destination alpha / MAX; colour untouched.
// T = uint8_t, uint16_t, float.
template <typename T>
void MaskWithAutoselect(const IntRect& rect, const Image<T>& selection, Image<T>& destination);

} // namespace QVImageUtils
