// Lookup of the installer's built-in string tables and text resources.
#include "installer/InstallerStrings.h"

#include "base/StringTableRegistry.h"

#include <QFile>

// Serves the installer's texts from Qt resources: keyed strings go through StringTableRegistry,
// while whole text files are read straight from their resource path. Both routes call
// RegisterBuiltInTables first, so callers need no set-up step of their own.
static void InitInstallerResources()
{
    // Q_INIT_RESOURCE must not be expanded inside a namespace, which is why this wrapper stands
    // before InstallerStrings opens.
    Q_INIT_RESOURCE(installer);
}

namespace InstallerStrings {

const char* const kIdentifier = "com.quorvane.installer";

void RegisterBuiltInTables()
{
    InitInstallerResources();
    // Only the registration is conditional; the resources are initialised on every call, since
    // ResourceText needs them even when other tables are registered.
    if (!StringTableRegistry::IsRegistered(kIdentifier))
        StringTableRegistry::Register(kIdentifier, QStringLiteral(":/installer/strings"));
}

QString LocalizedWithFallback(const QString& key, const QString& fallback, const QString& table)
{
    RegisterBuiltInTables();
    const std::optional<QString> text = StringTableRegistry::Lookup(kIdentifier, table, key);
    return text ? *text : fallback;
}

QString Localized(const QString& key, const QString& table)
{
    return LocalizedWithFallback(key, key, table);
}

QString ProductName()
{
    return Localized(QStringLiteral("product_name"), QStringLiteral("installer"));
}

QString CompanyName()
{
    return Localized(QStringLiteral("company_name"), QStringLiteral("installer"));
}

QString ApplicationPreferencesDomain()
{
    return Localized(QStringLiteral("app_plist"), QStringLiteral("installer"));
}

QString ResourceText(const QString& name)
{
    RegisterBuiltInTables();
    QFile file(QStringLiteral(":/installer/texts/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace InstallerStrings
