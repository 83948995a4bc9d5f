// Guided bilateral filter over the mirrored padded copy of the source.
#include "imaging/BilateralFilter.h"

#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Smooths each pixel with a weighted mean of its window, where weights fall with distance and with
// the difference in a one-channel guide, so strong edges survive. Filter first calls
// PrepareFilter, which sets the useAlpha flag that the later steps read, then builds the padded
// copy, the guide and the spatial weights once. For each pixel that Scan visits, it computes range
// weights, multiplies them by the spatial ones, normalises the product and applies it to every
// colour channel.
template <typename T>
BilateralFilter<T>::BilateralFilter(int size, double sigmaSpatial, double sigmaRange)
    : BilateralFilterBase<T>(size, sigmaSpatial, sigmaRange)
{
}

// Works on the padded copy, so the guide covers the mirrored borders too. For example, 8-bit
// colours 10, 20 and 31 have a mean of 20.33, stored as 20.
template <typename T> SingleChannelImage<T> BilateralFilter<T>::MakeGuide(const Image<T>& padded) const
{
    const IntRect bounds = padded.Bounds();
    SingleChannelImage<T> guide(bounds);
    const int colourOffset = padded.format.ColorOffset();
    const int colours = padded.format.colorChannels;
    const bool gray = padded.format.colorSpace == ColorSpace::Gray;
    constexpr double unit = SampleTraits<T>::unitDouble;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        const T* in = padded.PixelAddress(bounds.left, y) + colourOffset;
        T* out = guide.PixelAddress(bounds.left, y);
        for (int x = bounds.left; x < bounds.right; ++x, in += padded.pixelStep, ++out) {
            if (gray) {
                *out = in[0];
                // A grey sample is copied without the cap used below, so a 16-bit guide value can
                // exceed full scale.
                continue;
            }
            double t = 0.0;
            for (int k = 0; k < colours; ++k)
                t += static_cast<double>(in[k]) / unit;
            // With no colour channels the mean is 0 instead of 0 / 0. The next line holds it to
            // 0..1 before scaling, because converting an out-of-range double to an integer type is
            // undefined.
            t = colours > 0 ? t / colours : 0.0;
            *out = t < 0.0 ? T(0) : static_cast<T>(std::min(t, 1.0) * unit);
        }
    }
    return guide;
}

// The whole window around centre must lie inside padded, whose bounds the guide shares. With
// sigmaRange 10 the coefficient is 0.005, so an integer difference of 20 gives exp(-400 x 0.005),
// about 0.135.
template <typename T>
void BilateralFilter<T>::ComputeRangeWeights(std::vector<double>& weights, const SingleChannelImage<T>& guide,
    const Image<T>& padded, const Vector2<int>& centre) const
{
    const int r = this->radius;
    const int size = this->size;
    const int alphaOffset = this->useAlpha ? padded.format.AlphaOffset() : -1;
    weights.resize(static_cast<size_t>(this->windowArea));
    const T centreValue = guide.At(centre.x, centre.y);
    const double* table = nullptr;
    int lastEntry = 0;
    if constexpr (SampleTraits<T>::isInteger) {
        table = this->rangeTable->data();
        // The last valid index, equal to full scale: 255 for 8 bits, 32768 for 16 bits.
        lastEntry = static_cast<int>(this->rangeTable->size()) - 1;
    }
    // Filled row by row, the same order as the spatial weights, so the two can be multiplied index
    // by index.
    double* w = weights.data();
    for (int j = 0; j < size; ++j) {
        const int y = centre.y - r + j;
        const T* g = guide.PixelAddress(centre.x - r, y);
        const T* pixel = padded.PixelAddress(centre.x - r, y);
        for (int i = 0; i < size; ++i, ++g, pixel += padded.pixelStep) {
            double weight;
            if constexpr (SampleTraits<T>::isInteger) {
                // A grey guide is the sample itself, which at 16 bits may lie beyond full scale;
                // its differences would index past the table.
                weight = table[std::min(std::abs(static_cast<int>(*g) - static_cast<int>(centreValue)), lastEntry)];
            } else {
                const float difference = *g - centreValue;
                weight = std::exp(-static_cast<double>(difference * difference) * this->rangeCoefficient);
            }
            if (alphaOffset >= 0 && this->IsTransparent(pixel[alphaOffset]))
                weight = 0.0;
            *w++ = weight;
        }
    }
}

template <typename T>
void BilateralFilter<T>::Filter(Image<T>& destination, const Image<T>& source, const IntRect& rect,
    AbortTester& abort, ProgressUpdateSink* sink, double from, double to)
{
    const IntRect region = this->PrepareFilter(destination, source, rect);
    if (region.IsEmpty())
        return;
    // Every read goes to the padded copy, made before the first write, so source may be
    // destination.
    const Image<T> padded = this->MakePaddedCopy(source, region);
    const SingleChannelImage<T> guide = MakeGuide(padded);
    std::vector<double> spatial;
    // Allocated once and overwritten for every pixel, which avoids an allocation per pixel.
    std::vector<double> range(static_cast<size_t>(this->windowArea));
    std::vector<double> combined(static_cast<size_t>(this->windowArea));
    this->ComputeSpatialWeights(spatial);

    const int colourOffset = padded.format.ColorOffset();
    const int colours = padded.format.colorChannels;
    this->Scan(destination, padded, region, abort, sink, from, to, [&](int x, int y, T* out) {
        const Vector2<int> centre(x, y);
        ComputeRangeWeights(range, guide, padded, centre);
        this->MultiplyWeights(combined, spatial, range);
        this->NormalizeWeights(combined);
        // Only colour samples are written here; Scan copies the alpha afterwards.
        for (int k = 0; k < colours; ++k)
            out[colourOffset + k] = this->WeightedSum(padded, colourOffset + k, centre, combined);
    });
}

template class BilateralFilter<uint8_t>;
template class BilateralFilter<uint16_t>;
// Float gets just the constructor and the range-weight step. The member definitions live in this
// source file, so calling Filter or MakeGuide for float elsewhere would not link.
template BilateralFilter<float>::BilateralFilter(int, double, double);
template void BilateralFilter<float>::ComputeRangeWeights(
    std::vector<double>&, const SingleChannelImage<float>&, const Image<float>&, const Vector2<int>&) const;
