// Whole-file writes: complete files replace the old one, a short write keeps it and says why.
#include "base/WholeFileWrite.h"
#include "testing/FileSizeCap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as empty, so comparing it with non-empty expected bytes still
// fails the test.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(WholeFileWrite, ReplacesTheFileAndGivesTheModeBeforeTheFirstByte)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(WriteWholeFile(path, "first"));
    QString reason;
    ASSERT_TRUE(WriteWholeFile(path, "second, longer", &reason,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(Contents(path), QByteArray("second, longer"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits; owner read (0400) plus owner write (0200) gives 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Hidden entries are listed too, so a temporary file left beside list.txt would fail this.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("list.txt") });
}

TEST(WholeFileWrite, AShortWriteKeepsTheOldFileAndGivesTheSystemsReason)
{
    // Sizes within one write buffer, and past it (written straight through).
    for (const int size : { 400, 100000 }) {
        SCOPED_TRACE(size);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("list.txt"));
        // The old content is written before the cap exists, since its 150 bytes are themselves
        // over the cap of 100.
        const QByteArray old(150, 'o');
        ASSERT_TRUE(WriteWholeFile(path, old));

        QString reason;
        // Starts as true so that only the call's own result can satisfy the check below.
        bool written = true;
        {
            // The inner scope ends the cap's lifetime before the results are checked.
            const FileSizeCap cap(100);
            written = WriteWholeFile(path, QByteArray(size, 'n'), &reason);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(Contents(path), old);
        // EFBIG is the error for a write past the file size limit, so an error from later cleanup
        // must not replace it.
        EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("list.txt") });
    }
}

TEST(WholeFileWrite, AFolderThatCannotBeWrittenGivesTheReason)
{
    QString reason;
    // The parent folder is missing; only the presence of a reason is checked, not its wording.
    EXPECT_FALSE(WriteWholeFile(QStringLiteral("/nonexistent-folder/list.txt"), "x", &reason));
    EXPECT_FALSE(reason.isEmpty());
}

} // namespace
