// The full install with the real privileged runner: the command helper's test build (its roots in
// the build tree) started through a stand-in privilege tool, one session for the whole install.
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/WizardHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(RealRunnerInstall, InstallsThroughTheCommandHelper)
{
    WizardHarness harness(
        QStringLiteral(TOLVAN_HELPER_TEST_ROOT), QStringLiteral(TOLVAN_HELPER_TEST_PAYLOAD));
    ASSERT_TRUE(harness.sandbox.isValid());
    QTemporaryDir tools(QStringLiteral(TOLVAN_TEST_TOOLS_DIR "/install-XXXXXX"));
    const QString starts = tools.path() + "/starts";
    const QString tool = tools.path() + "/privilege-tool";
    InstallerFixtures::WriteFile(tool, "#!/bin/sh\necho started >> '" + starts.toUtf8() + "'\nexec \"$@\"\n");
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    InstallerConfiguration& configuration = harness.sandbox.configuration();
    configuration.privilegeTool = tool;
    configuration.helperPath = QStringLiteral(TOLVAN_HELPER_TEST_BINARY);
    // The test build of the helper gives the requesting user's primary group.
    configuration.ownerGroup = QString::fromLocal8Bit(::getgrgid(::getgid())->gr_name);
    harness.sandbox.apply();
    InstallerFixtures::BuildPayload(configuration);
    const auto hosts = InstallerFixtures::BuildHosts(configuration, harness.sandbox.path("Applications"));

    // Where the user's own rights fail, the helper makes the folder and copies the item.
    harness.files->failingFolders.insert(hosts.cs6PlugIns);
    harness.files->failingCopies.insert(hosts.cs6PlugIns + "/TolvanFilter.plugin");
    InstallerFixtures::BuildPackage(
        hosts.sharedPlugIns + "/TolvanAutoLayer.plugin", "TolvanAutoLayer", "2.0");
    harness.files->failingCopies.insert(hosts.sharedPlugIns + "/TolvanAutoLayer.plugin");

    harness.useFakeRunner = false;
    harness.Start();
    harness.RunToResult();

    ASSERT_EQ(harness.State(), 4);
    EXPECT_TRUE(harness.controller->successfulInstall());
    EXPECT_EQ(InstallerSandbox::ReadFile(starts), "started\n");
    const QString product = harness.sandbox.onTarget("/usr/local/share/Quorvane/Tolvan 3");
    for (const QString& installed : { product + "/TolvanApp.app/Contents/Info.ini", product + "/Styles.txt",
             product + "/Presets/Factory Default.f1s",
             hosts.cs6PlugIns + "/TolvanFilter.plugin/Contents/Info.ini",
             hosts.cs6PlugIns + "/TolvanAutoLayer.plugin/Contents/Info.ini",
             hosts.sharedPlugIns + "/TolvanFilter.plugin/Contents/Info.ini",
             hosts.lightroom + "/Tolvan 3.lrtemplate" })
        EXPECT_TRUE(QFileInfo(installed).isFile()) << installed.toStdString();
    // The helper replaced the old plug-in with the payload's.
    EXPECT_TRUE(InstallerSandbox::ReadFile(hosts.sharedPlugIns + "/TolvanAutoLayer.plugin/Contents/Info.ini")
                    .contains("CFBundleVersion=3.0"));
    // Owner and mode were set by the helper.
    struct stat info;
    ASSERT_EQ(
        ::stat(QFile::encodeName(hosts.cs6PlugIns + "/TolvanFilter.plugin/Contents/Info.ini").constData(),
            &info),
        0);
    EXPECT_EQ(info.st_mode & 0777, 0775u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_gid, ::getgid());
    EXPECT_FALSE(QFileInfo::exists(hosts.cs6PlugIns + "/Link.plugin"));
}

} // namespace
