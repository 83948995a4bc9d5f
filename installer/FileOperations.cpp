// The user's own file operations.
#include "installer/FileOperations.h"

#include "installer/common/FileTree.h"

#include "base/WholeFileWrite.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Hands tree work to FileTree and whole-file writes to WriteWholeFile, and sets ownership and mode
// with POSIX calls. Except in writeFile(), paths are first turned into the local file-name
// encoding.
FileOperations::~FileOperations() = default;

bool LocalFileOperations::createDirectory(const QString& path, int mode)
{
    return FileTree::MakeDirectories(
        QFile::encodeName(path).toStdString(), static_cast<mode_t>(mode), nullptr);
}

void LocalFileOperations::setAttributes(
    const QString& path, const QString& owner, const QString& group, int mode)
{
    const QByteArray name = QFile::encodeName(path);
    const passwd* account = ::getpwnam(owner.toLocal8Bit().constData());
    const struct group* owners = ::getgrnam(group.toLocal8Bit().constData());
    // Both names must resolve: with an unknown owner or group the ownership stays as it is, yet
    // the mode is still set below.
    if (account && owners)
        static_cast<void>(::lchown(name.constData(), account->pw_uid, owners->gr_gid));
    // chmod follows links, so a link is skipped to spare its target. The mode comes after the
    // ownership because a change of owner can clear the set-user-ID and set-group-ID bits.
    struct stat info;
    if (::lstat(name.constData(), &info) == 0 && !S_ISLNK(info.st_mode))
        static_cast<void>(::chmod(name.constData(), static_cast<mode_t>(mode)));
}

bool LocalFileOperations::removeItem(const QString& path)
{
    return FileTree::RemoveTree(QFile::encodeName(path).toStdString(), nullptr);
}

bool LocalFileOperations::copyItem(const QString& source, const QString& destination)
{
    return FileTree::ReplaceWithCopy(
        QFile::encodeName(source).toStdString(), QFile::encodeName(destination).toStdString(), nullptr);
}

bool LocalFileOperations::writeFile(const QString& path, const QByteArray& contents, QString* reason)
{
    return WriteWholeFile(path, contents, reason);
}
