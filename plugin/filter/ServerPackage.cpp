// Finding the server package and its program.
#include "plugin/filter/ServerPackage.h"

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#ifndef TOLVAN_SHARE_DIR
#error "TOLVAN_SHARE_DIR names the installed product data folder"
#endif

namespace {

// Stores the reason when the caller asked for one and returns the empty string that means failure,
// so each check in FindServerProgram can refuse in one return statement.
std::string Fail(std::string* reason, const std::string& text)
{
    if (reason != nullptr)
        *reason = text;
    return std::string();
}

} // namespace

std::string ServerProductFolder()
{
    const char* configured = std::getenv("TOLVAN_SHARE_DIR");
    // A variable set to "" counts as unset. A relative value such as "share" does not fall back to
    // the built-in folder: the next line turns it into an empty answer.
    const std::string folder = configured != nullptr && configured[0] != '\0' ? configured : TOLVAN_SHARE_DIR;
    return !folder.empty() && folder[0] == '/' ? folder : std::string();
}

std::string FindServerProgram(const std::string& productFolder, std::string* reason)
{
    namespace fs = std::filesystem;
    if (productFolder.empty() || productFolder[0] != '/')
        return Fail(reason, "no absolute product folder");
    const fs::path package = fs::path(productFolder) / kServerPackageName;
    const fs::path contents = package / "Contents";
    const fs::path info = contents / "Info.ini";
    std::error_code error;
    if (!fs::is_regular_file(info, error))
        return Fail(reason, "no package " + package.string());

    const QSettings settings(QString::fromStdString(info.string()), QSettings::IniFormat);
    // QSettings reports no error for a file that does not exist, which is why the file is tested
    // first.
    if (settings.status() != QSettings::NoError)
        return Fail(reason, "unreadable " + info.string());
    const std::string identifier
        = settings.value(QStringLiteral("CFBundleIdentifier")).toString().toStdString();
    // A missing key reads as an empty string, so it is refused here too.
    if (identifier != kServerBundleIdentifier)
        return Fail(reason, package.string() + " has the identifier \"" + identifier + "\"");
    const std::string executable
        = settings.value(QStringLiteral("CFBundleExecutable")).toString().toStdString();
    if (executable.empty())
        return Fail(reason, package.string() + " names no program");

    // Both paths are made canonical, since the product folder may itself be reached through a link
    // and the prefix test below compares plain text.
    const fs::path packageRoot = fs::canonical(package, error);
    if (error)
        return Fail(reason, "no package " + package.string());
    // An absolute executable replaces contents in this join, and ".." can climb out of it; the
    // prefix test catches both.
    const fs::path program = fs::canonical(contents / executable, error);
    if (error)
        return Fail(reason, "no program " + (contents / executable).string());
    // The program must lie inside the package, whatever links its path goes through.
    const std::string root = packageRoot.string() + "/";
    // The trailing slash in root keeps a sibling such as "/x/TolvanApp.app2/run" from matching
    // "/x/TolvanApp.app".
    if (program.string().compare(0, root.size(), root) != 0)
        return Fail(reason, program.string() + " lies outside " + packageRoot.string());
    struct stat status { };
    // Directories can pass X_OK as well, hence the regular file test.
    if (stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || access(program.c_str(), X_OK) != 0)
        return Fail(reason, program.string() + " is not an executable file");
    return program.string();
}
