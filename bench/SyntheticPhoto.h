// What the triangulation benchmarks share: a synthetic photograph and a progress sink that
// ignores progress.
#pragma once

#include "base/Image.h"
#include "base/ProgressUpdateSink.h"
#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace benchsupport {

class NoProgress : public ProgressUpdateSink {
public:
    void UpdateProgress(double) override { }
};

// Smooth shading, hard-edged shapes at many angles and fine noise, like a photograph's mix, so
// the mesh holds flipped diagonals of many shapes as a photograph's does.
template <typename T> Image<T> SyntheticPhoto(int width, int height)
{
    const double full = SampleTraits<T>::unitDouble;
    Image<T> image(IntRect(0, 0, width, height), PixelOrganization::MakeRGB());
    uint64_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double grain = static_cast<double>(state >> 40) / 16777216.0 - 0.5;
            const double shade = 0.5 + 0.3 * std::sin(x * 0.013) * std::cos(y * 0.021);
            const double shape
                = std::sin(x * 0.07 + y * 0.031) > 0.3 || std::hypot(x % 97 - 48, y % 83 - 41) < 20 ? 0.25
                                                                                                    : 0;
            for (int c = 0; c < 3; ++c) {
                const double v = (shade + shape * (c + 1) / 3 + 0.02 * grain) * full;
                image.At(x, y, c) = static_cast<T>(std::clamp(v, 0.0, full));
            }
        }
    }
    return image;
}

} // namespace benchsupport
