// Copying items into place with the user's rights or the command helper's.
#include "installer/PrivilegedFileCopy.h"

#include "base/AlertPresenter.h"
#include "base/ConsoleWriter.h"
#include "installer/FileOperations.h"
#include "installer/InstallerConfiguration.h"
#include "installer/InstallerStrings.h"
#include "installer/Packages.h"
#include "installer/common/FileTree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <limits>

using InstallerStrings::Localized;

namespace {

// Installs items in two tiers: folders and copies are tried with the user's rights first, and only
// a failure is sent to the command helper. installSourceFiles drives the work: it makes the
// folder, decides for each item whether an existing one may go, copies, then has the helper set
// owner and mode. The denied flag links the steps: runPrivileged sets it on a fatal code, and the
// install stops there. An ordinary copy failure is reported and the next item follows.
constexpr int kFolderMode = 0775;
// With the pause below this asks for at most 32 x 125 = 4000 microseconds of waiting per item.
constexpr int kVerifyAttempts = 32;
constexpr unsigned long kVerifyPauseMicroseconds = 125;

bool Exists(const QString& path)
{
    return FileTree::Exists(QFile::encodeName(path).toStdString());
}

QString LastComponent(const QString& path)
{
    // Without cleanPath a trailing slash would give an empty name: "/x/Foo.plugin/" must give
    // "Foo.plugin".
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

} // namespace

PrivilegedFileCopy::PrivilegedFileCopy(
    FileOperations& fileOperations, AlertPresenter& alerts, std::function<void(const QString&)> showStatus)
    : files(fileOperations)
    , alerts(alerts)
    , showStatus(std::move(showStatus))
{
}

bool PrivilegedFileCopy::isFatalAuthCode(int code)
{
    return code >= 5530 && code <= 5540;
}

QString PrivilegedFileCopy::ownerOperand()
{
    const InstallerConfiguration& configuration = InstallerConfiguration::current();
    return configuration.userName + QLatin1Char(':') + configuration.ownerGroup;
}

PrivilegedResult PrivilegedFileCopy::runPrivileged(const QString& verb, const QStringList& operands)
{
    PrivilegedResult result;
    if (!authorization) {
        // A missing runner gives code 5505, which lies outside 5530 to 5540. It therefore counts
        // as a failed run and leaves denied unset.
        result.errorCode = ErrorCodeFromStatus(kAuthorizationToolExecuteFailureStatus);
        return result;
    }
    result = authorization->run(PrivilegedRequest { verb, operands });
    // The flag is only raised here, never cleared; a new attempt needs setAuthDenied(false). Other
    // failures are logged when the helper gave some text, and the caller decides what they mean.
    if (isFatalAuthCode(result.errorCode))
        denied = true;
    else if (!result.succeeded() && !result.output.isEmpty())
        QV_WriteToConsole(result.output);
    return result;
}

void PrivilegedFileCopy::setAttributesRecursive(const QString& path)
{
    const InstallerConfiguration& configuration = InstallerConfiguration::current();
    files.setAttributes(path, configuration.userName, configuration.ownerGroup, kFolderMode);
    // isDir() follows links, so links are sorted out first. Otherwise the walk could leave the
    // tree through a link, or run in circles.
    if (Packages::KindOf(path) == Packages::EntryKind::Link || !QFileInfo(path).isDir())
        return;
    const QStringList names = QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        setAttributesRecursive(path + QLatin1Char('/') + name);
}

void PrivilegedFileCopy::makeFolder(const QString& folder)
{
    if (files.createDirectory(folder, kFolderMode)) {
        // A folder made with the user's rights needs no helper run: its attributes are set the
        // same way, and their outcome is not checked.
        setAttributesRecursive(folder);
        return;
    }
    runPrivileged(QStringLiteral("mkdir"), { folder });
    if (denied)
        return;
    runPrivileged(QStringLiteral("chown"), { ownerOperand(), folder });
}

void PrivilegedFileCopy::ensureDirExists(const QString& folder)
{
    if (denied || QFileInfo::exists(folder))
        return;
    // Cleaning first matters for "/a/b/": its path() would be "/a/b", the folder itself, instead
    // of "/a".
    const QString parent = QFileInfo(QDir::cleanPath(folder)).path();
    // The parent is made first because the folder needs a place to stand in. This method looks one
    // level up and no further.
    if (!QFileInfo::exists(parent)) {
        makeFolder(parent);
        if (denied)
            return;
    }
    makeFolder(folder);
}

int PrivilegedFileCopy::showFileErrorUI(const QString& path)
{
    // The flag is set before the alert is presented, so the error is on record while the user
    // reads the message.
    fileError = true;
    QV_WriteToConsole(QStringLiteral("Could not install file: %1").arg(path));
    AlertRequest alert;
    alert.messageText = Localized(QStringLiteral("install_error_title"));
    // The first placeholder is filled with empty text and the second with the path. Passing both
    // in one call keeps a "%1" inside the path from being taken for a placeholder.
    alert.informativeText = Localized(QStringLiteral("install_error_format_string")).arg(QString(), path);
    alert.buttons = QStringList { Localized(QStringLiteral("install_error_proceed")) };
    alert.warning = true;
    return alerts.Present(alert);
}

void PrivilegedFileCopy::installSourceFiles(
    const QStringList& sources, const QString& destinationFolder, bool isBundle, bool alwaysInstall)
{
    if (denied)
        return;
    showStatus(Localized(QStringLiteral("make_folder")) + LastComponent(destinationFolder));
    ensureDirExists(destinationFolder);
    if (denied)
        return;
    for (const QString& source : sources) {
        const QString name = LastComponent(source);
        const QString status = Localized(QStringLiteral("installing_file")) + name;
        QV_WriteToConsole(status);
        showStatus(status);
        const QString destination = QDir::cleanPath(destinationFolder + QLatin1Char('/') + name);

        // Must be read before copying: afterwards an item at the destination could be the old or
        // the new one.
        const bool existed = Exists(destination);
        if (existed) {
            // alwaysInstall skips both comparisons. An item that is kept counts as no error, and
            // its owner and mode stay untouched.
            const bool replace = alwaysInstall
                || (isBundle ? isFileOkToInstallByBundleVersion(source, destination)
                             : isFileOkToInstallByModificationTime(source, destination));
            if (!replace)
                continue;
            // The old item goes only when its replacement is complete (copyItem and cp exchange them).
            QV_WriteToConsole(QStringLiteral("removing existing file..."));
        }

        bool installed = files.copyItem(source, destination);
        if (!installed) {
            // A refusal ends the whole batch without an alert for this item, while any other
            // failure falls through to the checks below.
            const PrivilegedResult copied = runPrivileged(QStringLiteral("cp"), { source, destination });
            if (denied)
                return;
            installed = copied.succeeded();
        }
        // Waiting for the item to appear proves something only if nothing was there before. After
        // a failed replacement the old item would pass the test, so that case goes straight to the
        // error.
        if (!installed && !existed) {
            for (int attempt = 0; attempt < kVerifyAttempts && !installed; ++attempt) {
                installed = Exists(destination);
                if (!installed) {
                    if (verifyPause)
                        verifyPause(kVerifyPauseMicroseconds);
                    else
                        QThread::usleep(kVerifyPauseMicroseconds);
                }
            }
            if (installed)
                QV_WriteToConsole(QStringLiteral("Took a delay to verify file %1").arg(name));
        }
        if (!installed) {
            showFileErrorUI(destination);
            continue;
        }

        // Runs after a copy with the user's rights too, so each installed item goes through the
        // authorization. Only a refusal stops the work; another failure of chown or chmod leaves
        // the item counted as installed.
        runPrivileged(QStringLiteral("chown"), { ownerOperand(), destination });
        if (denied)
            return;
        runPrivileged(QStringLiteral("chmod"), { QStringLiteral("0775"), destination });
        if (denied)
            return;
    }
}

qint64 PrivilegedFileCopy::versionFromBundle(const QString& bundle)
{
    const QString version = Packages::BundleValue(bundle, QStringLiteral("CFBundleVersion"));
    QString digits;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        // A part with anything but the digits 0 to 9, or an empty part, counts as 0. A bundle
        // without a version thus gives 0.
        bool isNumber = !part.isEmpty();
        for (const QChar character : part)
            isNumber = isNumber && character >= QLatin1Char('0') && character <= QLatin1Char('9');
        const qint64 number = isNumber ? part.toLongLong() : 0;
        // Padding to four digits keeps 10 above 9: "1.9" gives 10009 and "1.10" gives 10010.
        digits += QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
    }
    bool fits = false;
    const qint64 value = digits.toLongLong(&fits);
    // A number too large for 64 bits ranks highest: "1000.0.0.0.0" would be 10 to the 19th, so the
    // maximum is returned.
    return fits ? value : std::numeric_limits<qint64>::max();
}

bool PrivilegedFileCopy::isFileOkToInstallByBundleVersion(const QString& source, const QString& alreadyThere)
{
    // What cannot be opened as a bundle has no version worth keeping and gives way. The source is
    // tested only after this, so an unreadable one never replaces a readable bundle.
    if (!Exists(alreadyThere) || !Packages::CanOpenAsBundle(alreadyThere))
        return true;
    if (!Packages::CanOpenAsBundle(source))
        return false;
    // Equal versions install again, which lets a repeated run refresh the files.
    return versionFromBundle(source) >= versionFromBundle(alreadyThere);
}

bool PrivilegedFileCopy::isFileOkToInstallByModificationTime(
    const QString& source, const QString& alreadyThere)
{
    if (!Exists(alreadyThere))
        return true;
    const QFileInfo there(alreadyThere);
    // An empty folder holds nothing to protect, so it gives way whatever its time. Hidden entries
    // are listed too, so a folder with just a dot file is not empty.
    if (there.isDir()
        && QDir(alreadyThere)
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .isEmpty())
        return true;
    // Written as "not older", so equal times allow the replacement.
    return !(QFileInfo(source).lastModified() < there.lastModified());
}
