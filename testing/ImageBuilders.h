// Test images at 8 bits, 16 bits and float: constants, gradients, steps, noise and alpha holes.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

#include <cstdint>
#include <memory>
#include <vector>

// Values are given as fractions of full scale (0..1) and stored with SampleTraits<T>, so the
// same builder call gives the "same" picture at every depth. Builders fill alpha, when the
// format has it, with full opacity unless they say otherwise. T = uint8_t, uint16_t, float.
namespace testimages {

// The sample for fraction f of full scale (rounded and held to range for integer samples).
template <typename T> T SampleFromFraction(double f);

// Every pixel the same: colour fractions per colour channel (one value is used for all), alpha
// full.
template <typename T>
std::shared_ptr<Image<T>> MakeConstantImage(
    const IntRect& bounds, const PixelOrganization& format, const std::vector<double>& colourFractions);

// Colour channel k runs 0..1 across the rectangle: k % 3 == 0 left to right, k % 3 == 1 top to
// bottom, k % 3 == 2 along the diagonal.
template <typename T>
std::shared_ptr<Image<T>> MakeGradientImage(const IntRect& bounds, const PixelOrganization& format);

// A vertical edge: colour `low` for x < edgeX, `high` from edgeX on.
template <typename T>
std::shared_ptr<Image<T>> MakeStepImage(
    const IntRect& bounds, const PixelOrganization& format, int edgeX, double low = 0.0, double high = 1.0);

// Uniform noise in [low, high] on every colour sample, reproducible from seed.
template <typename T>
std::shared_ptr<Image<T>> MakeNoiseImage(const IntRect& bounds, const PixelOrganization& format,
    uint32_t seed, double low = 0.0, double high = 1.0);

// Sets alpha in cells of cellSize × cellSize pixels (counted from the image's top-left): one
// cell in three fully transparent, one half transparent, one opaque, in a diagonal pattern.
// Colour is left as it is. Does nothing for a format without alpha.
template <typename T> void PunchAlphaHoles(Image<T>& image, int cellSize);

// Single-channel planes with the same conventions.
template <typename T>
std::shared_ptr<SingleChannelImage<T>> MakeConstantPlane(const IntRect& bounds, double fraction);
// 0..1 along the diagonal.
template <typename T> std::shared_ptr<SingleChannelImage<T>> MakeGradientPlane(const IntRect& bounds);
template <typename T>
std::shared_ptr<SingleChannelImage<T>> MakeNoisePlane(
    const IntRect& bounds, uint32_t seed, double low = 0.0, double high = 1.0);

// A small reproducible generator (splitmix64) for tests that need their own noise.
class TestRandom {
public:
    explicit TestRandom(uint64_t seed)
        : state(seed)
    {
    }
    uint64_t Next();
    // Uniform in [0, 1).
    double NextUnit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t state;
};

} // namespace testimages
