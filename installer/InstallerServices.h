// What the installer's controllers need of the outside world, injected so that tests replace it.
#pragma once

#include "base/AlertPresenter.h"
#include "installer/HostModel.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class ApplicationRegistrar;
class FileOperations;
class PrivilegedRunner;
class ProcessList;

// What the folder chooser is asked: its texts and the folder it starts in.
struct FolderChoice {
    QString message;
    QString prompt;
    QString title;
    QString startFolder;
};

// Members left empty are filled by CompleteServices().
struct InstallerServices {
    // Modal alerts; answers the index of the chosen button.
    std::shared_ptr<AlertPresenter> alerts;
    // Opens an address with the platform's default handler.
    std::function<void(const QUrl&)> openUrl;
    // The pause between attempts to read a host's "Paths" file, and other waits.
    Sleeper sleeper;
    std::shared_ptr<FileOperations> fileOperations;
    std::shared_ptr<ApplicationRegistrar> registrar;
    std::shared_ptr<ProcessList> processList;
    // A new authorization for one install, or null when the privilege tool or the command
    // helper is missing.
    std::function<std::unique_ptr<PrivilegedRunner>()> obtainAuthorization;
    // Runs the folder chooser; answers the chosen folder, or an empty string when cancelled.
    std::function<QString(const FolderChoice&)> chooseFolder;
    // Starts a program hidden, answering its process id (0 when it could not be started), and ends it.
    std::function<qint64(const QString& program, const QStringList& arguments)> launchApplication;
    std::function<void(qint64 processId)> terminateApplication;
    // How often the running-host page looks at the process list.
    int runningHostPollMilliseconds = 1000;
};

// Fills the members left empty: console alerts, real sleeps, the user's own file operations, the
// logging registrar, the kernel's process list and the command helper session behind the
// configured privilege tool. The folder chooser, URL opener and launcher stay empty (unused).
void CompleteServices(InstallerServices& services);
