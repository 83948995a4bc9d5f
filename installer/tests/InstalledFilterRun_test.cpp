// The build's own payload installed as a new user would, with the fake privileged runner: the
// filter plug-in lands in a host's plug-in folder, and the stand-in host plays a render from that
// copy with the installed application as its server.
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/WizardHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(TOLVAN_STAGED_PAYLOAD) || !defined(TOLVAN_HOST_PROGRAM) || !defined(TOLVAN_SAMPLES_DIR)
#error "the build names the staged payload, the stand-in host program and the samples folder"
#endif

namespace {

TEST(InstalledFilterRun, TheInstalledPlugInEnlargesTheSamplePhotographInTheStandInHost)
{
    WizardHarness harness;
    const QString payload = harness.sandbox.configuration().payloadFolder;
    std::error_code error;
    std::filesystem::remove_all(payload.toStdString(), error);
    std::filesystem::copy(TOLVAN_STAGED_PAYLOAD, payload.toStdString(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(QFileInfo(payload + "/files/PHOTOSHOP_PLUGINS/TolvanFilter.plugin/Contents/Info.ini").isFile())
        << "the staged payload holds no filter package";
    const InstallerFixtures::FixtureHosts hosts
        = InstallerFixtures::BuildHosts(harness.sandbox.configuration(), harness.sandbox.path("Applications"));

    harness.Start();
    harness.RunToResult();
    ASSERT_EQ(harness.State(), 4);
    ASSERT_TRUE(harness.controller->successfulInstall());

    const QString plugIn = hosts.cs6PlugIns + "/TolvanFilter.plugin";
    ASSERT_TRUE(QFileInfo(plugIn + "/Contents/Linux/libTolvanFilter.so").isFile());
    const QString product = harness.sandbox.onTarget(
        harness.sandbox.configuration().installPrefix + "/share/Quorvane/Tolvan 3");
    ASSERT_TRUE(QFileInfo(product + "/TolvanApp.app/Contents/Info.ini").isFile());

    // The host runs with folders of its own and the installed product folder.
    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());
    for (const char* folder : { "config", "data", "cache", "runtime" })
        ASSERT_TRUE(QDir(homes.path()).mkpath(folder));
    QFile::setPermissions(
        homes.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", homes.filePath("config"));
    environment.insert("XDG_DATA_HOME", homes.filePath("data"));
    environment.insert("XDG_CACHE_HOME", homes.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", homes.filePath("runtime"));
    environment.insert("TOLVAN_SHARE_DIR", product);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // A server whose host ended is handed to this process, so none can hide.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    // The sample photograph, 2000 x 1125, enlarged by a quarter at the top-left of its canvas.
    const QString output = homes.filePath("enlarged.tif");
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setStandardInputFile(QProcess::nullDevice());
    host.start(TOLVAN_HOST_PROGRAM,
        { "--canvas", "2500x1407", "--play", plugIn, QStringLiteral(TOLVAN_SAMPLES_DIR "/seeding.jpg"), output,
            "SSrw=2500", "SSrh=1406", "SSow=2000", "SSoh=1125" });
    // The enlargement takes 8 s at most under the sanitizers on a busy machine.
    ASSERT_TRUE(host.waitForFinished(10000));
    const QString printed = QString::fromUtf8(host.readAllStandardOutput());
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_TRUE(printed.contains(QRegularExpression("progress: [1-9][0-9]* updates"))) << printed.toStdString();
    EXPECT_GT(QFileInfo(output).size(), 2500 * 1407 * 3);

    // The server quit with its host.
    for (int wait = 0; wait < 500 && waitpid(-1, nullptr, WNOHANG) >= 0; ++wait)
        usleep(10000);
    EXPECT_LT(waitpid(-1, nullptr, WNOHANG), 0) << "a server process was left";
    EXPECT_TRUE(QDir(homes.filePath("runtime/com.quorvane.tolvan3"))
                    .entryList(QDir::Files | QDir::System | QDir::Hidden)
                    .isEmpty());
}

} // namespace
