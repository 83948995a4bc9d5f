// An installed item's last checks: a copy that shows up late is waited for a bounded number of
// times, and every installed item is given its owner and mode.
#include "installer/PrivilegedFileCopy.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/InstallerSandbox.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/ScriptedAlertPresenter.h"
#include "installer/tests/support/WizardHarness.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace {

// Checks the end of an item's installation: waiting for the copy to be there, then setting its
// owner and mode. The tests make both the user's copy and the helper's fail, and let the file
// appear from inside the pause callback, which stands in for a slow copy. The runner's recorded
// requests then show whether the finishing steps were asked for, and Mode shows their effect on
// disk. Mode gives 0 for a path it cannot read, so a missing item cannot pass for 0775.
mode_t Mode(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class LateCopies : public testing::Test {
protected:
    InstallerSandbox sandbox;
    FailingFileOperations files;
    ScriptedAlertPresenter alerts;
    FakePrivilegedRunner runner { sandbox.root() };
    // Declared last because members are built in order and this one takes the file operations and
    // alerts above it. It is also destroyed first, before the runner it is given in SetUp.
    PrivilegedFileCopy copy { files, alerts, [](const QString&) {} };

    void SetUp() override { copy.setAuthorization(&runner); }
    QString Source(const QString& name) const { return sandbox.path("source/" + name); }
    QString Target(const QString& name) const { return sandbox.path("target/plug-ins/" + name); }
};

TEST_F(LateCopies, ACopyIsCheckedForThirtyTwoTimesAnEighthOfAMillisecondApart)
{
    struct Case {
        const char* name;
        int appearsAfterPause; // 0: never
        bool installed;
    };
    // Each check that finds nothing is followed by a pause. A file written in pause 31 is found by
    // check 32, the last one; a file written in pause 32 comes after the last check and counts as
    // failed. The whole wait is 32 x 125 microseconds, or 4 ms.
    const Case cases[] = {
        { "first.txt", 1, true },
        { "last.txt", 31, true },
        { "toolate.txt", 32, false },
        { "never.txt", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = Target(c.name);
        InstallerFixtures::WriteFile(Source(c.name), "payload");
        // Neither the user's copy nor the helper's seems to work; the item may show up later.
        files.failingCopies = { destination };
        runner.failRequestsOn(destination);
        std::vector<unsigned long> pauses;
        // Set again for each case, since it captures the counter and the destination of this pass.
        copy.setVerifyPause([&](unsigned long microseconds) {
            pauses.push_back(microseconds);
            if (static_cast<int>(pauses.size()) == c.appearsAfterPause)
                InstallerFixtures::WriteFile(destination, "late");
        });
        const std::size_t alertsBefore = alerts.shown.size();
        // Cleared so that a failure in the case before cannot answer for this one.
        copy.setFileOpErrorOccurred(false);

        copy.installSourceFiles({ Source(c.name) }, Target(""), false, true);

        const std::size_t expectedPauses = c.installed ? c.appearsAfterPause : 32;
        EXPECT_EQ(pauses, std::vector<unsigned long>(expectedPauses, 125ul));
        EXPECT_EQ(copy.fileOpErrorOccurred(), !c.installed);
        EXPECT_EQ(alerts.shown.size() - alertsBefore, c.installed ? 0u : 1u);
        const QStringList finishing = runner.requestLines("chmod").filter(destination);
        EXPECT_EQ(finishing.size(), c.installed ? 1 : 0) << "owner and mode only for an installed item";
    }
}

TEST_F(LateCopies, EveryInstalledItemGetsItsOwnerAndMode)
{
    InstallerFixtures::WriteFile(Source("file.txt"), "a file");
    InstallerFixtures::WriteFile(Source("Folder.plugin/Contents/Info.plist"), "a bundle");
    // The source starts as 0600, so the 0775 found later must come from the install and not from
    // the copied file.
    QFile::setPermissions(Source("file.txt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    copy.installSourceFiles({ Source("file.txt"), Source("Folder.plugin") }, Target(""), false, true);
    const QString owner = PrivilegedFileCopy::ownerOperand();
    EXPECT_EQ(runner.requestLines("chown"),
        (QStringList { "chown " + owner + " " + Target("file.txt"), "chown " + owner + " " + Target("Folder.plugin") }));
    EXPECT_EQ(runner.requestLines("chmod"),
        (QStringList { "chmod 0775 " + Target("file.txt"), "chmod 0775 " + Target("Folder.plugin") }));
    EXPECT_EQ(Mode(Target("file.txt")), 0775u);
    EXPECT_EQ(Mode(Target("Folder.plugin")), 0775u);
    // The single chmod request names only the bundle's folder, yet the file inside has the mode
    // too.
    EXPECT_EQ(Mode(Target("Folder.plugin/Contents/Info.plist")), 0775u) << "the whole tree";
    EXPECT_FALSE(copy.fileOpErrorOccurred());
}

} // namespace
