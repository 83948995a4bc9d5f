// Listing, checking, replacing and copying setting files.
#include "settings/SettingsLibraryFiles.h"

#include "base/WholeFileWrite.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

bool ListSettingFiles(const QString& folder, const QString& filterName, std::vector<ListedSetting>& settings)
{
    // Cleared before any check, so a false return never leaves the entries of an earlier call
    // behind.
    settings.clear();
    // An empty path has to be caught here: QDir takes it for the current directory, whose files
    // would then be listed.
    if (folder.isEmpty())
        return false;
    const QDir directory(folder);
    if (!QFileInfo(folder).isDir())
        return false;

    // Without QDir::CaseSensitive the pattern ignores case, so "A.F1S" is found as well. Qt's own
    // sorting is turned off because the names are sorted just below.
    QStringList fileNames = directory.entryList(
        { QStringLiteral("*.f1s") }, QDir::Files | QDir::Hidden | QDir::Readable, QDir::NoSort);
    // Code-unit order, whatever the locale.
    std::sort(fileNames.begin(), fileNames.end());

    const QString base = directory.absolutePath();
    for (const QString& fileName : fileNames) {
        ListedSetting setting;
        setting.path = base + QLatin1Char('/') + fileName;
        if (SettingsFile::ReadHeader(setting.path, filterName, setting.name, setting.category, setting.description))
            settings.push_back(std::move(setting));
    }
    return true;
}

bool IsFileInFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(path);
    const QString resolvedFile = file.canonicalFilePath();
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; without this check two missing
    // paths could go on to be compared as if resolved.
    if (resolvedFile.isEmpty() || resolvedFolder.isEmpty() || !QFileInfo(resolvedFile).isFile())
        return false;
    // Only the direct parent counts: with folder /s/Blur, /s/Blur/a.f1s passes, while
    // /s/Blur/x/a.f1s has the parent /s/Blur/x and fails.
    return QFileInfo(resolvedFile).absolutePath() == resolvedFolder;
}

SettingWriteResult WriteSettingThenRemoveOld(const QString& newPath, const FilterParameters& parameters,
    const QString& filterName, const QString& oldPath, const std::function<bool(const QString&)>& removeOld,
    QString* reason)
{
    if (!SettingsFile::Write(newPath, parameters, filterName, reason))
        return SettingWriteResult::NotWritten;
    if (oldPath.isEmpty())
        return SettingWriteResult::Written;
    // The same file under another spelling of its path is not removed: it is the new one.
    const QString resolvedOld = QFileInfo(oldPath).canonicalFilePath();
    // Compared only after the write, when newPath exists and can be resolved. An old file that is
    // already gone resolves to an empty path, and removeOld is still asked about it.
    if (!resolvedOld.isEmpty() && resolvedOld == QFileInfo(newPath).canonicalFilePath())
        return SettingWriteResult::Written;
    return removeOld(oldPath) ? SettingWriteResult::Written : SettingWriteResult::WrittenOldKept;
}

bool CopyFileAtomically(const QString& source, const QString& target, qint64 maxBytes, QString* reason)
{
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (source.isEmpty() || target.isEmpty())
        return fail(QCoreApplication::translate("SettingsLibraryFiles", "no file name"));
    if (!QFileInfo(source).isFile())
        return fail(QCoreApplication::translate("SettingsLibraryFiles", "'%1' is not a file").arg(source));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(source, in.errorString()));
    // One byte more than allowed is requested, so that a file of exactly maxBytes can be told from
    // a larger one: with a limit of 1000, 1000 bytes read are copied and 1001 are refused. A huge
    // file is never read whole.
    const QByteArray bytes = in.read(maxBytes + 1);
    if (in.error() != QFileDevice::NoError)
        return fail(QStringLiteral("%1: %2").arg(source, in.errorString()));
    if (bytes.size() > maxBytes)
        return fail(QCoreApplication::translate("SettingsLibraryFiles", "'%1' is larger than %2 bytes")
                        .arg(source)
                        .arg(maxBytes));

    return WriteWholeFile(target, bytes, reason);
}
