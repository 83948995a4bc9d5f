// Copies of single channels between images and fills of colour or alpha samples.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

// Channel numbers count positions within a pixel, alpha included. Values are copied unchanged,
// never scaled. Copies work on the overlap of the two images' bounds; fills on rect, or on the
// image's bounds. A rect reaching outside the image is cut to the image's bounds, a channel number
// outside the pixel or an alpha operation on an image without alpha does nothing.
namespace QVImageUtils {

// destination[destinationChannel] = source[sourceChannel]. T = uint8_t, uint16_t, float.
template <typename T>
void CopyArbitraryChannel(
    const Image<T>& source, int sourceChannel, Image<T>& destination, int destinationChannel);

// destination alpha = source alpha. T = uint8_t, uint16_t.
template <typename T> void CopyOpacityChannel(const Image<T>& source, Image<T>& destination);

// destination alpha = mask sample. T = uint8_t, uint16_t.
template <typename T> void CopyImage1ToOpacity(const SingleChannelImage<T>& mask, Image<T>& destination);

// Every colour sample = the colour pixel's sample at the same position (colour has the image's
// format); alpha untouched. T = uint8_t, uint16_t.
template <typename T> void FillColors(Image<T>& image, const Pixel<T>& colour, const IntRect& rect);
template <typename T> void FillColors(Image<T>& image, const Pixel<T>& colour);

// Every alpha sample = value. T = uint16_t, float.
template <typename T> void FillOpacity(Image<T>& image, T value, const IntRect& rect);
template <typename T> void FillOpacity(Image<T>& image, T value);

} // namespace QVImageUtils
