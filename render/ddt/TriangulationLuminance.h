// Luminance of the triangulation's source strip, the surface whose bends the mesh follows.
#pragma once

#include "imaging/Image.h"
#include "imaging/SingleChannelImage.h"

class AbortTester;

// Luminance of one pixel as a sample value (0..255 or 0..32768), by its colour model: RGB the
// Rec. 601 weighting in 15-bit fixed point, HSB its brightness, CMYK the RGB weighting of its
// first three inks times the fourth, Lab its lightness, grey and duotone their first sample,
// any other model 0. A model with fewer colour samples than it needs reads its first sample.
template <typename T> T PixelLuminance(const PixelOrganization& format, const T* pixel);

// Writes the luminance of every pixel of destination's rectangle from the source pixel at the
// same position; source must cover that rectangle. With divideByAlpha and premultiplied alpha,
// the luminance is divided back by alpha (rounded, held to full scale). Polls abortTester at
// every row and once at the end.
template <typename T>
void ComputeTriangulationLuminance(
    const Image<T>& source, SingleChannelImage<T>& destination, bool divideByAlpha, AbortTester& abortTester);
