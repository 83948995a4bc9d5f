// Bilinear sampling of images at real-valued points.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"
#include "base/Vector2.h"

// T is uint8_t, uint16_t or float for Image<T>, uint8_t or uint16_t for SingleChannelImage<T>.
// Integer results are truncated toward zero; float results are rounded to the nearest float.
// Wherever every neighbour that carries weight holds the same sample, that sample is returned
// exactly, so constant areas and whole-number points never drift by rounding.
namespace QVInterpolate {

// The value of image at point, colour weighted by alpha; pixels outside the image count as fully
// transparent. Where the interpolated alpha is 0 every sample of out is set to 0. An image without
// alpha is sampled by InterpolatePremultiplied. Writes format.channels samples through out.
template <typename T> void Interpolate(const Image<T>& image, const Vector2<double>& point, Pixel<T>& out);

// Plain bilinear interpolation of every channel; the point is held inside the image and the edge
// pixels repeat. An empty image gives all samples 0.
template <typename T>
void InterpolatePremultiplied(const Image<T>& image, const Vector2<double>& point, Pixel<T>& out);

// The single-channel sample at point; neighbours outside the bounds read as image.outsideValue.
template <typename T> T Interpolate(const SingleChannelImage<T>& image, const Vector2<double>& point);

} // namespace QVInterpolate
