// Replacing a file's whole contents at once.
#include "base/WholeFileWrite.h"

#include <QSaveFile>

bool WriteWholeFile(
    const QString& path, const QByteArray& contents, QString* reason, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    const auto fail = [&file, reason]() {
        if (reason)
            *reason = file.errorString();
        file.cancelWriting();
        return false;
    };
    // Unbuffered: each write reaches the system at once, so a failing one carries its errno.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    if (permissions != QFileDevice::Permissions() && !file.setPermissions(permissions))
        return fail();
    // A write that stops short without an error is asked for the rest, so that a full disk or a
    // size limit shows as the system's own error rather than as a count.
    qint64 done = 0;
    while (done < contents.size()) {
        const qint64 written = file.write(contents.constData() + done, contents.size() - done);
        if (written <= 0)
            return fail();
        done += written;
    }
    // QSaveFile::commit does not see a failure of its last buffer flush (it would rename a
    // truncated file into place), so the flush and the size on disk are checked here first.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail();
    if (file.size() != contents.size()) {
        if (reason)
            *reason = QStringLiteral("%1 of %2 bytes reached the disk").arg(file.size()).arg(contents.size());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}
