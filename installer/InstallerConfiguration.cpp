// The installer's folders: build-time defaults, XDG folders and overrides.
#include "installer/InstallerConfiguration.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace {

// Gathers the installer's folders and settings in one value, kept in a slot that starts empty.
// current() fills it from Defaults() on first use unless setCurrent() has put a set there before.
// The two folders below the target root are computed on each call, so they follow the fields.
std::optional<InstallerConfiguration>& Slot()
{
    static std::optional<InstallerConfiguration> configuration;
    return configuration;
}

QString Join(const QString& root, const QString& path)
{
    return QDir::cleanPath(root + QLatin1Char('/') + path);
}

QString Override(const char* variable, const QString& fallback)
{
    // An unset variable and an empty one count the same, so an override cannot blank a default.
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : value;
}

QString CurrentUserName()
{
    // Goes by the effective user; the environment is asked only when that user has no account
    // entry.
    if (const passwd* account = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

QString InstallerConfiguration::localSupportFolder() const
{
    // With the prefix "/usr/local", the root "/" gives "/usr/local/share" and the root "/tmp/t"
    // gives "/tmp/t/usr/local/share".
    return Join(targetRoot, installPrefix + QStringLiteral("/share"));
}

QString InstallerConfiguration::applicationsFolder() const
{
    return Join(targetRoot, installPrefix + QStringLiteral("/lib"));
}

InstallerConfiguration InstallerConfiguration::Defaults()
{
    // applicationDirPath() needs an application object; without one the current folder stands in.
    const QString programFolder
        = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    InstallerConfiguration configuration;
    configuration.targetRoot = Override("TOLVAN_INSTALLER_TARGET_ROOT", QStringLiteral("/"));
    configuration.installPrefix = QStringLiteral(TOLVAN_INSTALL_PREFIX);
    configuration.userSupportFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    configuration.userPreferencesFolder
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    configuration.payloadFolder
        = Override("TOLVAN_INSTALLER_PAYLOAD", programFolder + QStringLiteral("/payload"));
    configuration.privilegeTool
        = Override("TOLVAN_INSTALLER_PRIVILEGE_TOOL", QStringLiteral(TOLVAN_INSTALLER_PRIVILEGE_TOOL));
    configuration.helperPath
        = Override("TOLVAN_INSTALLER_HELPER", programFolder + QStringLiteral("/ZovuvirizOzazEdedud"));
    configuration.userName = CurrentUserName();
    configuration.ownerGroup = QStringLiteral(TOLVAN_INSTALLER_OWNER_GROUP);
    return configuration;
}

const InstallerConfiguration& InstallerConfiguration::current()
{
    // The defaults are read once and kept, so later changes of the environment have no effect.
    if (!Slot())
        Slot() = Defaults();
    return *Slot();
}

void InstallerConfiguration::setCurrent(const InstallerConfiguration& configuration)
{
    // Assigns into the existing value if there is one, so references obtained from current() stay
    // valid and show the new fields.
    Slot() = configuration;
}
