// Luminance of the triangulation's source strip, the surface whose bends the mesh follows.
#include "render/ddt/TriangulationLuminance.h"

#include "imaging/SampleTraits.h"
#include "render/AbortTester.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// Reduces a rectangle of source pixels to one brightness sample each.
// ComputeTriangulationLuminance takes the rectangle from the destination and hands each pixel to
// PixelLuminance, which chooses by colour space and shares Rec601 between RGB and CMYK. The result
// is stored as it is or first divided by alpha. Nothing carries over from one pixel to the next.
uint32_t Rec601(uint32_t r, uint32_t g, uint32_t b)
{
    // The weights sum to 32768, so equal inputs v return v and full scale stays full scale; 16384
    // is the half that rounds to nearest.
    return (9798u * r + 19234u * g + 3736u * b + 16384u) >> 15;
}

} // namespace

template <typename T> T PixelLuminance(const PixelOrganization& format, const T* pixel)
{
    const uint32_t full = static_cast<uint32_t>(SampleTraits<T>::unit);
    const T* colour = pixel + format.ColorOffset();
    const int32_t count = format.colorChannels;
    switch (format.colorSpace) {
    case ColorSpace::RGB:
        if (count < 3)
            return colour[0];
        return static_cast<T>(Rec601(colour[0], colour[1], colour[2]));
    case ColorSpace::HSB:
        return count < 3 ? colour[0] : colour[2];
    case ColorSpace::CMYK: {
        if (count < 4)
            return colour[0];
        const uint32_t k = colour[3];
        // A full fourth sample leaves the colours as they are and 0 gives 0. In 8 bits, 200 with k
        // = 128 becomes 25600 / 255 = 100, rounded down.
        return static_cast<T>(Rec601(colour[0] * k / full, colour[1] * k / full, colour[2] * k / full));
    }
    case ColorSpace::Lab:
        return colour[0];
    case ColorSpace::Gray:
    case ColorSpace::Duotone:
        return pixel[0];
    default:
        return 0;
    }
}

template <typename T>
void ComputeTriangulationLuminance(
    const Image<T>& source, SingleChannelImage<T>& destination, bool divideByAlpha, AbortTester& abortTester)
{
    const IntRect area = destination.Bounds();
    // An empty rectangle passes wherever it lies, as no pixel is then read.
    if (!area.IsEmpty() && !area.EnclosedBy(source.Bounds()))
        throw std::invalid_argument("luminance rectangle lies outside its source");
    const PixelOrganization& format = source.format;
    const bool unpremultiply = divideByAlpha && format.hasAlpha && format.straightAlpha == 0;
    const int alphaOffset = format.AlphaOffset();
    const float alphaFull = static_cast<float>(SampleTraits<T>::unit);
    const double full = SampleTraits<T>::unitDouble;
    for (int y = area.top; y < area.bottom; ++y) {
        // An abort leaves the rows already written in destination.
        abortTester.ThrowIfAborted();
        const T* in = source.PixelAddress(area.left, y);
        T* out = destination.PixelAddress(area.left, y);
        for (int x = area.left; x < area.right; ++x, in += source.pixelStep, ++out) {
            const T luminance = PixelLuminance(format, in);
            if (!unpremultiply) {
                *out = luminance;
                continue;
            }
            const float alpha = static_cast<float>(in[alphaOffset]) / alphaFull;
            // Zero alpha keeps the luminance, avoiding a division by zero. In 8 bits, 60 at alpha
            // 100 gives 153, while 200 gives 510 and is held to 255.
            const double value
                = alpha == 0 ? luminance : static_cast<double>(static_cast<float>(luminance) / alpha);
            *out = static_cast<T>(std::min(full, value + 0.5));
        }
    }
    abortTester.ThrowIfAborted();
}

// The templates are defined in this file, so another sample type needs its own instantiation here
// to link.
template uint8_t PixelLuminance<uint8_t>(const PixelOrganization&, const uint8_t*);
template uint16_t PixelLuminance<uint16_t>(const PixelOrganization&, const uint16_t*);
template void ComputeTriangulationLuminance<uint8_t>(
    const Image<uint8_t>&, SingleChannelImage<uint8_t>&, bool, AbortTester&);
template void ComputeTriangulationLuminance<uint16_t>(
    const Image<uint16_t>&, SingleChannelImage<uint16_t>&, bool, AbortTester&);
