// Rotated (linearly transformed) copies of single-channel images.
#pragma once

#include "base/ImageSizeException.h"
#include "base/SingleChannelImage.h"

#include <memory>

// Two 2 x 2 matrices that the caller keeps inverse to each other; no translation, so the transform
// turns about the document origin.
struct RotationTransform {
    // Forward: X = a11 x + a12 y, Y = a21 x + a22 y.
    double a11 = 1, a12 = 0, a21 = 0, a22 = 1;
    // Inverse: x = b11 X + b12 Y, y = b21 X + b22 Y.
    double b11 = 1, b12 = 0, b21 = 0, b22 = 1;
};

namespace QVImageUtils {

// A new image over the bounds of rect's corners mapped forward (floor of the minima, ceil of the
// maxima, grown by 3 pixels each side); each pixel is the bilinear sample of source at its
// inverse-mapped position, outsideValue beyond the source. T = uint8_t, uint16_t. Throws
// ImageSizeException when the bounds cannot be represented, std::bad_alloc when memory runs out.
template <typename T>
std::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(
    const RotationTransform& transform, const IntRect& rect, const SingleChannelImage<T>& source);

} // namespace QVImageUtils
