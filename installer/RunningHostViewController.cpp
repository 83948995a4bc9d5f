// The running-host page's controller.
#include "installer/RunningHostViewController.h"

#include "base/ConsoleWriter.h"
#include "installer/ISetup.h"
#include "installer/LightRoomHostModel.h"
#include "installer/Packages.h"
#include "installer/PhotoshopHostModel.h"
#include "installer/PlugInFilesModel.h"
#include "installer/ProcessList.h"
#include "installer/RunningHostViewModel.h"
#include "installer/UnknownHostModel.h"

// Keeps the wizard on this page until no selected host and no payload application is running.
// Entry takes a snapshot of the process names and runs the full check; it then moves on at once or
// starts the timer. Each tick compares names with the last snapshot and repeats the full check
// only when one has gone. hosts_running carries the result to the forward button and canProceed.
RunningHostViewController::RunningHostViewController(QObject* parent)
    : StepController(parent)
{
    connect(&pollTimer, &QTimer::timeout, this, &RunningHostViewController::pollRunningHosts);
}

bool RunningHostViewController::canProceed(int direction)
{
    // Going back is allowed even while a host runs; only forward is held.
    return direction < 0 || !hosts_running;
}

void RunningHostViewController::didProceed(int)
{
    // Stops the polling and drops the model, so a page that was left no longer changes its texts.
    pollTimer.stop();
    model = nullptr;
}

QString RunningHostViewController::hostAppSearchString(const HostModel& host)
{
    if (dynamic_cast<const UnknownHostModel*>(&host))
        return QStringLiteral("Photoshop");
    // Elements is a Photoshop host too and is told apart by its name alone.
    if (dynamic_cast<const PhotoshopHostModel*>(&host))
        return host.hostName().contains(QStringLiteral("Elements")) ? QStringLiteral("Elements")
                                                                    : QStringLiteral("Photoshop");
    if (dynamic_cast<const LightRoomHostModel*>(&host))
        return QStringLiteral("Lightroom");
    return QStringLiteral("Aperture");
}

QStringList RunningHostViewController::runningNames() const
{
    if (!mainController || !mainController->services().processList)
        return {};
    return mainController->services().processList->runningApplicationNames();
}

bool RunningHostViewController::isHostRunning(const QString& word) const
{
    // Each name contains the empty string, so without this test an empty word would match the
    // first process.
    if (word.isEmpty())
        return false;
    for (const QString& name : runningNames()) {
        if (word == QLatin1String("Photoshop")) {
            if (name.startsWith(word))
                return true;
        } else if (name.contains(word) && !name.contains(QStringLiteral("Installer"))) {
            return true;
        }
    }
    return false;
}

bool RunningHostViewController::checkForRunningHosts()
{
    if (!mainController)
        return false;
    for (const std::shared_ptr<HostModel>& host : mainController->selectedHosts()) {
        const QString word = hostAppSearchString(*host);
        // Set before the test so that the text already names the host when one is found. The call
        // also builds the go-on text.
        if (model)
            model->setHostName(word);
        if (isHostRunning(word))
            return true;
    }
    // Every package the disk payload installs, wherever in the payload it lies.
    bool running = false;
    // The answer leaves the walk through the captured flag. Packages without a "CFBundleName"
    // cannot be matched and are passed over.
    Packages::Walk(PlugInFilesModel().getPayloadFilesPath(QStringLiteral("HD")),
        [&](const QString& path, Packages::EntryKind kind) {
            if (kind != Packages::EntryKind::Package)
                return true;
            const QString name = Packages::BundleValue(path, QStringLiteral("CFBundleName"));
            if (!name.isEmpty() && isHostRunning(name)) {
                if (model)
                    model->setHostName(name);
                running = true;
                return false;
            }
            return true;
        });
    return running;
}

void RunningHostViewController::didEnterWithModel(StepModel* stepModel, ISetup* main, int)
{
    model = qobject_cast<RunningHostViewModel*>(stepModel);
    mainController = main;
    // Taken before the check on purpose. Were it taken after, a host that quit in between would be
    // missing from the snapshot, its end would go unnoticed and the page would stay held.
    lastSeen = runningNames();
    hosts_running = checkForRunningHosts();
    if (model)
        model->setHostIsRunning(hosts_running);
    // hosts_running must be settled first, because enableForward() answers from it.
    main->announce(SetupProperty::EnableForward);
    if (hosts_running) {
        pollTimer.start(main->services().runningHostPollMilliseconds);
        return;
    }
    main->nextView();
}

void RunningHostViewController::pollRunningHosts()
{
    if (!hosts_running || !mainController)
        return;
    const QStringList names = runningNames();
    bool terminated = false;
    // Names are compared, not process numbers: with two copies of a program running, its end is
    // noticed when the last one quits.
    for (const QString& name : lastSeen) {
        if (!names.contains(name)) {
            QV_WriteToConsole(QStringLiteral("terminated %1\n").arg(name));
            terminated = true;
        }
    }
    lastSeen = names;
    // The payload walk is costly for a timer, so it runs only after something has ended. If
    // another host still runs, the check has put its name in the text and polling goes on.
    if (!terminated || checkForRunningHosts())
        return;
    // Nothing runs any more: the user may go on, and the page waits for them to.
    hosts_running = false;
    pollTimer.stop();
    if (model)
        model->setHostIsRunning(false);
    // Announced last, once the flag and the model agree that nothing runs.
    mainController->announce(SetupProperty::EnableForward);
    mainController->announce(SetupProperty::MainLabelText);
}
