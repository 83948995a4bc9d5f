// Temporary installer folders for tests.
#include "installer/tests/support/InstallerSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// QTemporaryDir replaces the six X characters with random ones, so several sandboxes can share one
// parent folder.
QString TemplateIn(const QString& parent)
{
    return parent.isEmpty() ? QString() : parent + QStringLiteral("/sandbox-XXXXXX");
}

} // namespace

InstallerSandbox::InstallerSandbox(const QString& parentFolder, const QString& payloadParentFolder)
    : folder(parentFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/installer-sandbox-XXXXXX")
                                    : TemplateIn(parentFolder))
{
    EXPECT_TRUE(folder.isValid()) << folder.errorString().toStdString();
    QString payload = path(QStringLiteral("payload"));
    if (!payloadParentFolder.isEmpty()) {
        // Kept as a member so that this second folder lives as long as the sandbox and is removed
        // with it.
        payloadFolder = std::make_unique<QTemporaryDir>(TemplateIn(payloadParentFolder));
        payload = payloadFolder->path();
    }
    config = InstallerConfiguration::Defaults();
    config.targetRoot = path(QStringLiteral("target"));
    config.installPrefix = QStringLiteral("/usr/local");
    config.userSupportFolder = path(QStringLiteral("home/.local/share"));
    config.userPreferencesFolder = path(QStringLiteral("home/.config"));
    config.payloadFolder = payload;
    // With its own parent folder the payload already exists here, which mkpath accepts.
    for (const QString& made :
        { config.targetRoot, config.userSupportFolder, config.userPreferencesFolder, payload })
        QDir().mkpath(made);
    // Comes last, because setCurrent is handed the configuration as it stands now. Later edits
    // need another apply().
    apply();
}

// The body runs before the members are destroyed, so the defaults are current again before the
// temporary folders disappear.
InstallerSandbox::~InstallerSandbox()
{
    InstallerConfiguration::setCurrent(InstallerConfiguration::Defaults());
}

QString InstallerSandbox::path(const QString& relative) const
{
    return QDir::cleanPath(folder.path() + QLatin1Char('/') + relative);
}

QString InstallerSandbox::onTarget(const QString& absolute) const
{
    // The absolute path brings its own slash, so "/t/target" and "/usr/local" first join to
    // "/t/target//usr/local". Cleaning removes the double slash.
    return QDir::cleanPath(config.targetRoot + QLatin1Char('/') + absolute);
}

void InstallerSandbox::apply()
{
    InstallerConfiguration::setCurrent(config);
}

QString InstallerSandbox::WritePathsFile(
    const QString& folder, const QString& hostName, const QString& appFolder, const QString& plugInFolder)
{
    const QString file = folder + QLatin1Char('/') + hostName + QStringLiteral(" Paths");
    QByteArray bytes = appFolder.toUtf8();
    // Appended as a single character, since a NUL in a string literal would end it. "/A" and "/P"
    // give five bytes, and an empty plug-in folder leaves the NUL as the last byte.
    bytes.append('\0');
    bytes.append(plugInFolder.toUtf8());
    WriteFile(file, bytes);
    return file;
}

void InstallerSandbox::WriteFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion leaves only this function, which must return void for it. The calling test
    // runs on, already marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

QByteArray InstallerSandbox::ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
