// Splitting an image into per-sample planes and merging them back, with optional
// premultiplication by alpha.
#include "render/ChannelPlaneSet.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"

#include <algorithm>
#include <cstddef>

// Moves samples between an interleaved image and a set of single-channel planes over one
// rectangle, a row at a time. The constructor allocates the planes, SplitFrom fills them, the
// caller can filter them in between, and MergeInto writes them back. Both directions ask Converts
// about the image they are handed, so the planes keep no record of whether they hold premultiplied
// colour: splitting a straight-alpha image and merging into one marked premultiplied leaves the
// colour multiplied.
template <typename T>
ChannelPlaneSet<T>::ChannelPlaneSet(int32_t planeCount, const IntRect& planeRect, bool premultiply)
    : rect(planeRect)
    , count(planeCount)
    , premultiplied(premultiply)
{
    // Checked before the cast below, which would turn -1 into a huge size.
    if (planeCount < 0)
        throw RenderException();
    planes.reserve(static_cast<size_t>(planeCount));
    for (int32_t i = 0; i < planeCount; ++i)
        planes.push_back(Plane::Create(planeRect));
}

template <typename T> bool ChannelPlaneSet<T>::Converts(const Image<T>& image) const
{
    // Opaque images and images already premultiplied fail this test and are copied sample by
    // sample, even with the flag set.
    return image.format.hasAlpha && image.format.straightAlpha != 0 && premultiplied;
}

template <typename T> void ChannelPlaneSet<T>::SplitFrom(const Image<T>& image, AbortTester& abortTester)
{
    if (rect.IsEmpty())
        return;
    const int channels = image.Channels();
    const bool converts = Converts(image);
    // Converting needs an exact match because alpha goes to plane count - 1. A plain split may use
    // fewer planes: 3 planes over a 4-sample image take samples 0 to 2.
    if (image.IsEmpty() || !rect.EnclosedBy(image.Bounds())
        || (converts ? count != channels : count > channels))
        throw RenderException();

    using Traits = SampleTraits<T>;
    const uint32_t unit = Traits::unit;
    const int colours = image.format.colorChannels;
    const int colourOffset = image.format.ColorOffset();
    const int alphaOffset = image.format.AlphaOffset();
    std::vector<T*> rows(static_cast<size_t>(count));
    for (int y = rect.top; y < rect.bottom; ++y) {
        abortTester.ThrowIfAborted();
        for (int32_t i = 0; i < count; ++i)
            rows[i] = planes[i]->PixelAddress(rect.left, y);
        const T* pixel = image.PixelAddress(rect.left, y);
        for (int x = 0; x < rect.Width(); ++x, pixel += image.pixelStep) {
            if (converts) {
                const uint32_t alpha = pixel[alphaOffset];
                // Adding half a unit rounds to nearest: with a unit of 255, colour 200 at alpha
                // 128 gives (25600 + 127) / 255 = 100.
                for (int j = 0; j < colours; ++j)
                    rows[j][x] = static_cast<T>((pixel[colourOffset + j] * alpha + unit / 2) / unit);
                rows[count - 1][x] = static_cast<T>(alpha);
            } else {
                for (int32_t i = 0; i < count; ++i)
                    rows[i][x] = pixel[i];
            }
        }
    }
}

template <typename T> void ChannelPlaneSet<T>::MergeInto(Image<T>& image, AbortTester& abortTester) const
{
    if (image.IsEmpty())
        return;
    const int channels = image.Channels();
    const bool converts = Converts(image);
    // The reverse of the split's test: here the planes must enclose the image, and on the plain
    // path surplus planes are ignored.
    if (!image.Bounds().EnclosedBy(rect) || (converts ? count != channels : count < channels))
        throw RenderException();

    using Traits = SampleTraits<T>;
    const uint32_t unit = Traits::unit;
    const int colours = image.format.colorChannels;
    const int colourOffset = image.format.ColorOffset();
    const int alphaOffset = image.format.AlphaOffset();
    const IntRect bounds = image.Bounds();
    std::vector<const T*> rows(static_cast<size_t>(count));
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        abortTester.ThrowIfAborted();
        for (int32_t i = 0; i < count; ++i)
            rows[i] = planes[i]->PixelAddress(bounds.left, y);
        T* pixel = image.PixelAddress(bounds.left, y);
        for (int x = 0; x < bounds.Width(); ++x, pixel += image.pixelStep) {
            if (converts) {
                const uint32_t alpha = rows[count - 1][x];
                // Handled apart because the division below would be by zero.
                if (alpha == 0) {
                    std::fill(pixel, pixel + channels, T(0));
                    continue;
                }
                for (int j = 0; j < colours; ++j) {
                    // Rounding makes the round trip inexact: 100 at alpha 128 returns as 25564 /
                    // 128 = 199, not 200. Filtered colour can exceed its alpha, so 130 at alpha
                    // 128 gives 259, which without the clamp would wrap to 3 in 8 bits.
                    const uint32_t colour = (rows[j][x] * unit + alpha / 2) / alpha;
                    pixel[colourOffset + j] = static_cast<T>(std::min(unit, colour));
                }
                pixel[alphaOffset] = static_cast<T>(alpha);
            } else {
                for (int i = 0; i < channels; ++i)
                    pixel[i] = rows[i][x];
            }
        }
    }
}

template class ChannelPlaneSet<uint8_t>;
template class ChannelPlaneSet<uint16_t>;
