// Geometry of the product filter: scale factors, the used part of the input, output sharpening.
#pragma once

#include "base/FilterParameters.h"
#include "base/IntRect.h"
#include "base/Vector2.h"

#include <QPointF>
#include <QRectF>
#include <QSize>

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

// The largest rectangle of the target's pixel aspect inside an input of size original, placed
// around centre and moved back into the unit square; normalised (0..1 of the input's width and
// height). An original side below 1 counts as 1. A target of (-1, -1) (no size yet) gives the
// largest square of the input in pixels; a target whose larger factor is 0 gives the whole input.
// A centre that is not finite counts as (0.5, 0.5). The result is finite and inside the unit
// square; a target side of 0 or a mix of signs gives an extent of 0.
QRectF CropRectForAspect(const QSize& original, const QSize& target, const QPointF& centre);

// The part of imageRect that the render uses. The previews (render modes 1 and 2) and the
// resize modes other than crop-and-resize use imageRect whole. Crop-and-resize takes the
// normalised crop ('Sscl', 'Ssct', 'Sscr', 'Sscb'), or with 'SScp' set the crop of the target
// aspect around smartCropCentre (CropRectForAspect); its edges are measured from 0 and held inside imageRect.
// The result is at least 1 pixel wide and high.
IntRect CropRectInPixels(const FilterParameters& parameters, const IntRect& imageRect, int renderMode,
    const Vector2<double>& smartCropCentre);
