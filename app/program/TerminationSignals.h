// SIGTERM, SIGINT and SIGHUP, the system's requests to end the program, turned into a Qt signal.
#pragma once

#include <QObject>

class QSocketNotifier;

// The handlers only write the signal's number to a pipe (the one thing a handler may safely do);
// the pipe's reading end is watched by the event loop, which emits received() on the GUI thread.
// A signal that arrives before the watcher exists waits in the pipe and is reported once the
// event loop runs. Only one watcher should exist at a time.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers (HandleStopSignals) for the rest of the process; later calls do
    // nothing. Call it as early as possible, so that a request is never lost to the default action.
    static void InstallHandlers();

    // Installs the handlers when needed and watches the pipe.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // SIGTERM, SIGINT or SIGHUP arrived; one emission per signal delivered.
    void received(int signalNumber);

private slots:
    void ReadPipe();

private:
    QSocketNotifier* notifier = nullptr;
};
