// Estimate of the point of interest around which a scripted render crops to the target
// aspect ratio.
#pragma once

#include "base/Image.h"
#include "base/Vector2.h"

// The centre of the image's strong luminance gradients, as fractions (0..1) of its width
// and height, measured from the image's own coordinates (bounds starting at (0, 0) give
// the fraction directly). Pixels whose gradient is below 20 % of the peak luminance add
// nothing; the bounds' centre is always counted with weight 1. The image must have pixels.
template <class T>
Vector2<double> EstimateSmartCropCenter(const Image<T>& image);
