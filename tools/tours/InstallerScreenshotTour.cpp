// Screenshot tour of the installer (a developer tool, outside CI): drives the real window over a
// fixture payload and fixture hosts in a temporary folder and saves a PNG of every page, the
// custom screen, the folder chooser and the failure pages. Usage: installer-screenshot-tour FOLDER
#include "TourSupport.h"
#include "installer/HostsController.h"
#include "installer/InstallerConfiguration.h"
#include "installer/InstallerStrings.h"
#include "installer/ProcessList.h"
#include "installer/RunningHostViewController.h"
#include "installer/SetupController.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/fixtures/SandboxPrivilegedRunner.h"
#include "installer/wizard/FolderChooser.h"
#include "installer/wizard/SetupWindow.h"
#include "installer/wizard/StandardPageViews.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// Agrees to everything and writes what it was shown.
class AgreeingAlerts : public AlertPresenter {
public:
    // Returning 0 at once, with no dialog on screen, keeps the tour from blocking on a question
    // that nobody is there to answer.
    int Present(const AlertRequest& request) override
    {
        std::printf("alert: %s | %s\n", qPrintable(request.messageText), qPrintable(request.informativeText));
        return 0;
    }
};

class ListedProcesses : public ProcessList {
public:
    QStringList runningApplicationNames() const override { return names; }
    // The tour rewrites this list between clicks to make a host seem to start or quit. The object
    // is shared by pointer with the controller's services, so a change shows at the next query.
    QStringList names;
};

// The services take a runner over by unique_ptr, while the sandbox runner belongs to the tour and
// is used again after a restart. This thin wrapper can be given away and destroyed without
// touching the target, which has to outlive it.
class ForwardingRunner : public PrivilegedRunner {
public:
    explicit ForwardingRunner(PrivilegedRunner& target)
        : target(target)
    {
    }
    PrivilegedResult run(const PrivilegedRequest& request) override { return target.run(request); }

private:
    PrivilegedRunner& target;
};

// Owns the fixture and the current window. The member order matters: the runner is built from the
// folder's path, and destruction in reverse takes the window down before the controller, and both
// before the runner and the folder.
class Tour {
public:
    explicit Tour(const QString& output)
        : output(output)
        , runner(folder.path())
    {
        // Apart from the install prefix, the folders set here lie inside the temporary folder,
        // which is removed with the tour.
        InstallerConfiguration configuration = InstallerConfiguration::Defaults();
        configuration.targetRoot = folder.path() + "/target";
        configuration.installPrefix = "/usr/local";
        configuration.userSupportFolder = folder.path() + "/home/.local/share";
        configuration.userPreferencesFolder = folder.path() + "/home/.config";
        configuration.payloadFolder = folder.path() + "/payload";
        InstallerConfiguration::setCurrent(configuration);
        InstallerFixtures::BuildPayload(configuration);
        InstallerFixtures::BuildHosts(configuration, folder.path() + "/Applications");
    }

    // Can be called again for a fresh run. The fixture folder, the runner and the process list
    // carry over from the run before. With false, the request for authorization gets a null
    // runner, which leads to the failure page.
    void Start(bool authorizationAvailable = true)
    {
        // The window was built on a reference to the controller, so it has to go first.
        window.reset();
        controller.reset();
        InstallerServices services;
        services.alerts = std::make_shared<AgreeingAlerts>();
        // Waits in the installer return immediately.
        services.sleeper = [](int) {};
        services.processList = processes;
        // One hour (3,600,000 ms) between polls, so the timer does not fire during the tour. The
        // tour calls pollRunningHosts itself when it wants the page to change.
        services.runningHostPollMilliseconds = 3600 * 1000;
        services.obtainAuthorization = [this, authorizationAvailable]() -> std::unique_ptr<PrivilegedRunner> {
            if (!authorizationAvailable)
                return nullptr;
            return std::make_unique<ForwardingRunner>(runner);
        };
        controller = std::make_unique<SetupController>(services);
        controller->addStandardSteps();
        window = std::make_unique<SetupWindow>(*controller);
        InstallStandardPageViews(*window, *controller);
        controller->start();
        window->show();
        static_cast<void>(QTest::qWaitForWindowExposed(window.get()));
    }

    void Save(QWidget* widget, const QString& name)
    {
        QApplication::processEvents();
        tour::Save(widget->grab(), output + "/installer-" + name + ".png");
    }

    void Forward() { QTest::mouseClick(window->forwardButton(), Qt::LeftButton); }

    QString output;
    QTemporaryDir folder;
    SandboxPrivilegedRunner runner;
    std::shared_ptr<ListedProcesses> processes = std::make_shared<ListedProcesses>();
    std::unique_ptr<SetupController> controller;
    std::unique_ptr<SetupWindow> window;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    QDir().mkpath(output);
    Tour tour(output);

    // The custom screen and the folder chooser.
    tour.Start();
    tour.Forward();
    tour.controller->customInstallMenu();
    tour.Save(tour.window.get(), "02b-hosts-custom-allowed");
    QTest::mouseClick(tour.window->customInstallButton(), Qt::LeftButton);
    tour.Save(tour.window.get(), "03-custom-screen");
    FolderChoice choice;
    choice.message = InstallerStrings::Localized("browse_path_msg");
    choice.prompt = InstallerStrings::Localized("browse_path_prompt");
    choice.title = InstallerStrings::Localized("browse_path_title");
    choice.startFolder = tour.folder.path() + "/Applications";
    std::unique_ptr<QFileDialog> chooser(MakeFolderDialog(choice, tour.window.get()));
    chooser->resize(640, 420);
    chooser->show();
    static_cast<void>(QTest::qWaitForWindowExposed(chooser.get()));
    // QFileDialog reads folders in the background, so the list needs a moment to fill before the
    // picture.
    QTest::qWait(300);
    tour.Save(chooser.get(), "04-folder-chooser");
    // The next Start destroys the window that was handed to this dialog, so the dialog goes first.
    chooser.reset();

    // The main road: licence, hosts, a running host, the install, the result.
    tour.Start();
    tour.Save(tour.window.get(), "01-licence");
    tour.Forward();
    tour.Save(tour.window.get(), "02-hosts");
    tour.processes->names = QStringList { "Photoshop", "bash" };
    tour.Forward();
    tour.Save(tour.window.get(), "05-host-running");
    tour.processes->names = QStringList { "bash" };
    tour.controller->runningHostController()->pollRunningHosts();
    tour.Save(tour.window.get(), "06-host-quit");
    int requests = 0;
    // Requests 1 to 11 pass without a picture. The twelfth takes it from inside the running
    // install, while the progress page is up.
    tour.runner.onRequest = [&](const PrivilegedRequest&) {
        if (++requests == 12)
            tour.Save(tour.window.get(), "07-installing");
    };
    tour.Forward();
    tour.runner.onRequest = nullptr;
    tour.Save(tour.window.get(), "08-result");

    // The failures: no privilege tool, and a cancelled password.
    tour.Start(false);
    // Two clicks are enough here, from the licence to the hosts and on to the install: the process
    // list still holds just "bash", so no running host stops the way.
    for (int click = 0; click < 2; ++click)
        tour.Forward();
    tour.Save(tour.window.get(), "09-no-authorization");
    // The runner has served earlier runs, so the refusals start at the number of requests recorded
    // so far rather than at 0.
    tour.runner.refuseFrom(static_cast<int>(tour.runner.requests().size()), -60006);
    tour.Start();
    for (int click = 0; click < 2; ++click)
        tour.Forward();
    tour.Save(tour.window.get(), "10-result-failed");
    tour.window.reset();
    tour.controller.reset();
    return 0;
}
