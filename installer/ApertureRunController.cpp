// The stand-alone start page's controller.
#include "installer/ApertureRunController.h"

#include "installer/ISetup.h"
#include "installer/Packages.h"
#include "installer/PlugInFilesModel.h"
#include "installer/common/PathRules.h"

#include <QFileInfo>

ApertureRunController::ApertureRunController(QObject* parent)
    : StepController(parent)
{
}

void ApertureRunController::didEnterWithModel(StepModel*, ISetup* main, int)
{
    mainController = main;
    main->announce(SetupProperty::InformativeText);
    main->announce(SetupProperty::SuccessfulInstall);
}

void ApertureRunController::didProceed(int)
{
    // Without a preceding didEnterWithModel there are no services to use, so nothing is started.
    if (!mainController)
        return;
    const InstallerServices& services = mainController->services();
    const PlugInFilesModel paths;
    // Only the first bundled item is used, and just its file name: it is looked up again in the
    // installed applications folder.
    const QStringList items = paths.getFullPathsOfFilesInBundle(paths.getStandAloneAppsDirInBundle());
    if (items.isEmpty() || !services.launchApplication)
        return;
    const QString installed
        = paths.standAloneAppsInstallPath() + QLatin1Char('/') + QFileInfo(items.first()).fileName();
    // A package starts through the executable its Info.ini names inside "Contents".
    QString program = installed;
    if (Packages::IsPackage(installed)) {
        const QString executable = Packages::BundleValue(installed, QStringLiteral("CFBundleExecutable"));
        // The name comes from a file, so it must be relative and pass the path check, which needs
        // the added leading slash. A rejected name ends the step without a launch.
        if (executable.isEmpty() || executable.startsWith(QLatin1Char('/'))
            || !PathRules::IsCleanAbsolute(("/" + executable).toStdString()))
            return;
        program = installed + QStringLiteral("/Contents/") + executable;
    }
    const qint64 processId = services.launchApplication(program, { QStringLiteral("-no-ui") });
    // An id of 0 or less counts as a failed launch, so there is nothing to wait for or end.
    if (processId <= 0)
        return;
    // The program gets this pause to run before it is ended.
    services.sleeper(2000);
    if (services.terminateApplication)
        services.terminateApplication(processId);
}
