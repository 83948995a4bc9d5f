// The folders the installer reads from (its payload) and writes to (support, applications, Lightroom).
#pragma once

#include <QString>
#include <QStringList>

// Computes every path anew from InstallerConfiguration::current() and the texts "company_name",
// "product_name" and "app_plist" of the table "installer". Holds nothing.
class PlugInFilesModel {
public:
    // The payload.
    QString getSharedSupportPathInBundleWithSuffix(const QString& name) const;
    QString getPlugInDirInBundle() const;
    QString getAutoLayerDirInBundle() const;
    QString getStandAloneAppsDirInBundle() const;
    // The folder "files" of the payload with its sub-folder name ("HD", "PHOTOSHOP", ...).
    QString getPayloadFilesPath(const QString& name) const;
    // Full paths of a folder's entries in name order; empty when it cannot be read.
    QStringList getFullPathsOfFilesInBundle(const QString& folder) const;
    QStringList getFullPathsOfPlugInsInBundle() const;

    // Destinations.
    QString companyAppSupportPath() const;
    QString productAppSupportPath() const;
    QString settingsInstallPath() const;
    QString appSupportPathForProduct(const QString& name) const;
    QString userAppSupportPathForProduct(const QString& name) const;
    QString productUserAppSupportPath() const;
    // "User Folder" of the application's preferences, with the company and product folders below
    // it, when that is an absolute path to an existing folder; else productUserAppSupportPath().
    QString userSettingsPath() const;
    QString standAloneAppsInstallPath() const;
    QString lightRoomPresetDir() const;

    // True when the user's first preferred language is code, ignoring case.
    static bool IsCurrentLocale(const QString& code);
};
