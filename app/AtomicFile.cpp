// Atomic replacement of a file through a temporary file and rename(2).
#include "app/AtomicFile.h"

#include "app/CodecSupport.h"
#include "base/TranslationContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

constexpr TranslationContext Translate("AtomicFile");

// A temporary is named ".<name>.<pid>-<8 hex digits>.tmp[.<suffix>]": the writer's process id
// lets a later save tell the temporary of a writer that died (killed, crashed, the power cut)
// from one being written now. The metadata library rewrites a file into a copy beside it named
// after it with "._<2 digits>_" added, and renames that over it when done; a kill in between
// leaves the copy, nearly the output's size, which carries the same process id.
const QRegularExpression& TemporaryNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.([1-9][0-9]{0,9})-[0-9a-f]{8}\\.tmp(\\.[^.]*)?(\\._[0-9]{2}_)?$"));
    return pattern;
}

// Removes from folder the temporaries of this form whose writer's process is gone. Only regular
// files of this user go, never one of this process (it may be writing it) nor one whose writer
// runs or cannot be asked.
void RemoveDeadWritersTemporaries(const QDir& folder)
{
    const QStringList candidates = folder.entryList(
        QStringList { QStringLiteral(".*.tmp*") }, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : candidates) {
        const QRegularExpressionMatch match = TemporaryNamePattern().match(name);
        if (!match.hasMatch())
            continue;
        bool isNumber = false;
        const qlonglong pid = match.captured(1).toLongLong(&isNumber);
        if (!isNumber || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat info;
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        ::unlink(path.constData());
    }
}

} // namespace

AtomicFile::AtomicFile(const QString& targetPath)
    // Write through a link to the file it names, so the link survives the rename.
    : target(WrittenPath(targetPath))
{
}

QString AtomicFile::WrittenPath(const QString& targetPath)
{
    constexpr int kMaxLinks = 40;
    QString path = QFileInfo(targetPath).absoluteFilePath();
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        const QByteArray name = QFile::encodeName(path);
        struct stat info;
        if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(name.constData(), link.data(), static_cast<size_t>(link.size()));
        if (length <= 0 || length >= link.size())
            return path;
        link.truncate(static_cast<int>(length));
        const QString next = QFile::decodeName(link);
        path = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : QFileInfo(path).absolutePath() + QLatin1Char('/') + next);
    }
    return path;
}

AtomicFile::~AtomicFile()
{
    // The sync still running uses the descriptor.
    if (pendingSync.valid())
        pendingSync.wait();
    if (file.isOpen())
        file.close();
    if (!committed && !temporaryPath.isEmpty())
        ::unlink(QFile::encodeName(temporaryPath).constData());
}

QString AtomicFile::ReplaceRefusal(const QString& targetPath)
{
    // stat follows every link to the end of the chain, as the save does.
    const QByteArray name = QFile::encodeName(QFileInfo(targetPath).absoluteFilePath());
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        const int code = errno;
        // Nothing there yet (or a link that names no file yet): the save makes it.
        if (code == ENOENT)
            return QString();
        if (code == ELOOP)
            return Translate("the output's symbolic links never end (%1)").arg(SystemError(code));
        return SystemError(code);
    }
    if (!S_ISREG(info.st_mode))
        return Translate("the output exists and is not a regular file");
    return QString();
}

bool AtomicFile::Fail(const QString& what, bool refused)
{
    error = what;
    targetRefused = refused;
    return false;
}

bool AtomicFile::Open()
{
    const QFileInfo info(target);
    if (info.isDir())
        return Fail(QStringLiteral("%1 is a folder").arg(target));
    const QString refusal = ReplaceRefusal(target);
    if (!refusal.isEmpty())
        return Fail(refusal, true);
    const QDir folder = info.absoluteDir();
    // Keeping the suffix lets metadata tools recognise the format by name.
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    RemoveDeadWritersTemporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate
            = folder.filePath(QStringLiteral(".%1.%2-%3.tmp%4")
                                  .arg(info.completeBaseName())
                                  .arg(qlonglong(::getpid()))
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'))
                                  .arg(suffix));
        // 0666: the umask decides, as for any new file.
        const int fd
            = ::open(QFile::encodeName(candidate).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Fail(SystemError(errno));
        }
        temporaryPath = candidate;
        struct stat created;
        if (::fstat(fd, &created) == 0)
            newFileMode = created.st_mode & 07777;
        if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return Fail(file.errorString());
        }
        return true;
    }
    return Fail(QStringLiteral("no free temporary name"));
}

void AtomicFile::SyncWritten()
{
    if (!file.isOpen() || writebackError != 0)
        return;
    // One sync at a time: the writer goes on while it runs, and its result is taken when done.
    if (pendingSync.valid()) {
        if (pendingSync.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        if (!TakeSyncResult())
            return;
    }
    // Where the writer stands, buffered bytes included: no system call until a step is due.
    const qint64 written = file.pos();
    if (written - syncedBytes < kSyncStepBytes || !file.flush())
        return;
    const int fd = file.handle();
    const auto sync = [fd] { return ::fdatasync(fd) == 0 ? 0 : errno; };
    syncedBytes = written;
    try {
        pendingSync = std::async(std::launch::async, sync);
    } catch (const std::system_error&) {
        // No thread to spare: this writer waits for the disk itself.
        if (const int result = sync())
            writebackError = result;
    }
}

bool AtomicFile::TakeSyncResult()
{
    if (!pendingSync.valid())
        return true;
    // A failure reported here is not reported again to the final sync, so Finish keeps it.
    const int result = pendingSync.get();
    if (result != 0 && writebackError == 0)
        writebackError = result;
    return writebackError == 0;
}

bool AtomicFile::Finish()
{
    if (!file.isOpen())
        return Fail(QStringLiteral("not open"));
    const bool flushed = file.flush();
    TakeSyncResult();
    if (!flushed)
        return Fail(CodecSupport::DeviceWriteFailure(file));
    if (writebackError != 0)
        return Fail(SystemError(writebackError));
    if (::fsync(file.handle()) != 0)
        return Fail(SystemError(errno));
    file.close();
    if (file.error() != QFileDevice::NoError)
        return Fail(file.errorString());
    return true;
}

bool AtomicFile::Commit()
{
    if (temporaryPath.isEmpty() || file.isOpen())
        return Fail(QStringLiteral("not finished"));
    const QByteArray from = QFile::encodeName(temporaryPath);
    const QByteArray to = QFile::encodeName(target);
    // Tools that rewrote the temporary file by name may have left it unsynced or with their
    // own permissions.
    const int written = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (written < 0)
        return Fail(SystemError(errno));
    const bool synced = ::fsync(written) == 0;
    const int syncError = errno;
    ::close(written);
    if (!synced)
        return Fail(SystemError(syncError));
    // The rename replaces whatever the name holds now: only a regular file (or nothing) is
    // replaced, never a device, a FIFO or a link put there since Open.
    struct stat existing;
    if (::lstat(to.constData(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        const QString refusal = ReplaceRefusal(target);
        return Fail(refusal.isEmpty() ? Translate("the output exists and is not a regular file") : refusal, true);
    }
    const mode_t mode = ::stat(to.constData(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode;
    if (::chmod(from.constData(), mode) != 0)
        return Fail(SystemError(errno));
    if (::rename(from.constData(), to.constData()) != 0)
        return Fail(SystemError(errno));
    committed = true;
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int folder = ::open(
        QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
