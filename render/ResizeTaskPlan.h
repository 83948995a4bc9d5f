// The decisions of one resize strip: which path makes it, which optional passes run and with
// what strength, how far its working image reaches beyond it, and the passes' progress shares.
#pragma once

#include "base/FilterParameters.h"
#include "base/IntRect.h"

struct ResizeTaskPlan {
    enum class Path {
        // A strip or crop under 4 pixels a side: nearest neighbour, no pass, no progress.
        NearestNeighbour,
        // max(sx, sy) <= 1 and min(sx, sy) < 1.
        Reduce,
        // Everything else, the one-to-one case (sx = sy = 1) included.
        Enlarge,
    };
    Path path = Path::NearestNeighbour;
    // Output size over crop size per axis (a crop side of 0 or less counts as 1), and their
    // maximum.
    double scaleX = 1;
    double scaleY = 1;
    double scale = 1;
    // sx = sy = 1: the input is copied into the working image before the enlargement.
    bool oneToOne = false;

    // Optional passes.
    bool texture = false; // enlarging with 'Ssta' > 0
    bool enlargeSharpen = false; // enlarging an input of at least 2 x 2
    bool outputSharpen = false; // input of at least 2 x 2, and 'SSom' not 0 or scale <= 1
    bool grain = false; // 'Ssgr' >= 1 and the whole image enlarged

    float textureStrength = 0; // 'Ssta' x 0.01
    // Enlargement sharpening, s = 'SSha' x 0.01, px the output pixels per rendered pixel, and the
    // output's own scale (scale x outputScaleOverRenderScale, the scale itself in a final render):
    float warpAmount = 0; // (4.9 s² + 0.1) / px
    float luminanceAmount = 0; // (1.35 s² + 0.15) / px
    float luminanceRadius = 0; // 0.4 x the output's scale / px

    // The working image covers the strip grown by this many pixels (within the output).
    int margin = 0;

    // Progress shares of the optional passes (0.1 each when they run, else 0); the main pass
    // has what is left, after the texture's share.
    double textureWeight = 0;
    double sharpenWeight = 0;
    double outputSharpenWeight = 0;
    double grainWeight = 0;
};

// The plan for strip (in output pixels) of outputRect, made from crop of the source at render
// scale, whose stage input covers inputBounds. px is the context's output pixels per rendered
// pixel and outputScaleOverRenderScale its factor of the same name (1 but in a preview tile
// smaller than the output); wholeImageEnlarged is ResizeRenderStageTask::IsWholeImageEnlarged
// (only read when 'Ssgr' is at least 1).
ResizeTaskPlan PlanResizeTask(const FilterParameters& parameters, const IntRect& strip, const IntRect& crop,
    const IntRect& outputRect, const IntRect& inputBounds, double px, bool wholeImageEnlarged,
    const Vector2<double>& outputScaleOverRenderScale = { 1.0, 1.0 });

// How far beyond a strip its working image reaches, in output pixels, for these scales: the
// apron max(8, 4 sqrt(scale), output sharpening radius) over px, or the output sharpening
// blur's reach when that is farther, plus the reach of the enlargement and luminance sharpening
// when enlarging. A pixel of the strip depends on nothing farther away, so strips and tiles
// cut anywhere give the same output.
int ResizeWorkingMargin(const FilterParameters& parameters, double scaleX, double scaleY, double px,
    const Vector2<double>& outputScaleOverRenderScale = { 1.0, 1.0 });

// How far the resize passes reach, defined once: a strip's working image and a tile's input
// rectangle both come from it, so a strip or tile cut anywhere reads what the whole render reads.
struct ResizeReach {
    // Output pixels a strip's working image reaches beyond the strip (ResizeWorkingMargin).
    int working = 0;
    // Output pixels beyond the working image that are mapped into the source: the larger of
    // max(8, 4 sqrt(scale)) and the output sharpening radius, rounded up.
    int outputApron = 0;
    // Source pixels added around the mapped rectangle (after its 2-pixel bilinear rim): 8 when
    // enlarging, the repair's bilateral reach max(4, ceil(3 sigma)) when repairing, 2 for the
    // texture; the largest of them.
    int sourceMargin = 0;
};
template <class T>
ResizeReach ComputeResizeReach(const FilterParameters& parameters, double scaleX, double scaleY, double px,
    const Vector2<double>& outputScaleOverRenderScale = { 1.0, 1.0 });
