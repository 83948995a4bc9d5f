// File work of the settings library over real folders: which files a listing takes, where a
// file lies once links are resolved, writing before removing, and copying without loss.
#include "settings/SettingsLibraryFiles.h"

#include "SettingsTestSupport.h"
#include "base/ParameterKeys.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

using namespace ParameterKeys;
using namespace SettingsTestSupport;

// SetUp names the settings folder with the same word, but a listing matches on the name stored in
// each file: foreign.f1s is written with "Other" into the same folder and must be left out.
const QString kFilter = QStringLiteral("Tolvan");

// Builds a setting on top of the product defaults, with each text stored as a map from language to
// string. Only en_US is filled in, which fits the locale the fixture pins. An omitted description
// is still inserted, as an empty entry.
FilterParameters Setting(const QString& name, const QString& category, const QString& description = QString())
{
    FilterParameters map = ProductDefaults();
    map.insert(kLocalizedSettingNames, QVariantMap { { QStringLiteral("en_US"), name } });
    map.insert(kLocalizedCategoryNames, QVariantMap { { QStringLiteral("en_US"), category } });
    map.insert(kLocalizedDescriptions, QVariantMap { { QStringLiteral("en_US"), description } });
    return map;
}

// Each test gets a new fixture object, so it starts with an empty settings folder inside its own
// temporary root. What a test puts directly in the root lies outside the settings folder, which
// the link and ".." cases rely on. The temporary directory deletes itself with the fixture.
class SettingsLibraryFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on paths
        // below a root that could not be created.
        ASSERT_TRUE(root.isValid());
        folder = root.filePath(QStringLiteral("Tolvan"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    QString InFolder(const QString& fileName) const { return folder + QLatin1Char('/') + fileName; }

    ScopedSystemLocale locale { QStringLiteral("en_US") };
    QTemporaryDir root;
    QString folder;
};

TEST_F(SettingsLibraryFilesTest, ListingTakesEverySettingFileOfThisFilterInFileNameOrder)
{
    // The lower case file is written first, so the expected order cannot come from the order of
    // creation. The two names differ only in case, so the test needs a file system that tells them
    // apart; otherwise the second write would replace the first.
    ASSERT_TRUE(SettingsFile::Write(InFolder("b.f1s"), Setting("Lower", "", "Soft light"), kFilter));
    ASSERT_TRUE(SettingsFile::Write(InFolder("B.f1s"), Setting("Upper", "Zoom"), kFilter));
    ASSERT_TRUE(SettingsFile::Write(InFolder(".hidden.f1s"), Setting(".hidden", ""), kFilter));
    // Left out: another filter, no language, not a document, another extension, a folder.
    ASSERT_TRUE(SettingsFile::Write(InFolder("foreign.f1s"), Setting("Foreign", ""), QStringLiteral("Other")));
    // The defaults alone, without the localized maps that Setting() adds. The write succeeds, so
    // it is the listing that has to leave the file out.
    FilterParameters nameless = ProductDefaults();
    ASSERT_TRUE(SettingsFile::Write(InFolder("nameless.f1s"), nameless, kFilter));
    ASSERT_TRUE(WriteBytes(InFolder("garbage.f1s"), "<setting"));
    ASSERT_TRUE(SettingsFile::Write(InFolder("notes.xml"), Setting("Notes", ""), kFilter));
    ASSERT_TRUE(QDir().mkpath(InFolder("folder.f1s")));
    // A link to a setting elsewhere is followed.
    const QString outside = root.filePath(QStringLiteral("outside.f1s"));
    ASSERT_TRUE(SettingsFile::Write(outside, Setting("Linked", "Zoom"), kFilter));
    // The first argument is the existing file and the second is the link to be made, so link.f1s
    // in the folder points at outside.f1s in the root.
    ASSERT_TRUE(QFile::link(outside, InFolder("link.f1s")));

    std::vector<ListedSetting> listed;
    ASSERT_TRUE(ListSettingFiles(folder, kFilter, listed));
    // Nine entries were made and four count: .hidden, B, b and link. The check is fatal because
    // the lines below index up to listed[3]. The order follows character codes: '.' comes before
    // 'B', 'B' before 'b', and 'b' before 'l'.
    ASSERT_EQ(listed.size(), 4u);
    const QString absolute = QDir(folder).absolutePath() + QLatin1Char('/');
    EXPECT_EQ(listed[0].path, absolute + ".hidden.f1s");
    EXPECT_EQ(listed[1].path, absolute + "B.f1s");
    EXPECT_EQ(listed[1].name, QStringLiteral("Upper"));
    EXPECT_EQ(listed[1].category, QStringLiteral("Zoom"));
    EXPECT_EQ(listed[2].path, absolute + "b.f1s");
    EXPECT_EQ(listed[2].name, QStringLiteral("Lower"));
    EXPECT_EQ(listed[2].category, QString());
    EXPECT_EQ(listed[2].description, QStringLiteral("Soft light"));
    // The entry keeps the path of the link inside the folder, not that of outside.f1s, while its
    // name is read from the file the link leads to.
    EXPECT_EQ(listed[3].path, absolute + "link.f1s");
    EXPECT_EQ(listed[3].name, QStringLiteral("Linked"));
}

TEST_F(SettingsLibraryFilesTest, NoFolderListsNothing)
{
    // The vector starts with one element, so finding it empty after the failed call proves that
    // the listing clears earlier content even when it fails.
    std::vector<ListedSetting> listed { ListedSetting() };
    EXPECT_FALSE(ListSettingFiles(root.filePath(QStringLiteral("missing")), kFilter, listed));
    EXPECT_TRUE(listed.empty());
    EXPECT_FALSE(ListSettingFiles(QString(), kFilter, listed));
    ASSERT_TRUE(WriteBytes(root.filePath(QStringLiteral("plain")), "x"));
    EXPECT_FALSE(ListSettingFiles(root.filePath(QStringLiteral("plain")), kFilter, listed));
    // The answer tells whether the folder could be listed, not whether it holds settings: an empty
    // folder is a success with no entries.
    EXPECT_TRUE(ListSettingFiles(folder, kFilter, listed)); // exists, empty
    EXPECT_TRUE(listed.empty());
}

TEST_F(SettingsLibraryFilesTest, FileInFolderOnlyWhenItsResolvedParentIsTheFolder)
{
    ASSERT_TRUE(WriteBytes(InFolder("Soft.f1s"), "x"));
    ASSERT_TRUE(QDir().mkpath(InFolder("sub")));
    ASSERT_TRUE(WriteBytes(InFolder("sub/Deep.f1s"), "x"));
    const QString outside = root.filePath(QStringLiteral("Outside.f1s"));
    ASSERT_TRUE(WriteBytes(outside, "x"));
    ASSERT_TRUE(QFile::link(outside, InFolder("Escape.f1s")));
    const QString folderLink = root.filePath(QStringLiteral("linked-folder"));
    ASSERT_TRUE(QFile::link(folder, folderLink));

    // Links and ".." are resolved on both sides before the parent is compared, so going through
    // linked-folder gives true whether the link is in the path or the folder. Escape.f1s looks
    // inside by name but resolves to Outside.f1s, whose parent is the root, so it is false. "sub"
    // does have the folder as its parent, yet it is a directory and not a file. Missing files and
    // empty arguments are false too.
    const struct {
        QString path;
        QString folder;
        bool inside;
    } rows[] = {
        { InFolder("Soft.f1s"), folder, true },
        { folder + "/../Tolvan/Soft.f1s", folder, true },
        { folderLink + "/Soft.f1s", folder, true },
        { InFolder("Soft.f1s"), folderLink, true },
        { InFolder("sub/Deep.f1s"), folder, false },
        { InFolder("../Outside.f1s"), folder, false },
        { InFolder("Escape.f1s"), folder, false },
        { InFolder("Missing.f1s"), folder, false },
        { InFolder("sub"), folder, false },
        { folder, folder, false },
        { QString(), folder, false },
        { InFolder("Soft.f1s"), QString(), false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsFileInFolder(row.path, row.folder), row.inside) << row.path.toStdString();
}

TEST_F(SettingsLibraryFilesTest, WritesFirstAndRemovesOnlyAnotherOldFile)
{
    const FilterParameters setting = Setting("Soft", "Portrait");
    const QString oldPath = InFolder("Old.f1s");
    const QString newPath = InFolder("New.f1s");
    QStringList removed;
    bool removeAnswer = true;
    // Records every path it is asked to remove, so a test can tell "never asked" from "asked and
    // refused". With removeAnswer false it leaves the file alone and reports failure.
    const auto remover = [&](const QString& path) {
        removed << path;
        if (removeAnswer)
            QFile::remove(path);
        return removeAnswer;
    };

    ASSERT_TRUE(WriteBytes(oldPath, "old"));
    EXPECT_EQ(WriteSettingThenRemoveOld(newPath, setting, kFilter, oldPath, remover), SettingWriteResult::Written);
    EXPECT_EQ(removed, QStringList { oldPath });
    EXPECT_FALSE(QFileInfo::exists(oldPath));
    FilterParameters read = MakeDefaultImageParameters();
    ASSERT_TRUE(SettingsFile::Read(newPath, read));
    EXPECT_EQ(GetStringParameter(read, kSettingName), QStringLiteral("Soft"));

    // The same file, however its path is spelt, is never removed.
    removed.clear();
    // This path differs from newPath as text but resolves to the same file. If the paths were
    // compared as plain strings, the remover would delete the setting just written.
    EXPECT_EQ(WriteSettingThenRemoveOld(newPath, setting, kFilter, folder + "/../Tolvan/New.f1s", remover),
        SettingWriteResult::Written);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(newPath));

    // An old file that stays is reported; no old path removes nothing.
    ASSERT_TRUE(WriteBytes(oldPath, "old"));
    // The new setting is already in place when the remover refuses, so the result is a success of
    // its own kind, and both files exist afterwards.
    removeAnswer = false;
    EXPECT_EQ(WriteSettingThenRemoveOld(newPath, setting, kFilter, oldPath, remover),
        SettingWriteResult::WrittenOldKept);
    EXPECT_EQ(FileBytes(oldPath), QByteArray("old"));
    // The refused call above also recorded its path, so the list must be emptied before checking
    // that an empty old path asks for nothing.
    removed.clear();
    EXPECT_EQ(WriteSettingThenRemoveOld(newPath, setting, kFilter, QString(), remover), SettingWriteResult::Written);
    EXPECT_TRUE(removed.isEmpty());
}

TEST_F(SettingsLibraryFilesTest, FailedWriteChangesNoFile)
{
    const QString oldPath = InFolder("Old.f1s");
    ASSERT_TRUE(WriteBytes(oldPath, "old"));
    // 260 letters plus ".f1s" make a name of 264 bytes, over the usual limit of 255 for one file
    // name, so the system answers ENAMETOOLONG.
    const QString tooLong = InFolder(QString(260, QLatin1Char('n')) + ".f1s");
    bool called = false;
    // The assignment both notes the call and yields true as the answer.
    const auto remover = [&](const QString&) { return called = true; };

    // Taken once the old file exists. Comparing it again after all the failures shows that no
    // target and no temporary file was left in the folder.
    const QStringList before = FolderEntries(folder);
    // System failures are expected with the system's own error text, while an empty target has a
    // fixed text. The last row also shows that a missing parent folder is not created by the
    // write.
    const struct {
        QString target;
        QString reason;
    } failures[] = {
        { tooLong, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)) },
        { QString(), QStringLiteral("no file name") },
        { root.filePath(QStringLiteral("missing/New.f1s")), QString::fromLocal8Bit(std::strerror(ENOENT)) },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.target.toStdString());
        QString reason;
        EXPECT_EQ(WriteSettingThenRemoveOld(
                      failure.target, Setting("Soft", ""), kFilter, oldPath, remover, &reason),
            SettingWriteResult::NotWritten);
        EXPECT_EQ(reason, failure.reason);
    }
    EXPECT_FALSE(called);
    EXPECT_EQ(FileBytes(oldPath), QByteArray("old"));
    EXPECT_EQ(FolderEntries(folder), before);
}

TEST_F(SettingsLibraryFilesTest, CopyReplacesTheTargetOnlyWhenComplete)
{
    const QString source = InFolder("Soft.f1s");
    ASSERT_TRUE(WriteBytes(source, "setting"));
    // The export goes to a directory of its own, so its entries can be compared with exactly one
    // expected name.
    QTemporaryDir exportFolder;
    const QString target = exportFolder.filePath(QStringLiteral("Soft.f1s"));

    EXPECT_TRUE(CopyFileAtomically(source, target, 100));
    EXPECT_EQ(FileBytes(target), QByteArray("setting"));
    ASSERT_TRUE(WriteBytes(source, "changed"));
    // The target exists by now, so this call has to replace it, which a plain QFile::copy would
    // refuse to do.
    EXPECT_TRUE(CopyFileAtomically(source, target, 100));
    EXPECT_EQ(FileBytes(target), QByteArray("changed"));

    // Failures leave an earlier export whole and no temporary file behind.
    ASSERT_TRUE(QDir().mkpath(InFolder("folder.f1s")));
    // A folder gets the same "is not a file" answer as a missing path. The source holds the 7
    // bytes of "changed" at this point, so a limit of 3 refuses it, while 100 let it through
    // above.
    const struct {
        QString source;
        qint64 limit;
        QString reason;
    } failures[] = {
        { InFolder("Missing.f1s"), 100, QStringLiteral("'%1' is not a file").arg(InFolder("Missing.f1s")) },
        { InFolder("folder.f1s"), 100, QStringLiteral("'%1' is not a file").arg(InFolder("folder.f1s")) },
        { source, 3, QStringLiteral("'%1' is larger than 3 bytes").arg(source) },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.source.toStdString());
        QString reason;
        EXPECT_FALSE(CopyFileAtomically(failure.source, target, failure.limit, &reason));
        EXPECT_EQ(reason, failure.reason);
        EXPECT_EQ(FileBytes(target), QByteArray("changed"));
        EXPECT_EQ(FolderEntries(exportFolder.path()), QStringList { "Soft.f1s" });
    }
    QString reason;
    EXPECT_FALSE(
        CopyFileAtomically(source, exportFolder.filePath(QStringLiteral("missing/Soft.f1s")), 100, &reason));
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(ENOENT)));
    ASSERT_TRUE(QDir().mkpath(exportFolder.filePath(QStringLiteral("Busy.f1s"))));
    // A folder stands where the target file should go. The copy must fail and leave that folder in
    // place.
    EXPECT_FALSE(CopyFileAtomically(source, exportFolder.filePath(QStringLiteral("Busy.f1s")), 100));
    EXPECT_TRUE(QFileInfo(exportFolder.filePath(QStringLiteral("Busy.f1s"))).isDir());
}

} // namespace
