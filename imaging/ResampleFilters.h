// Separable 4- and 8-tap resamplers and nearest-neighbour copies between image rectangles.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"

#include <memory>
#include <vector>

// Every function maps sourceRect onto destinationRect (document coordinates): pixel centres
// lie at whole coordinates, the centre of destinationRect maps onto the centre of sourceRect
// and distances scale by sourceRect's size over destinationRect's. They write every pixel of
// destination's own bounds and nothing else, so a destination tile gives exactly the pixels
// of the whole destination there. Both images need the same samples per pixel
// (std::invalid_argument otherwise); both rectangles need positive width and height.
// Working arrays are allocated before the first write, so std::bad_alloc leaves the
// destination unchanged. T = uint8_t, uint16_t, float.
namespace QVImageUtils {

// Separable filters with 4 and 8 taps per axis. kernelTable entry j holds the kernel at tap
// distance 2j / (size - 1) (4 taps) or 4j / (size - 1) (8 taps); each tap set is normalised
// by its sum. Reads go to the source's bounds only, mirrored once about the edge pixel and
// then held inside. Results round to the nearest sample and clamp to 0..unit (float: clamp to
// 0..1 without rounding).
template <typename T>
void ScaleImage4tap(Image<T>& destination, const Image<T>& source, const IntRect& sourceRect,
    const IntRect& destinationRect, const std::vector<float>& kernelTable);
template <typename T>
void ScaleImage8tap(Image<T>& destination, const Image<T>& source, const IntRect& sourceRect,
    const IntRect& destinationRect, const std::vector<float>& kernelTable);

template <typename T, int Taps> struct TapRows;
// ScaleImage4tap's rows of target, a destination of that mapping, one at a time from its top:
// each call of Next writes the next row's target.Width() × samples-per-pixel samples, the same
// ones ScaleImage4tap writes there, into out (consecutive), with no destination image. Throws
// as ScaleImage4tap does, from the constructor.
template <typename T> class FourTapRows {
public:
    FourTapRows(const Image<T>& source, const IntRect& sourceRect, const IntRect& destinationRect,
        const IntRect& target, const std::vector<float>& kernelTable);
    ~FourTapRows();
    FourTapRows(const FourTapRows&) = delete;
    FourTapRows& operator=(const FourTapRows&) = delete;
    void Next(T* out);

private:
    std::unique_ptr<TapRows<T, 4>> rows;
    int height;
    int next = 0;
};

// Copies the nearest source pixel, held inside sourceRect ∩ the source's bounds (the source's
// bounds when they do not meet).
template <typename T>
void ScaleImageNearestNeighbor(
    Image<T>& destination, const Image<T>& source, const IntRect& sourceRect, const IntRect& destinationRect);

// Copies the nearest source pixel, held inside the whole source image. Images with equal
// bounds are copied as they are, whatever the rectangles.
template <typename T>
void ScaleImageNearestNeighborShift(
    Image<T>& destination, const Image<T>& source, const IntRect& sourceRect, const IntRect& destinationRect);

} // namespace QVImageUtils
