// The build's payload staging lays the built programs out where the installer looks for them.
#include "installer/Packages.h"
#include "installer/PlugInFilesModel.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/InstallerSandbox.h"
#include "installer/tests/support/QtPrinters.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Runs the staging script in a CMake process of its own and returns its exit code. The definitions
// must come before -P, because CMake passes on to the script only those given ahead of it. A run
// longer than five seconds fails the test.
int Stage(const QStringList& definitions)
{
    QStringList arguments = definitions;
    arguments << "-P" << QStringLiteral(TOLVAN_STAGE_PAYLOAD_SCRIPT);
    QProcess cmake;
    cmake.start(QStringLiteral(TOLVAN_CMAKE_COMMAND), arguments);
    EXPECT_TRUE(cmake.waitForFinished(5000));
    return cmake.exitCode();
}

TEST(StagePayload, BuiltProgramsBecomePackagesWhereTheInstallerLooks)
{
    InstallerSandbox sandbox;
    const QString payload = sandbox.configuration().payloadFolder;
    InstallerFixtures::WriteFile(sandbox.path("build/TolvanApp"), "app");
    InstallerFixtures::WriteFile(sandbox.path("build/TolvanFilter.so"), "filter");
    InstallerFixtures::WriteFile(sandbox.path("support/Styles.txt"), "styles");
    InstallerFixtures::WriteFile(sandbox.path("factory/Size-Presets/Default.f1s"), "preset");
    // Left in the payload beforehand to show that staging clears the folder instead of adding to
    // it.
    InstallerFixtures::WriteFile(payload + "/stale", "from an older build");
    // AUTOLAYER is given but empty, which stands for a program that was not built: staging must
    // still succeed and just leave that plug-in out.
    ASSERT_EQ(
        Stage({ "-DPAYLOAD=" + payload, "-DPREFIX=/usr/local", "-DVERSION=3.1",
            "-DAPP=" + sandbox.path("build/TolvanApp"), "-DFILTER=" + sandbox.path("build/TolvanFilter.so"),
            "-DAUTOLAYER=", "-DSUPPORT=" + sandbox.path("support"), "-DFACTORY=" + sandbox.path("factory") }),
        0);

    // Takes its folders from the current configuration, which the sandbox has set, so these checks
    // look where the installer itself would.
    const PlugInFilesModel paths;
    const QString product = paths.getPayloadFilesPath("HD") + "/usr/local/share/Quorvane/Tolvan 3";
    EXPECT_TRUE(Packages::IsPackage(product + "/TolvanApp.app"));
    EXPECT_EQ(Packages::BundleValue(product + "/TolvanApp.app", "CFBundleName"), "TolvanApp");
    EXPECT_EQ(Packages::BundleValue(product + "/TolvanApp.app", "CFBundleVersion"), "3.1");
    EXPECT_EQ(InstallerSandbox::ReadFile(product + "/TolvanApp.app/Contents/bin/TolvanApp"), "app");
    EXPECT_EQ(InstallerSandbox::ReadFile(product + "/Styles.txt"), "styles");
    EXPECT_EQ(InstallerSandbox::ReadFile(product + "/Size-Presets/Default.f1s"), "preset");
    const QString filter = paths.getPayloadFilesPath("PHOTOSHOP_PLUGINS") + "/TolvanFilter.plugin";
    EXPECT_EQ(Packages::BundleValue(filter, "CFBundleExecutable"), "bin/TolvanFilter.so");
    // The whole list is compared, so an additional plug-in would fail here just as a missing one
    // would.
    EXPECT_EQ(paths.getFullPathsOfPlugInsInBundle(),
        QStringList { paths.getPlugInDirInBundle() + "/TolvanFilter.plugin" });
    EXPECT_FALSE(
        QFileInfo::exists(paths.getPayloadFilesPath("PHOTOSHOP_PLUGINS") + "/TolvanAutoLayer.plugin"));
    EXPECT_FALSE(QFileInfo::exists(payload + "/stale"));

    // Before the programs exist, the payload is the bare folders.
    ASSERT_EQ(Stage({ "-DPAYLOAD=" + payload, "-DPREFIX=/usr/local", "-DVERSION=3.1" }), 0);
    EXPECT_FALSE(QFileInfo::exists(product + "/TolvanApp.app"));
    EXPECT_TRUE(QFileInfo(paths.getPayloadFilesPath("LIGHTROOM")).isDir());
}

} // namespace
