// Enlargement of one output strip by data-dependent triangulation of its source region.
#pragma once

#include "base/FilterParameters.h"
#include "base/Image.h"
#include "base/IntRect.h"
#include "base/SingleChannelImage.h"

#include <functional>

class AbortTester;
class ProgressUpdateSink;
template <typename T> class ResizeRenderStageTask;

// Texture thresholds of the mesh, in sample units of T: the initial diagonal vote counts a
// step above diagonal, and a flip ignores quads whose texture steps all stay below flip.
struct TriangulationThresholds {
    float diagonal = 0;
    float flip = 0;
};

// Thresholds for "Texture Amount" ('Ssta', held to 0..100).
template <typename T> TriangulationThresholds ComputeTriangulationThresholds(int textureAmount);

// How hard the mesh is optimised: level 0 keeps the grid, 3 adds the diagonal vote and flip
// sweeps, 4 adds the look-ahead flip; sweeps is the number of flip sweeps.
struct TriangulationPlan {
    int level = 0;
    int sweeps = 0;
};

// The overall scale max(output width / crop width, output height / crop height); a crop side of
// 0 or less counts as 1.
double TriangulationScale(const IntRect& cropRect, const IntRect& outputRect);
// Level 0 up to scale 1, level 3 below 1.7, level 4 from 1.7 on; two sweeps when flipping.
TriangulationPlan ChooseTriangulationPlan(double scale);

// Writes every pixel of output (the strip, in output document coordinates) that the source
// region covers, all samples including alpha, by linear interpolation over the triangles of
// the region's mesh. source and textureLuminance share one rectangle (usually at the origin);
// sourceRect places it in source document coordinates. cropRect is the part of the source that
// maps onto outputRect, the whole output. task is not used. Progress runs 0..0.9 over the mesh
// and 0.9..1 over the drawing. Throws RenderAbortException when aborted, std::bad_alloc when
// memory runs out, TriangulationException for more than six channels or an output whose
// channels differ from the source's, ImageSizeException for a region too large to mesh.
template <typename T>
void EnlargeByTriangulation(ResizeRenderStageTask<T>* task, const FilterParameters& parameters,
    Image<T>& output, const Image<T>& source, const SingleChannelImage<T>& textureLuminance,
    const IntRect& cropRect, const IntRect& outputRect, const IntRect& sourceRect,
    ProgressUpdateSink& progress, AbortTester& abortTester);

// Makes the output of an enlargement once its mesh is optimised, and returns it.
template <typename T> using TriangulationOutput = std::function<Image<T>&()>;
// The same, the output made by makeOutput (called once, unless the enlargement fails first) only
// after the mesh is optimised and has given back what only the optimisation reads: its edge costs,
// the largest of its arrays, are then never held beside the output.
template <typename T>
void EnlargeByTriangulation(ResizeRenderStageTask<T>* task, const FilterParameters& parameters,
    const TriangulationOutput<T>& makeOutput, const Image<T>& source, const SingleChannelImage<T>& textureLuminance,
    const IntRect& cropRect, const IntRect& outputRect, const IntRect& sourceRect,
    ProgressUpdateSink& progress, AbortTester& abortTester);
