// Where a batch thumbnail comes from and how large it is drawn.
#pragma once

#include "base/FilterParameters.h"
#include "base/IntRect.h"

#include <QSize>

class Filter;

// For an image of sourceSize pixels with its parameter map, and a square box of boxSize:
// - thumbnailRect: the filter's thumbnail-mode output size fitted into the box at 0.9 of its sides
//   (the source size when the filter reports an empty output);
// - sourceRect: the size, at origin, of the downscaled copy of the whole image the thumbnail is
//   rendered from. Uncropped and unresized images render from a copy of exactly the thumbnail's
//   size; otherwise the crop rectangle is fitted into the box and the whole image scaled by that
//   fit, never above full size;
// - scale: that copy's scale relative to the full-size image.
// The normalised crop keys ('Sscl', 'Ssct', 'Sscr', 'Sscb') default to 0, 0, 1, 1 when absent or
// not finite and are held to [0, 1]; an empty or inverted crop stands for the whole image.
void ComputeThumbnailGeometry(const Filter& filter, const QSize& sourceSize, const QSize& boxSize,
    const FilterParameters& parameters, IntRect& sourceRect, IntRect& thumbnailRect, double& scale);
