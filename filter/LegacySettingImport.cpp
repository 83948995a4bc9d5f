// Reading the previous major version's settings documents.
#include "filter/LegacySettingImport.h"

#include "base/ParameterKeys.h"
#include "base/ParameterValueText.h"
#include "base/TolvanParameterKeys.h"
#include "filter/SystemLocale.h"

#include <QTextCodec>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

using namespace ParameterKeys;

namespace {

const QLatin1String kSettingElement("setting");
const QLatin1String kLangElement("lang");
const QLatin1String kParamElement("param");

// "keyid": an unsigned decimal number (surrounding blanks allowed) whose low 32 bits are the key.
bool ParseKeyId(const QString& attribute, std::uint32_t& key)
{
    const QString text = attribute.trimmed();
    if (text.isEmpty())
        return false;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const unsigned digit = static_cast<unsigned>(c.unicode() - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    key = static_cast<std::uint32_t>(value);
    return true;
}

void SetNameEntry(FilterParameters& parameters, int key, const QString& locale, const QString& text)
{
    QVariantMap entries = parameters.value(key).toMap();
    entries.insert(locale, text);
    parameters.insert(key, entries);
}

// Converts one <param> text by the type of the value the map holds; name maps and other kinds keep
// their value. False, with the error line appended, when the text does not convert.
bool ConvertValue(const QString& text, std::uint32_t key, QVariant& value, QString& error)
{
    const int type = value.userType();
    if (type != QMetaType::Bool && type != QMetaType::Int && type != QMetaType::Double
        && type != QMetaType::QString)
        return true;
    if (ParameterValueFromText(type, text, BooleanText::QtRule, value))
        return true;
    // One pass over both placeholders, so a "%2" inside the document's text stays text.
    error += QStringLiteral("could not convert \"%1\" to %2 for key %3\n")
                 .arg(text, QLatin1String(type == QMetaType::Int ? "int" : "double"), QString::number(key));
    return false;
}

} // namespace

QString DecodeLegacySettingDocument(const QByteArray& bytes)
{
    QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    return QTextCodec::codecForUtfText(bytes, utf8)->toUnicode(bytes);
}

bool ImportLegacySettingDocument(const QString& text, FilterParameters& parameters, QString& error)
{
    QXmlStreamReader reader(text);
    // Set when a <setting> element names the setting in the system locale (version 0).
    QString namedLocale;
    // Set when the current token was read ahead and still has to be looked at.
    bool tokenPending = false;
    while (!reader.atEnd()) {
        if (!tokenPending)
            reader.readNext();
        tokenPending = false;
        if (reader.tokenType() == QXmlStreamReader::DTD) {
            // Settings documents never carry a DTD; refusing one keeps entity declarations (and
            // their expansion) out of the reader altogether.
            reader.raiseError(QStringLiteral("DTD"));
            break;
        }
        if (!reader.isStartElement())
            continue;

        const QStringRef element = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (element == kSettingElement) {
            bool isNumber = false;
            const double version = attributes.value(QLatin1String("qvxml_version")).toDouble(&isNumber);
            if (!isNumber || version == 0.0) {
                namedLocale = GetSystemLocaleName();
                SetNameEntry(parameters, kLocalizedSettingNames, namedLocale,
                    attributes.value(QLatin1String("name")).toString());
                SetNameEntry(parameters, kLocalizedCategoryNames, namedLocale,
                    attributes.value(QLatin1String("category")).toString());
            }
        } else if (element == kLangElement) {
            const QString locale = attributes.value(QLatin1String("locale")).toString();
            const QString name = attributes.value(QLatin1String("name")).toString();
            if (!locale.isEmpty() && !name.isEmpty()) {
                SetNameEntry(parameters, kLocalizedSettingNames, locale, name);
                SetNameEntry(parameters, kLocalizedCategoryNames, locale,
                    attributes.value(QLatin1String("category")).toString());
                SetNameEntry(parameters, kLocalizedDescriptions, locale,
                    attributes.value(QLatin1String("desc")).toString());
            }
        } else if (element == kParamElement) {
            const QString keyText = attributes.value(QLatin1String("keyid")).toString();
            std::uint32_t key = 0;
            if (!ParseKeyId(keyText, key)) {
                error += QStringLiteral("keyid \"%1\" was not a number\n").arg(keyText);
                return false;
            }
            const auto found = parameters.find(static_cast<int>(key));
            if (found == parameters.end()) {
                error += QStringLiteral("keyid %1 does not exist in the new settings\n").arg(key);
                continue;
            }
            reader.readNext();
            if (!reader.isCharacters()) {
                error += QStringLiteral("There were no characters for keyid \"%1\" \n").arg(keyText);
                return false;
            }
            // Text may arrive in pieces (a CDATA section next to plain text).
            QString value;
            while (reader.isCharacters()) {
                value += reader.text();
                reader.readNext();
            }
            tokenPending = true;
            if (!ConvertValue(value, key, found.value(), error))
                return false;
        }
    }
    if (reader.hasError()) {
        error += QStringLiteral("Error found while trying to read setting\n");
        return false;
    }
    if (!namedLocale.isEmpty()) {
        // The description travels with the name: without an entry for the locale that names the
        // setting, a reader would replace the stored description by an empty text.
        SetNameEntry(parameters, kLocalizedDescriptions, namedLocale,
            GetStringParameter(parameters, kSettingDescription));
    }
    return true;
}

namespace {

// Replaces a code of the previous version by its index in `codes`; other values stay.
void TranslateCode(FilterParameters& parameters, int key, const int* codes, int count)
{
    const int value = GetIntParameter(parameters, key);
    for (int i = 0; i < count; ++i) {
        if (value == codes[i]) {
            SetParameter(parameters, key, i);
            return;
        }
    }
}

bool SetFiniteSize(FilterParameters& parameters, int key, double value, QString& error)
{
    if (!std::isfinite(value)) {
        error += QStringLiteral("could not convert \"%1\" to double for key %2\n")
                     .arg(QString::number(value), QString::number(static_cast<std::uint32_t>(key)));
        return false;
    }
    SetParameter(parameters, key, value);
    return true;
}

// Twice the amount, rounded half up, on 0..100.
void DoubleAmount(FilterParameters& parameters, int key)
{
    const double doubled = std::floor(2.0 * GetDoubleParameter(parameters, key) + 0.5);
    SetParameter(parameters, key, static_cast<int>(std::min(100.0, std::max(0.0, doubled))));
}

} // namespace

bool TranslateLegacyTolvanValues(FilterParameters& parameters, QString& error)
{
    using namespace TolvanParameterKeys;

    // None, screen, inkjet matte, luster and glossy paper, custom.
    const int sharpeningMethods[] = { FourCharCode("SSmn"), FourCharCode("SSms"), FourCharCode("SSmm"),
        FourCharCode("SSml"), FourCharCode("SSmg"), FourCharCode("SScu") };
    TranslateCode(parameters, kOutputSharpeningMethod, sharpeningMethods, int(std::size(sharpeningMethods)));
    // Low, medium, high.
    const int sharpeningAmounts[] = { FourCharCode("SSlo"), FourCharCode("SSmd"), FourCharCode("SShi") };
    TranslateCode(parameters, kOutputSharpeningAmount, sharpeningAmounts, int(std::size(sharpeningAmounts)));

    // The previous version kept the host's unit codes; its sizes were always in pixels.
    const int unit = GetIntParameter(parameters, kResizeUnit);
    if (unit == FourCharCode("#Pxl")) {
        SetParameter(parameters, kResizeUnit, 0);
    } else if (unit == FourCharCode("#Prc")) {
        SetParameter(parameters, kResizeUnit, 1);
        SetParameter(parameters, kWidthPercentage, GetDoubleParameter(parameters, kWidth));
        SetParameter(parameters, kHeightPercentage, GetDoubleParameter(parameters, kHeight));
    } else if (unit == FourCharCode("#Rlt")) {
        SetParameter(parameters, kResizeUnit, 2);
        const double resolution = GetDoubleParameter(parameters, kResizedResolution);
        if (!SetFiniteSize(
                parameters, kWidth, GetDoubleParameter(parameters, kWidth) * resolution / 72.0, error)
            || !SetFiniteSize(
                parameters, kHeight, GetDoubleParameter(parameters, kHeight) * resolution / 72.0, error))
            return false;
    }

    const int mode = GetIntParameter(parameters, kRetargetMethod);
    if (mode == kResize || mode == kCropAndResize) {
        const bool constrained = GetIntParameter(parameters, kLegacyConstrainProportions) == 1;
        SetParameter(parameters, kRetargetMethod, constrained ? kResize : kCropAndResize);
        parameters.remove(kLegacyConstrainProportions);
    }

    DoubleAmount(parameters, kSharpenAmount);
    DoubleAmount(parameters, kGrainAmount);
    SetParameter(parameters, kTextureAmount, 50);
    SetParameter(parameters, kJpegRepairAmount, 0);
    return true;
}
