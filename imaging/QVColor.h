// QVColor: a colour value with a colour model and four 16-bit components, and its text form.
#pragma once

#include "base/Pixel.h"
#include "base/PixelOrganization.h"

#include <QColor>
#include <QString>

#include <cstdint>

// Components by model: RGB r, g, b 0..255; HSB hue 0..359, saturation, brightness 0..255;
// CMYK four inks stored as 255 minus the ink (255 = no ink); Lab 0..255 each; Gray one 0..255.
// Out-of-range values stay until Clamp. Conversions between models go through the process-wide
// conversion hook (ColorConversionHook.h) and keep the low 8 bits of each converted component.
class QVColor {
public:
    ColorSpace space = ColorSpace::RGB;
    int16_t components[4] = { 192, 192, 192, 0 };

    // RGB 192, 192, 192.
    QVColor() = default;
    QVColor(const QVColor&) = default;
    QVColor& operator=(const QVColor&) = default;
    // RGB from the QColor's red, green and blue.
    explicit QVColor(const QColor& colour);
    ~QVColor() = default;

    // Sets RGB with the fourth component 0, without clamping; returns this colour.
    QVColor& SetRGB(int red, int green, int blue);
    QVColor& SetRGB(const uint8_t rgb[3]);
    QVColor& SetRGB(const int16_t rgb[3]);

    // 4 for CMYK, 1 for Gray, 3 for every other model value.
    int ComponentCount() const;
    // Same model and equal first ComponentCount() components.
    bool operator==(const QVColor& other) const;
    bool operator!=(const QVColor& other) const { return !(*this == other); }

    // Red, green and blue through the hook (always called, also for RGB colours).
    void GetRGB(uint8_t& red, uint8_t& green, uint8_t& blue) const;
    void GetRGB(uint8_t rgb[3]) const;
    void GetRGB(double& red, double& green, double& blue) const; // byte / 255.0
    void GetRGB(float& red, float& green, float& blue) const; // byte / 255
    // All four components in target; the stored low bytes when target is the colour's own model.
    void GetComponents(ColorSpace target, uint8_t out[4]) const;
    void GetComponents(ColorSpace target, double out[4]) const; // byte / 255.0
    // Opaque QColor of the RGB conversion.
    QColor ToQColor() const;
    // Converts to the pixel's model and writes component k into colour sample k (at most four);
    // alpha untouched. 8-bit: the byte; 16-bit: (byte * 32768 + 128) / 255; float and double: byte / 255.
    template <typename T> void ToPixel(Pixel<T>& pixel) const;
    // Converts to the pixel's model and writes each converted component as its signed 16-bit value.
    void ToPixelUnscaled(Pixel<double>& pixel) const;

    // Forces the components into their model's ranges; unused components become 0; an unknown
    // model becomes the default grey.
    void Clamp();
    // Replaces the colour with an RGB colour that stands out against it.
    void MakeContrasting();

    static double ComponentToPercent(int value);
    static int PercentToComponent(double percent);
    static double ComponentToInkPercent(int value);
    static int InkPercentToComponent(double percent);

    // "RGB: 204 204 204 ": the model word (none for an unknown model), then each used component
    // followed by one blank.
    QString ToString() const;
    // Reads the text form. Empty text or an unknown first word (case-sensitive, the colon attached)
    // leaves the colour unchanged; otherwise the model is set and the components that follow are
    // read in order, stopping at the first word that is not a 16-bit integer. Components not read
    // keep their values; nothing is clamped.
    void FromString(const QString& text);

private:
    void ConvertTo(ColorSpace target, int16_t result[4]) const;
};
