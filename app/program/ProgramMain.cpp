// The guarded start of the program and the handlers of its top-level failures.
#include "app/program/ProgramMain.h"

#include "app/ProductIdentity.h"
#include "app/program/AssertionReporting.h"
#include "app/program/StandaloneHostApplication.h"
#include "app/program/StandaloneHostApplicationInitException.h"
#include "app/program/TerminationSignals.h"
#include "app/program/UsageText.h"
#include "app/program/WindowSystemReach.h"
#include "base/AlertPresenter.h"
#include "base/ConsoleWriter.h"
#include "base/DebugUtil.h"
#include "base/TranslationContext.h"
#include "ui/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// Shown after the application object is gone: no translator is installed any more.
constexpr TranslationContext Translate("QObject");

bool AsksForNoWindow(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], "-no-ui", 6) == 0)
            return true;
    return false;
}

bool AsksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-help") == 0
            || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// A start as the filter plug-in's server: its windows are its host's business.
bool AsksForServer(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strncmp(argv[i], "-server:", 8) == 0 || std::strncmp(argv[i], "-clientpid:", 11) == 0))
            return true;
    return false;
}

// Whether a box can be shown: a window system of X or Wayland answers (not the offscreen or
// minimal stand-ins, nor a platform of the user's own).
bool HasDisplay(int argc, char** argv)
{
    return JudgeWindowSystem(WindowSystemEnvironment::OfProcess(argc, argv)).state == WindowSystemState::Reachable;
}

// Without XDG_RUNTIME_DIR the toolkit makes its own per-user runtime folder (0700, below the
// temporary folder) and says so in a warning that reads like an error and would be the first
// line a user sees; the folder is what it should be, so the warning is left out. Every other
// message goes on as before.
QtMessageHandler gToolkitMessages = nullptr;

void LeaveOutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (gToolkitMessages)
        gToolkitMessages(type, context, message);
}

} // namespace

void ShowNothingToOpenBox()
{
    std::unique_ptr<QApplication> own;
    int boxArgc = 1;
    char name[] = "TolvanApp";
    char* boxArgv[] = { name, nullptr };
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        own = std::make_unique<QApplication>(boxArgc, boxArgv);
    AlertRequest request;
    request.windowTitle = GetProductName();
    request.messageText = NothingToOpenText();
    request.informativeText = UsageText();
    MessageBoxAlertPresenter().Present(request);
}

QString TopLevelFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const StandaloneHostApplicationInitException& e) {
        return e.Message();
    } catch (const std::runtime_error& e) {
        return QString::fromLocal8Bit(e.what()) + QStringLiteral("   ")
            + Translate("A general error occurred at runtime. Please try again.");
    } catch (const std::bad_alloc&) {
        return Translate("Application ran out of memory. Please reduce the size of your image or install more "
                         "memory. If you are using a 32-bit OS, upgrade to a 64-bit OS.");
    } catch (...) {
        return Translate(
            "A general error occurred while starting the application.  Reinstalling may fix the problem.");
    }
}

void ShowTopLevelAlert(const QString& text, bool windowShown)
{
    AlertRequest request;
    request.messageText = GetCompanyName();
    request.informativeText = text;
    ConsoleAlertPresenter().Present(request);
    if (!windowShown)
        return;
    int argc = 1;
    char name[] = "TolvanApp";
    char* argv[] = { name, nullptr };
    QApplication application(argc, argv);
    request.windowTitle = GetProductName();
    request.warning = true;
    MessageBoxAlertPresenter().Present(request);
}

int RunTolvanApp(int& argc, char** argv, const ProgramHooks& hooks)
{
    // Asked for, the usage is the answer, with or without a display.
    if (AsksForHelp(argc, argv)) {
        QV_WriteToStandardOutput(UsageText());
        return 0;
    }
    // Nothing to open: the editor would have no way to a photograph.
    if (argc <= 1) {
        QV_WriteToConsole(NothingToOpenText());
        QV_WriteToConsole(UsageText());
        if (HasDisplay(argc, argv)) {
            if (hooks.alert)
                hooks.alert(NothingToOpenText(), true);
            else
                ShowNothingToOpenBox();
        }
        return kUsageExitCode;
    }
    // The editor where no window can be shown: said before the toolkit would end the process.
    if (!AsksForNoWindow(argc, argv) && !AsksForServer(argc, argv)) {
        const WindowSystemJudgement windowSystem = JudgeWindowSystem(WindowSystemEnvironment::OfProcess(argc, argv));
        if (windowSystem.state == WindowSystemState::NoneSet) {
            QV_WriteToConsole(NoDisplayText());
            return kUsageExitCode;
        }
        if (windowSystem.state == WindowSystemState::Unreachable) {
            QV_WriteToConsole(DisplayUnreachableText(windowSystem.unreachable));
            return kUsageExitCode;
        }
    }
    static bool noticeLeftOut = false;
    if (!noticeLeftOut && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        noticeLeftOut = true;
        gToolkitMessages = qInstallMessageHandler(LeaveOutRuntimeFolderNotice);
    }
    DebugUtil::Instance();
    InstallAssertFailedHandler();
    TerminationSignals::InstallHandlers();
    QFont::insertSubstitution(QStringLiteral(".Lucida Grande UI"), QStringLiteral("Lucida Grande"));
    if (AsksForNoWindow(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    bool windowShown = false;
    try {
        StandaloneHostApplication application(argc, argv);
        application.SetWindowShownRecord(&windowShown);
        if (hooks.constructed)
            hooks.constructed(application);
        const int code = application.exec();
        // Rethrown here, inside the guarded region, so that the application object is gone
        // before the failure is shown.
        if (const std::exception_ptr failure = application.PendingFailure())
            std::rethrow_exception(failure);
        if (const std::exception_ptr failure = application.HostFailure())
            std::rethrow_exception(failure);
        return code;
    } catch (...) {
        const QString text = TopLevelFailureText(std::current_exception());
        if (hooks.alert)
            hooks.alert(text, windowShown);
        else
            ShowTopLevelAlert(text, windowShown);
        return -1;
    }
}
