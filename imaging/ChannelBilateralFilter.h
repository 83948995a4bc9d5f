// Per-channel bilateral filter: every colour channel weighs its neighbours by its own values.
#pragma once

#include "imaging/BilateralFilterBase.h"

// Like BilateralFilter, but the range term compares each colour channel with itself, so each
// channel of a pixel gets its own set of weights. T = uint8_t, uint16_t (float: the
// range-weight step only).
template <typename T> class ChannelBilateralFilter : public BilateralFilterBase<T> {
public:
    ChannelBilateralFilter(int size, double sigmaSpatial, double sigmaRange);

    // As BilateralFilter::Filter, with per-channel range weights.
    void Filter(Image<T>& destination, const Image<T>& source, const IntRect& rect, AbortTester& abort,
        ProgressUpdateSink* sink, double from, double to);

    // Tap (i, j) gets rangeTable[|channel(tap) - channel(centre)|] (the index held to the
    // table), 0 for a transparent tap when useAlpha is set.
    void ComputeRangeWeights(
        std::vector<double>& weights, const Image<T>& padded, int channel, const Vector2<int>& centre) const;
};

extern template class ChannelBilateralFilter<uint8_t>;
extern template class ChannelBilateralFilter<uint16_t>;
