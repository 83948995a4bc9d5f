// Shared state and steps of the edge-preserving (bilateral) filters: window, weights, padding.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/SingleChannelImage.h"
#include "base/Vector2.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"

#include <cstdint>
#include <memory>
#include <vector>

// Each output sample is the normalised mean of its size × size neighbourhood, weighted by a
// spatial Gaussian of the distance and a range Gaussian of the difference in value. The
// derived filters differ only in what the range term compares. T = uint8_t (0..255) or
// uint16_t (0..32768); float has the range-weight step only.
template <typename T> class BilateralFilterBase {
public:
    double sigmaSpatial;
    // In sample units of T.
    double sigmaRange;
    // size / 2; size is always odd (an even size is taken one smaller).
    int32_t radius;
    int32_t size;
    // size × size taps; tap (i, j) (column i, row j) is stored at j × size + i and stands for
    // the neighbour at offset (i - radius, j - radius).
    int32_t windowArea;
    // Whether transparent pixels are excluded; set from the source by every Filter call.
    bool useAlpha = false;
    // Range weights by absolute sample difference (unit + 1 entries; none for float). Copies of
    // a filter share it.
    std::shared_ptr<const std::vector<double>> rangeTable;
    double rangeCoefficient; // 1 / (2 sigmaRange²)
    double spatialCoefficient; // 1 / (2 sigmaSpatial²)

    // size >= 1, both sigmas positive (std::invalid_argument otherwise).
    BilateralFilterBase(int windowSize, double spatialSigma, double rangeSigma);

    // Replaces the range table from rangeCoefficient: entry i is exp(-i² × rangeCoefficient).
    void BuildRangeTable();
    // Tap (i, j) gets exp(-((radius - i)² + (radius - j)²) × spatialCoefficient).
    void ComputeSpatialWeights(std::vector<double>& weights) const;
    // combined = spatial × range, tap by tap.
    void MultiplyWeights(std::vector<double>& combined, const std::vector<double>& spatial,
        const std::vector<double>& range) const;
    // Multiplies every weight by 1 / (sum of the weights).
    void NormalizeWeights(std::vector<double>& weights) const;
    // Σ weight × padded sample of channel over the window around centre (row by row, in
    // double), truncated toward zero (after a 1e-6 tolerance for the rounding of the weights)
    // and held to 0..unit.
    T WeightedSum(const Image<T>& padded, int channel, const Vector2<int>& centre,
        const std::vector<double>& weights) const;

    // Source coordinate read for v by the mirrored padding of [lo, hi): the edge pixel repeats
    // towards the low side but not towards the high side (period 2w - 1).
    static int MirroredCoordinate(int v, int lo, int hi);

protected:
    // Integer alpha 0, or float alpha below 1e-7, takes no part in a mean.
    static bool IsTransparent(T alpha);
    // A copy of source over rect grown by radius, its borders filled by mirroring.
    Image<T> MakePaddedCopy(const Image<T>& source, const IntRect& rect) const;
    // Checks shared by both Filter forms: sets useAlpha and returns the part of rect inside the
    // destination (empty: nothing to do).
    IntRect PrepareFilter(const Image<T>& destination, const Image<T>& source, const IntRect& rect);

    // Visits region column by column (progress once per finished column, abort polled at the
    // start of each), skips pixels that are transparent in padded when useAlpha is set, lets
    // filterPixel(x, y, destinationSamples) write the colour samples and then copies alpha.
    template <typename PixelFilter>
    void Scan(Image<T>& destination, const Image<T>& padded, const IntRect& region, AbortTester& abort,
        ProgressUpdateSink* sink, double from, double to, PixelFilter&& filterPixel) const
    {
        const int alphaOffset = padded.format.AlphaOffset();
        const bool withAlpha = useAlpha && alphaOffset >= 0;
        typename Image<T>::TopToBottomLeftToRightIterator it(destination);
        for (it.Start(region, sink, from, to); it.Iterating(); it++) {
            if (it.AtRowStart())
                abort.ThrowIfAborted();
            const int x = it.X();
            const int y = it.Y();
            if (withAlpha) {
                const T alpha = padded.PixelAddress(x, y)[alphaOffset];
                if (IsTransparent(alpha))
                    continue;
                filterPixel(x, y, it.Samples());
                it.Samples()[alphaOffset] = alpha;
            } else {
                filterPixel(x, y, it.Samples());
            }
        }
    }
};

extern template class BilateralFilterBase<uint8_t>;
extern template class BilateralFilterBase<uint16_t>;
extern template class BilateralFilterBase<float>;
