// String table registration, alerts and pauses of the automation plug-in.
#include "plugin/automation/AutomationBundle.h"

#include "base/PlatformHelpers.h"
#include "base/StringTableRegistry.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Ties the plug-in's string table, alert and pauses to state shared by the whole library. Strings
// are registered under the bundle identifier, and the alert looks up its title under the same
// identifier, so registration has to come first. Pauses go through one replaceable function in a
// local static, constructed on first use.
std::function<void(int)>& PauseFunction()
{
    static std::function<void(int)> pause;
    return pause;
}

} // namespace

bool RegisterBundleStrings(const std::string& libraryPath)
{
    const QFileInfo library(QString::fromStdString(libraryPath));
    // <package>/Contents/<platform>/<library> -> <package>/Contents/Resources
    const QDir resources(library.absoluteDir().absoluteFilePath(QStringLiteral("../Resources")));
    if (!QFileInfo(resources.filePath(QStringLiteral("Localizable.json"))).isFile())
        return false;
    StringTableRegistry::Register(kAutomationBundleIdentifier, resources.canonicalPath());
    return true;
}

void RegisterOwnBundleStrings()
{
    static std::once_flag once;
    // The result is ignored, so a package without the table also counts as done and is not tried
    // again.
    std::call_once(once, [] {
        Dl_info info {};
        if (dladdr(reinterpret_cast<void*>(&RegisterOwnBundleStrings), &info) != 0
            && info.dli_fname != nullptr)
            RegisterBundleStrings(info.dli_fname);
    });
}

void ShowAutomationAlert(const std::string& message)
{
    DisplayAlert(GetStringResource(kStringAlertTitle, kAutomationBundleIdentifier), message, 0);
}

void SetPauseFunction(std::function<void(int milliseconds)> pause)
{
    PauseFunction() = std::move(pause);
}

void PauseMilliseconds(int milliseconds)
{
    // A function that was set receives zero and negative values too; only the real sleep skips
    // them.
    if (PauseFunction())
        PauseFunction()(milliseconds);
    else if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
