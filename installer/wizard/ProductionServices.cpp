// Real services of the installer.
#include "installer/wizard/ProductionServices.h"

#include "ui/MessageBoxAlertPresenter.h"
#include "installer/wizard/FolderChooser.h"

#include <QDesktopServices>
#include <QProcess>

#include <csignal>

#include <signal.h>

// Fills the services with ones that act on the real desktop: message boxes, URLs, the folder
// dialog, and starting or ending programs. Fields not set here keep their InstallerServices
// defaults.
InstallerServices MakeProductionServices(QWidget** dialogParent)
{
    InstallerServices services;
    services.alerts = std::make_shared<MessageBoxAlertPresenter>();
    services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.sleeper = RealSleeper();
    services.chooseFolder = [dialogParent](const FolderChoice& choice) {
        // The parent is looked up at call time, so the window may be made after the services; the
        // pointer variable must outlive them.
        return ChooseFolder(choice, dialogParent ? *dialogParent : nullptr);
    };
    // Started by its path, never through a search of PATH or a shell.
    services.launchApplication = [](const QString& program, const QStringList& arguments) -> qint64 {
        qint64 processId = 0;
        return QProcess::startDetached(program, arguments, QString(), &processId) ? processId : 0;
    };
    services.terminateApplication = [](qint64 processId) {
        // The check matters because kill() takes 0 and negative numbers as groups of processes.
        if (processId > 0)
            ::kill(static_cast<pid_t>(processId), SIGTERM);
    };
    return services;
}
