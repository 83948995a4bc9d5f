// Payload and destination folders of the installer.
#include "installer/PlugInFilesModel.h"

#include "installer/BundleUserDefaults.h"
#include "installer/InstallerConfiguration.h"
#include "installer/InstallerStrings.h"
#include "installer/common/PathRules.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

// Derives the installer's source and target paths from the current configuration and the company
// and product names. Payload getters hang a fixed sub-folder under the payload folder; destination
// getters stack company, then product, under a support folder, mostly by calling one another.
// Joined paths are cleaned, so doubled and trailing slashes vanish. The disk is read only to list
// a folder and to test the preferred user folder, and nothing is created.
QString Join(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

const InstallerConfiguration& Configuration()
{
    return InstallerConfiguration::current();
}

} // namespace

QString PlugInFilesModel::getSharedSupportPathInBundleWithSuffix(const QString& name) const
{
    return Join(Configuration().payloadFolder, name);
}

QString PlugInFilesModel::getPlugInDirInBundle() const
{
    return getSharedSupportPathInBundleWithSuffix(QStringLiteral("PlugIn"));
}

QString PlugInFilesModel::getAutoLayerDirInBundle() const
{
    return getSharedSupportPathInBundleWithSuffix(QStringLiteral("AutoLayer"));
}

QString PlugInFilesModel::getStandAloneAppsDirInBundle() const
{
    return getSharedSupportPathInBundleWithSuffix(QStringLiteral("Standalone"));
}

QString PlugInFilesModel::getPayloadFilesPath(const QString& name) const
{
    return Join(getSharedSupportPathInBundleWithSuffix(QStringLiteral("files")), name);
}

QStringList PlugInFilesModel::getFullPathsOfFilesInBundle(const QString& folder) const
{
    QStringList paths;
    const QDir directory(folder);
    // Hidden and System bring in dot files and dangling links, which a plain listing would leave
    // out of the installation. NoDotAndDotDot keeps the folder itself and its parent from being
    // returned as items.
    const QStringList names = directory.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        paths << Join(folder, name);
    return paths;
}

QStringList PlugInFilesModel::getFullPathsOfPlugInsInBundle() const
{
    return getFullPathsOfFilesInBundle(getPlugInDirInBundle());
}

QString PlugInFilesModel::companyAppSupportPath() const
{
    return Join(Configuration().localSupportFolder(), InstallerStrings::CompanyName());
}

QString PlugInFilesModel::productAppSupportPath() const
{
    return appSupportPathForProduct(InstallerStrings::ProductName());
}

QString PlugInFilesModel::settingsInstallPath() const
{
    return productAppSupportPath();
}

QString PlugInFilesModel::appSupportPathForProduct(const QString& name) const
{
    return Join(companyAppSupportPath(), name);
}

QString PlugInFilesModel::userAppSupportPathForProduct(const QString& name) const
{
    // The inner join adds the company and the outer one the name, so "/home/u/share", "C" and "P"
    // give "/home/u/share/C/P".
    return Join(Join(Configuration().userSupportFolder, InstallerStrings::CompanyName()), name);
}

QString PlugInFilesModel::productUserAppSupportPath() const
{
    return userAppSupportPathForProduct(InstallerStrings::ProductName());
}

QString PlugInFilesModel::userSettingsPath() const
{
    const BundleUserDefaults applicationPreferences(InstallerStrings::ApplicationPreferencesDomain());
    const QString userFolder = applicationPreferences.stringForKey(QStringLiteral("User Folder"));
    // An unset preference reads as empty text and a relative one has no fixed place, so both end
    // at the default path below.
    if (PathRules::IsCleanAbsolute(userFolder.toStdString())) {
        const QString candidate
            = Join(Join(userFolder, InstallerStrings::CompanyName()), InstallerStrings::ProductName());
        // The test is on the whole candidate, not on "User Folder" alone: a preferred folder
        // without the company and product folders in it is passed over.
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return productUserAppSupportPath();
}

QString PlugInFilesModel::standAloneAppsInstallPath() const
{
    return Configuration().applicationsFolder();
}

QString PlugInFilesModel::lightRoomPresetDir() const
{
    return Join(Configuration().userSupportFolder, QStringLiteral("Adobe/Lightroom/External Editor Presets"));
}

bool PlugInFilesModel::IsCurrentLocale(const QString& code)
{
    const QStringList languages = QLocale().uiLanguages();
    // The list is tested first because first() needs an element. Whole tags are compared, so "de"
    // does not match "de-DE".
    return !languages.isEmpty() && languages.first().compare(code, Qt::CaseInsensitive) == 0;
}
