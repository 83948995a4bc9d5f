// Guided bilateral filter: one set of range weights per pixel from the mean of its colours.
#pragma once

#include "imaging/BilateralFilterBase.h"

// The range term compares neighbours in a guide image, the per-pixel mean of the colour
// channels (the grey sample itself for Gray images), so all colour channels of a pixel share
// one set of weights. T = uint8_t, uint16_t (float: the range-weight step only).
template <typename T> class BilateralFilter : public BilateralFilterBase<T> {
public:
    // size >= 1 (an even size counts one smaller), both sigmas positive.
    BilateralFilter(int size, double sigmaSpatial, double sigmaRange);

    // Writes the filtered pixels of rect into destination, reading only source (its bounds
    // extended by mirroring); source and destination share one pixel format and may be the
    // same image. Only the part of rect inside destination is written. With alpha, transparent
    // pixels are left as they were, transparent neighbours take no part, and filtered pixels
    // keep the source's alpha. Progress runs from..to once per column; abort is polled at the
    // start of each column and throws RenderAbortException, leaving earlier columns written.
    // Samples are truncated toward zero (a flat area stays flat).
    void Filter(Image<T>& destination, const Image<T>& source, const IntRect& rect, AbortTester& abort,
        ProgressUpdateSink* sink, double from, double to);

    // Tap (i, j) gets rangeTable[|G(tap) - G(centre)|], 0 for a transparent tap when useAlpha is
    // set (float: exp(-(difference²) × rangeCoefficient)).
    void ComputeRangeWeights(std::vector<double>& weights, const SingleChannelImage<T>& guide,
        const Image<T>& padded, const Vector2<int>& centre) const;

    // The guide over padded's bounds: the grey sample, or min(1, mean of colour / unit) × unit
    // truncated.
    SingleChannelImage<T> MakeGuide(const Image<T>& padded) const;
};

extern template class BilateralFilter<uint8_t>;
extern template class BilateralFilter<uint16_t>;
