// A named preference domain of the current user: an INI file under the user's preferences folder.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <memory>

// The domain "com.quorvane.installer" is the file "com.quorvane.installer.conf"; a domain
// "Org/app" is "Org/app.conf", the file QSettings uses for that organisation and application.
// The preferences folder is InstallerConfiguration's userPreferencesFolder (the XDG config home).
class BundleUserDefaults : public QObject {
    Q_OBJECT
public:
    explicit BundleUserDefaults(const QString& domain, QObject* parent = nullptr);
    ~BundleUserDefaults() override;

    static QString FilePathForDomain(const QString& domain);

    // The stored value, else the registered default, else an invalid variant.
    QVariant objectForKey(const QString& key) const;
    void setObjectForKey(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    // Replaces the registered defaults; it does not merge them.
    void registerDefaults(const QVariantMap& defaults);
    bool synchronize();

    bool boolForKey(const QString& key) const;
    void setBoolForKey(bool value, const QString& key);
    QString stringForKey(const QString& key) const;
    void setStringForKey(const QString& value, const QString& key);

private:
    QString domain;
    QVariantMap registrationDictionary;
    std::unique_ptr<QSettings> settings;
};
