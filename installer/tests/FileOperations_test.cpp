// The user's own file operations: a list written whole, or not at all.
#include "installer/FileOperations.h"
#include "testing/FileSizeCap.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>


namespace {

// Replaces a list while a cap on file size makes the new write fail, then checks the result, the
// reason given and the bytes left on disk.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LocalFileOperations, AShortWriteKeepsTheOldListAndSaysWhy)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString list = folder.filePath(QStringLiteral("ExternalEditors.txt"));
    LocalFileOperations operations;
    const QByteArray old(150, 'o');
    QString reason;
    ASSERT_TRUE(operations.writeFile(list, old, &reason));

    bool written = true;
    {
        // The cap lies below both sizes: the new 400 bytes cannot fit, and the old 150 could not
        // be written back either.
        const FileSizeCap cap(100);
        written = operations.writeFile(list, QByteArray(400, 'n'), &reason);
    }
    EXPECT_FALSE(written);
    // EFBIG is the system's error for passing a file-size limit.
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(Contents(list), old);
}

} // namespace
