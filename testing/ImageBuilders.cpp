// Test image builders.
#include "testing/ImageBuilders.h"

#include "base/SampleTraits.h"

#include <algorithm>

namespace testimages {

// Steps the state by a constant, then scrambles a copy with shifts and multiplications. The result
// depends on the state alone, so equal seeds give equal sequences; unsigned overflow wraps by
// definition, and the arithmetic relies on that.
uint64_t TestRandom::Next()
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Scales by the sample type's own unit, so one fraction means the same brightness in every type: 0
// is none and 1 is full.
template <typename T> T SampleFromFraction(double f)
{
    return SampleTraits<T>::RoundToSample(f * SampleTraits<T>::unitDouble);
}

namespace {

    // Fills every pixel from colour(x, y, k) for the colour samples; alpha full.
    template <typename T, typename ColourFraction>
    std::shared_ptr<Image<T>> Build(
        const IntRect& bounds, const PixelOrganization& format, ColourFraction colour)
    {
        auto image = Image<T>::Create(bounds, format);
        const PixelOrganization& f = image->format;
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            for (int x = bounds.left; x < bounds.right; ++x) {
                T* pixel = image->PixelAddress(x, y);
                // Calls colour once per colour sample, row by row, left to right, with k rising.
                // MakeNoiseImage draws a random number in each call, so changing this order would
                // change its pictures for a given seed.
                for (int k = 0; k < f.colorChannels; ++k)
                    pixel[f.ColorOffset() + k] = SampleFromFraction<T>(colour(x, y, k));
                if (f.hasAlpha)
                    pixel[f.AlphaOffset()] = SampleTraits<T>::unit;
            }
        }
        return image;
    }

    // Runs from 0 at start to 1 at the last position, start + length - 1: with start 10 and length
    // 5, position 12 gives 0.5 and 14 gives 1. A length of 1 gives 0 instead of dividing by zero.
    double Ramp(int position, int start, int length)
    {
        return length <= 1 ? 0.0 : double(position - start) / (length - 1);
    }

} // namespace

template <typename T>
std::shared_ptr<Image<T>> MakeConstantImage(
    const IntRect& bounds, const PixelOrganization& format, const std::vector<double>& colourFractions)
{
    return Build<T>(bounds, format, [&](int, int, int k) {
        // An empty list gives black, and this test also keeps size() - 1 below from wrapping
        // round.
        if (colourFractions.empty())
            return 0.0;
        // The last fraction serves the remaining channels: {0.2, 0.6} gives 0.2, 0.6, 0.6.
        return colourFractions[std::min<size_t>(k, colourFractions.size() - 1)];
    });
}

template <typename T>
std::shared_ptr<Image<T>> MakeGradientImage(const IntRect& bounds, const PixelOrganization& format)
{
    const int w = bounds.Width(), h = bounds.Height();
    return Build<T>(bounds, format, [&](int x, int y, int k) {
        // The first channel rises to the right, the second downwards and the third along the
        // diagonal, so swapped channels or axes change the picture.
        switch (k % 3) {
        case 0:
            return Ramp(x, bounds.left, w);
        case 1:
            return Ramp(y, bounds.top, h);
        default:
            // The diagonal has w + h - 1 steps: in a 4 by 3 image the offsets sum to 0 through 5,
            // so the far corner is 5/5 = 1.
            return Ramp(x - bounds.left + y - bounds.top, 0, w + h - 1);
        }
    });
}

// The edge is an absolute coordinate, not an offset from bounds.left, and column edgeX itself is
// already high. An edge at or left of bounds.left makes the whole image high.
template <typename T>
std::shared_ptr<Image<T>> MakeStepImage(
    const IntRect& bounds, const PixelOrganization& format, int edgeX, double low, double high)
{
    return Build<T>(bounds, format, [&](int x, int, int) { return x < edgeX ? low : high; });
}

template <typename T>
std::shared_ptr<Image<T>> MakeNoiseImage(
    const IntRect& bounds, const PixelOrganization& format, uint32_t seed, double low, double high)
{
    // Lives for one call and is captured by reference, so each sample advances it. Alpha draws no
    // number.
    TestRandom random(seed);
    return Build<T>(bounds, format, [&](int, int, int) { return low + (high - low) * random.NextUnit(); });
}

// Changes alpha only, in square cells that repeat along the diagonals.
template <typename T> void PunchAlphaHoles(Image<T>& image, int cellSize)
{
    const PixelOrganization& f = image.format;
    // A cell size below 1 is turned away here because the loop divides by it.
    if (!f.hasAlpha || cellSize < 1)
        return;
    const IntRect& b = image.Bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        for (int x = b.left; x < b.right; ++x) {
            // With cellSize 8, offset (0, 0) is cell 0 and clear, (9, 0) is cell 1 and half
            // opaque, and (9, 9) is cell 2 and opaque.
            const int cell = ((x - b.left) / cellSize + (y - b.top) / cellSize) % 3;
            const double alpha = cell == 0 ? 0.0 : cell == 1 ? 0.5 : 1.0;
            image.PixelAddress(x, y)[f.AlphaOffset()] = SampleFromFraction<T>(alpha);
        }
    }
}

template <typename T>
std::shared_ptr<SingleChannelImage<T>> MakeConstantPlane(const IntRect& bounds, double fraction)
{
    auto plane = SingleChannelImage<T>::Create(bounds);
    plane->Fill(SampleFromFraction<T>(fraction));
    return plane;
}

// Uses the same diagonal ramp as the third channel of MakeGradientImage; a single row of three
// gives 0, 0.5, 1.
template <typename T> std::shared_ptr<SingleChannelImage<T>> MakeGradientPlane(const IntRect& bounds)
{
    auto plane = SingleChannelImage<T>::Create(bounds);
    const int w = bounds.Width(), h = bounds.Height();
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            plane->At(x, y) = SampleFromFraction<T>(Ramp(x - bounds.left + y - bounds.top, 0, w + h - 1));
    return plane;
}

template <typename T>
std::shared_ptr<SingleChannelImage<T>> MakeNoisePlane(
    const IntRect& bounds, uint32_t seed, double low, double high)
{
    auto plane = SingleChannelImage<T>::Create(bounds);
    // A new generator per call, drawn row by row, so the same seed, size and range repeat the same
    // plane.
    TestRandom random(seed);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            plane->At(x, y) = SampleFromFraction<T>(low + (high - low) * random.NextUnit());
    return plane;
}

// The template bodies are in this source file, so other files can link only to the types
// instantiated here. A new builder needs a line in this macro, and a new sample type needs a use
// of it.
#define TOLVAN_INSTANTIATE_BUILDERS(T)                                                                       \
    template T SampleFromFraction<T>(double);                                                                \
    template std::shared_ptr<Image<T>> MakeConstantImage<T>(                                                 \
        const IntRect&, const PixelOrganization&, const std::vector<double>&);                               \
    template std::shared_ptr<Image<T>> MakeGradientImage<T>(const IntRect&, const PixelOrganization&);       \
    template std::shared_ptr<Image<T>> MakeStepImage<T>(                                                     \
        const IntRect&, const PixelOrganization&, int, double, double);                                      \
    template std::shared_ptr<Image<T>> MakeNoiseImage<T>(                                                    \
        const IntRect&, const PixelOrganization&, uint32_t, double, double);                                 \
    template void PunchAlphaHoles<T>(Image<T>&, int);                                                        \
    template std::shared_ptr<SingleChannelImage<T>> MakeConstantPlane<T>(const IntRect&, double);            \
    template std::shared_ptr<SingleChannelImage<T>> MakeGradientPlane<T>(const IntRect&);                    \
    template std::shared_ptr<SingleChannelImage<T>> MakeNoisePlane<T>(                                       \
        const IntRect&, uint32_t, double, double);

TOLVAN_INSTANTIATE_BUILDERS(uint8_t)
TOLVAN_INSTANTIATE_BUILDERS(uint16_t)
TOLVAN_INSTANTIATE_BUILDERS(float)

#undef TOLVAN_INSTANTIATE_BUILDERS

// Planes also come in double.
template double SampleFromFraction<double>(double);
// Double gets the sample conversion and the plane builders only; the image builders and
// PunchAlphaHoles are not instantiated for it.
template std::shared_ptr<SingleChannelImage<double>> MakeConstantPlane<double>(const IntRect&, double);
template std::shared_ptr<SingleChannelImage<double>> MakeGradientPlane<double>(const IntRect&);
template std::shared_ptr<SingleChannelImage<double>> MakeNoisePlane<double>(
    const IntRect&, uint32_t, double, double);

} // namespace testimages
