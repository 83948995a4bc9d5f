// The install step's controller.
#include "installer/InstallFilesController.h"

#include "base/ConsoleWriter.h"
#include "installer/ApplicationRegistrar.h"
#include "installer/FileOperations.h"
#include "installer/ISetup.h"
#include "installer/InstallFilesModel.h"
#include "installer/InstallerConfiguration.h"
#include "installer/InstallerStrings.h"
#include "installer/LightRoomHostModel.h"
#include "installer/Packages.h"
#include "installer/PhotoshopHostModel.h"
#include "installer/PlugInFilesModel.h"
#include "installer/UnknownHostModel.h"
#include "installer/common/FileTree.h"
#include "installer/common/PathRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

using InstallerStrings::Localized;

namespace {

// Runs the whole installation when the step is entered going forward, then asks the frame for the
// next view. One authorization is obtained and lent to the copier for the run; the packages and
// company folders go first, then the external-editor list, the manifest cleanup, the registry
// refresh and the selected hosts' payloads. The parts return nothing and report through the
// copier's two flags, authDenied and fileOpErrorOccurred, which are cleared at the start and
// consulted along the way. Status texts go to the page's model and are announced to the frame,
// with events processed so that the window keeps up.
const QString kExternalEditorsFolder = QStringLiteral("Pallidor X");
const QString kExternalEditorsFile = QStringLiteral("ExternalEditors.csv");

bool IsCleanAbsolute(const QString& path)
{
    return PathRules::IsCleanAbsolute(path.toStdString());
}

// cleanPath folds doubled and trailing slashes, so name may begin with a slash or be empty:
// "/opt/app" with "/a/b" gives "/opt/app/a/b", and with "" gives "/opt/app".
QString Join(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

// The visible entries directly in folder that are neither packages nor links, in name order.
QStringList PlainEntries(const QString& folder)
{
    QStringList entries;
    // Without QDir::Hidden the dot names stay out; QDir::System lets broken links and special
    // files in, and the kind test below decides on those.
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = Join(folder, name);
        const Packages::EntryKind kind = Packages::KindOf(path);
        if (kind == Packages::EntryKind::Folder || kind == Packages::EntryKind::File)
            entries << path;
    }
    return entries;
}

// One row of the external-editor list; fields holding a separator cannot be written.
bool AppendEditorRow(QByteArray* text, const QString& path, const QString& name, const QString& code)
{
    // The row has no quoting, so a comma or line break would shift the columns or split the row.
    // The code is not tested because the callers pass fixed digits. Nothing has been appended yet,
    // so a refusal leaves text as it was.
    for (const QString& field : { path, name }) {
        if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('\n'))
            || field.contains(QLatin1Char('\r'))) {
            QV_WriteToConsole(
                QStringLiteral("not listed as an external editor (a comma or line break in it): %1")
                    .arg(path));
            return false;
        }
    }
    *text += QStringList { path, name, code, QStringLiteral("2"), QStringLiteral("1003"),
        QStringLiteral("100"), QStringLiteral("ORIGINAL"), QStringLiteral(" ") }
                 .join(QLatin1Char(','))
                 .toUtf8();
    *text += '\n';
    return true;
}

} // namespace

// The copier gets a callback into setUIText(), so the texts it reports reach the page. The
// callback captures this, which holds because the controller owns the copier.
InstallFilesController::InstallFilesController(const InstallerServices& services, QObject* parent)
    : StepController(parent)
    , services(services)
    , copier(std::make_unique<PrivilegedFileCopy>(
          *services.fileOperations, *services.alerts, [this](const QString& text) { setUIText(text); }))
{
}

// Members are destroyed in reverse order of declaration, so the copier goes before the
// authorization it was handed as a plain pointer.
InstallFilesController::~InstallFilesController() = default;

// Drops the page's model, which setUIText() then skips. Going back also clears installComplete, so
// successfulInstall() is false until another run; going forward keeps the result.
void InstallFilesController::didProceed(int delta)
{
    model = nullptr;
    if (delta < 0)
        installComplete = false;
}

// Both pointers must be set before the run, which reports through them. A model of another type
// becomes null here, and the installation then runs without a page to write its texts to.
void InstallFilesController::didEnterWithModel(StepModel* stepModel, ISetup* main, int direction)
{
    model = qobject_cast<InstallFilesModel*>(stepModel);
    mainController = main;
    if (direction > 0)
        runInstallation();
}

void InstallFilesController::setInProgress(bool inProgress)
{
    copyInProgress = inProgress;
    if (mainController) {
        // Announced after the assignment, because enableForward() and enableBackward() are
        // computed from copyInProgress.
        mainController->announce(SetupProperty::EnableForward);
        mainController->announce(SetupProperty::EnableBackward);
        mainController->announce(SetupProperty::CopyInProgress);
    }
    // The installation does not return to the event loop while it runs, so pending events are
    // handled here. While copyInProgress is set, canProceed() refuses a step change that such an
    // event might ask for.
    QCoreApplication::processEvents();
}

void InstallFilesController::setUIText(const QString& text)
{
    if (model)
        model->setInformativeText(text);
    if (mainController) {
        mainController->announce(SetupProperty::InformativeText);
        mainController->announce(SetupProperty::MainLabelText);
    }
    QCoreApplication::processEvents();
}

bool InstallFilesController::obtainAuthorization()
{
    // Asks only when no authorization is held, so routines that call this one after another share
    // it. With an empty callable or a null answer the copier gets a null pointer and the result is
    // false.
    if (!authorization && services.obtainAuthorization)
        authorization = services.obtainAuthorization();
    copier->setAuthorization(authorization.get());
    return authorization != nullptr;
}

void InstallFilesController::releaseAuthorization()
{
    // The copier's pointer is taken away before the runner is destroyed, so it is not left
    // dangling.
    copier->setAuthorization(nullptr);
    authorization.reset();
}

void InstallFilesController::runInstallation()
{
    // Results of an earlier run must go first: a file error left over would skip the hosts and
    // keep installComplete false.
    installComplete = false;
    copier->setAuthDenied(false);
    copier->setFileOpErrorOccurred(false);
    setInProgress(true);

    if (!obtainAuthorization()) {
        QV_WriteToConsole("SFAuthorization permit with rights error");
        setUIText(Localized(QStringLiteral("auth_error")));
        installComplete = false;
        // No nextView() follows on this path. The page stays with the error text, and ending the
        // progress state enables both directions again.
        copier->setFileOpErrorOccurred(true);
        setInProgress(false);
        return;
    }

    // The external-editor list looks for applications on the disk, so it comes after
    // installFiles(), which may just have put them there.
    installFiles();
    configurePallidorExternalEditors();
    cleanManifests();
    runLsregister();

    if (mainController) {
        for (const std::shared_ptr<HostModel>& host : mainController->selectedHosts()) {
            // A file error or a refusal, from the parts above or from the previous host, leaves
            // the remaining hosts untouched.
            if (copier->fileOpErrorOccurred() || copier->authDenied())
                break;
            installFiles(*host);
        }
    }

    // Only file errors count here; successfulInstall() tests for a refused authorization
    // separately.
    installComplete = !copier->fileOpErrorOccurred();
    setUIText(Localized(QStringLiteral("done")));
    // Has to come before nextView(): canProceed() says no while copyInProgress is set, and the
    // state machine asks it before moving on.
    setInProgress(false);
    releaseAuthorization();
    if (mainController) {
        ISetup* main = mainController;
        main->nextView();
        main->announce(SetupProperty::SuccessfulInstall);
    }
}

// Cuts the length of the "HD" folder off the front, so payloadPath must begin with that folder.
// With "/p/HD" and the target root "/mnt/t", "/p/HD/usr/local/lib/A.app" becomes
// "/mnt/t/usr/local/lib/A.app".
QString InstallFilesController::installedPathOf(const QString& payloadPath) const
{
    const QString hd = PlugInFilesModel().getPayloadFilesPath(QStringLiteral("HD"));
    return Join(InstallerConfiguration::current().targetRoot, payloadPath.mid(hd.size()));
}

// The reverse of installedPathOf(). The root is cleaned first so that a trailing slash does not
// falsify the length cut off: with "/mnt/t/", the path "/mnt/t/usr/local/share" leaves
// "/usr/local/share" to look for below "HD". The root "/" needs no cut.
QString InstallFilesController::payloadPathOf(const QString& installedPath) const
{
    const QString root = QDir::cleanPath(InstallerConfiguration::current().targetRoot);
    const QString below = root == QLatin1String("/") ? installedPath : installedPath.mid(root.size());
    return Join(PlugInFilesModel().getPayloadFilesPath(QStringLiteral("HD")), below);
}

void InstallFilesController::installFiles()
{
    const PlugInFilesModel paths;
    // Every package, at its place below the target root.
    Packages::Walk(paths.getPayloadFilesPath(QStringLiteral("HD")),
        [this](const QString& path, Packages::EntryKind kind) {
            if (kind != Packages::EntryKind::Package)
                return true;
            const QString installed = installedPathOf(path);
            // The destination is the parent folder, as the package keeps its own name: for
            // "/usr/local/lib/A.app" it is "/usr/local/lib".
            copier->installSourceFiles({ path }, QFileInfo(installed).path(), true, true);
            if (copier->authDenied())
                return false;
            // Registration takes the installed path, so it follows the copy. A status other than 0
            // is logged and does not count as a file error.
            const int status = services.registrar->registerApplication(installed);
            if (status != 0)
                QV_WriteToConsole(
                    QStringLiteral("LSRegisterURL returned %1 for %2").arg(status).arg(installed));
            services.registrar->removeQuarantine(installed);
            return true;
        });
    if (copier->authDenied())
        return;
    // The contents of each product folder in the company folder; plain files beside them stay behind.
    const QString company = payloadPathOf(paths.companyAppSupportPath());
    // The payload mirrors the target: the company folder was mapped back into the payload to find
    // the sources, and each product folder is mapped forward again for its destination. If the
    // payload has no company folder, the list is empty and nothing is copied.
    for (const QString& entry : PlainEntries(company)) {
        if (Packages::KindOf(entry) != Packages::EntryKind::Folder)
            continue;
        const QStringList items = PlainEntries(entry);
        if (!items.isEmpty())
            copier->installSourceFiles(items, installedPathOf(entry), false, true);
        if (copier->authDenied())
            return;
    }
}

// The host's dynamic type picks payload and destination. The first branch copies twice, into the
// application's folder and into the plug-in folder; the second ignores the host's own paths and
// uses the user's support folder. A host of a type not named here receives nothing.
void InstallFilesController::installFiles(const HostModel& host)
{
    const PlugInFilesModel paths;
    const QString plugIns = paths.getPayloadFilesPath(QStringLiteral("PHOTOSHOP_PLUGINS"));
    if (dynamic_cast<const PhotoshopHostModel*>(&host)) {
        copyHostFilesFrom(paths.getPayloadFilesPath(QStringLiteral("PHOTOSHOP")), host.appPath());
        copyHostFilesFrom(plugIns, host.plugInPath());
    } else if (dynamic_cast<const LightRoomHostModel*>(&host)) {
        copyHostFilesFrom(paths.getPayloadFilesPath(QStringLiteral("LIGHTROOM")),
            InstallerConfiguration::current().userSupportFolder + QStringLiteral("/Adobe/Lightroom"));
    } else if (const auto* custom = dynamic_cast<const UnknownHostModel*>(&host)) {
        // With the plug-in box off, the custom folder receives no plug-in.
        if (!custom->plugInPath().isEmpty() && custom->shouldInstallPlugIns())
            copyHostFilesFrom(plugIns, custom->plugInPath());
    }
}

void InstallFilesController::copyHostFilesFrom(const QString& sourceFolder, const QString& destinationFolder)
{
    // A rejected destination is logged without setting an error flag, so the run goes on with the
    // next host.
    if (!IsCleanAbsolute(destinationFolder)) {
        QV_WriteToConsole(QStringLiteral("not a folder to install into: %1").arg(destinationFolder));
        return;
    }
    const QString source = QDir::cleanPath(sourceFolder);
    Packages::Walk(source, [&](const QString& path, Packages::EntryKind kind) {
        // Folders are not copied as items of their own; they show up only in the relative paths of
        // what they hold.
        if (kind != Packages::EntryKind::Package && kind != Packages::EntryKind::File)
            return true;
        // Keeps the layout below the source: with source "/p/PlugIn", "/p/PlugIn/a/b.txt" gives
        // "/a" and lands in the destination's "a". An item directly in the source gives an empty
        // string, hence the destination itself.
        const QString relativeFolder = QFileInfo(path).path().mid(source.size());
        copier->installSourceFiles(
            { path }, Join(destinationFolder, relativeFolder), kind == Packages::EntryKind::Package, true);
        return !copier->authDenied();
    });
}

void InstallFilesController::configurePallidorExternalEditors()
{
    if (!mainController || !mainController->shouldConfigurePallidorExternalEditors())
        return;
    const PlugInFilesModel paths;
    const QString folder = paths.appSupportPathForProduct(kExternalEditorsFolder);
    const QString list = Join(folder, kExternalEditorsFile);
    // The list is written through the file operations and not the copier, so its folder has to be
    // there beforehand.
    copier->ensureDirExists(folder);
    if (copier->authDenied())
        return;

    QByteArray rows;
    // Used after the list returned by foundHosts() is gone, so the hosts must be held elsewhere
    // too, as HostsModel does.
    const PhotoshopHostModel* newest = nullptr;
    // Looks at all found hosts, selected or not. Versions of 0 or less are passed over, and the
    // strict comparison keeps the first of equals: of 0, 12, 14 and 14, the first 14 wins.
    for (const std::shared_ptr<HostModel>& host : mainController->foundHosts()) {
        const auto* photoshop = dynamic_cast<const PhotoshopHostModel*>(host.get());
        if (photoshop && photoshop->photoshopVersionFromDisplayName() > 0
            && (!newest
                || photoshop->photoshopVersionFromDisplayName() > newest->photoshopVersionFromDisplayName()))
            newest = photoshop;
    }
    if (newest) {
        // The application carries the name of its folder: "/opt/Editor 12" gives "/opt/Editor
        // 12/Editor 12.app".
        const QString application
            = Join(newest->appPath(), QFileInfo(newest->appPath()).fileName() + QStringLiteral(".app"));
        AppendEditorRow(&rows, application, newest->hostName(), QStringLiteral("9"));
    }
    const QString makerApplication
        = Join(paths.standAloneAppsInstallPath(), kExternalEditorsFolder + QStringLiteral(".app"));
    if (QFileInfo::exists(makerApplication))
        AppendEditorRow(&rows, makerApplication, kExternalEditorsFolder, QStringLiteral("4"));
    const QString productApplication = Join(paths.productAppSupportPath(), QStringLiteral("TolvanApp.app"));
    if (QFileInfo::exists(productApplication))
        AppendEditorRow(&rows, productApplication, InstallerStrings::ProductName(), QStringLiteral("4"));

    // The old list goes only for a complete new one, or when there is nothing left to list.
    if (rows.isEmpty()) {
        if (FileTree::Exists(QFile::encodeName(list).toStdString()))
            services.fileOperations->removeItem(list);
        return;
    }
    QString reason;
    // A failed write is logged and leaves the copier's flags alone, so it does not change
    // installComplete.
    if (!services.fileOperations->writeFile(list, rows, &reason))
        QV_WriteToConsole(QStringLiteral("could not write %1: %2").arg(list, reason));
}

void InstallFilesController::cleanManifests()
{
    const QString company
        = Join(InstallerConfiguration::current().userSupportFolder, InstallerStrings::CompanyName());
    // Goes through the file operations without the copier, so no authorization takes part; the
    // folder lies in the user's own support folder. A folder or package with this name is kept.
    Packages::Walk(company, [this](const QString& path, Packages::EntryKind kind) {
        if (kind == Packages::EntryKind::File && QFileInfo(path).fileName() == QLatin1String("manifest.xml"))
            services.fileOperations->removeItem(path);
        return true;
    });
}

void InstallFilesController::runLsregister()
{
    services.registrar->refreshRegistry();
}

void InstallFilesController::unInstallForHost(const HostModel& host)
{
    const QString folder = host.plugInPath();
    // The path is tested first, so an unusable folder causes no request for authorization.
    if (!IsCleanAbsolute(folder) || !obtainAuthorization())
        return;
    const PlugInFilesModel paths;
    const QStringList ours = paths.getFullPathsOfFilesInBundle(paths.getPlugInDirInBundle())
        + paths.getFullPathsOfFilesInBundle(paths.getAutoLayerDirInBundle());
    // Hidden and system entries are listed too, so that dot names and broken links can match. Only
    // names are compared, not contents.
    const QStringList present = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& item : ours) {
        const QString name = QFileInfo(item).fileName();
        if (!present.contains(name))
            continue;
        const QString found = Join(folder, name);
        QV_WriteToConsole(QStringLiteral("found %1 at %2").arg(name, found));
        copier->runPrivileged(QStringLiteral("rm"), { found });
        if (copier->authDenied())
            return;
    }
}

void InstallFilesController::installAnalytics()
{
    const QString file
        = Join(PlugInFilesModel().companyAppSupportPath(), QStringLiteral("%1.guid").arg("entityresolver"));
    // An existing file keeps its UUID, and the user is not asked for an authorization in that
    // case.
    if (QFileInfo::exists(file) || !obtainAuthorization())
        return;
    // Created with privileges, then given its owner and mode 0664, because the open below runs
    // with the installer's own rights. Each command runs only if the one before was not refused.
    copier->runPrivileged(QStringLiteral("touch"), { file });
    if (!copier->authDenied())
        copier->runPrivileged(QStringLiteral("chown"), { PrivilegedFileCopy::ownerOperand(), file });
    if (!copier->authDenied())
        copier->runPrivileged(QStringLiteral("chmod"), { QStringLiteral("0664"), file });
    if (copier->authDenied())
        return;
    QFile guid(file);
    if (!guid.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QV_WriteToConsole("can't open guid file handle");
        return;
    }
    // 36 characters of UUID and a line feed make 37 bytes; a shorter write is logged like a failed
    // one.
    const QByteArray line = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8() + '\n';
    if (guid.write(line) != line.size())
        QV_WriteToConsole(QStringLiteral("can't write to guid file: %1").arg(guid.errorString()));
}

bool InstallFilesController::fileManagerShouldProceedAfterError(const QString& error, const QString& path)
{
    // Flagged before the question, so the error stays on record even if the user goes on.
    copier->setFileOpErrorOccurred(true);
    QV_WriteToConsole(QStringLiteral("File  operation error: %1 with file: %2").arg(error, path));
    AlertRequest alert;
    alert.messageText = Localized(QStringLiteral("install_error_title"));
    alert.informativeText = Localized(QStringLiteral("install_error_format_string")).arg(error, path);
    alert.buttons = QStringList { Localized(QStringLiteral("install_error_proceed")),
        Localized(QStringLiteral("install_error_stop")) };
    alert.warning = true;
    // The proceed button is first in the list, at index 0; any other answer means stop.
    return services.alerts->Present(alert) == 0;
}
