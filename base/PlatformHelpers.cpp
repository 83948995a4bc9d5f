// UTF conversions, string resources, plain alerts and rectangle helpers.
#include "base/PlatformHelpers.h"

#include "base/AlertPresenter.h"
#include "base/StringTableRegistry.h"

#include <optional>

// Converts text between QString, UTF-8 and wide strings, and adds string lookup, alerts and
// rectangle helpers. Conversions pass through UTF-32: a decoder or a plain element copy produces
// code points, and an encoder writes the target form. Invalid input fails the whole conversion,
// and the public functions report that as an empty string, so callers cannot tell it from empty
// input. The string lookup and the alert use these same conversions for their texts.
static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32 code points");

namespace {

bool IsScalarValue(char32_t c)
{
    // The range 0xD800 to 0xDFFF is reserved for UTF-16 surrogate halves, which are not characters
    // by themselves.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Strict UTF-8 decoding: overlong forms, surrogates and values above U+10FFFF are refused.
std::optional<std::u32string> DecodeUtf8(const std::string& text)
{
    std::u32string out;
    // An upper bound, since each code point takes at least one byte.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t length;
        char32_t c;
        // The smallest code point that needs this many bytes; anything lower is an overlong form.
        // The bytes C0 80 decode to 0, which is below 0x80 and refused.
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            // The lead byte supplies the top bits and each continuation byte six more: E2 82 AC
            // starts at 2, becomes 0x82, then 0x20AC.
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        } else {
            // Reached by a continuation byte without a lead, or by a lead of 0xF8 and above.
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (size - i < length)
            return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char continuation = bytes[i + k];
            if ((continuation & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (continuation & 0x3F);
        }
        // The range can only be checked on the finished value: F4 90 80 80 is well formed but
        // yields 0x110000.
        if (c < minimum || !IsScalarValue(c))
            return std::nullopt;
        out.push_back(c);
        i += length;
    }
    return out;
}

std::optional<std::string> EncodeUtf8(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Wide strings arrive here undecoded, so this is where their surrogates and oversized
        // values are caught.
        if (!IsScalarValue(c))
            return std::nullopt;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // For 0x20AC the three bytes are E2, 82 and AC, the reverse of the decoding above.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::u32string> DecodeUtf16(const QString& text)
{
    std::u32string out;
    out.reserve(static_cast<size_t>(text.size()));
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= size)
                return std::nullopt;
            const char16_t low = text.at(i + 1).unicode();
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Each half carries ten bits above an offset of 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            // Steps over the low half, which would otherwise be met next as an unpaired surrogate
            // and fail the text.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

QString EncodeUtf16(const std::u32string& text)
{
    QString out;
    out.reserve(static_cast<int>(text.size()));
    for (char32_t c : text) {
        // Discards what was already converted, so a caller never receives a partial text.
        if (!IsScalarValue(c))
            return QString();
        if (c < 0x10000) {
            out.append(QChar(static_cast<char16_t>(c)));
        } else {
            // Splits the value into two ten-bit halves: 0x1F600 less 0x10000 is 0xF600, giving
            // 0x3D and 0x200, hence D83D DE00.
            out.append(QChar(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10))));
            out.append(QChar(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))));
        }
    }
    return out;
}

std::u32string FromWide(const std::wstring& text)
{
    // Copies element by element, which is correct only while wchar_t is 32 bits wide; nothing is
    // validated here.
    return std::u32string(text.begin(), text.end());
}

std::wstring ToWide(const std::u32string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

std::string SysQStringToNarrow(const QString& text)
{
    const auto decoded = DecodeUtf16(text);
    if (!decoded)
        return std::string();
    return EncodeUtf8(*decoded).value_or(std::string());
}

std::wstring SysQStringToWide(const QString& text)
{
    const auto decoded = DecodeUtf16(text);
    return decoded ? ToWide(*decoded) : std::wstring();
}

QString SysNarrowToQString(const std::string& text)
{
    const auto decoded = DecodeUtf8(text);
    return decoded ? EncodeUtf16(*decoded) : QString();
}

QString SysWideToQString(const std::wstring& text)
{
    // Needs no decoding step, because EncodeUtf16 itself rejects invalid code points.
    return EncodeUtf16(FromWide(text));
}

std::wstring SysNarrowToWide(const std::string& text)
{
    const auto decoded = DecodeUtf8(text);
    return decoded ? ToWide(*decoded) : std::wstring();
}

std::string SysWideToNarrow(const std::wstring& text)
{
    return EncodeUtf8(FromWide(text)).value_or(std::string());
}

std::string GetStringResource(int id, const char* bundleIdentifier)
{
    // The null test must come first, as the identifier is used for the lookup. Both failure texts
    // are returned like ordinary results, so a caller has to compare against them to notice a
    // failure.
    if (!bundleIdentifier || !StringTableRegistry::IsRegistered(bundleIdentifier))
        return "string not found";
    // The key is built from the number: id 12 looks up "string_12" in the "Localizable" table.
    const auto text = StringTableRegistry::Lookup(
        bundleIdentifier, QStringLiteral("Localizable"), QStringLiteral("string_%1").arg(id));
    if (!text)
        return "can't find";
    return SysQStringToNarrow(*text);
}

void DisplayAlert(const std::string& title, const std::string& message, int /*unused*/)
{
    AlertRequest request;
    // A title or message that is not valid UTF-8 becomes empty, and the alert is still presented.
    request.messageText = SysNarrowToQString(title);
    request.informativeText = SysNarrowToQString(message);
    CurrentAlertPresenter()->Present(request);
}

IntRect& CopyRect(IntRect& destination, const IntRect& source)
{
    destination = source;
    return destination;
}

QRect IntRectToQRect(const IntRect& rect)
{
    // QRect takes the second point as the last column and row inside it, so left 0 and right 9
    // give a width of 10.
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right, rect.bottom));
}
