// Rotated copy of a rectangle of a single-channel image.
#include "imaging/RotatedCopy.h"

#include "imaging/QVInterpolate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace QVImageUtils {

// Sizes the result by mapping rect's corners forward, then fills it by mapping each result pixel
// back through the b matrix, so no pixel is left without a value. A linear map takes a rectangle
// to a parallelogram, whose extremes lie at its corners. With a quarter turn (a12 = -1, a21 = 1,
// a11 = a22 = 0) the rect (0, 0, 4, 2) maps to X -2..0, Y 0..4, and grows to (-5, -3, 3, 7).
template <typename T>
std::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(
    const RotationTransform& transform, const IntRect& rect, const SingleChannelImage<T>& source)
{
    const double cornersX[4]
        = { double(rect.left), double(rect.right), double(rect.left), double(rect.right) };
    const double cornersY[4]
        = { double(rect.top), double(rect.top), double(rect.bottom), double(rect.bottom) };
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double X = transform.a11 * cornersX[i] + transform.a12 * cornersY[i];
        const double Y = transform.a21 * cornersX[i] + transform.a22 * cornersY[i];
        if (i == 0 || X < minX)
            minX = X;
        if (i == 0 || X > maxX)
            maxX = X;
        if (i == 0 || Y < minY)
            minY = Y;
        if (i == 0 || Y > maxY)
            maxY = Y;
    }
    // The grown bounds must fit 32-bit edges; a NaN or huge transform is refused.
    const double limit = 2147483647.0 - 8;
    const double edges[4] = { std::floor(minX), std::floor(minY), std::ceil(maxX), std::ceil(maxY) };
    for (double edge : edges) {
        // A NaN fails both comparisons, so the negated test catches it too. This runs before the
        // casts because converting an out-of-range double to int is undefined.
        if (!(edge > -limit && edge < limit))
            throw ImageSizeException("rotated copy bounds out of range");
    }
    IntRect bounds(static_cast<int>(edges[0]), static_cast<int>(edges[1]), static_cast<int>(edges[2]),
        static_cast<int>(edges[3]));
    // The 8 held back in limit keeps these 3 pixels from overflowing an edge.
    bounds.Expand(3);

    auto rotated = SingleChannelImage<T>::Create(bounds);
    if (rotated->IsEmpty())
        return rotated;
    typename SingleChannelImage<T>::LeftToRightTopToBottomIterator it(*rotated);
    for (it.Start(); it.Iterating(); it++) {
        const double X = it.X(), Y = it.Y();
        const Vector2<double> point(
            transform.b11 * X + transform.b12 * Y, transform.b21 * X + transform.b22 * Y);
        it.Value() = QVInterpolate::Interpolate(source, point);
    }
    return rotated;
}

// The template body lives here, so another sample type needs its own instantiation to link.
template std::shared_ptr<SingleChannelImage<uint8_t>> CreateRotatedCopy(
    const RotationTransform&, const IntRect&, const SingleChannelImage<uint8_t>&);
template std::shared_ptr<SingleChannelImage<uint16_t>> CreateRotatedCopy(
    const RotationTransform&, const IntRect&, const SingleChannelImage<uint16_t>&);

} // namespace QVImageUtils
