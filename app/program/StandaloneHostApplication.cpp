// The command line, the start modes and the render slots of the application object.
#include "app/program/StandaloneHostApplication.h"

#include "app/ErrorLogPresenter.h"
#include "app/FinalRenderJob.h"
#include "app/IHostAdapter.h"
#include "app/ProductIdentity.h"
#include "app/RemoteHostAdapter.h"
#include "app/RemoteRenderDelegate.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/Renderer.h"
#include "app/StandaloneHostAdapter.h"
#include "app/program/AssertionReporting.h"
#include "app/program/EditorAlertPresenter.h"
#include "app/program/TerminationSignals.h"
#include "app/program/UsageText.h"
#include "app/program/WindowlessBatch.h"
#include "base/AlertPresenter.h"
#include "base/QVResult.h"
#include "settings/GeneralFilter.h"
#include "ui/MessageBoxAlertPresenter.h"
#include "ui/StandAloneProgressAbort.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

const QLatin1String kInputPrefix("-f:");
const QLatin1String kOutputPrefix("-s:");
const QLatin1String kNoUiPrefix("-no-ui");
const QLatin1String kServerPrefix("-server:");
const QLatin1String kClientPidPrefix("-clientpid:");

StandaloneHostApplication::CriticalBoxRunner& BoxRunner()
{
    static StandaloneHostApplication::CriticalBoxRunner runner;
    return runner;
}

bool IsOption(const QString& argument)
{
    return argument.startsWith(kInputPrefix) || argument.startsWith(kOutputPrefix)
        || argument.startsWith(kNoUiPrefix) || argument.startsWith(kServerPrefix)
        || argument.startsWith(kClientPidPrefix);
}

// The server name becomes part of shared-memory and semaphore names, so it is what the plug-in
// sends and nothing else: a number of 1 to 10 decimal digits.
bool IsServerName(const QString& name)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    return digits.match(name).hasMatch();
}

// Why a file or folder named on the command line cannot be opened, in the system's words ("No
// such file or directory", "Permission denied"); empty when it can.
QString OpenProblem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        const QByteArray native = QFile::encodeName(path);
        if (::access(native.constData(), R_OK | X_OK) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return QString();
}

// A batch renderer for the application's filter object: its host adapter and its filter's
// product. Without the object, its host or its filter every batch is refused.
Renderer BatchRenderer(IGeneralFilter* generalFilter)
{
    const GeneralFilter* const object = static_cast<GeneralFilter*>(generalFilter);
    if (!object || !object->GetHost() || !object->GetFilter())
        return Renderer(nullptr, 0);
    return Renderer(object->GetHost(), object->GetFilter()->GetProductIndex());
}

// Answers every modal box and dialog as closed without a choice, and closes every open menu, so
// that the event loops they run return.
void CloseModalWidgets()
{
    // A popup that would not close must not hold this loop.
    for (int popups = 0; popups < 16; ++popups) {
        QWidget* const popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    for (QWidget* const widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal())
            continue;
        if (auto* const dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }
}

} // namespace

// The abort test of a render the application runs: the inner delegate's, or the application's
// own stop (a termination signal, a failure that ended the event loop).
class StandaloneHostApplication::AbortGate : public ProgressAbortDelegate {
public:
    AbortGate(ProgressAbortDelegate* inner_, const bool& stop_)
        : inner(inner_)
        , stop(stop_)
    {
    }
    bool ShouldAbort() override { return stop || (inner && inner->ShouldAbort()); }
    void SetProgress(double fraction) override
    {
        if (inner)
            inner->SetProgress(fraction);
    }
    void SetOverallProgress(double fraction) override
    {
        if (inner)
            inner->SetOverallProgress(fraction);
    }

private:
    ProgressAbortDelegate* inner;
    const bool& stop;
};

// Marks a render as running for as long as it lives.
class StandaloneHostApplication::RenderRunning {
public:
    explicit RenderRunning(StandaloneHostApplication& application_)
        : application(application_)
    {
        application.renderRunning = true;
        // A failure that ended the event loop stops every render that starts after it.
        application.renderAbortRequested = application.pendingFailure != nullptr;
    }
    ~RenderRunning() { application.renderRunning = false; }

private:
    StandaloneHostApplication& application;
};

StandaloneHostApplication::StandaloneHostApplication(int& argc, char** argv)
    : BaseGraphicsApplication(argc, argv)
{
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    bool noUi = false;
    bool serverOptions = false;
    bool images = false;
    for (const QString& argument : arguments) {
        noUi = noUi || argument.startsWith(kNoUiPrefix);
        serverOptions = serverOptions || argument.startsWith(kServerPrefix) || argument.startsWith(kClientPidPrefix);
        images = images || argument.startsWith(kInputPrefix) || !IsOption(argument);
    }
    windowless = noUi && !serverOptions;
    windowlessBatch = windowless && images;
    // Without an image the windowless program has nothing to do: it says how to start it.
    const bool windowlessWithoutImage = windowless && !images;

    if (windowless) {
        SetAlertPresenter(nullptr);
        SetErrorLogPresenter(std::make_shared<ConsoleErrorLogPresenter>());
        SetAssertionBoxesShown(false);
    } else {
        editorAlerts = std::make_shared<EditorAlertPresenter>();
        SetAlertPresenter(editorAlerts);
    }

    terminationSignals = new TerminationSignals(this);
    connect(terminationSignals, &TerminationSignals::received, this,
        &StandaloneHostApplication::OnTerminationSignal);

    const bool parsed = windowlessWithoutImage ? false : ParseCommandLine();
    if (windowlessWithoutImage) {
        parseProblem = tr("No image was given.");
        QTimer::singleShot(0, this, SLOT(ExitWithUsageError()));
    } else if (windowlessBatch && !parsed)
        QTimer::singleShot(0, this, SLOT(ExitWithUsageError()));
    else if (!parsed && nothingToOpen)
        QTimer::singleShot(0, this, SLOT(ExitWithNothingToOpen()));
    else if (!parsed)
        // A command line it cannot use is a usage error, said as the batch says it: not a 0.
        QTimer::singleShot(0, this, SLOT(ExitWithUsageError()));
    else if (serverMode)
        QTimer::singleShot(0, this, SLOT(startAsServer()));
    else
        QTimer::singleShot(0, this, SLOT(startAsStandAlone()));

    setQuitOnLastWindowClosed(false);
}

StandaloneHostApplication::~StandaloneHostApplication()
{
    DestroyGeneralFilter(generalFilter);
    generalFilter = nullptr;
    delete hostAdapter;
    hostAdapter = nullptr;
    remoteAdapter = nullptr;
    mainWindow.reset();
    SetAlertPresenter(nullptr);
    SetAssertionBoxesShown(true);
}

StandaloneHostApplication* StandaloneHostApplication::Instance()
{
    return qobject_cast<StandaloneHostApplication*>(QCoreApplication::instance());
}

void StandaloneHostApplication::SetCriticalBoxRunner(CriticalBoxRunner runner)
{
    BoxRunner() = std::move(runner);
}

void StandaloneHostApplication::ShowCriticalBox(QWidget* parent, const QString& text)
{
    if (windowless) {
        WriteConsoleLine(GetProductName() + QStringLiteral(": ")
            + text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' ')));
        return;
    }
    if (BoxRunner()) {
        BoxRunner()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, GetProductName(), text, QMessageBox::Ok, parent);
    box.exec();
}

std::exception_ptr StandaloneHostApplication::HostFailure() const
{
    return remoteAdapter ? remoteAdapter->Failure() : nullptr;
}

bool StandaloneHostApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return BaseGraphicsApplication::notify(receiver, event);
    } catch (...) {
        if (!pendingFailure)
            pendingFailure = std::current_exception();
        renderAbortRequested = true;
        QCoreApplication::exit(-1);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The command line

bool StandaloneHostApplication::ParseCommandLine()
{
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() <= 1)
        return true;
    arguments.removeFirst();

    // The window opens on what it can and names the rest; a batch refuses the whole run instead,
    // since its outputs follow the order of the images.
    const bool forWindow = !windowlessBatch;
    QString unusable;
    QString unopenable;
    const QStringList suffixes = GetSupportedFileSuffixes();
    for (const QString& argument : arguments) {
        if (argument.startsWith(kInputPrefix)) {
            const QString path = argument.mid(kInputPrefix.size());
            const QString problem = forWindow ? OpenProblem(path) : QString();
            if (problem.isEmpty())
                inputFiles.append(path);
            else
                unopenable += tr("%1: %2").arg(path, problem) + QLatin1Char('\n');
        } else if (argument.startsWith(kOutputPrefix)) {
            outputFiles.append(argument.mid(kOutputPrefix.size()));
        } else if (argument.startsWith(kNoUiPrefix)) {
            showUI = false;
        } else if (argument.startsWith(kServerPrefix)) {
            serverName = argument.mid(kServerPrefix.size());
            if (!IsServerName(serverName)) {
                parseProblem = tr("The server name must be 1 to 10 digits.");
                return false;
            }
            showUI = false;
            serverMode = true;
        } else if (argument.startsWith(kClientPidPrefix)) {
            bool valid = false;
            clientProcessId = argument.mid(kClientPidPrefix.size()).toInt(&valid, 10);
            // Process 0 would count as alive for ever.
            if (!valid || clientProcessId <= 0) {
                parseProblem = tr("The client process id must be a positive number.");
                return false;
            }
            showUI = false;
            serverMode = true;
        } else if (argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
            // Never taken for a file name: a file of that name is given as -f:NAME or ./NAME.
            parseProblem = UnknownOptionText(argument);
            return false;
        } else {
            const QFileInfo info(argument);
            if (!info.exists() && !forWindow) {
                parseProblem = tr("Cannot find '%1'.").arg(argument);
                return false;
            }
            const QString problem = forWindow ? OpenProblem(argument) : QString();
            if (!problem.isEmpty()) {
                unopenable += tr("%1: %2").arg(argument, problem) + QLatin1Char('\n');
            } else if (info.isFile()) {
                if (suffixes.contains(info.suffix().toLower()))
                    inputFiles.append(argument);
                else
                    unusable += info.fileName() + QLatin1Char('\n');
            } else if (info.isDir()) {
                AddImagesFromFolder(inputFiles, argument);
            }
        }
    }

    if (outputFiles.size() >= 2 && outputFiles.size() != inputFiles.size()) {
        parseProblem = tr("%1 output files were given for %2 images.").arg(outputFiles.size()).arg(inputFiles.size());
        return false;
    }
    if (unusable.isEmpty() && unopenable.isEmpty())
        return true;

    // One box for everything that cannot be used.
    QStringList parts;
    if (!unopenable.isEmpty())
        parts << tr("Cannot open these files:\n\n%1").arg(unopenable);
    if (!unusable.isEmpty())
        parts << tr("Cannot process these files, they are in the wrong file format:\n\n%1").arg(unusable);
    const bool noneLeft = inputFiles.isEmpty() && !windowlessBatch;
    if (noneLeft)
        parts << tr("There is no image left to open.");
    const QString text = parts.join(QLatin1Char('\n'));
    if (!windowless)
        WriteConsoleLine(GetProductName() + QStringLiteral(": ")
            + text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' ')));
    ShowCriticalBox(nullptr, text);
    // A batch without the unusable file would write its outputs to the wrong images.
    if (windowlessBatch) {
        parseProblem = tr("Nothing was written.");
        return false;
    }
    if (noneLeft) {
        nothingToOpen = true;
        return false;
    }
    photographLeftOut = true;
    return true;
}

void StandaloneHostApplication::AddImagesFromFolder(QStringList& list, const QString& folder)
{
    QSet<QString> visited;
    AddImagesFromFolder(list, folder, visited);
}

void StandaloneHostApplication::AddImagesFromFolder(
    QStringList& list, const QString& folder, QSet<QString>& visited)
{
    const QDir directory(folder);
    if (!directory.exists())
        return;
    const QString canonical = directory.canonicalPath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    const QFileInfoList files = directory.entryInfoList(
        { QStringLiteral("*.jpg"), QStringLiteral("*.jpeg") }, QDir::Files, order);
    for (const QFileInfo& file : files)
        list.append(file.absoluteFilePath());
    const QFileInfoList folders = directory.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, order);
    for (const QFileInfo& subfolder : folders)
        AddImagesFromFolder(list, subfolder.absoluteFilePath(), visited);
}

void StandaloneHostApplication::ExitWithNothingToOpen()
{
    QCoreApplication::exit(1);
}

void StandaloneHostApplication::ExitWithUsageError()
{
    if (!parseProblem.isEmpty())
        WriteConsoleLine(QStringLiteral("TolvanApp: ") + parseProblem);
    WriteConsoleLine(UsageText());
    QCoreApplication::exit(kBatchUsageError);
}

bool StandaloneHostApplication::event(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return BaseGraphicsApplication::event(event);
    event->accept();
    if (!hostAdapter)
        return true;

    const QString path = static_cast<QFileOpenEvent*>(event)->file();
    const QFileInfo info(path);
    QStringList files;
    if (info.isDir())
        AddImagesFromFolder(files, path);
    else if (GetSupportedFileSuffixes().contains(info.suffix().toLower()))
        files.append(path);
    else
        ShowCriticalBox(activeWindow(), tr("Cannot process this file, wrong file format:\n\n%1").arg(info.fileName()));
    hostAdapter->AddImageFiles(files);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start modes

void StandaloneHostApplication::startAsServer()
{
    // Told to end while a box of the command line's was up, before the event loop ran.
    if (terminating) {
        quit();
        return;
    }
    auto* adapter = new RemoteHostAdapter(serverName, clientProcessId);
    hostAdapter = adapter;
    remoteAdapter = adapter;
    generalFilter = CreateGeneralFilter(hostAdapter, 0);

    connect(hostAdapter, SIGNAL(exitApplication()), this, SLOT(quit()));
    connect(hostAdapter, SIGNAL(showUI()), this, SLOT(RunUI()));
    connect(this, SIGNAL(filterDialogCanceled()), hostAdapter, SLOT(onCancel()));
    connect(this, SIGNAL(filterDialogAccepted()), hostAdapter, SLOT(onOK()));
    connect(hostAdapter, SIGNAL(RenderFiles(QList<int>)), this, SLOT(RenderFilesToHost(QList<int>)));
    // A window that cannot be made closes the plug-in's dialog as a cancel would.
    connect(this, SIGNAL(filterDialogFailed()), hostAdapter, SLOT(onCancel()));
}

void StandaloneHostApplication::startAsStandAlone()
{
    if (terminating) {
        QCoreApplication::exit(kBatchCancelled);
        return;
    }
    if (outputFiles.isEmpty() && showUI) {
        connect(&clientCheckTimer, SIGNAL(timeout()), this, SLOT(CheckForClients()));
        clientCheckTimer.start(1000);
    }
    hostAdapter = new StandaloneHostAdapter;
    generalFilter = CreateGeneralFilter(hostAdapter, 0);
    hostAdapter->AddImageFiles(inputFiles);

    connect(this, SIGNAL(filterDialogCanceled()), this, SLOT(EndCancelledEditor()));
    connect(this, SIGNAL(filterDialogAccepted()), hostAdapter, SLOT(onOK()));
    connect(this, SIGNAL(filterDialogCanceled()), hostAdapter, SLOT(onCancel()));
    connect(hostAdapter, SIGNAL(exitApplication()), this, SLOT(EndCancelledEditor()));
    connect(hostAdapter, SIGNAL(RenderFiles(QList<int>)), this, SLOT(RenderFilesToDisk(QList<int>)));
    connect(this, SIGNAL(filterDialogFailed()), this, SLOT(OnStandAloneDialogFailed()));
    // The adapter lets go of a photograph only when it cannot be loaded (or has gone away).
    connect(hostAdapter, &IHostAdapter::FilesRemoved, this, [this] { photographLeftOut = true; });

    if (showUI)
        QTimer::singleShot(0, this, SLOT(RunUI()));
    else
        QTimer::singleShot(0, this, SLOT(doCommandLineProcessing()));
}

void StandaloneHostApplication::EndCancelledEditor()
{
    // Told to end (a termination signal), the editor says so, as the batch does: a script tells
    // it from an OK that wrote every photograph.
    QCoreApplication::exit(terminating ? kBatchCancelled : 0);
}

void StandaloneHostApplication::OnStandAloneDialogFailed()
{
    QCoreApplication::exit(1);
}

void StandaloneHostApplication::CheckForClients()
{
    // No part of this system attaches a hand-off segment, so there is never anything to take.
    if (!handOffSegment)
        return;
}

void StandaloneHostApplication::RunUI()
{
    if (!generalFilter) {
        ShowCriticalBox(nullptr,
            tr("General error processing image.  Reinstalling the product may fix the problem. (2)"));
        emit filterDialogFailed();
        return;
    }
    try {
        std::shared_ptr<QMainWindow> window = CreateMainWindow(nullptr, false);
        mainWindow = window;
        connect(window.get(), SIGNAL(mainWindowClosed()), this, SLOT(onMainWindowClose()));
        // The stand-alone editor loads its first photograph before it is shown, so that a file
        // that cannot be loaded is named with no half-filled window behind the box.
        const bool showOnceLoaded = !serverMode && editorAlerts
            && window->metaObject()->indexOfSignal("imagesFromHostLoaded()") >= 0;
        if (showOnceLoaded) {
            editorAlerts->HoldBack();
            connect(window.get(), SIGNAL(imagesFromHostLoaded()), this, SLOT(ShowEditorOnceLoaded()),
                Qt::QueuedConnection);
        }
        InitializeMainWindow(*window);
        if (!showOnceLoaded)
            ShowMainWindow();
    } catch (...) {
        ShowCriticalBox(nullptr, tr("The operation failed."));
        emit filterDialogFailed();
    }
}

void StandaloneHostApplication::ShowMainWindow()
{
    if (!mainWindow)
        return;
    mainWindow->show();
    if (windowShownRecord)
        *windowShownRecord = true;
}

void StandaloneHostApplication::ShowEditorOnceLoaded()
{
    if (!mainWindow || !editorAlerts)
        return;
    // Not from inside a box that something else runs: its loop returns into the window.
    if (QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(5, this, SLOT(ShowEditorOnceLoaded()));
        return;
    }
    const std::vector<AlertRequest> held = editorAlerts->TakeHeldBack();
    if (hostAdapter && hostAdapter->GetImageCount() == 0 && !inputFiles.isEmpty()) {
        // Every file given failed while loading: as when none could be opened at all.
        QStringList parts;
        for (const AlertRequest& request : held)
            parts << (request.informativeText.isEmpty() ? request.messageText
                                                        : request.messageText + QLatin1Char('\n') + request.informativeText);
        parts << tr("There is no image left to open.");
        WriteConsoleLine(GetProductName() + QStringLiteral(": ") + parts.last());
        mainWindow.reset();
        ShowCriticalBox(nullptr, parts.join(QStringLiteral("\n\n")));
        QCoreApplication::exit(1);
        return;
    }
    for (const AlertRequest& request : held) {
        if (!terminating)
            editorAlerts->MessageBoxAlertPresenter::Present(request);
    }
    // A window told to close (a termination signal) is not shown any more.
    if (!terminating)
        ShowMainWindow();
}

void StandaloneHostApplication::onMainWindowClose()
{
    if (!mainWindow)
        return;
    // The window reports its close before it is hidden; it is released only once it is, never
    // from inside its own signal, and never from inside an event loop nested below the
    // application's: a modal box or a render's wait loop that one of its methods started (a
    // batch thumbnail that reports an unreadable file, say) may still be on the stack beneath
    // this handler, and would return into a destroyed window.
    if (mainWindow->isVisible() || sender() == mainWindow.get() || QThread::currentThread()->loopLevel() > 1
        || FinalRenderJob::TurningEventsInRender()) {
        QTimer::singleShot(5, this, SLOT(onMainWindowClose()));
        return;
    }
    // An OK whose way out met an exception is no OK: nothing is rendered over the photograph.
    const bool cancelled = pendingFailure || MainWindowCancelledFlag(*mainWindow) != 0;
    mainWindow.reset();
    if (cancelled)
        emit filterDialogCanceled();
    else
        emit filterDialogAccepted();
}

void StandaloneHostApplication::doCommandLineProcessing()
{
    if (!windowlessBatch || !hostAdapter)
        return;
    int code = kBatchUsageError;
    {
        RenderRunning running(*this);
        GeneralFilter* const object = static_cast<GeneralFilter*>(generalFilter);
        const std::shared_ptr<Filter> filter = object ? object->GetFilter() : nullptr;
        code = RunWindowlessBatch(*hostAdapter, filter.get(),
            object ? object->FactorySettingsFolder() : QString(), hostAdapter->GetImageIDs(), outputFiles,
            GetSupportedFileSuffixes(), [this] { return renderAbortRequested; });
    }
    QCoreApplication::exit(code);
}

// ---------------------------------------------------------------------------------------------
// Renders

void StandaloneHostApplication::RenderFilesToDisk(QList<int> filesToRender)
{
    if (!hostAdapter)
        return;
    int result = QVResult::kFailed;
    {
        StandAloneProgressAbort dialog(hostAdapter->HasMultipleImages());
        dialog.show();
        progressDialog = &dialog;
        RenderRunning running(*this);
        AbortGate gate(&dialog, renderAbortRequested);
        RenderAndSaveToDiskDelegate delegate(&gate, QString(), QString(), hostAdapter);
        Renderer renderer = BatchRenderer(generalFilter);
        result = renderer.RenderFilesToDisk(&delegate, filesToRender);
    }
    const int code = BatchExitCode(result);
    // 0 says that every photograph given was written.
    QCoreApplication::exit(code == kBatchAllSaved && photographLeftOut ? kBatchImageFailed : code);
}

void StandaloneHostApplication::RenderFilesToHost(QList<int> filesToRender)
{
    if (!remoteAdapter)
        return;
    int result = QVResult::kFailed;
    {
        RenderRunning running(*this);
        AbortGate gate(remoteAdapter, renderAbortRequested);
        RemoteRenderDelegate delegate(&gate, QString(), QString());
        Renderer renderer = BatchRenderer(generalFilter);
        result = renderer.RenderFilesToHost(&delegate, filesToRender);
    }
    if (filesToRender.isEmpty())
        remoteAdapter->onFinishedRendering(-1, QVResult::kFailed);
    else
        remoteAdapter->onFinishedRendering(filesToRender.first(), result);
}

// ---------------------------------------------------------------------------------------------
// The system's quit command

void StandaloneHostApplication::OnTerminationSignal(int /*signalNumber*/)
{
    // A box or menu that is up runs a loop of its own, which would keep the program waiting for a
    // person: it is answered as closed (no choice, so nothing is confirmed), and so is any that
    // the way out opens, until the program has ended.
    terminating = true;
    CloseModalWidgets();
    if (!terminationSweep.isActive()) {
        connect(&terminationSweep, &QTimer::timeout, this, [] { CloseModalWidgets(); }, Qt::UniqueConnection);
        terminationSweep.start(50);
    }
    if (renderRunning) {
        renderAbortRequested = true;
        if (progressDialog)
            progressDialog->onCancel();
        return;
    }
    if (windowlessBatch) {
        QCoreApplication::exit(kBatchCancelled);
        return;
    }
    if (mainWindow) {
        // The window answers the application's close event as a Cancel.
        QCloseEvent close;
        QCoreApplication::sendEvent(this, &close);
        return;
    }
    // A server's end is its host's business; the editor ends as cancelled.
    if (serverMode)
        quit();
    else
        QCoreApplication::exit(kBatchCancelled);
}
