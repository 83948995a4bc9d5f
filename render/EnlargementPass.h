// Enlargement of one output strip: optional JPEG repair of the source region (block grid
// deblocking, then edge-preserving smoothing), then triangulation at output scale.
#pragma once

#include "base/FilterParameters.h"
#include "base/Image.h"
#include "base/SingleChannelImage.h"
#include "render/WholeImageAnalysisResult.h"
#include "render/ddt/EnlargeByTriangulation.h"

class AbortTester;
class ProgressUpdateSink;

// Bilateral widths of the JPEG repair for repair amount r (1..100).
struct JpegRepairSmoothing {
    int size = 3;
    double sigmaSpatial = 0;
    double sigmaRange = 0;
};
template <class T>
JpegRepairSmoothing ComputeJpegRepairSmoothing(int repairAmount);

// True when a render of this mode analyses and repairs JPEG damage ('Ssar' at least 1 in a
// final render or a full-resolution preview).
bool IsJpegRepairWanted(int renderMode, const FilterParameters& parameters);

// Writes every pixel of the working image (output coordinates) from `sourceRegion` of `source`
// (source coordinates at render scale), whose luminance image `luminance` shares the source's
// coordinates. `makeWorking` makes the working image (once) when the strip's mesh is optimised,
// so that the mesh's optimisation and the working image are never held together
// (EnlargeByTriangulation). `crop` is the part of the source that maps onto `outputRect`.
// `analysis` gives the JPEG grid found on the whole source, whose (0, 0) is the source's (0, 0).
// When the colour used is premultiplied, the working image ends premultiplied (straightAlpha 0).
// Progress: repair over 0..0.1 of `progress`, triangulation over 0.1..1.
template <class T>
void EnlargeStrip(const FilterParameters& parameters, int renderMode, const WholeImageAnalysisResult& analysis,
    const TriangulationOutput<T>& makeWorking, const Image<T>& source, const SingleChannelImage<T>& luminance,
    const IntRect& sourceRegion, const IntRect& crop, const IntRect& outputRect, ProgressUpdateSink& progress,
    AbortTester& abortTester);
