// The smart-crop centre of an image's pixels, estimated on a reduced copy: the editor's crop rules
// and the windowless batch estimate it alike.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/PixelOrganization.h"
#include "base/QVImageBuffer.h"

#include <QPointF>

#include <optional>

// The bounds (from the origin) of the copy a centre is estimated on: source scaled to at most
// about 1024 pixels on its longer side, never enlarged. Empty for an empty source.
IntRect SmartCropAnalysisBounds(const IntRect& source);

// The centre (normalised) of the part from of image, resampled with the windowed sinc onto
// analysis (SmartCropAnalysisBounds of the image's rectangle); none when either is empty or the
// estimate is not finite. std::bad_alloc passes through.
template <class T>
std::optional<QPointF> EstimateSmartCropCentre(const Image<T>& image, const IntRect& from, const IntRect& analysis);

// The centre of a whole image of 8- or 16-bit samples; (0.5, 0.5) for another depth, an empty
// buffer or a failure of another kind. std::bad_alloc passes through: out of memory is reported
// apart.
QPointF EstimateSmartCropCentre(const QVImageBuffer& pixels, const PixelOrganization& format);
