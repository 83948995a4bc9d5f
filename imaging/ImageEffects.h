// In-place effects: checkerboard in transparent areas, whole-pixel shift, and edge-following blur.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"
#include "base/Vector2.h"
#include "base/AbortTester.h"
#include "base/ProgressRange.h"

namespace QVImageUtils {

// Paints the colour samples of every pixel whose alpha is exactly 0 with a pattern of cells 3 wide
// and 5 high anchored at the document origin (per 6 x 10 tile: upper-left cell colour 3, lower-right
// colour 2, the other two colour 1). RGB: black, green, magenta; CMYK (inverted ink storage) the
// same colours; other models: 0, MAX, MAX. Alpha stays 0; images without alpha are untouched.
// T = uint8_t, uint16_t, float.
template <typename T> void CheckerboardInTransparentAreas(Image<T>& image);

// Moves the pixels by (dx, dy) inside the image's own bounds; pixels not reached keep their values.
// An offset of the image's width or height or more changes nothing. T = uint8_t, uint16_t.
// Throws std::bad_alloc (image unchanged) when its row buffer cannot be allocated.
template <typename T> void ShiftImageData(Image<T>& image, const Vector2<int>& offset);

// Smooths, in place and in scan order, every pixel whose normalised gradient magnitude (0..1)
// reaches threshold, averaging it with two bilinear samples one pixel along the edge direction.
// Polls abortTester at each row start (RenderAbortException passes through) and reports
// pixels done / pixels in the image to progress after each row. T = uint8_t, uint16_t.
template <typename T>
void AnisotropicBlur(
    SingleChannelImage<T>& image, double threshold, AbortTester& abortTester, ProgressRange& progress);

} // namespace QVImageUtils
