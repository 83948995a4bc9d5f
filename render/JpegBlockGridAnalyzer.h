// Finds the phase of the 8 x 8 JPEG coding grid in a luminance image and how strongly
// its block steps show (the blockiness: mean ratio of the step across a grid line to the
// step just before it, taken as at least a level of 255).
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

#include <cstdint>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

struct JpegGridPhase {
    int32_t x = 0;
    int32_t y = 0;
};

template <class T>
class JpegBlockGridAnalyzer {
public:
    // `image` is read only for the alpha of its pixels; `luminance` holds the samples
    // measured; both cover the same rectangle. `abortTester` may be null.
    JpegBlockGridAnalyzer(const Image<T>* image, const SingleChannelImage<T>* luminance, AbortTester* abortTester);

    // Measures both axes; sets the blockiness. Progress runs 0.25..0.3 of `progress`.
    JpegGridPhase Analyze(ProgressUpdateSink& progress);

    // Fills one count per column (axis 0) or row (axis 1) of the luminance image.
    void BuildDiscontinuityHistogram(std::vector<uint32_t>& histogram, int axis, ProgressUpdateSink& progress);
    static void MarkWindowMaxima(std::vector<bool>& marks, const std::vector<uint32_t>& histogram, int blockSize);
    static int FindGridPhase(const std::vector<bool>& marks, int blockSize);
    float MeasureBlockiness(JpegGridPhase phase);

    float GetBlockiness() const { return blockiness; }
    bool HasResult() const { return hasResult; }

private:
    double Luminance(int x, int y) const;
    bool IsTransparent(int x, int y) const;
    void PollAbort() const;

    const Image<T>* image;
    const SingleChannelImage<T>* luminance;
    int32_t blockSize = 8;
    AbortTester* abortTester;
    float blockiness = 0;
    bool hasResult = false;
};
