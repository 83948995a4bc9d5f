// Gradient-weighted centre of the luminance, against a unit-weight seed at the image centre.
#include "render/SmartCrop.h"

#include "base/SingleChannelImage.h"
#include "imaging/Luminance.h"

#include <algorithm>
#include <cmath>

// Works in two passes because the threshold needs the peak of the whole image and each gradient
// reads luminance from the rows above and below.
template <class T>
Vector2<double> EstimateSmartCropCenter(const Image<T>& image)
{
    const IntRect bounds = image.Bounds();
    SingleChannelImage<T> luminance(bounds);
    double peak = 0;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        const T* in = image.PixelAddress(bounds.left, y);
        T* out = luminance.PixelAddress(bounds.left, y);
        for (int x = bounds.left; x < bounds.right; ++x, in += image.pixelStep, ++out) {
            *out = GetPixelLuminance(image.format, in);
            peak = std::max(peak, double(*out));
        }
    }
    // Relative to the peak, so a peak of 200 gives 40; an all-black image gives 0, where every
    // pixel passes but adds zero weight.
    const double threshold = 0.2 * peak;

    // The seed keeps the divisors non-zero: a flat image yields its centre.
    double sumX = double((bounds.left + bounds.right) / 2);
    double sumY = double((bounds.top + bounds.bottom) / 2);
    double weightX = 1;
    double weightY = 1;
    // Clamping repeats the edge pixel, so border gradients become one-sided differences.
    auto at = [&](int x, int y) {
        Vector2<int> p = bounds.NearestInside(Vector2<int>(x, y));
        return float(*luminance.PixelAddress(p.x, p.y));
    };
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            float dx = at(x + 1, y) - at(x - 1, y);
            float dy = at(x, y + 1) - at(x, y - 1);
            double g = double(std::fabs(dx) + std::fabs(dy));
            if (g >= threshold) {
                sumX += x * g;
                sumY += y * g;
                weightX += g;
                weightY += g;
            }
        }
    }
    // With width 100, seed 50 and one pixel at x = 80 of gradient 99, this is (50 + 7920) / 100 /
    // 100 = 0.797.
    double cx = (sumX / weightX) / double(bounds.right - bounds.left);
    double cy = (sumY / weightY) / double(bounds.bottom - bounds.top);
    return Vector2<double>(std::clamp(cx, 0.0, 1.0), std::clamp(cy, 0.0, 1.0));
}

// The template body is visible only here, so other sample types need their own instantiation to
// link.
template Vector2<double> EstimateSmartCropCenter<uint8_t>(const Image<uint8_t>&);
template Vector2<double> EstimateSmartCropCenter<uint16_t>(const Image<uint16_t>&);
