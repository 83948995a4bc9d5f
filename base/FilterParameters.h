// The parameter map every filter setting travels in, its key type and its typed accessors.
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>

// A four-character code as one signed 32-bit integer, first character in the most significant
// byte: "SSrm" is 0x5353726D. Keys sort as signed integers, so maps iterate in that order.
using ParameterKey = std::int32_t;

// The key of a four-character code, e.g. FourCharCode("SSrm").
constexpr ParameterKey FourCharCode(const char (&code)[5])
{
    return static_cast<ParameterKey>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8)
        | static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

// The four characters of a key, for diagnostics ("SSrm"); bytes outside printable ASCII show as '?'.
QString FourCharCodeText(ParameterKey key);

// Key to value. Values are bool, int, double, QString or QVariantMap (locale name to text);
// a value may arrive as another type and the accessors convert it on read.
using FilterParameters = QMap<int, QVariant>;

// Typed reads. None of them inserts the key. An absent key, or a value that does not convert,
// reads as 0, 0.0, false or an empty string. Conversions follow QVariant's rules, except that a
// NaN reads as absent, doubles are rounded to int as floor(v + 0.5) and clamped to the int range,
// integers out of range are clamped, and the floating-point reads refuse non-finite values (0).
int GetIntParameter(const FilterParameters& parameters, int key);
float GetFloatParameter(const FilterParameters& parameters, int key);
bool GetBoolParameter(const FilterParameters& parameters, int key);
double GetDoubleParameter(const FilterParameters& parameters, int key);
QString GetStringParameter(const FilterParameters& parameters, int key);

// Inserts the key or replaces its value.
void SetParameter(FilterParameters& parameters, int key, const QVariant& value);

// The content every new map starts with: exactly 'SEls', 'SElc' and 'SEld', each an empty
// map from locale name to text.
FilterParameters MakeDefaultImageParameters();
