// The temporary XDG homes of a test program.
#include "testing/TemporaryHomes.h"

#include "app/ProductIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

// googletest takes ownership of the registered environment and deletes it at the end, so callers
// must not delete the returned pointer. Its paths can be read at once, but the variables change
// only when SetUp runs.
TemporaryHomes* TemporaryHomes::Install()
{
    auto* homes = new TemporaryHomes;
    testing::AddGlobalTestEnvironment(homes);
    return homes;
}

void TemporaryHomes::SetUp()
{
    // A failed ASSERT leaves SetUp at once, so without a usable temporary folder no variable is
    // changed.
    ASSERT_TRUE(root.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(ConfigHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // mkpath creates the folder with the process's default permissions, so they are narrowed to
    // the owner afterwards.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    ASSERT_TRUE(QDir().mkpath(ProductDataFolder()));
    qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(ProductDataFolder()));
    // A default-constructed QSettings builds its file path from these two names.
    QCoreApplication::setOrganizationName(GetCompanyName());
    QCoreApplication::setApplicationName(GetApplicationIdentifier());
}

QProcessEnvironment ChildProgramEnvironment(const QString& root)
{
    const QDir folder(root);
    // Works on a copy of this process's environment: other variables carry over and the test
    // program's own stay unchanged. No folder is created here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    environment.insert("XDG_DATA_HOME", folder.filePath("data"));
    environment.insert("XDG_CACHE_HOME", folder.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
    environment.insert("TOLVAN_SHARE_DIR", folder.filePath("share"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    return environment;
}
