// Preference files changed through a checked scratch copy and one whole-file write.
#include "base/PreferenceWrite.h"

#include "base/ConsoleWriter.h"
#include "base/TranslationContext.h"
#include "base/WholeFileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// How long a writer waits for another writer of the same file before it gives up. Writers hold
// the lock only while they replace a small file, so a longer wait means the holder is stuck; the
// windows write on their own thread, which must not freeze on it.
constexpr int kLockWaitMilliseconds = 1000;

std::function<void(const QString&)>& ReplacedHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

constexpr TranslationContext Translate("PreferenceWrite");

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where the scratch copies go: the user's runtime folder, in memory on most systems, so that a
// change that leaves the file as it was needs no room on a full disk; else the temporary folder.
QString ScratchParent()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    return !runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable()
        ? runtime
        : QDir::tempPath();
}

// Makes folder and the folders above it, as QSettings would (mode 0777 less the umask).
bool MakeFolder(const QString& folder, QString& why)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !MakeFolder(parent, why))
        return false;
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST) {
        why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder), SystemError(errno));
        return false;
    }
    return true;
}

bool TakeLock(QLockFile& lock, const QString& lockPath, QString& why)
{
    if (lock.tryLock(kLockWaitMilliseconds))
        return true;
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        why = Translate("another program is writing it (it holds '%1')").arg(lockPath);
        break;
    case QLockFile::PermissionError:
        why = QStringLiteral("%1: %2").arg(lockPath, SystemError(EACCES));
        break;
    default:
        why = Translate("its lock file '%1' cannot be written").arg(lockPath);
        break;
    }
    return false;
}

// Writes a scratch file, every byte checked; a scratch file needs no flush to the disk.
bool WriteScratch(const QString& path, const QByteArray& bytes, QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        why = file.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            why = file.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

// The file's bytes; a file that does not exist is empty.
bool ReadWhole(const QString& path, QByteArray& bytes, QString& why)
{
    bytes.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return false;
    }
    return true;
}

// True when bytes, as QSettings reads them, hold exactly the keys expected. QSettings ends every
// line it writes, section headers included, with a line break, and writes a section only with
// its keys; so a copy cut short anywhere either lacks a key or ends inside a line. The bytes are
// read from a path of their own: QSettings would answer from its cache for the copy it wrote.
bool HoldsEveryKey(const QByteArray& bytes, const QStringList& expectedKeys, const QTemporaryDir& scratch,
    bool& checked, QString& why)
{
    checked = true;
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        return false;
    const QString copy = scratch.filePath(QStringLiteral("check.conf"));
    if (!WriteScratch(copy, bytes, why)) {
        checked = false;
        return false;
    }
    const QSettings reread(copy, QSettings::IniFormat);
    return reread.allKeys() == expectedKeys;
}

// QSettings does not say why its write stopped short. A file longer than what reached the disk
// meets the same limit (a file-size limit, a full disk) and gives the system's reason. Longer by
// a few kilobytes: QSettings writes nothing at all when its lock file (some 100 bytes) does not
// fit, so what reached the disk may be far less than the limit let through.
QString CutShortReason(const QTemporaryDir& scratch, int writtenBytes)
{
    QString why;
    constexpr int kBeyond = 4096;
    if (!WriteScratch(scratch.filePath(QStringLiteral("probe")), QByteArray(writtenBytes + kBeyond, '\n'), why))
        return why;
    return Translate("the new preferences did not reach the disk whole");
}

// The modification time in milliseconds, the precision QSettings compares; -1 without a file.
qint64 ModifiedMilliseconds(const QByteArray& nativePath)
{
    struct stat info;
    if (::stat(nativePath.constData(), &info) != 0)
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// QSettings reads a file again only when its size or time differs from what it read last. Within
// one tick of the file system's clock a new file of the same size would look unchanged, so its time
// is put one millisecond past the old one's.
void StampAfter(const QByteArray& nativePath, qint64 oldMilliseconds)
{
    if (oldMilliseconds < 0)
        return;
    const qint64 newMilliseconds = ModifiedMilliseconds(nativePath);
    if (newMilliseconds < 0 || newMilliseconds > oldMilliseconds)
        return;
    const qint64 stamp = oldMilliseconds + 1;
    timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(stamp / 1000);
    times[1].tv_nsec = static_cast<long>((stamp % 1000) * 1000000);
    static_cast<void>(::utimensat(AT_FDCWD, nativePath.constData(), times, 0));
}

// The file's bytes as they are (old) and as change leaves them (bytes), made on a scratch copy.
bool Build(
    const QString& file, const PreferenceChange& change, QByteArray& old, QByteArray& bytes, QString& why)
{
    if (!ReadWhole(file, old, why))
        return false;
    QTemporaryDir scratch(ScratchParent() + QStringLiteral("/preferences-XXXXXX"));
    if (!scratch.isValid()) {
        why = scratch.errorString();
        return false;
    }
    const QString copy = scratch.filePath(QStringLiteral("preferences.conf"));
    if (!WriteScratch(copy, old, why))
        return false;
    QStringList expectedKeys;
    {
        QSettings preferences(copy, QSettings::IniFormat);
        change(preferences);
        while (!preferences.group().isEmpty())
            preferences.endGroup();
        expectedKeys = preferences.allKeys();
        preferences.sync();
    }
    if (!ReadWhole(copy, bytes, why))
        return false;
    bool checked = false;
    if (!HoldsEveryKey(bytes, expectedKeys, scratch, checked, why)) {
        if (checked)
            why = CutShortReason(scratch, bytes.size());
        return false;
    }
    return true;
}

bool Write(const QString& path, const PreferenceChange& change, QString& why)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    if (!MakeFolder(QFileInfo(file).absolutePath(), why))
        return false;
    QByteArray old;
    QByteArray bytes;
    if (!Build(file, change, old, bytes, why))
        return false;
    // A change that leaves the file as it was writes nothing, not even the lock file, so that it
    // needs no room on a full disk.
    if (bytes == old)
        return true;

    const QString lockPath = file + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    if (!TakeLock(lock, QDir::toNativeSeparators(lockPath), why))
        return false;
    QByteArray current;
    if (!ReadWhole(file, current, why))
        return false;
    if (current != old) {
        // Another program wrote the file meanwhile: the change is made again on what it wrote.
        if (!Build(file, change, old, bytes, why))
            return false;
        if (bytes == old)
            return true;
    }
    const QByteArray nativePath = QFile::encodeName(file);
    const qint64 oldStamp = ModifiedMilliseconds(nativePath);
    if (!WriteWholeFile(file, bytes, &why))
        return false;
    if (ReplacedHook())
        ReplacedHook()(file);
    StampAfter(nativePath, oldStamp);
    // Constructing a QSettings reads the file into the cache every QSettings of it shares.
    const QSettings refresh(file, QSettings::IniFormat);
    return true;
}

} // namespace

bool WritePreferenceFile(const QString& path, const PreferenceChange& change, QString* reason)
{
    QString why;
    if (Write(path, change, why))
        return true;
    if (reason)
        *reason = why;
    return false;
}

void SetPreferenceFileReplacedHookForTests(std::function<void(const QString& path)> hook)
{
    ReplacedHook() = std::move(hook);
}

QString ApplicationPreferenceFile()
{
    return QSettings().fileName();
}

namespace {

// The failure last told to the user, until a write succeeds: one failure, one box, however many
// writes meet it (a window's close writes several).
QString gReportedFailure;

} // namespace

bool WritePreferences(const PreferenceChange& change)
{
    const QString path = ApplicationPreferenceFile();
    QString reason;
    if (WritePreferenceFile(path, change, &reason)) {
        gReportedFailure.clear();
        return true;
    }
    const QString failure = path + QLatin1Char('\n') + reason;
    if (failure != gReportedFailure) {
        gReportedFailure = failure;
        ReportPreferenceWriteFailure(path, reason);
    }
    return false;
}

bool WritePreferencesReportingOnConsole(const PreferenceChange& change)
{
    const QString path = ApplicationPreferenceFile();
    QString reason;
    if (WritePreferenceFile(path, change, &reason))
        return true;
    QV_WriteToConsole(ConsoleAlertPresenter::FormatLine(PreferenceWriteFailureAlert(path, reason)));
    return false;
}

void ReportPreferenceWriteFailure(const QString& path, const QString& reason)
{
    CurrentAlertPresenter()->Present(PreferenceWriteFailureAlert(path, reason));
}

AlertRequest PreferenceWriteFailureAlert(const QString& path, const QString& reason)
{
    QString because = reason.trimmed();
    while (because.endsWith(QLatin1Char('.')))
        because.chop(1);
    AlertRequest request;
    request.messageText
        = Translate("Cannot save the preferences to '%1'").arg(QDir::toNativeSeparators(path));
    request.informativeText = Translate("%1. The earlier preferences are kept.").arg(because);
    request.warning = true;
    return request;
}
