// Pixel-format header: colour model, colour and alpha samples, and their order.
#pragma once

#include <cstdint>

// Colour model of a pixel format or colour value.
enum class ColorSpace : uint32_t {
    RGB = 0,
    HSB = 1,
    CMYK = 2,
    Lab = 3,
    Gray = 4,
    Duotone = 500,
    // Matches every colour space when formats are compared.
    Unspecified = 666,
};

struct PixelOrganization {
    ColorSpace colorSpace = ColorSpace::RGB;
    // Colour samples per pixel (3 for RGB, 1 for grey and single-channel data).
    int32_t colorChannels = 3;
    bool hasAlpha = false;
    // 1: colour not multiplied by alpha; 0: premultiplied. Compared only when hasAlpha.
    uint32_t straightAlpha = 1;
    // Non-zero: alpha follows the colour samples; 0: it precedes them.
    uint32_t alphaLast = 1;
    // Samples per pixel: colorChannels + (1 if hasAlpha).
    int32_t channels = 3;

    PixelOrganization() = default;
    // Straight alpha, alpha last, channels computed.
    PixelOrganization(ColorSpace space, int32_t colourCount, bool withAlpha);

    static PixelOrganization MakeRGB(bool withAlpha = false)
    {
        return PixelOrganization(ColorSpace::RGB, 3, withAlpha);
    }
    static PixelOrganization MakeGray(bool withAlpha = false)
    {
        return PixelOrganization(ColorSpace::Gray, 1, withAlpha);
    }
    // {Unspecified, 1, no alpha, 1, 1, 1}: the format of every SingleChannelImage.
    static PixelOrganization MakeSingleChannel()
    {
        return PixelOrganization(ColorSpace::Unspecified, 1, false);
    }

    // Sets channels from colorChannels and hasAlpha.
    void UpdateChannels() { channels = colorChannels + (hasAlpha ? 1 : 0); }
    // Index of the first colour sample within a pixel.
    int ColorOffset() const { return hasAlpha && !alphaLast ? 1 : 0; }
    // Index of the alpha sample within a pixel, -1 without alpha.
    int AlphaOffset() const { return !hasAlpha ? -1 : alphaLast ? colorChannels : 0; }

    // True when pixels of this format (the source) can be copied sample for sample into the
    // destination's: same colour space (or either Unspecified), colour count and alpha presence,
    // and with alpha the same straightAlpha. The alpha position may still differ.
    bool Matches(const PixelOrganization& destination) const;

    bool operator==(const PixelOrganization& o) const
    {
        return colorSpace == o.colorSpace && colorChannels == o.colorChannels && hasAlpha == o.hasAlpha
            && straightAlpha == o.straightAlpha && alphaLast == o.alphaLast && channels == o.channels;
    }
    bool operator!=(const PixelOrganization& o) const { return !(*this == o); }
};
