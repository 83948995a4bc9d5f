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
// Each change is written at once through WritePreferenceFile, so a failed write keeps the file
// whole; synchronize() answers whether every change since the last call reached the file.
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
    // Reads what other programs wrote. False when a change since the last call was not written
    // (writeFailure() then says why) or the file cannot be read.
    bool synchronize();
    // Why the last synchronize() found a change not written (the system's reason); empty when
    // every change was.
    QString writeFailure() const { return reportedFailure; }
    QString filePath() const { return path; }

    bool boolForKey(const QString& key) const;
    void setBoolForKey(bool value, const QString& key);
    QString stringForKey(const QString& key) const;
    void setStringForKey(const QString& value, const QString& key);

private:
    void write(const QString& key, const QVariant& value);

    QString domain;
    QString path;
    QVariantMap registrationDictionary;
    // Read only: a change held here would be written by QSettings itself, unchecked.
    std::unique_ptr<QSettings> settings;
    QString pendingFailure;
    QString reportedFailure;
};
