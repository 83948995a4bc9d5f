// The running-host page: holds the wizard while a chosen host or an application of the payload
// runs, and passes itself when nothing does.
#pragma once

#include "installer/HostModel.h"
#include "installer/StepController.h"

#include <QStringList>
#include <QTimer>

class RunningHostViewModel;

class RunningHostViewController : public StepController {
    Q_OBJECT
public:
    explicit RunningHostViewController(QObject* parent = nullptr);

    bool enableForward() const override { return !hosts_running; }
    bool enableBackward() const override { return true; }
    bool canProceed(int direction) override;
    void didProceed(int delta) override;
    // Runs the check; passes the page at once when nothing runs, else polls the process list.
    void didEnterWithModel(StepModel* model, ISetup* mainController, int direction) override;

    // The word a host's application is known by: "Photoshop", "Elements", "Lightroom" or "Aperture".
    static QString hostAppSearchString(const HostModel& host);
    // "Photoshop" counts an application whose name begins with it; any other word one whose
    // name contains it and not "Installer".
    bool isHostRunning(const QString& word) const;
    // The selected hosts, then the payload's packages by name.
    bool checkForRunningHosts();
    // One look at the process list while the page is current (the poll timer calls it).
    void pollRunningHosts();
    bool isPolling() const { return pollTimer.isActive(); }

private:
    QStringList runningNames() const;

    RunningHostViewModel* model = nullptr;
    ISetup* mainController = nullptr;
    bool hosts_running = false;
    QStringList lastSeen;
    QTimer pollTimer;
};
