// Reference bilinear and bicubic enlargement of a plane of doubles, and analytic edge pictures.
#include "testing/ReferenceInterpolation.h"

#include <algorithm>
#include <cmath>

namespace ReferenceInterpolation {

// Computes enlargements directly from their formulas in doubles, for use as expected results.
// Enlarge maps each output pixel back through SourceX and SourceY and has Sample weigh the source
// pixels around that position. Reads go through Plane::At, which clamps coordinates, so kernels
// may reach past the border; the call operators do no such check. RenderEdge needs no source plane
// and draws its edge from geometry alone.
Plane::Plane(int w, int h, double fill)
    : width(w)
    , height(h)
    , values(static_cast<size_t>(w) * h, fill)
{
}

double Plane::At(int x, int y) const
{
    return (*this)(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

namespace {

    // Kernel weight at distance t. Halfway between two pixels the four weights are -0.0625,
    // 0.5625, 0.5625 and -0.0625; they sum to 1, so Sample needs no normalising, but the negative
    // ones let results overshoot the source range.
    double Cubic(double t)
    {
        const double a = -0.5;
        t = std::abs(t);
        if (t < 1)
            return ((a + 2) * t - (a + 3)) * t * t + 1;
        if (t < 2)
            return ((a * t - 5 * a) * t + 8 * a) * t - 4 * a;
        return 0;
    }

} // namespace

double Sample(const Plane& plane, double x, double y, Kernel kernel)
{
    // floor, not a bare cast, keeps fx in 0..1 left of the first pixel: x = -0.25 gives ix = -1
    // and fx = 0.75.
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    const double fx = x - ix;
    const double fy = y - iy;
    if (kernel == Kernel::Bilinear) {
        const double top = plane.At(ix, iy) * (1 - fx) + plane.At(ix + 1, iy) * fx;
        const double bottom = plane.At(ix, iy + 1) * (1 - fx) + plane.At(ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
    double sum = 0;
    for (int j = -1; j <= 2; ++j) {
        double row = 0;
        for (int i = -1; i <= 2; ++i)
            row += plane.At(ix + i, iy + j) * Cubic(fx - i);
        sum += row * Cubic(fy - j);
    }
    return sum;
}

double SourceX(int x, const IntRect& crop, const IntRect& output)
{
    const double scale = static_cast<double>(output.Width()) / crop.Width();
    // Enlarging a crop of 0..4 to an output of 0..8 has scale 2, so output pixel 0 maps to (0 -
    // 3.5) / 2 + 1.5 = -0.25.
    return (x - ((output.Width() - 1) * 0.5 + output.left)) / scale + (crop.Width() - 1) * 0.5 + crop.left;
}

double SourceY(int y, const IntRect& crop, const IntRect& output)
{
    const double scale = static_cast<double>(output.Height()) / crop.Height();
    return (y - ((output.Height() - 1) * 0.5 + output.top)) / scale + (crop.Height() - 1) * 0.5 + crop.top;
}

Plane Enlarge(const Plane& plane, const IntRect& crop, const IntRect& output, Kernel kernel)
{
    Plane result(output.Width(), output.Height());
    for (int y = output.top; y < output.bottom; ++y)
        for (int x = output.left; x < output.right; ++x)
            result(x - output.left, y - output.top)
                = Sample(plane, SourceX(x, crop, output), SourceY(y, crop, output), kernel);
    return result;
}

Plane RenderEdge(int width, int height, double originX, double originY, double pitch, double cx, double cy,
    double nx, double ny, double low, double high)
{
    constexpr int kSteps = 64;
    Plane plane(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = originX + pitch * x;
            const double py = originY + pitch * y;
            // Far from the edge the square lies wholly on one side.
            const double distance = (px - cx) * nx + (py - cy) * ny;
            // With a unit normal, no point of the square is further than about 0.71 pitch from its
            // centre along the normal, so this shortcut never skips a pixel the edge crosses.
            if (std::abs(distance) > pitch) {
                plane(x, y) = distance > 0 ? high : low;
                continue;
            }
            int bright = 0;
            for (int j = 0; j < kSteps; ++j)
                for (int i = 0; i < kSteps; ++i) {
                    // The half step puts samples at cell centres, symmetric about the pixel:
                    // offsets run from -0.492 to +0.492 pitch.
                    const double sx = px + pitch * ((i + 0.5) / kSteps - 0.5);
                    const double sy = py + pitch * ((j + 0.5) / kSteps - 0.5);
                    // A sample exactly on the edge counts as dark.
                    bright += (sx - cx) * nx + (sy - cy) * ny > 0;
                }
            plane(x, y) = low + (high - low) * bright / double(kSteps * kSteps);
        }
    }
    return plane;
}

} // namespace ReferenceInterpolation
