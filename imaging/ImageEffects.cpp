// Checkerboard in transparent areas, whole-pixel shift and the anisotropic blur.
#include "imaging/ImageEffects.h"

#include "imaging/QVInterpolate.h"
#include "base/QVMath.h"
#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Gradient magnitude of full scale across both axes, MAX * sqrt(2), in single precision.
template <typename T> constexpr float GradientNormaliser();
template <> constexpr float GradientNormaliser<uint8_t>()
{
    return 360.62445f;
}
template <> constexpr float GradientNormaliser<uint16_t>()
{
    return 46340.95f;
}

} // namespace

namespace QVImageUtils {

template <typename T> void CheckerboardInTransparentAreas(Image<T>& image)
{
    const PixelOrganization& format = image.format;
    if (!format.hasAlpha || image.IsEmpty())
        return;
    const T full = SampleTraits<T>::unit;
    // The count is capped because the colour rows below hold only kMaxChannels samples. Those rows
    // start at zero, so the channels a branch does not set stay 0.
    const int count = std::min<int>(format.colorChannels, Pixel<T>::kMaxChannels);
    T colours[3][Pixel<T>::kMaxChannels] = {};
    if (format.colorSpace == ColorSpace::RGB) {
        const T rgb[3][3] = { { 0, 0, 0 }, { 0, full, 0 }, { full, 0, full } };
        for (int k = 0; k < 3; ++k)
            std::copy(rgb[k], rgb[k] + std::min(count, 3), colours[k]);
    } else if (format.colorSpace == ColorSpace::CMYK) {
        // Ink is stored inverted, so 0 means full ink. The all-zero row is therefore black, and {
        // 0, full, 0, full } is cyan plus yellow, which is green.
        const T cmyk[3][4] = { { 0, 0, 0, 0 }, { 0, full, 0, full }, { full, 0, full, full } };
        for (int k = 0; k < 3; ++k)
            std::copy(cmyk[k], cmyk[k] + std::min(count, 4), colours[k]);
    } else {
        std::fill(colours[1], colours[1] + count, full);
        std::fill(colours[2], colours[2] + count, full);
    }

    const int alpha = format.AlphaOffset();
    const int first = format.ColorOffset();
    typename Image<T>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(); it.Iterating(); it++) {
        // Only an alpha of exactly 0 qualifies; a pixel with alpha 1 of 255 keeps its colour.
        if (it[alpha] != T(0))
            continue;
        // Coordinates can be negative, where a plain % would give negative remainders and break
        // the pattern at the origin.
        const int a = Positive_iMod(it.X(), 6);
        const int b = Positive_iMod(it.Y(), 10);
        // Cells for which just one of the two tests holds take colours[0]. At x = 4, y = 7 neither
        // holds, so a >= 3 picks colours[1]; at x = 1, y = 2 both hold and colours[2] is used.
        const T* colour = (a < 3) != (b < 5) ? colours[0] : a >= 3 ? colours[1] : colours[2];
        std::copy(colour, colour + count, it.Samples() + first);
    }
}

template <typename T> void ShiftImageData(Image<T>& image, const Vector2<int>& offset)
{
    if (image.IsEmpty())
        return;
    const IntRect& bounds = image.Bounds();
    // Widening to 64 bits first keeps the absolute value defined even for the smallest int.
    const int64_t dx = offset.x, dy = offset.y;
    if ((dx == 0 && dy == 0) || std::llabs(dx) >= bounds.Width() || std::llabs(dy) >= bounds.Height())
        return;
    // The target is the part of the image that receives moved pixels. For columns 0 to 9 and dx =
    // 3 it is columns 3 to 9, read from columns 0 to 6.
    const IntRect target = bounds.OffsetEx(Vector2<int>(offset.x, offset.y)).Intersection(bounds);
    if (target.IsEmpty() || target == bounds)
        return;

    const int channels = image.format.channels;
    const size_t rowSamples = static_cast<size_t>(target.Width()) * static_cast<size_t>(channels);
    std::vector<T> row(rowSamples);
    const int sourceLeft = target.left - offset.x;
    // With no vertical offset, the source and target runs lie in the same row and can overlap,
    // which memcpy does not allow. Going through the row buffer separates the read from the write.
    auto moveRow = [&](int y) {
        const T* from = image.PixelAddress(sourceLeft, y - offset.y);
        std::memcpy(row.data(), from, rowSamples * sizeof(T));
        std::memcpy(image.PixelAddress(target.left, y), row.data(), rowSamples * sizeof(T));
    };
    // Walk away from the rows still to be read.
    if (offset.y <= 0) {
        // Here each row reads from itself or from a row further down. With dy = -2, row 0 takes
        // row 2, which is overwritten only later.
        for (int y = target.top; y < target.bottom; ++y)
            moveRow(y);
    } else {
        // Moving down needs the reverse order: with dy = 2 and ten rows, row 9 takes row 7 before
        // row 7 is replaced. Going downwards would copy already moved rows again.
        for (int y = target.bottom - 1; y >= target.top; --y)
            moveRow(y);
    }
}

template <typename T>
void AnisotropicBlur(
    SingleChannelImage<T>& image, double threshold, AbortTester& abortTester, ProgressRange& progress)
{
    if (image.IsEmpty())
        return;
    const IntRect& bounds = image.Bounds();
    // The central differences need all four neighbours, so the gradient is measured only inside
    // this one-pixel margin. Border pixels keep magnitude 0 and are skipped by any positive
    // threshold.
    const IntRect inner = bounds.Expanded(-1);
    const double total = double(bounds.Width()) * double(bounds.Height());
    double done = 0;
    double gx = 0, gy = 0;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        // An abort leaves through an exception, and the rows finished before it stay blurred.
        abortTester.ThrowIfAborted();
        for (int x = bounds.left; x < bounds.right; ++x) {
            double magnitude = 0;
            if (inner.Contains(x, y)) {
                gx = double(image.At(x + 1, y)) - double(image.At(x - 1, y));
                gy = double(image.At(x, y + 1)) - double(image.At(x, y - 1));
                const float length = std::sqrt(static_cast<float>(gx * gx + gy * gy));
                // Dividing by the largest possible length maps the gradient to 0..1. An 8-bit step
                // with gx = 255 and gy = 0 gives 255 / 360.62, about 0.71.
                magnitude = std::clamp(length / GradientNormaliser<T>(), 0.0f, 1.0f);
            }
            if (magnitude < threshold)
                continue;
            const double length = std::sqrt(gx * gx + gy * gy);
            // Without a usable gradient there is no edge direction. The fallback (1, 0) avoids
            // dividing by zero and places the two samples directly above and below the pixel.
            if (!(length >= 1e-10)) {
                gx = 1;
                gy = 0;
            } else {
                gx /= length;
                gy /= length;
            }
            // (gy, -gx) is the gradient turned by a quarter, so both samples lie along the edge
            // and not across it. For a vertical edge with gradient (1, 0) they are at y - 1 and y
            // + 1.
            const double s1 = QVInterpolate::Interpolate(image, Vector2<double>(x + gy, y - gx));
            const double s2 = QVInterpolate::Interpolate(image, Vector2<double>(x - gy, y + gx));
            const double current = image.At(x, y);
            // The mean is truncated, not rounded: 10, 11 and 11 give 10. Writing in place means
            // that later pixels in the scan read this smoothed value.
            image.At(x, y) = static_cast<T>((s2 + (current + s1)) / 3.0);
        }
        done += bounds.Width();
        progress.UpdateProgress(done / total);
    }
}

template void CheckerboardInTransparentAreas(Image<uint8_t>&);
template void CheckerboardInTransparentAreas(Image<uint16_t>&);
template void CheckerboardInTransparentAreas(Image<float>&);
template void ShiftImageData(Image<uint8_t>&, const Vector2<int>&);
template void ShiftImageData(Image<uint16_t>&, const Vector2<int>&);
template void AnisotropicBlur(SingleChannelImage<uint8_t>&, double, AbortTester&, ProgressRange&);
template void AnisotropicBlur(SingleChannelImage<uint16_t>&, double, AbortTester&, ProgressRange&);

} // namespace QVImageUtils
