// Helpers shared by the settings tests: the product's keys, an injected locale, file bytes.
#pragma once

#include "filter/Filter.h"
#include "filter/SystemLocale.h"
#include "filter/Tolvan.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

namespace SettingsTestSupport {

// The product filter, so that the registry knows every key; created once per test program.
inline std::shared_ptr<Filter> ProductFilter()
{
    static const std::shared_ptr<Filter> filter = CreateFilter(0);
    return filter;
}

inline FilterParameters ProductDefaults()
{
    FilterParameters defaults;
    ProductFilter()->GetDefaultParameters(defaults);
    return defaults;
}

// Makes GetSystemLocaleName see `name` until the object goes.
class ScopedSystemLocale {
public:
    explicit ScopedSystemLocale(const QString& name)
        : previous(SetSystemLocaleSource([name] { return name; }))
    {
    }
    ~ScopedSystemLocale() { SetSystemLocaleSource(previous); }
    ScopedSystemLocale(const ScopedSystemLocale&) = delete;
    ScopedSystemLocale& operator=(const ScopedSystemLocale&) = delete;

private:
    SystemLocaleSource previous;
};

inline QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every entry of a folder, hidden ones included.
inline QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace SettingsTestSupport

// Readable values in test failures.
inline void PrintTo(const QVariant& value, std::ostream* out)
{
    *out << value.typeName() << ' ' << value.toString().toStdString();
}

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
