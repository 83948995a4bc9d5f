// Softening of the 8 x 8 block steps that JPEG compression leaves along its coding grid.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"

#include <cstdint>

class AbortTester;
class ProgressUpdateSink;

// Working values derived from the measured blockiness and the user's repair strength.
struct JpegDeblockingSettings {
    int threshold = 1;       // steps larger than this (in sample units) count as real edges
    double gains[4] = {};    // pull of the pairs 0..3 steps away from the block edge
    double fixedSteps[4] = {}; // step applied to a strong edge pair at each distance

    // For samples whose full scale is unit (255 or 32768). The threshold, 1 to 80 levels of
    // 255, is taken to the samples' scale (rounded to a whole sample), and the fixed steps follow
    // from it, so that a photograph is repaired alike at either depth (the blockiness is a ratio,
    // the same at both). Returns false when the blockiness is below the repair limit (nothing to
    // do).
    static bool Compute(float strength, float blockiness, double unit, JpegDeblockingSettings& settings);
};

// Repairs the block grid of `image` in place, every colour channel, alpha untouched.
// A column x ends a block when (x - origin.left) mod blockSize == phase[0] (mod never
// negative), a row y when (y - origin.top) mod blockSize == phase[1]. `origin` is the
// point of the image's coordinate frame where the analysed grid starts, so the grid stays
// aligned for any strip, tile or crop. Progress runs 0..1 over the call on `progress`.
// Throws RenderAbortException when `abortTester` says so (rows already done stay changed).
template <class T>
void RemoveJpegBlocking(const IntRect& origin, Image<T>& image, const int32_t phase[2], int32_t blockSize,
    float strength, float blockiness, AbortTester& abortTester, ProgressUpdateSink& progress);
