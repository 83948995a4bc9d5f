// The install step's copy rules: folders made with their owner, the privileged fallbacks, and the
// version and modification-time tests that decide whether an installed item is replaced.
#include "installer/PrivilegedFileCopy.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/InstallerSandbox.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/ScriptedAlertPresenter.h"
#include "installer/tests/support/WizardHarness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Checks how items reach a plug-in folder and when an installed one gives way to the payload's.
// Folders and files are first made with the user's own rights, and the privileged helper is asked
// only where that fails or where owner and mode must be set. Before an existing item is replaced,
// either its bundle version or its modification time is compared; a decision to keep it moves on
// to the next item, while a fatal authorization code ends the list. The fake runner's log shows
// which way was taken, and Mode gives 0 for a path it cannot read.
mode_t Mode(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class CopyRules : public testing::Test {
protected:
    InstallerSandbox sandbox;
    FailingFileOperations files;
    ScriptedAlertPresenter alerts;
    FakePrivilegedRunner runner { sandbox.root() };
    // Must stand above the copy object, whose status callback appends to this list.
    QStringList statuses;
    PrivilegedFileCopy copy { files, alerts, [this](const QString& text) { statuses << text; } };

    void SetUp() override { copy.setAuthorization(&runner); }
    QString Source(const QString& name) const { return sandbox.path("source/" + name); }
    QString Target(const QString& name) const { return sandbox.path("target/plug-ins/" + name); }
    // Returns nothing because the fatal assertions need a void function. If one fails, only this
    // helper is left and the test body goes on.
    static void SetModified(const QString& path, const QDateTime& when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
};

TEST_F(CopyRules, MissingFoldersAreMadeWithTheirOwnerAndModeAndFallBackToTheHelper)
{
    const QString folder = sandbox.path("target/new/parent/folder");
    copy.ensureDirExists(folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(Mode(folder), 0775u);
    // The folders in between get the mode as well; a usual umask of 022 would have left them at
    // 0755.
    EXPECT_EQ(Mode(sandbox.path("target/new/parent")), 0775u);
    EXPECT_TRUE(runner.requests().empty());

    // Where the user may not create it, the helper does, and gives it the owner.
    const QString foreign = sandbox.path("target/foreign/folder");
    // Both levels are listed because each missing folder is made by a step of its own, and each
    // step must be seen to turn to the helper.
    files.failingFolders = { sandbox.path("target/foreign"), foreign };
    copy.ensureDirExists(foreign);
    EXPECT_TRUE(QFileInfo(foreign).isDir());
    const QString owner = PrivilegedFileCopy::ownerOperand();
    // The parent comes before its child, and each folder gets its owner straight after it is made.
    EXPECT_EQ(runner.requestLines(),
        (QStringList { "mkdir " + sandbox.path("target/foreign"),
            "chown " + owner + " " + sandbox.path("target/foreign"), "mkdir " + foreign,
            "chown " + owner + " " + foreign }));
}

TEST_F(CopyRules, AFailedUserCopyFallsBackToTheHelper)
{
    InstallerFixtures::WriteFile(Source("a.txt"), "a");
    files.failingCopies = { Target("a.txt") };
    copy.installSourceFiles({ Source("a.txt") }, Target(""), false, true);
    EXPECT_EQ(InstallerSandbox::ReadFile(Target("a.txt")), "a");
    EXPECT_EQ(runner.requestLines("cp"), QStringList { "cp " + Source("a.txt") + " " + Target("a.txt") });
    EXPECT_FALSE(copy.fileOpErrorOccurred());
    // The folder is reported by its last name, although the destination passed in ends with a
    // slash.
    EXPECT_EQ(statuses, (QStringList { "Preparing folder plug-ins", "Installing a.txt" }));
}

TEST_F(CopyRules, AFatalCodeStopsTheListAtOnce)
{
    InstallerFixtures::WriteFile(Source("a.txt"), "a");
    InstallerFixtures::WriteFile(Source("b.txt"), "b");
    // Copying with the user's rights needs no request, so the first one to be refused comes after
    // a.txt is already in place. The refusal then stops the list before b.txt.
    runner.refuseFrom(0, kAuthorizationDeniedStatus);
    copy.installSourceFiles({ Source("a.txt"), Source("b.txt") }, Target(""), false, true);
    EXPECT_TRUE(copy.authDenied());
    EXPECT_TRUE(QFileInfo::exists(Target("a.txt"))); // copied with the user's rights before the refusal
    EXPECT_FALSE(QFileInfo::exists(Target("b.txt")));
    EXPECT_EQ(runner.requests().size(), 1u);
    // 5529 and 5541 lie just outside the fatal codes tested below, 5530 to 5540; success and a
    // plain -1 are not fatal either.
    for (int code : { 5529, 5541, 0, -1 })
        EXPECT_FALSE(PrivilegedFileCopy::isFatalAuthCode(code)) << code;
    for (int code : { 5530, 5531, 5540 })
        EXPECT_TRUE(PrivilegedFileCopy::isFatalAuthCode(code)) << code;
}

TEST_F(CopyRules, BundleVersions)
{
    // Each further part multiplies the number so far by 10000 and adds itself: 1.2 gives 1 x 10000
    // + 2 = 10002, and 3.0.1 gives (3 x 10000 + 0) x 10000 + 1 = 300000001. A part that is not a
    // number counts as 0, and a single part is taken as it is. By the same sum 30.0.1 would
    // already overflow a signed 32-bit integer, hence the 64-bit type.
    const std::pair<const char*, qint64> versions[] = {
        { "1.2", 10002 },
        { "3.0.1", 300000001 },
        { "1.x", 10000 },
        { "12345", 12345 },
        { "", 0 },
    };
    for (const auto& [text, number] : versions) {
        InstallerFixtures::BuildPackage(Source("V.plugin"), "V", text);
        EXPECT_EQ(PrivilegedFileCopy::versionFromBundle(Source("V.plugin")), number) << text;
    }

    // A newer installed bundle stays; the next item, not installed yet, is still copied.
    InstallerFixtures::BuildPackage(Source("A.plugin"), "A", "3.0");
    InstallerFixtures::BuildPackage(Source("B.plugin"), "B", "3.0");
    InstallerFixtures::BuildPackage(Target("A.plugin"), "A", "3.1");
    // The true selects the version test. The source's 3.0 is 30000 and the installed 3.1 is 30001,
    // so A stays.
    copy.installSourceFiles({ Source("A.plugin"), Source("B.plugin") }, Target(""), true, false);
    EXPECT_TRUE(
        InstallerSandbox::ReadFile(Target("A.plugin/Contents/Info.ini")).contains("CFBundleVersion=3.1"));
    EXPECT_TRUE(QFileInfo(Target("B.plugin")).isDir());

    // An equal version is replaced.
    InstallerFixtures::BuildPackage(Target("A.plugin"), "A", "3.0");
    // The source has no such file, so its absence afterwards proves that the bundle was replaced
    // as a whole and not merged into.
    InstallerFixtures::WriteFile(Target("A.plugin/Contents/old-marker"), "old");
    copy.installSourceFiles({ Source("A.plugin") }, Target(""), true, false);
    EXPECT_FALSE(QFileInfo::exists(Target("A.plugin/Contents/old-marker")));

    // What cannot be read as a bundle: an installed one is replaced, a source one is not installed over.
    QDir(Target("A.plugin/Contents")).removeRecursively();
    EXPECT_TRUE(PrivilegedFileCopy::isFileOkToInstallByBundleVersion(Source("A.plugin"), Target("A.plugin")));
    QDir().mkpath(Source("Plain.plugin"));
    // B.plugin was installed above and is readable as 3.0, so the refusal comes from the source,
    // which has no version to offer.
    EXPECT_FALSE(
        PrivilegedFileCopy::isFileOkToInstallByBundleVersion(Source("Plain.plugin"), Target("B.plugin")));
    EXPECT_FALSE(copy.fileOpErrorOccurred());
}

TEST_F(CopyRules, ModificationTimes)
{
    // Both times lie in the past and a day apart, so neither can be mistaken for the moment the
    // files were written.
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addDays(-2);
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(-1);
    InstallerFixtures::WriteFile(Source("s.txt"), "new");
    InstallerFixtures::WriteFile(Target("s.txt"), "installed");
    // Set after the writing, which would itself move the modification time to now.
    SetModified(Source("s.txt"), earlier);
    SetModified(Target("s.txt"), later);
    // The installed file is newer: kept.
    copy.installSourceFiles({ Source("s.txt") }, Target(""), false, false);
    EXPECT_EQ(InstallerSandbox::ReadFile(Target("s.txt")), "installed");
    // Now the source is newer: replaced.
    SetModified(Source("s.txt"), later.addSecs(60));
    copy.installSourceFiles({ Source("s.txt") }, Target(""), false, false);
    EXPECT_EQ(InstallerSandbox::ReadFile(Target("s.txt")), "new");
    // An empty installed folder is always replaced.
    QDir().mkpath(Target("Empty"));
    // The folder was made just now and the source is dated about a day ago, so by time alone the
    // folder would have been kept; being empty is what decides.
    EXPECT_TRUE(PrivilegedFileCopy::isFileOkToInstallByModificationTime(Source("s.txt"), Target("Empty")));
    // With nothing installed there is nothing to compare, and the answer is yes.
    EXPECT_TRUE(PrivilegedFileCopy::isFileOkToInstallByModificationTime(Source("s.txt"), Target("missing")));
}

} // namespace
