// Preference domains kept as INI files, with registered defaults behind the stored values.
#include "installer/BundleUserDefaults.h"

#include "base/PreferenceWrite.h"
#include "installer/InstallerConfiguration.h"

#include <QCoreApplication>
#include <QDir>

// Splits a domain into a reading and a writing side: the QSettings member serves lookups, while
// each change goes through WritePreferenceFile to the same path. Lookups fall back on registered
// defaults, which live only in memory. A failed write leaves its reason behind, and synchronize()
// re-reads the file and reports that reason once. Quitting the application makes the same call.
BundleUserDefaults::BundleUserDefaults(const QString& domain, QObject* parent)
    : QObject(parent)
    , domain(domain)
    , path(FilePathForDomain(domain))
    , settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &BundleUserDefaults::synchronize);
}

BundleUserDefaults::~BundleUserDefaults() = default;

QString BundleUserDefaults::FilePathForDomain(const QString& domain)
{
    return QDir::cleanPath(InstallerConfiguration::current().userPreferencesFolder + QLatin1Char('/') + domain
        + QStringLiteral(".conf"));
}

QVariant BundleUserDefaults::objectForKey(const QString& key) const
{
    // QSettings answers an invalid variant for a missing key, so a stored false or empty string
    // still wins over a registered default.
    const QVariant stored = settings->value(key);
    return stored.isValid() ? stored : registrationDictionary.value(key);
}

void BundleUserDefaults::write(const QString& key, const QVariant& value)
{
    QString reason;
    const bool written = WritePreferenceFile(
        path,
        [&key, &value](QSettings& preferences) {
            // An invalid value stands for removal, which is how removeObjectForKey() shares this
            // path.
            if (value.isValid())
                preferences.setValue(key, value);
            else
                preferences.remove(key);
        },
        &reason);
    // A later success does not clear the reason, so synchronize() still learns of an earlier
    // failure; a later failure replaces it.
    if (!written)
        pendingFailure = reason;
}

void BundleUserDefaults::setObjectForKey(const QVariant& value, const QString& key)
{
    write(key, value);
}

void BundleUserDefaults::removeObjectForKey(const QString& key)
{
    write(key, QVariant());
}

void BundleUserDefaults::registerDefaults(const QVariantMap& defaults)
{
    registrationDictionary = defaults;
}

bool BundleUserDefaults::synchronize()
{
    settings->sync();
    // The reason moves over before the clearing, so writeFailure() can still answer after this
    // call while the next one starts from nothing.
    reportedFailure = pendingFailure;
    pendingFailure.clear();
    return reportedFailure.isEmpty() && settings->status() == QSettings::NoError;
}

bool BundleUserDefaults::boolForKey(const QString& key) const
{
    return objectForKey(key).toBool();
}

void BundleUserDefaults::setBoolForKey(bool value, const QString& key)
{
    setObjectForKey(value, key);
}

QString BundleUserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.canConvert<QString>() ? value.toString() : QString();
}

void BundleUserDefaults::setStringForKey(const QString& value, const QString& key)
{
    setObjectForKey(value, key);
}
