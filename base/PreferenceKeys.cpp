// Typed reads of preferences.
#include "base/PreferenceKeys.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

// The stored int, or false when the value is missing or its text form is no decimal integer.
// Numbers beyond the int range are clamped to it.
bool ReadInt(const QSettings& settings, const QString& key, int& value)
{
    const QVariant stored = settings.value(key);
    if (!stored.isValid() || stored.userType() == QMetaType::Bool)
        return false;
    bool ok = false;
    // Going through text keeps the parse strict: a stored 2.5 or "0x10" fails instead of being
    // rounded or read as hex. A number too big for 64 bits fails too, so it counts as unreadable
    // and is not clamped.
    const qlonglong wide = stored.toString().trimmed().toLongLong(&ok, 10);
    if (!ok)
        return false;
    // 3000000000 becomes 2147483647 here, which a 0..100 clamp turns into 100 and a 0..4 choice
    // rejects.
    value = static_cast<int>(
        std::clamp<qlonglong>(wide, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return true;
}

} // namespace

bool ReadBoolPreference(const QSettings& settings, const QString& key, bool defaultValue)
{
    const QVariant stored = settings.value(key);
    if (!stored.isValid())
        return defaultValue;
    // A value set in this process can still be typed bool, while one loaded from an INI file
    // arrives as text.
    if (stored.userType() == QMetaType::Bool)
        return stored.toBool();
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    // Other text, such as "2" or "yes", gives the default, where QVariant::toBool would answer
    // true.
    return defaultValue;
}

int ReadClampedIntPreference(
    const QSettings& settings, const QString& key, int defaultValue, int minimum, int maximum)
{
    int value = defaultValue;
    if (!ReadInt(settings, key, value))
        value = defaultValue;
    // The default is clamped as well; minimum must not exceed maximum, or std::clamp is undefined.
    return std::clamp(value, minimum, maximum);
}

int ReadChoicePreference(
    const QSettings& settings, const QString& key, int defaultValue, int minimum, int maximum)
{
    int value = defaultValue;
    // With choices 0..4, a stored 7 gives the default, not 4; the default itself is not checked
    // against the range.
    if (!ReadInt(settings, key, value) || value < minimum || value > maximum)
        return defaultValue;
    return value;
}
