// Loading and caching of localised string tables by identifier.
#include "base/StringTableRegistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <map>
#include <mutex>

namespace {

struct Registration {
    QString folder;
    // Empty objects are kept here too, standing for tables that could not be loaded.
    std::map<QString, QJsonObject> tables; // loaded tables by name
};

// Guards the map and the tables inside it. Lookup holds it while reading a file, so other callers
// wait for that load.
std::mutex gRegistryMutex;

// The map is built on the first call, so it exists however early that call comes. The caller must
// hold gRegistryMutex for as long as it uses the reference.
std::map<std::string, Registration>& Registrations()
{
    static std::map<std::string, Registration> registrations;
    return registrations;
}

// Tables are small text files; anything larger is not one of ours.
constexpr qint64 kMaxTableBytes = 4 * 1024 * 1024;

QJsonObject LoadTable(const QString& folder, const QString& table)
{
    const QString locale = QLocale().name(); // e.g. "de_DE"
    // "de_DE" gives "de", so the search runs from the territory to the language to the bare
    // folder.
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    const QString candidates[] = {
        folder + QLatin1Char('/') + locale + QLatin1Char('/') + table + QStringLiteral(".json"),
        folder + QLatin1Char('/') + language + QLatin1Char('/') + table + QStringLiteral(".json"),
        folder + QLatin1Char('/') + table + QStringLiteral(".json"),
    };
    for (const QString& path : candidates) {
        QFile file(path);
        // Only a missing file moves the search on. One that exists but is unreadable, too large or
        // malformed ends it with an empty table, without trying the more general ones.
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTableBytes)
            return {};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        return document.isObject() ? document.object() : QJsonObject();
    }
    return {};
}

} // namespace

void StringTableRegistry::Register(const std::string& identifier, const QString& folder)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // Registering an identifier again replaces the whole entry, so its cached tables are dropped
    // and read anew from the new folder.
    Registrations()[identifier] = Registration { folder, {} };
}

void StringTableRegistry::Unregister(const std::string& identifier)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    Registrations().erase(identifier);
}

bool StringTableRegistry::IsRegistered(const std::string& identifier)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return Registrations().count(identifier) != 0;
}

std::optional<QString> StringTableRegistry::Lookup(
    const std::string& identifier, const QString& table, const QString& key)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto found = Registrations().find(identifier);
    if (found == Registrations().end())
        return std::nullopt;
    Registration& registration = found->second;
    auto loaded = registration.tables.find(table);
    // The result is stored even when empty, so a missing table is not searched for again, and a
    // later change of locale does not affect a loaded one, until the identifier is registered
    // again.
    if (loaded == registration.tables.end())
        loaded = registration.tables.emplace(table, LoadTable(registration.folder, table)).first;
    // An absent key yields an undefined value, which fails the string test like a number would.
    const QJsonValue value = loaded->second.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
