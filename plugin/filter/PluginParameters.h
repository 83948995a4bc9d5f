// The filter plug-in's own parameter map: four-character keys to plain values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

// A value is UTF-8 text, a double, an int32 or a bool. A 64-bit integer may be put in too; the
// blob carries it as its low 32 bits, so it comes back as an int32. Keys are four-character codes
// as signed int32 (FourCharCode, base/FilterParameters.h) and the map iterates in that order, the
// order of the blob's records.
using PluginParameterValue = std::variant<std::string, double, std::int32_t, bool, std::int64_t>;
using PluginParameters = std::map<std::int32_t, PluginParameterValue>;
