// Per-pixel arithmetic: brightening, scalar operations on planes, colour lerp and a quick grey copy.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

#include <memory>

// None of these report progress or poll abort; alpha is never written except where noted.
namespace QVImageUtils {

// Each colour sample s becomes min(s * factor, 255) truncated; a negative or NaN product gives 0.
void Brighten(Image<uint8_t>& image, double factor);

// Each sample s becomes s * k (s + k), computed in double and stored in T; nothing is clamped.
// T = float, double.
template <typename T> void ImageScalarMultiply(SingleChannelImage<T>& image, double k);
template <typename T> void ImageScalarAdd(SingleChannelImage<T>& image, double k);

// Each colour sample of destination becomes a + trunc((b - a) * t), over the part of a's bounds
// that b and destination also cover, held to the sample range. T = uint8_t, uint16_t.
template <typename T> void LerpColors(double t, const Image<T>& a, const Image<T>& b, Image<T>& destination);

// A new Gray image (alpha copied when the source has it) whose sample is round((R + G + B) / 3).
// Null when memory runs out or the source has fewer than three colour channels.
std::shared_ptr<Image<uint8_t>> QuickRGBToGray(const Image<uint8_t>& image);

} // namespace QVImageUtils
