// Names of the upload run's temporary files: kept inside the run's folder, numbered past files
// that still wait for their upload.
#include "app/UploadFileNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(UploadFileNames, NameFollowsTheSourceAndIsNumberedPastExistingFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString f = folder.path();
    struct Case {
        const char* source;
        bool keepExtension;
        const char* expected;
    };
    const Case cases[] = {
        { "/photos/a.tif", false, "a.jpg" },
        { "/photos/a.tif", true, "a.tif" },
        { "/photos/archive.tar.gz", true, "archive.tar.gz" },
        { "/photos/archive.tar.gz", false, "archive.jpg" },
        { "/photos/noextension", true, "noextension" },
        { "/photos/.hidden", false, "image.jpg" },
        { "../../etc/passwd", true, "passwd" },
        { "", false, "image.jpg" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadFileName(f, QString::fromUtf8(c.source), c.keepExtension), f + "/" + c.expected) << c.source;

    // Files of the run still waiting: the next free number, from 2.
    for (const char* name : { "a.jpg", "a2.jpg", "b.tif" }) {
        QFile file(f + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(UploadFileName(f, "/x/a.tif", false), f + "/a3.jpg");
    EXPECT_EQ(UploadFileName(f, "/other/b.tif", true), f + "/b2.tif");
    EXPECT_EQ(UploadFileName(f + "/", "/other/c.tif", true), f + "/c.tif");
    EXPECT_TRUE(UploadFileName(QString(), "/x/a.tif", false).isEmpty());
}

} // namespace
