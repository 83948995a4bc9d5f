// Measurements of images: alpha-weighted average colour and bounding boxes of content.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

namespace QVImageUtils {

// Mean colour of rect (cut to the image's bounds) into result, which has the image's format.
// With alpha, colours are weighted by alpha: result alpha = mean alpha, colour = sum(a * c) / sum(a)
// (0 when every pixel is transparent). Each value is rounded (+0.5) and held to 0..255. An empty
// rect gives all zeros.
void GetAverageColor(const Image<uint8_t>& image, const IntRect& rect, Pixel<uint8_t>& result);

// The same over sample, any rectangle of the plane, reading the image as the tile repeated
// endlessly (positions folded into tile). tile is cut to the image's bounds; an empty tile or an
// empty sample gives all zeros.
void GetAverageColorTile(
    const Image<uint8_t>& image, const IntRect& tile, const IntRect& sample, Pixel<uint8_t>& result);

// Bounding rectangle (half-open) of the pixels whose alpha is not 0; (0, 0, 0, 0) when there is
// none. An image without alpha is opaque everywhere: its bounds.
IntRect OpaqueArea(const Image<uint8_t>& image);

// Bounding rectangle of the samples that are non-zero (integer types) or greater than 0 (float and
// double: negative values and NaN never count); (0, 0, 0, 0) when there is none.
template <typename T> IntRect NonzeroArea(const SingleChannelImage<T>& image);

} // namespace QVImageUtils
