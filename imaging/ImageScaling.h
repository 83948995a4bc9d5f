// Whole-image scaling: bilinear enlargement, one-axis Gaussian shrink, and two-pass combinations.
#pragma once

#include "base/Image.h"
#include "base/QVResult.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"

// T is uint8_t, uint16_t or float. The destination's bounds fix the output size and every pixel of
// them is written; source and destination share one pixel format (a different channel count is
// refused with -1 before anything is written). The abort tester and sink may be null; progress
// runs from progressStart to progressEnd. Results: 0 done, 1 aborted (rows or lines already
// written stay), -108 out of memory in the two-pass path, -1 refused.
namespace QVImageUtils {

// Copies when the sizes agree, enlarges with StretchImage, shrinks one axis alone, or runs two
// passes through a temporary image (the enlarging pass first; vertical first when both shrink).
template <typename T>
QVResult ScaleImage(const Image<T>& source, Image<T>& destination, AbortTester* abortTester,
    ProgressUpdateSink* progress, double progressStart, double progressEnd);

// Bilinear resampling at corner-aligned positions: the first and last destination pixels sample
// the first and last source pixels along each axis. Polls abort and reports progress per row.
template <typename T>
QVResult StretchImage(const Image<T>& source, Image<T>& destination, AbortTester* abortTester,
    ProgressUpdateSink* progress, double progressStart, double progressEnd);

// Changes the height only (images of equal width).
template <typename T>
QVResult ScaleImageVertical(const Image<T>& source, Image<T>& destination, AbortTester* abortTester,
    ProgressUpdateSink* progress, double progressStart, double progressEnd);

// Changes the width only (images of equal height).
template <typename T>
QVResult ScaleImageHorizontal(const Image<T>& source, Image<T>& destination, AbortTester* abortTester,
    ProgressUpdateSink* progress, double progressStart, double progressEnd);

// Shrinks along one axis (horizontal: the width) by a Gaussian-weighted mean over a window of
// source samples along that axis; sigma is a quarter of the step ratio and the window spans half a
// ratio each side. Every channel, alpha included, is averaged without alpha weighting. Integer
// results are rounded (+0.5) and held to the sample range. The destination should have the
// source's extent across the axis and be shorter along it; other sizes are sampled but stay inside
// both images. Reports progress and polls abort before each destination line, and progressEnd
// after the last.
template <typename T>
QVResult ShrinkImageInOneDimension(const Image<T>& source, Image<T>& destination, bool horizontal,
    AbortTester* abortTester, ProgressUpdateSink* progress, double progressStart, double progressEnd);

} // namespace QVImageUtils
