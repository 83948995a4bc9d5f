// Photoshop hosts from their "Paths" files.
#include "installer/PhotoshopHostModel.h"

#include "base/ConsoleWriter.h"
#include "installer/InstallerConfiguration.h"
#include "installer/PathsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Builds a host from the "Paths" file that belongs to its name. Both factories set the name first
// and then reach initPathsFromPathFile, which needs it: the version is worked out from the name on
// each call and helps choose the plug-in folder. A failed read still yields a host, but one that
// reports itself as not installed. The rules for scripts, panels and sort order depend on the name
// alone.
constexpr int kOpenAttempts = 4;
constexpr int kRetryMilliseconds = 500;

bool HoldsApplication(const QString& folder)
{
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The name alone decides, with case respected; whether the entry is a file, a folder or a
        // link is not checked.
        if (name.endsWith(QStringLiteral(".app")))
            return true;
    }
    return false;
}

} // namespace

PhotoshopHostModel::PhotoshopHostModel(const QString& hostName)
    : name(hostName)
{
    selected = true;
}

std::shared_ptr<PhotoshopHostModel> PhotoshopHostModel::initWithPathsFilePath(
    const QString& pathsFilePath, const Sleeper& sleeper)
{
    QString hostName = QFileInfo(pathsFilePath).fileName();
    hostName.remove(QStringLiteral(" Paths"));
    // The constructor is private, so std::make_shared could not call it; new inside a member
    // function can.
    std::shared_ptr<PhotoshopHostModel> host(new PhotoshopHostModel(hostName));
    host->initPathsFromPathFile(pathsFilePath, sleeper);
    return host;
}

std::shared_ptr<PhotoshopHostModel> PhotoshopHostModel::initWithHostName(
    const QString& hostName, const Sleeper& sleeper)
{
    std::shared_ptr<PhotoshopHostModel> host(new PhotoshopHostModel(hostName));
    host->initPathsFromHostName(sleeper);
    return host;
}

void PhotoshopHostModel::initPathsFromHostName(const Sleeper& sleeper)
{
    initPathsFromPathFile(InstallerConfiguration::current().userPreferencesFolder + QLatin1Char('/') + name
            + QStringLiteral(" Paths"),
        sleeper);
}

void PhotoshopHostModel::initPathsFromPathFile(const QString& pathsFilePath, const Sleeper& sleeper)
{
    // Cleared first, so that each early return below leaves the host not installed. The folders
    // are assigned only after the file has been parsed.
    installed = false;
    QFile file(pathsFilePath);
    bool opened = false;
    for (int attempt = 0; attempt < kOpenAttempts && !opened; ++attempt) {
        // A folder of that name cannot be read as a file either.
        const bool isFile = QFileInfo(pathsFilePath).isFile();
        opened = isFile && file.open(QIODevice::ReadOnly);
        if (opened)
            break;
        const QString reason = isFile ? file.errorString() : QStringLiteral("not a file");
        QV_WriteToConsole(QStringLiteral("Could not open paths file: %1 (%2)").arg(reason, pathsFilePath));
        // No pause follows the last attempt: four attempts mean three pauses, 1.5 s in all.
        if (attempt + 1 < kOpenAttempts)
            sleeper(kRetryMilliseconds);
    }
    if (!opened)
        return;
    // A "Paths" file is two folder names; anything large is not one.
    const QByteArray bytes = file.read(64 * 1024);
    const PathsFileContents contents = ParsePathsFile(bytes);
    if (!contents.longEnough) {
        QV_WriteToConsole(QStringLiteral("Could not parse paths file: too short: %1").arg(pathsFilePath));
        return;
    }
    const QString sharedFolder
        = InstallerConfiguration::current().localSupportFolder() + QStringLiteral("/Adobe/Plug-Ins/CC");
    const HostFolders folders = HostFoldersFromPathsFile(contents, version(), minorVersion(), sharedFolder);
    applicationFolder = folders.appPath;
    plugInFolder = folders.plugInPath;
    if (!applicationFolder.isEmpty())
        scriptsFolder = QDir::cleanPath(applicationFolder + QStringLiteral("/Presets/Scripts"));
    if (!plugInFolder.isEmpty())
        panelsFolder = QDir::cleanPath(plugInFolder + QStringLiteral("/Panels"));
    // A "Paths" file can outlast the application it names, so usable folders are not enough. The
    // folder is listed last, only when the other conditions hold.
    installed = folders.usable && !applicationFolder.isEmpty() && !plugInFolder.isEmpty()
        && HoldsApplication(applicationFolder);
}

bool PhotoshopHostModel::shouldInstallScripts() const
{
    // "Elements" is searched without the leading space that isElements() asks for, so this test
    // catches more names.
    return !name.contains(QStringLiteral(" CS2")) && !name.contains(QStringLiteral("Elements"));
}

bool PhotoshopHostModel::shouldInstallPanels() const
{
    // Elements hosts are judged by their own numbering, so Elements 15 passes.
    return version() >= 4;
}

int PhotoshopHostModel::displaySortOrder() const
{
    // For year versions the unsigned subtraction wraps and the cast brings it back below zero: CC
    // 2015 gives 1000 - 2015 = -1015. CS6 gives 994 and Elements 15 gives 2985, so within a family
    // a newer host has the smaller number.
    const quint32 base = isElements() ? 3000u : 1000u;
    return static_cast<int>(base - version());
}

bool PhotoshopHostModel::isElements() const
{
    return name.contains(QStringLiteral(" Elements"));
}

quint32 PhotoshopHostModel::version() const
{
    return HostVersionFromDisplayName(name);
}

quint32 PhotoshopHostModel::minorVersion() const
{
    return HostMinorVersionFromDisplayName(name);
}

quint32 PhotoshopHostModel::photoshopVersionFromDisplayName() const
{
    // CS6 and Elements 6 both have version() 6; the 0 keeps them apart here.
    return isElements() ? 0 : version();
}

bool PhotoshopHostModel::hostIsAtLeastVersionCS(quint32 minimum) const
{
    // Compares the number only. A caller for whom the product matters has to ask isElements() as
    // well.
    return version() >= minimum;
}

bool PhotoshopHostModel::hostIsAtLeastVersionElements(quint32 minimum) const
{
    return version() >= minimum;
}
