// A throw-away set of installer folders (target root, XDG homes, payload) made current for a test.
#pragma once

#include "installer/InstallerConfiguration.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Layout below root(): "target" (the target root; the install prefix is "/usr/local"),
// "home/.local/share" and "home/.config" (the XDG homes) and "payload", unless the payload is
// given its own parent folder. The configuration is made current on construction and the
// defaults are restored on destruction.
class InstallerSandbox {
public:
    explicit InstallerSandbox(
        const QString& parentFolder = QString(), const QString& payloadParentFolder = QString());
    ~InstallerSandbox();

    bool isValid() const { return folder.isValid(); }
    QString root() const { return folder.path(); }
    // A path below root().
    QString path(const QString& relative) const;
    // A path below the target root, given as an absolute path on the installed system.
    QString onTarget(const QString& absolute) const;
    InstallerConfiguration& configuration() { return config; }
    const InstallerConfiguration& configuration() const { return config; }
    // Makes the (possibly edited) configuration current again.
    void apply();

    // Writes a host "Paths" file named "<hostName> Paths" into folder: the application folder,
    // a NUL, the plug-in folder.
    static QString WritePathsFile(const QString& folder, const QString& hostName, const QString& appFolder,
        const QString& plugInFolder = QString());
    static void WriteFile(const QString& path, const QByteArray& contents);
    static QByteArray ReadFile(const QString& path);

private:
    QTemporaryDir folder;
    std::unique_ptr<QTemporaryDir> payloadFolder;
    InstallerConfiguration config;
};
