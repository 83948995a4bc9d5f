// Registry of per-identifier localised string tables, read from Qt resources or folders.
#pragma once

#include <QString>

#include <optional>
#include <string>

// Each identifier (a component's bundle identifier, e.g. "com.example.tolvan.autolayer") maps to a
// folder, usually in the Qt resources (":/strings/<identifier>"). A table named N is the JSON object
// of string values in the first of <folder>/<language>_<territory>/N.json, <folder>/<language>/N.json
// and <folder>/N.json that exists, for the current QLocale. Tables are read on first use and kept.
class StringTableRegistry {
public:
    static void Register(const std::string& identifier, const QString& folder);
    static void Unregister(const std::string& identifier);
    static bool IsRegistered(const std::string& identifier);

    // The text of key in table of identifier; empty optional when the identifier is unknown,
    // when the table is missing or malformed, or when the key is absent or not a string.
    static std::optional<QString> Lookup(
        const std::string& identifier, const QString& table, const QString& key);
};
