// The installer's texts: the built-in English tables "Localizable" and "installer", and its rich-text pages.
#pragma once

#include <QString>

namespace InstallerStrings {

// The identifier under which the installer's tables are registered with StringTableRegistry.
extern const char* const kIdentifier;

// Registers the built-in tables unless tables are registered under kIdentifier already (tests
// register their own). Safe to call more than once.
void RegisterBuiltInTables();

// The text of key in table; the key itself when the table has no such text.
QString Localized(const QString& key, const QString& table = QStringLiteral("Localizable"));
// The text of key in table; fallback when the table has no such text.
QString LocalizedWithFallback(
    const QString& key, const QString& fallback, const QString& table = QStringLiteral("Localizable"));

// "product_name", "company_name" and "app_plist" of the table "installer".
QString ProductName();
QString CompanyName();
QString ApplicationPreferencesDomain();

// A built-in text resource by name ("license.txt", "host_running.html", ...), decoded as UTF-8;
// a null string when there is none.
QString ResourceText(const QString& name);

} // namespace InstallerStrings
