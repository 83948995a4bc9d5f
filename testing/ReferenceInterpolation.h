// Reference bilinear and bicubic enlargement of a plane of doubles, and analytic edge pictures,
// against which the triangulation's enlargement is judged in tests and benchmarks.
#pragma once

#include "base/IntRect.h"

#include <cstddef>
#include <vector>

namespace ReferenceInterpolation {

// A row-major plane of doubles; samples outside it repeat the nearest edge sample.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<double> values;

    Plane() = default;
    Plane(int w, int h, double fill = 0);
    double At(int x, int y) const;
    double& operator()(int x, int y) { return values[static_cast<std::size_t>(y) * width + x]; }
    double operator()(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

enum class Kernel {
    Bilinear,
    // Keys' cubic convolution with a = -0.5.
    Bicubic,
};

// The plane sampled at source position (x, y), pixel centres on integer coordinates.
double Sample(const Plane& plane, double x, double y, Kernel kernel);

// The source position of output pixel (x, y) under the enlargement's mapping: centres of crop
// and output coincide and sizes scale by output size / crop size.
double SourceX(int x, const IntRect& crop, const IntRect& output);
double SourceY(int y, const IntRect& crop, const IntRect& output);

// Enlarges the plane (its pixel (0, 0) at source position (0, 0)) onto the output rectangle.
Plane Enlarge(const Plane& plane, const IntRect& crop, const IntRect& output, Kernel kernel);

// A straight edge through point (cx, cy) whose normal (nx, ny) points to the bright side:
// every pixel of a width × height plane holds low + (high - low) × the share of its unit
// square on the bright side, the square spanning pitch × pitch around the pixel's position
// origin + pitch × (x, y). Shares are integrated over a 64 × 64 grid.
Plane RenderEdge(int width, int height, double originX, double originY, double pitch, double cx, double cy,
    double nx, double ny, double low, double high);

} // namespace ReferenceInterpolation
