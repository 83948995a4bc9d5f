// Typed reads and writes of a parameter map, and the content a new map starts with.
#include "base/FilterParameters.h"

#include "base/ParameterKeys.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

bool IsFloatingPoint(const QVariant& value)
{
    const int type = value.userType();
    return type == QMetaType::Double || type == QMetaType::Float;
}

bool IsNaN(const QVariant& value) { return IsFloatingPoint(value) && std::isnan(value.toDouble()); }

// floor(v + 0.5) held to the int range, so no out-of-range value reaches a float-to-int conversion.
int RoundToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::floor(value + 0.5);
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(rounded);
}

int ClampToInt(long long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The value as a finite double, or nothing.
bool ReadFiniteDouble(const FilterParameters& parameters, int key, double& out)
{
    const auto it = parameters.constFind(key);
    if (it == parameters.constEnd())
        return false;
    bool ok = false;
    const double value = it.value().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

} // namespace

QString FourCharCodeText(ParameterKey key)
{
    const auto bits = static_cast<std::uint32_t>(key);
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((bits >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QChar('?');
    }
    return text;
}

int GetIntParameter(const FilterParameters& parameters, int key)
{
    const auto it = parameters.constFind(key);
    if (it == parameters.constEnd())
        return 0;
    const QVariant& value = it.value();
    switch (value.userType()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::Double:
    case QMetaType::Float:
        return RoundToInt(value.toDouble());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qulonglong unsignedValue = value.toULongLong(&ok);
        if (!ok)
            return 0;
        return unsignedValue > static_cast<qulonglong>(INT_MAX) ? INT_MAX : static_cast<int>(unsignedValue);
    }
    default: {
        // Qt narrows 64-bit values (and numeric strings) to int by wrapping; clamp instead.
        bool ok = false;
        const qlonglong wide = value.toLongLong(&ok);
        return ok ? ClampToInt(wide) : 0;
    }
    }
}

float GetFloatParameter(const FilterParameters& parameters, int key)
{
    double value = 0.0;
    if (!ReadFiniteDouble(parameters, key, value))
        return 0.0f;
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

bool GetBoolParameter(const FilterParameters& parameters, int key)
{
    const auto it = parameters.constFind(key);
    if (it == parameters.constEnd())
        return false;
    // Qt rounds a double to a 64-bit integer before testing it, which is undefined for NaN and
    // out-of-range values; the same rounding held to the int range keeps its meaning (0.4 is false).
    if (IsFloatingPoint(it.value()))
        return RoundToInt(it.value().toDouble()) != 0;
    return it.value().toBool();
}

double GetDoubleParameter(const FilterParameters& parameters, int key)
{
    double value = 0.0;
    return ReadFiniteDouble(parameters, key, value) ? value : 0.0;
}

QString GetStringParameter(const FilterParameters& parameters, int key)
{
    const auto it = parameters.constFind(key);
    if (it == parameters.constEnd() || IsNaN(it.value()))
        return QString();
    return it.value().toString();
}

void SetParameter(FilterParameters& parameters, int key, const QVariant& value) { parameters.insert(key, value); }

FilterParameters MakeDefaultImageParameters()
{
    FilterParameters parameters;
    parameters.insert(ParameterKeys::kLocalizedSettingNames, QVariantMap());
    parameters.insert(ParameterKeys::kLocalizedCategoryNames, QVariantMap());
    parameters.insert(ParameterKeys::kLocalizedDescriptions, QVariantMap());
    return parameters;
}
