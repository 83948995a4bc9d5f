// Pixel luminance, luminance planes and the switch between straight and premultiplied
// alpha, for 8-bit (0..255) and 16-bit (0..32768) images.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

#include <cstdint>

class AbortTester;

// Luminance of one pixel as a sample value, by the format's colour space: Rec. 601 in
// 15-bit fixed point for RGB, brightness for HSB, RGB of the inked colour for CMYK,
// lightness for Lab, sample 0 for grey and duotone, 0 for anything else.
template <class T>
T GetPixelLuminance(const PixelOrganization& format, const T* samples);

// Writes the luminance of every pixel of `luminance`'s bounds from the pixel of `source`
// at the same place (the source must cover them); premultiplied colour is divided back by
// alpha first. Polls the abort tester at every row and once at the end.
template <class T>
void ComputeLuminanceImage(const Image<T>& source, SingleChannelImage<T>& luminance, AbortTester& abortTester);

// Float samples (0..1, not held to it): the same by colour space, in floating point with the
// weights 0.299, 0.587, 0.114, CMYK's weighted sum times its fourth sample; nothing is clamped.
template <> float GetPixelLuminance<float>(const PixelOrganization& format, const float* samples);
template <>
void ComputeLuminanceImage<float>(
    const Image<float>& source, SingleChannelImage<float>& luminance, AbortTester& abortTester);

// Multiplies colour by alpha in place and marks the format premultiplied; images without
// alpha are left as they are.
template <class T>
void PremultiplyAlpha(Image<T>& image);

// Divides colour by alpha in place (alpha 0 keeps its colour) and marks the format straight.
template <class T>
void UnpremultiplyAlpha(Image<T>& image);
