// Geometry of the product filter: scale factors, the used part of the input, output sharpening.
#pragma once

#include "base/FilterParameters.h"
#include "base/IntRect.h"
#include "base/Vector2.h"

// (target width / source width, target height / source height); a source side of 0 or less
// counts as 1.
Vector2<double> ScaleFactors(const Vector2<int>& sourceSize, const Vector2<int>& targetSize);
// max(sx, sy) > 1.
bool IsEnlargement(const Vector2<double>& scaleFactors);
// Not an enlargement, and min(sx, sy) < 1.
bool IsReduction(const Vector2<double>& scaleFactors);

// Default output-sharpening radius of a method ('SSom'): 0.85, 0.85, 3.25, 2.25, 1.75 for
// methods 0 to 4, 1.0 for any other value.
float OutputSharpeningRadius(int method);

// The part of imageRect that the render uses. The previews (render modes 1 and 2) and the
// resize modes other than crop-and-resize use imageRect whole. Crop-and-resize takes the
// normalised crop ('Sscl', 'Ssct', 'Sscr', 'Sscb'), or with 'SScp' set the crop of the target
// aspect around smartCropCentre; its edges are measured from 0 and held inside imageRect. The
// result is at least 1 pixel wide and high.
IntRect CropRectInPixels(const FilterParameters& parameters, const IntRect& imageRect, int renderMode,
    const Vector2<double>& smartCropCentre);
