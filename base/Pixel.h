// One pixel: its format header and its samples, either viewed in an image or held inline.
#pragma once

#include "base/PixelOrganization.h"

#include <algorithm>

template <typename T> class Pixel {
public:
    // Enough for every format of the system (CMYK with alpha is five samples).
    static constexpr int kMaxChannels = 16;

    PixelOrganization format;
    T store[kMaxChannels] = {};
    // The samples: into an image for a view, at store for a free-standing colour.
    T* samples = store;

    // A free-standing pixel with all samples 0.
    Pixel() = default;
    explicit Pixel(const PixelOrganization& pixelFormat)
        : format(pixelFormat)
    {
    }
    // A view of samples that live elsewhere (not owned).
    Pixel(const PixelOrganization& pixelFormat, T* viewed)
        : format(pixelFormat)
        , samples(viewed)
    {
    }
    // A copy of a view stays a view of the same samples; a copy of a free-standing pixel
    // holds its own copy of the samples.
    Pixel(const Pixel& other)
        : format(other.format)
        , samples(other.IsView() ? other.samples : store)
    {
        std::copy(std::begin(other.store), std::end(other.store), store);
    }
    Pixel& operator=(const Pixel& other)
    {
        if (this != &other) {
            format = other.format;
            std::copy(std::begin(other.store), std::end(other.store), store);
            samples = other.IsView() ? other.samples : store;
        }
        return *this;
    }

    bool IsView() const { return samples != store; }
    // A free-standing copy of this pixel's samples.
    Pixel Detached() const
    {
        Pixel result(format);
        std::copy(samples, samples + std::min<int>(format.channels, kMaxChannels), result.store);
        return result;
    }

    int Channels() const { return format.channels; }
    T& operator[](int k) { return samples[k]; }
    const T& operator[](int k) const { return samples[k]; }
    // Colour sample k (0-based among the colour samples) and the alpha sample.
    T& Color(int k) { return samples[format.ColorOffset() + k]; }
    const T& Color(int k) const { return samples[format.ColorOffset() + k]; }
    T& Alpha() { return samples[format.AlphaOffset()]; }
    const T& Alpha() const { return samples[format.AlphaOffset()]; }
};
