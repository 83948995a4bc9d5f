// One single-channel plane per sample of a pixel over one rectangle, so that single-channel
// filters can blur and resample each channel of an image on its own.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

#include <cstdint>
#include <memory>
#include <vector>

class AbortTester;

// With the premultiplied flag set, an image with straight alpha is premultiplied on the way
// into the planes and divided back on the way out, so that blurring transparent pixels does
// not bleed their colour. Planes 0 to n - 1 then hold the n colour samples and the last plane
// holds alpha (wherever alpha sits in the pixel); otherwise plane i holds sample i.
// T is uint8_t (full scale 255) or uint16_t (full scale 32768).
template <typename T> class ChannelPlaneSet {
public:
    using Plane = SingleChannelImage<T>;

    std::vector<std::shared_ptr<Plane>> planes;
    IntRect rect;
    int32_t count = 0;
    bool premultiplied = false;

    // Allocates planeCount planes over planeRect (samples not meaningful until written).
    // A count of 0 gives no planes; a negative count is refused with RenderException.
    ChannelPlaneSet(int32_t planeCount, const IntRect& planeRect, bool premultiply);

    // Fills the planes from the image's pixels inside rect, which the image must cover.
    // Polls ThrowIfAborted once per row. RenderException when the image does not cover rect or
    // its channels cannot map onto the planes (more planes than samples; with premultiplying,
    // a plane count other than the sample count).
    void SplitFrom(const Image<T>& image, AbortTester& abortTester);
    // Writes every pixel of the image's bounds, which the planes must cover. A pixel whose
    // alpha plane holds 0 becomes all zeros on the dividing path. An image marked premultiplied
    // takes the planes unchanged. Polls ThrowIfAborted once per row. RenderException when the
    // planes do not cover the image or are fewer than its samples.
    void MergeInto(Image<T>& image, AbortTester& abortTester) const;

private:
    bool Converts(const Image<T>& image) const;
};

extern template class ChannelPlaneSet<uint8_t>;
extern template class ChannelPlaneSet<uint16_t>;
