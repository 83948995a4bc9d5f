// Per-channel bilateral filter over the mirrored padded copy of the source.
#include "imaging/ChannelBilateralFilter.h"

#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Smooths an image by replacing each colour sample with a weighted average over a square window,
// where a neighbour counts by its distance and by how close its value in the same channel is.
// Filter prepares the region, makes the padded copy and computes the spatial weights once. Then,
// for each pixel and colour channel, it rebuilds the range weights, multiplies the two sets,
// normalises the product and sums. The scratch buffers are shared by all channels, so each channel
// must finish its sum before the next one starts.
template <typename T>
ChannelBilateralFilter<T>::ChannelBilateralFilter(int size, double sigmaSpatial, double sigmaRange)
    : BilateralFilterBase<T>(size, sigmaSpatial, sigmaRange)
{
}

template <typename T>
void ChannelBilateralFilter<T>::ComputeRangeWeights(
    std::vector<double>& weights, const Image<T>& padded, int channel, const Vector2<int>& centre) const
{
    const int r = this->radius;
    const int size = this->size;
    // An offset of -1 switches off the transparency test in the loop below.
    const int alphaOffset = this->useAlpha ? padded.format.AlphaOffset() : -1;
    weights.resize(static_cast<size_t>(this->windowArea));
    const T centreValue = padded.PixelAddress(centre.x, centre.y)[channel];
    const double* table = nullptr;
    int lastEntry = 0;
    if constexpr (SampleTraits<T>::isInteger) {
        table = this->rangeTable->data();
        lastEntry = static_cast<int>(this->rangeTable->size()) - 1;
    }
    double* w = weights.data();
    for (int j = 0; j < size; ++j) {
        // Each row starts r pixels left of centre, so padded must hold that margin around every
        // centre passed in.
        const T* pixel = padded.PixelAddress(centre.x - r, centre.y - r + j);
        for (int i = 0; i < size; ++i, pixel += padded.pixelStep) {
            double weight;
            if constexpr (SampleTraits<T>::isInteger) {
                // Samples beyond the 16-bit range would index past the table.
                const int difference
                    = std::abs(static_cast<int>(pixel[channel]) - static_cast<int>(centreValue));
                // For example, a centre of 200 and a tap of 180 differ by 20 and take table[20].
                weight = table[std::min(difference, lastEntry)];
            } else {
                // Float differences cannot index a table, so the exponential is evaluated for each
                // tap.
                const float difference = pixel[channel] - centreValue;
                weight = std::exp(-static_cast<double>(difference * difference) * this->rangeCoefficient);
            }
            if (alphaOffset >= 0 && this->IsTransparent(pixel[alphaOffset]))
                weight = 0.0;
            *w++ = weight;
        }
    }
}

template <typename T>
void ChannelBilateralFilter<T>::Filter(Image<T>& destination, const Image<T>& source, const IntRect& rect,
    AbortTester& abort, ProgressUpdateSink* sink, double from, double to)
{
    const IntRect region = this->PrepareFilter(destination, source, rect);
    if (region.IsEmpty())
        return;
    const Image<T> padded = this->MakePaddedCopy(source, region);
    std::vector<double> spatial;
    // Sized once here, so the resize in ComputeRangeWeights does not allocate again for every
    // pixel and channel.
    std::vector<double> range(static_cast<size_t>(this->windowArea));
    std::vector<double> combined(static_cast<size_t>(this->windowArea));
    this->ComputeSpatialWeights(spatial);

    const int colourOffset = padded.format.ColorOffset();
    const int colours = padded.format.colorChannels;
    this->Scan(destination, padded, region, abort, sink, from, to, [&](int x, int y, T* out) {
        const Vector2<int> centre(x, y);
        for (int k = 0; k < colours; ++k) {
            ComputeRangeWeights(range, padded, colourOffset + k, centre);
            this->MultiplyWeights(combined, spatial, range);
            this->NormalizeWeights(combined);
            // Only colour samples are written here; this step leaves the alpha sample of out
            // alone.
            out[colourOffset + k] = this->WeightedSum(padded, colourOffset + k, centre, combined);
        }
    });
}

template class ChannelBilateralFilter<uint8_t>;
template class ChannelBilateralFilter<uint16_t>;
template ChannelBilateralFilter<float>::ChannelBilateralFilter(int, double, double);
template void ChannelBilateralFilter<float>::ComputeRangeWeights(
    std::vector<double>&, const Image<float>&, int, const Vector2<int>&) const;
