// The application object of TolvanApp: the command line, the start in one of its modes, and the
// hub between the host adapter, the process-wide filter object and the main window.
#pragma once

#include "app/program/BaseGraphicsApplication.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

class EditorAlertPresenter;
class IGeneralFilter;
class IHostAdapter;
class QSharedMemory;
class RemoteHostAdapter;
class StandAloneProgressAbort;
class TerminationSignals;

// The modes, chosen at the first turn of the event loop:
// - server ("-server:<name>", "-clientpid:<pid>"): a RemoteHostAdapter serves the filter plug-in,
//   the window comes when the plug-in asks for it, renders go into the host;
// - stand-alone: a StandaloneHostAdapter over the files of the command line, the window, and on
//   OK every image rendered over its source, then quit (with 0 only when every image was written,
//   see RenderFilesToDisk);
// - windowless ("-no-ui" with no server options): with images on the command line a console batch
//   (RunWindowlessBatch) whose code is the exit code; without an image it writes the usage and
//   quits with 2.
// A command line it cannot use quits at once with the usage on stderr and exit code 2, in every
// mode (the program's start answers an empty command line before it gets this far). For the
// window, files that are missing, cannot be read or are not JPEG or TIFF files are named in one
// box (and on stderr) and the window opens on the others; with none left the run ends with 1. The
// stand-alone window is shown only once it holds its first photograph: files whose content cannot
// be loaded are named before it (on stderr too), and when none of the files given can be loaded
// the box says that there is no image left to open, no window is shown and the run ends with 1.
//
// Exceptions never unwind through the event loop: notify keeps the first one that leaves an event
// handler, stops a running render and ends the event loop with -1; the program rethrows it after
// exec() (PendingFailure), and the remote adapter's own failure too (HostFailure).
// SIGTERM, SIGINT and SIGHUP stand for the system's quit command: during a render they cancel it,
// while the window is open they cancel the window (a close event sent to the application), otherwise
// they quit; a windowless batch ends with code 130. Any box or menu that is up, or comes up on the
// way out, is closed without a choice, so the program ends in every state and nothing is confirmed
// for the user; a run told to end before its event loop started ends at its first turn.
//
// Message boxes are titled with the product name; in a windowless run their text goes to stderr.
// GUI thread only.
class StandaloneHostApplication : public BaseGraphicsApplication {
    Q_OBJECT

public:
    // Builds the base, installs the alert and error-log presenters of the mode, parses the command
    // line (a box about unusable files may appear here) and schedules the start.
    StandaloneHostApplication(int& argc, char** argv);
    // Destroys the filter object, then the host adapter, then releases the main window.
    ~StandaloneHostApplication() override;

    static StandaloneHostApplication* Instance();

    // Fills the lists from the arguments; false means quit at once (with 1 when files were given
    // to the window and none of them can be opened).
    bool ParseCommandLine();
    // Appends the JPEG files ("*.jpg", "*.jpeg", any letter case; no hidden ones) of folder, by
    // name ignoring case, then those of each subfolder, depth first. A folder whose canonical path
    // was already visited is skipped, so a loop of symbolic links ends.
    static void AddImagesFromFolder(QStringList& list, const QString& folder);

    // Keeps the first exception that leaves an event handler (see the class comment).
    bool notify(QObject* receiver, QEvent* event) override;

    // The exception that ended the event loop, or null.
    std::exception_ptr PendingFailure() const { return pendingFailure; }
    // The remote host adapter's failure, or null.
    std::exception_ptr HostFailure() const;
    // Set to true once a main window has been shown; the flag may outlive the application.
    void SetWindowShownRecord(bool* record) { windowShownRecord = record; }

    const QStringList& InputFiles() const { return inputFiles; }
    const QStringList& OutputFiles() const { return outputFiles; }
    bool ShowUI() const { return showUI; }
    bool ServerMode() const { return serverMode; }
    const QString& ServerName() const { return serverName; }
    int ClientProcessId() const { return clientProcessId; }
    // "-no-ui" without server options.
    bool Windowless() const { return windowless; }
    // Windowless with image arguments: the console batch.
    bool WindowlessBatch() const { return windowlessBatch; }
    IHostAdapter* HostAdapter() const { return hostAdapter; }
    QMainWindow* MainWindow() const { return mainWindow.get(); }
    const QTimer& ClientCheckTimer() const { return clientCheckTimer; }

    // What shows the application's critical message boxes (parent, text); tests replace it. Null
    // restores the message box. A windowless run writes the text to stderr instead.
    using CriticalBoxRunner = std::function<void(QWidget* parent, const QString& text)>;
    static void SetCriticalBoxRunner(CriticalBoxRunner runner);

signals:
    void filterDialogAccepted();
    void filterDialogCanceled();
    void filterDialogFailed();

public slots:
    void startAsServer();
    void startAsStandAlone();
    // Takes file names over from the hand-off segment; there is none in this system.
    void CheckForClients();
    void RunUI();
    // The windowless batch when there are image arguments; otherwise nothing.
    void doCommandLineProcessing();
    // The stand-alone render of every image over its source, then the end of the event loop: 0
    // when every image was written, 130 when the render was cancelled (the progress window's
    // Cancel, a stop signal), 1 when an image could not be loaded, rendered or saved, and 1 as
    // well when a photograph the editor was given never reached the batch (a file that could not
    // be opened, or whose content could not be loaded, left the strip before OK).
    void RenderFilesToDisk(QList<int> filesToRender);
    // The server-mode render into the host; the result goes to the plug-in (the first id, or -1
    // with result -1 for an empty list).
    void RenderFilesToHost(QList<int> filesToRender);
    void onMainWindowClose();

protected:
    // File-open requests: a folder's JPEG files or a supported file go to the host adapter; any
    // other file gets a box. Dropped before a host adapter exists.
    bool event(QEvent* event) override;

private slots:
    void OnTerminationSignal(int signalNumber);
    void ExitWithUsageError();
    void ExitWithNothingToOpen();
    void OnStandAloneDialogFailed();
    // The editor's window closed without OK: 0, or 130 when a termination signal closed it.
    void EndCancelledEditor();
    void ShowEditorOnceLoaded();

private:
    class AbortGate;
    class RenderRunning;

    static void AddImagesFromFolder(QStringList& list, const QString& folder, QSet<QString>& visited);
    void ShowCriticalBox(QWidget* parent, const QString& text);
    void ShowMainWindow();

    QStringList inputFiles;
    QStringList outputFiles;
    bool showUI = true;
    QTimer clientCheckTimer;
    QSharedMemory* handOffSegment = nullptr;
    IHostAdapter* hostAdapter = nullptr;
    RemoteHostAdapter* remoteAdapter = nullptr; // hostAdapter in server mode
    IGeneralFilter* generalFilter = nullptr;
    QString serverName;
    int clientProcessId = 0;
    bool serverMode = false;
    std::shared_ptr<QMainWindow> mainWindow;

    bool windowless = false;
    bool windowlessBatch = false;
    QString parseProblem;
    bool nothingToOpen = false;
    // A photograph the editor was given is not in its batch: it could not be opened, or it left
    // the strip when it could not be loaded.
    bool photographLeftOut = false;
    bool* windowShownRecord = nullptr;
    bool renderRunning = false;
    bool renderAbortRequested = false;
    QPointer<StandAloneProgressAbort> progressDialog;
    std::exception_ptr pendingFailure;
    TerminationSignals* terminationSignals = nullptr;
    // A termination signal arrived; while it is set the sweep answers every box that comes up.
    bool terminating = false;
    QTimer terminationSweep;
    // The alert presenter of a run with windows (null when windowless).
    std::shared_ptr<EditorAlertPresenter> editorAlerts;
};
