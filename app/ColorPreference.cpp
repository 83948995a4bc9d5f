// Strict reading of colour texts.
#include "app/ColorPreference.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QVariant>

// Lets QVColor parse the text, then checks the words again itself, because a colour counts only
// when each component is a whole number; stored preferences go through the same check.
bool ParseColorText(const QString& text, QVColor& colour)
{
    QVColor parsed;
    parsed.space = ColorSpace::Unspecified;
    parsed.FromString(text);
    if (parsed.space == ColorSpace::Unspecified)
        return false;
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(kBlanks, Qt::SkipEmptyParts);
    const int count = parsed.ComponentCount();
    if (words.size() < count + 1)
        return false;
    for (int k = 0; k < count; ++k) {
        bool ok = false;
        // toShort also fails outside -32768..32767, so 40000 is refused here and never reaches
        // Clamp.
        words[k + 1].toShort(&ok);
        if (!ok)
            return false;
    }
    parsed.Clamp();
    colour = parsed;
    return true;
}

QString ReadColorPreference(const QSettings& settings, const QString& key, const QString& defaultText)
{
    const QVariant stored = settings.value(key);
    QVColor colour;
    // A value of another type, such as a string list, is refused without conversion.
    if (stored.userType() != QMetaType::QString || !ParseColorText(stored.toString(), colour))
        return defaultText;
    return colour.ToString();
}
