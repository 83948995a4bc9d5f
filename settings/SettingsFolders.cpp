// The factory and user settings roots.
#include "settings/SettingsFolders.h"

#include "app/ProductIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef TOLVAN_SHARE_DIR
#error "TOLVAN_SHARE_DIR names the installed product data folder"
#endif

namespace {

// A folder path fit to hold settings: empty for no folder and for the file-system root.
QString UsableFolder(const QString& path)
{
    // A relative path is resolved against the current directory, and cleaning comes before the
    // comparison so that spellings such as "/opt/.." are recognised as the root too.
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return cleaned == QLatin1String("/") ? QString() : cleaned;
}

} // namespace

QString ProductSettingsSubfolder()
{
    return GetCompanyName() + QLatin1Char('/') + GetProductFolderName();
}

QString FactorySettingsRoot()
{
    QString root = qEnvironmentVariable("TOLVAN_SHARE_DIR");
    // A variable set to an empty text counts as not set. One that names a missing folder does not
    // fall back to the installed folder: the result is then empty.
    if (root.isEmpty())
        root = QStringLiteral(TOLVAN_SHARE_DIR);
    if (!QFileInfo(root).isDir())
        return QString();
    return UsableFolder(root);
}

QString UserSettingsRoot()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return QString();
    const QString folder = UsableFolder(dataHome + QLatin1Char('/') + ProductSettingsSubfolder());
    // mkpath also succeeds when the folder already exists, so later calls take the same way as the
    // first.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return folder;
}
