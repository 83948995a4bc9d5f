// Bilinear point sampling of multi-channel and single-channel images.
#include "imaging/QVInterpolate.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Truncation toward zero for integer samples, nearest float for float samples.
template <typename T> T ToSample(double v)
{
    return static_cast<T>(v);
}

// floor(v) as an int when it lies in a range where neighbours +1 still fit; otherwise false.
bool FloorToInt(double v, int& result)
{
    const double f = std::floor(v);
    if (!(f >= double(std::numeric_limits<int>::min()) && f < double(std::numeric_limits<int>::max())))
        return false;
    result = static_cast<int>(f);
    return true;
}

struct Bilinear {
    double weight[4]; // P00, P01, P10, P11
};

Bilinear Weights(double fx, double fy)
{
    return { { (1 - fx) * (1 - fy), (1 - fx) * fy, fx * (1 - fy), fx * fy } };
}

// The weighted sum of the samples in the order P00, P01, P10, P11, converted to T; or the common
// sample itself when every neighbour with weight holds the same one (exact where rounding of the
// weights would otherwise truncate a constant down by one).
template <typename T> T CombineToSample(const double weight[4], const T samples[4])
{
    int first = -1;
    bool uniform = true;
    for (int n = 0; n < 4; ++n) {
        if (weight[n] == 0)
            continue;
        if (first < 0)
            first = n;
        else if (samples[n] != samples[first])
            uniform = false;
    }
    if (first < 0)
        return T(0);
    if (uniform)
        return samples[first];
    return ToSample<T>(
        weight[0] * samples[0] + weight[1] * samples[1] + weight[2] * samples[2] + weight[3] * samples[3]);
}

} // namespace

namespace QVInterpolate {

template <typename T>
void InterpolatePremultiplied(const Image<T>& image, const Vector2<double>& point, Pixel<T>& out)
{
    const int channels = image.format.channels;
    if (image.IsEmpty()) {
        for (int c = 0; c < channels; ++c)
            out.samples[c] = T(0);
        return;
    }
    const IntRect& bounds = image.Bounds();
    double px = point.x, py = point.y;
    // Held inside; a NaN coordinate is taken as the first column or row.
    if (!(px >= bounds.left))
        px = bounds.left;
    else if (px > bounds.right - 0.01)
        px = bounds.right - 0.01;
    if (!(py >= bounds.top))
        py = bounds.top;
    else if (py > bounds.bottom - 0.01)
        py = bounds.bottom - 0.01;

    int x0 = 0, y0 = 0;
    FloorToInt(px, x0);
    FloorToInt(py, y0);
    const double fx = px - x0, fy = py - y0;
    const int x1 = x0 + 1 < bounds.right ? x0 + 1 : x0;
    const int y1 = y0 + 1 < bounds.bottom ? y0 + 1 : y0;
    const T* p00 = image.PixelAddress(x0, y0);
    const T* p01 = image.PixelAddress(x0, y1);
    const T* p10 = image.PixelAddress(x1, y0);
    const T* p11 = image.PixelAddress(x1, y1);
    const Bilinear w = Weights(fx, fy);
    for (int c = 0; c < channels; ++c) {
        const T samples[4] = { p00[c], p01[c], p10[c], p11[c] };
        out.samples[c] = CombineToSample(w.weight, samples);
    }
}

template <typename T> void Interpolate(const Image<T>& image, const Vector2<double>& point, Pixel<T>& out)
{
    if (!image.format.hasAlpha) {
        InterpolatePremultiplied(image, point, out);
        return;
    }
    const PixelOrganization& format = image.format;
    const int colorOffset = format.ColorOffset();
    const int alphaOffset = format.AlphaOffset();
    const int colorChannels = format.colorChannels;

    int x0 = 0, y0 = 0;
    const bool placed = FloorToInt(point.x, x0) && FloorToInt(point.y, y0);
    const double fx = placed ? point.x - x0 : 0.0;
    const double fy = placed ? point.y - y0 : 0.0;
    const Bilinear geometric = Weights(fx, fy);

    // Neighbours outside the image (or of an image without samples) are transparent.
    const T* neighbour[4] = { nullptr, nullptr, nullptr, nullptr };
    if (placed && !image.IsEmpty()) {
        const int xs[4] = { x0, x0, x0 + 1, x0 + 1 };
        const int ys[4] = { y0, y0 + 1, y0, y0 + 1 };
        for (int n = 0; n < 4; ++n) {
            if (image.Bounds().Contains(xs[n], ys[n]))
                neighbour[n] = image.PixelAddress(xs[n], ys[n]);
        }
    }

    T alphas[4];
    double weighted[4];
    for (int n = 0; n < 4; ++n) {
        alphas[n] = neighbour[n] ? neighbour[n][alphaOffset] : T(0);
        weighted[n] = geometric.weight[n] * alphas[n];
    }
    const double coverage = weighted[0] + weighted[1] + weighted[2] + weighted[3];
    out.samples[alphaOffset] = CombineToSample(geometric.weight, alphas);
    if (coverage == 0) {
        for (int c = 0; c < colorChannels; ++c)
            out.samples[colorOffset + c] = T(0);
        return;
    }
    // Divided rather than multiplied by 1 / coverage: a lone neighbour then keeps weight exactly 1.
    for (int n = 0; n < 4; ++n)
        weighted[n] /= coverage;
    for (int c = 0; c < colorChannels; ++c) {
        T samples[4];
        for (int n = 0; n < 4; ++n)
            samples[n] = neighbour[n] ? neighbour[n][colorOffset + c] : T(0);
        out.samples[colorOffset + c] = CombineToSample(weighted, samples);
    }
}

template <typename T> T Interpolate(const SingleChannelImage<T>& image, const Vector2<double>& point)
{
    int x0 = 0, y0 = 0;
    if (!FloorToInt(point.x, x0) || !FloorToInt(point.y, y0))
        return image.outsideValue;
    const double fx = point.x - x0, fy = point.y - y0;
    const T p00 = image.ValueOrOutside(x0, y0);
    const T p01 = image.ValueOrOutside(x0, y0 + 1);
    const T p10 = image.ValueOrOutside(x0 + 1, y0);
    const T p11 = image.ValueOrOutside(x0 + 1, y0 + 1);
    if (p00 == p01 && p00 == p10 && p00 == p11)
        return p00;
    const double v = p00 * (1 - fx) * (1 - fy) + p01 * (1 - fx) * fy + p10 * fx * (1 - fy) + p11 * fx * fy;
    return static_cast<T>(v);
}

template void Interpolate(const Image<uint8_t>&, const Vector2<double>&, Pixel<uint8_t>&);
template void Interpolate(const Image<uint16_t>&, const Vector2<double>&, Pixel<uint16_t>&);
template void Interpolate(const Image<float>&, const Vector2<double>&, Pixel<float>&);
template void InterpolatePremultiplied(const Image<uint8_t>&, const Vector2<double>&, Pixel<uint8_t>&);
template void InterpolatePremultiplied(const Image<uint16_t>&, const Vector2<double>&, Pixel<uint16_t>&);
template void InterpolatePremultiplied(const Image<float>&, const Vector2<double>&, Pixel<float>&);
template uint8_t Interpolate(const SingleChannelImage<uint8_t>&, const Vector2<double>&);
template uint16_t Interpolate(const SingleChannelImage<uint16_t>&, const Vector2<double>&);

} // namespace QVInterpolate
