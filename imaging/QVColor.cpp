// QVColor conversions, editing and text form.
#include "imaging/QVColor.h"

#include "base/ColorConversionHook.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <type_traits>

namespace {

// Converts, edits, prints and parses a colour held as a model plus four signed 16-bit components.
// Conversions to another model go through ConvertTo to the process-wide hook; most callers then
// narrow the result to bytes, and the floating-point and QColor forms are built on those bytes.
// ToPixelUnscaled alone hands on the full signed values. The text functions share one table of
// model words, so what one writes the other can read.
uint8_t LowByte(int16_t v)
{
    // Wraps instead of clamping: 300 becomes 44 and -1 becomes 255. Call Clamp first where
    // out-of-range components should saturate.
    return static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
}

int16_t ClampComponent(int16_t v, int high)
{
    return static_cast<int16_t>(std::clamp<int>(v, 0, high));
}

struct ModelWord {
    ColorSpace space;
    const char* word; // as written, without the colon
};

// ToString and FromString both search this table. A model without an entry is printed without its
// word, and such text is then rejected on reading.
const ModelWord kModelWords[] = {
    { ColorSpace::RGB, "RGB" },
    { ColorSpace::HSB, "HSB" },
    { ColorSpace::CMYK, "CMYK" },
    { ColorSpace::Lab, "Lab" },
    { ColorSpace::Gray, "Gray" },
};

} // namespace

QVColor::QVColor(const QColor& colour)
{
    // The QColor's alpha is dropped, so a round trip through ToQColor comes back opaque.
    SetRGB(colour.red(), colour.green(), colour.blue());
}

QVColor& QVColor::SetRGB(int red, int green, int blue)
{
    space = ColorSpace::RGB;
    components[0] = static_cast<int16_t>(red);
    components[1] = static_cast<int16_t>(green);
    components[2] = static_cast<int16_t>(blue);
    // Clears what a CMYK colour may have left here; GetComponents copies all four components,
    // including unused ones.
    components[3] = 0;
    return *this;
}

QVColor& QVColor::SetRGB(const uint8_t rgb[3])
{
    return SetRGB(rgb[0], rgb[1], rgb[2]);
}

QVColor& QVColor::SetRGB(const int16_t rgb[3])
{
    return SetRGB(rgb[0], rgb[1], rgb[2]);
}

int QVColor::ComponentCount() const
{
    switch (space) {
    case ColorSpace::CMYK:
        return 4;
    case ColorSpace::Gray:
        return 1;
    default:
        return 3;
    }
}

bool QVColor::operator==(const QVColor& other) const
{
    if (space != other.space)
        return false;
    // The models are equal at this point, so one count serves both sides. Leftovers in unused
    // components don't make colours differ.
    const int count = ComponentCount();
    return std::equal(components, components + count, other.components);
}

void QVColor::ConvertTo(ColorSpace target, int16_t result[4]) const
{
    ConvertColorThroughHook(space, components, target, result);
}

void QVColor::GetRGB(uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    int16_t result[4];
    ConvertTo(ColorSpace::RGB, result);
    red = LowByte(result[0]);
    green = LowByte(result[1]);
    blue = LowByte(result[2]);
}

void QVColor::GetRGB(uint8_t rgb[3]) const
{
    GetRGB(rgb[0], rgb[1], rgb[2]);
}

void QVColor::GetRGB(double& red, double& green, double& blue) const
{
    uint8_t r, g, b;
    GetRGB(r, g, b);
    red = r / 255.0;
    green = g / 255.0;
    blue = b / 255.0;
}

void QVColor::GetRGB(float& red, float& green, float& blue) const
{
    uint8_t r, g, b;
    GetRGB(r, g, b);
    red = r / 255.0f;
    green = g / 255.0f;
    blue = b / 255.0f;
}

// The colour's own model is copied without the hook, so stored values aren't altered by a
// conversion. GetRGB differs here: it asks the hook even for an RGB colour.
void QVColor::GetComponents(ColorSpace target, uint8_t out[4]) const
{
    int16_t result[4];
    if (target == space)
        std::copy(components, components + 4, result);
    else
        ConvertTo(target, result);
    for (int k = 0; k < 4; ++k)
        out[k] = LowByte(result[k]);
}

void QVColor::GetComponents(ColorSpace target, double out[4]) const
{
    uint8_t bytes[4];
    GetComponents(target, bytes);
    for (int k = 0; k < 4; ++k)
        out[k] = bytes[k] / 255.0;
}

QColor QVColor::ToQColor() const
{
    uint8_t r, g, b;
    GetRGB(r, g, b);
    return QColor(r, g, b, 255);
}

template <typename T> void QVColor::ToPixel(Pixel<T>& pixel) const
{
    int16_t result[4];
    ConvertTo(pixel.format.colorSpace, result);
    // The converted result has four entries, so colour channels of the pixel beyond the fourth are
    // left as they were.
    const int count = std::min(pixel.format.colorChannels, 4);
    for (int k = 0; k < count; ++k) {
        const unsigned byte = LowByte(result[k]);
        // The 16-bit full scale is 32768, and adding 128, about half the divisor, rounds to
        // nearest: 255 gives 32768 and 128 gives 16448. The largest product, 255 * 32768, fits in
        // 32 bits.
        if constexpr (std::is_same<T, uint8_t>::value)
            pixel.Color(k) = static_cast<T>(byte);
        else if constexpr (std::is_same<T, uint16_t>::value)
            pixel.Color(k) = static_cast<T>((byte * 32768u + 128u) / 255u);
        else
            pixel.Color(k) = static_cast<T>(byte / T(255));
    }
}

void QVColor::ToPixelUnscaled(Pixel<double>& pixel) const
{
    int16_t result[4];
    ConvertTo(pixel.format.colorSpace, result);
    const int count = std::min(pixel.format.colorChannels, 4);
    // No narrowing to a byte here, so negative values and values above 255 reach the pixel intact.
    for (int k = 0; k < count; ++k)
        pixel.Color(k) = result[k];
}

void QVColor::Clamp()
{
    switch (space) {
    case ColorSpace::RGB:
    case ColorSpace::Lab:
        for (int k = 0; k < 3; ++k)
            components[k] = ClampComponent(components[k], 255);
        components[3] = 0;
        break;
    case ColorSpace::HSB:
        // Hue is cut off, not wrapped round the circle: 360 becomes 359, not 0.
        components[0] = ClampComponent(components[0], 359);
        components[1] = ClampComponent(components[1], 255);
        components[2] = ClampComponent(components[2], 255);
        components[3] = 0;
        break;
    case ColorSpace::CMYK:
        for (int k = 0; k < 4; ++k)
            components[k] = ClampComponent(components[k], 255);
        break;
    case ColorSpace::Gray:
        components[0] = ClampComponent(components[0], 255);
        components[1] = components[2] = components[3] = 0;
        break;
    // A model value outside those above has no ranges to apply, so the model and components are
    // replaced together.
    default:
        *this = QVColor();
        break;
    }
}

// Works on the RGB conversion and leaves the colour in the RGB model, whatever it was before.
// Bright or dark colours are inverted; mid-range ones are shifted, because inverting grey 128
// would give the nearly identical 127.
void QVColor::MakeContrasting()
{
    uint8_t r, g, b;
    GetRGB(r, g, b);
    const int maximum = std::max({ r, g, b });
    const int middle = std::min<int>(r, std::max(g, b));
    int shift;
    if (maximum > 153 || middle <= 102) {
        SetRGB(255 - r, 255 - g, 255 - b);
        return;
    }
    // Modulo 256, adding 156 is the same as subtracting 100. Grey 128 takes the first branch and
    // becomes 228; grey 150 compares 22 with -22, takes the second and becomes 50.
    shift = (maximum - 128 <= 128 - middle) ? 100 : 156;
    SetRGB((r + shift) % 256, (g + shift) % 256, (b + shift) % 256);
}

double QVColor::ComponentToPercent(int value)
{
    if (value < 0)
        return 0.0;
    return std::min(value, 255) * 100 / 255.0;
}

int QVColor::PercentToComponent(double percent)
{
    if (!(percent >= 0)) // NaN reads as below 0
        return 0;
    // The added 0.5 rounds to nearest: 50 percent is 127.5, then 128. Percentages above 100 are
    // limited first, so the result stays within 0..255.
    return static_cast<int>(std::min(100.0, percent) * 255 / 100 + 0.5);
}

double QVColor::ComponentToInkPercent(int value)
{
    if (value < 0)
        return 100.0;
    // Ink is stored inverted, so 0 means 100 percent and 255 means none; values below 0 count as
    // full ink.
    return (255 - std::min(value, 255)) * 100 / 255.0;
}

int QVColor::InkPercentToComponent(double percent)
{
    if (!(percent >= 0))
        return 255;
    // The inverse of the above: 25 percent ink leaves 75, which is 191.25 and rounds to 191.
    // Negative or NaN input means no ink, hence 255.
    return static_cast<int>((100 - std::min(100.0, percent)) * 255 / 100 + 0.5);
}

QString QVColor::ToString() const
{
    QString text;
    QTextStream stream(&text);
    stream.setRealNumberNotation(QTextStream::FixedNotation);
    for (const ModelWord& model : kModelWords) {
        if (model.space == space)
            stream << model.word << ": ";
    }
    const int count = ComponentCount();
    for (int k = 0; k < count; ++k)
        stream << components[k] << ' ';
    stream.flush();
    return text;
}

void QVColor::FromString(const QString& text)
{
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    // Skipping empty parts tolerates leading blanks and the trailing blank that ToString writes.
    const QStringList words = text.split(kBlanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const ModelWord* match = nullptr;
    for (const ModelWord& model : kModelWords) {
        if (words.front() == QLatin1String(model.word) + QLatin1Char(':'))
            match = &model;
    }
    if (!match)
        return;
    // The model must be set before counting, because ComponentCount depends on it.
    space = match->space;
    const int count = ComponentCount();
    // Word 0 is the model, so component k is word k + 1; surplus words are ignored. "CMYK: 10 20 x
    // 40" sets the first two components and keeps the last two.
    for (int k = 0; k < count && k + 1 < words.size(); ++k) {
        bool ok = false;
        // Conversion also fails for numbers beyond 16 bits, such as 40000, which ends the reading
        // like any other bad word.
        const short value = words[k + 1].toShort(&ok);
        if (!ok)
            break;
        components[k] = value;
    }
}

template void QVColor::ToPixel(Pixel<uint8_t>&) const;
template void QVColor::ToPixel(Pixel<uint16_t>&) const;
template void QVColor::ToPixel(Pixel<float>&) const;
template void QVColor::ToPixel(Pixel<double>&) const;
