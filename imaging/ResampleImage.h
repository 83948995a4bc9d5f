// Resampling of an image rectangle onto another by filter type, with the kernel tables it uses.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"

#include <cstdint>
#include <memory>
#include <vector>

// Filter types of ResampleImage. Compared as unsigned: a negative type counts as above 5.
enum ResampleFilter : int32_t {
    kResampleNearestNeighbor = 0,
    kResampleTriangle = 1, // widened by the support factor when shrinking, 4 taps
    kResampleBicubic = 2, // Keys cubic convolution, a = -0.5, never widened, 4 taps
    kResampleWindowedSinc = 3, // sinc(x/f) sinc(x/2f) / f on [0, f), 8 taps
    kResampleWindowedSincUnwidened = 4, // the same with f = 1, 8 taps
    kResampleNearestNeighborShift = 5,
};

// Entries of every kernel table.
constexpr int kResampleKernelTableSize = 10000;

// The support factor f in [1, 2] that widens the triangle and sinc kernels when the image
// shrinks: 0.9 × the larger of (source side - 1) / (destination side - 1) over both axes, a
// difference of 0 or less counting as 1, in single precision.
float ResampleSupportFactor(const IntRect& sourceRect, const IntRect& destinationRect);

// The kernel table of a filtered type (1 to 4) for support factor f (ignored by types 2 and 4):
// kResampleKernelTableSize floats, entry i at tap distance 2i / 9999 (4 taps) or 4i / 9999
// (8 taps). Tables are built once per type and factor and then shared; null for other types.
std::shared_ptr<const std::vector<float>> ResampleKernelTable(int filterType, float supportFactor);

// Resamples sourceRect of source onto destinationRect (document coordinates of the two images)
// with the given filter type. Writes only destination's own bounds, which may be a tile of
// destinationRect. Equal-sized rectangles copy source at its own coordinates whatever the type;
// an unknown type leaves destination untouched. Both images need the same pixel layout.
// std::bad_alloc leaves the destination unchanged. T = uint8_t, uint16_t.
template <typename T>
void ResampleImage(Image<T>& destination, const Image<T>& source, const IntRect& sourceRect,
    const IntRect& destinationRect, int filterType);
