// The guarded start of the program and the handlers of its top-level failures.
#include "app/program/ProgramMain.h"

#include "app/ProductIdentity.h"
#include "app/program/AssertionReporting.h"
#include "app/program/StandaloneHostApplication.h"
#include "app/program/StandaloneHostApplicationInitException.h"
#include "app/program/TerminationSignals.h"
#include "app/program/UsageText.h"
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

// Whether the toolkit, asked for the window system it would pick, would find none and end the
// process: no platform chosen (on the command line or in QT_QPA_PLATFORM) other than the X and
// Wayland ones, and neither of their displays set. A platform of its own (offscreen, a frame
// buffer) is the user's choice.
bool LacksWindowSystem(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "-platform") == 0)
            return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return false;
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A window system to show a box on (not the offscreen or minimal stand-ins).
bool HasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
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
        if (HasDisplay()) {
            if (hooks.alert)
                hooks.alert(NothingToOpenText(), true);
            else
                ShowNothingToOpenBox();
        }
        return kUsageExitCode;
    }
    // The editor where no window can be shown: said before the toolkit would end the process.
    if (!AsksForNoWindow(argc, argv) && !AsksForServer(argc, argv) && LacksWindowSystem(argc, argv)) {
        QV_WriteToConsole(NoDisplayText());
        return kUsageExitCode;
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
