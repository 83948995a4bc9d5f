// The installer's folders: payload, support, applications and Lightroom, from one configuration.
#include "installer/BundleUserDefaults.h"
#include "installer/InstallerStrings.h"
#include "installer/PlugInFilesModel.h"
#include "installer/tests/support/InstallerSandbox.h"
#include "installer/tests/support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Checks that install destinations and payload sources are worked out from the current installer
// configuration, and that preferences are read with the right precedence. The configuration is
// shared by the whole process: InstallerSandbox points it at a temporary tree and so is built
// before any path is asked for, while one test sets it directly and puts the defaults back. The
// user settings path also goes through the application's preferences file, which can redirect it.
TEST(InstallerPaths, DestinationsAndPayloadFollowTheConfiguration)
{
    InstallerSandbox sandbox;
    const PlugInFilesModel paths;
    const QString share = sandbox.onTarget("/usr/local/share");
    EXPECT_EQ(paths.companyAppSupportPath(), share + "/Quorvane");
    EXPECT_EQ(paths.productAppSupportPath(), share + "/Quorvane/Tolvan 3");
    EXPECT_EQ(paths.settingsInstallPath(), paths.productAppSupportPath());
    EXPECT_EQ(paths.appSupportPathForProduct("Pallidor X"), share + "/Quorvane/Pallidor X");
    EXPECT_EQ(paths.standAloneAppsInstallPath(), sandbox.onTarget("/usr/local/lib"));
    // Per-user folders hang under the home folder, not under the target root as the shared ones
    // above do.
    EXPECT_EQ(paths.userAppSupportPathForProduct("Pallidor X"),
        sandbox.path("home/.local/share/Quorvane/Pallidor X"));
    EXPECT_EQ(paths.productUserAppSupportPath(), sandbox.path("home/.local/share/Quorvane/Tolvan 3"));
    EXPECT_EQ(paths.lightRoomPresetDir(),
        sandbox.path("home/.local/share/Adobe/Lightroom/External Editor Presets"));

    EXPECT_EQ(paths.getPlugInDirInBundle(), sandbox.path("payload/PlugIn"));
    EXPECT_EQ(paths.getAutoLayerDirInBundle(), sandbox.path("payload/AutoLayer"));
    EXPECT_EQ(paths.getStandAloneAppsDirInBundle(), sandbox.path("payload/Standalone"));
    EXPECT_EQ(paths.getPayloadFilesPath("HD"), sandbox.path("payload/files/HD"));
    // The files are written in the order b, a, so the expected list a, b shows that the result is
    // sorted by name and not by creation.
    InstallerSandbox::WriteFile(sandbox.path("payload/PlugIn/b.plugin"), "b");
    InstallerSandbox::WriteFile(sandbox.path("payload/PlugIn/a.plugin"), "a");
    EXPECT_EQ(paths.getFullPathsOfPlugInsInBundle(),
        (QStringList { sandbox.path("payload/PlugIn/a.plugin"), sandbox.path("payload/PlugIn/b.plugin") }));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(paths.getFullPathsOfFilesInBundle(sandbox.path("payload/none")).isEmpty());
}

TEST(InstallerPaths, UserSettingsPathWithAndWithoutUserFolder)
{
    InstallerSandbox sandbox;
    const PlugInFilesModel paths;
    const QString fallback = sandbox.path("home/.local/share/Quorvane/Tolvan 3");
    EXPECT_EQ(paths.userSettingsPath(), fallback);

    // The application's preferences name a folder that holds the company and product folders.
    const QString userFolder = sandbox.path("Documents/Settings");
    BundleUserDefaults application(InstallerStrings::ApplicationPreferencesDomain());
    EXPECT_EQ(BundleUserDefaults::FilePathForDomain(InstallerStrings::ApplicationPreferencesDomain()),
        sandbox.path("home/.config/Quorvane/tolvan3.conf"));
    application.setStringForKey(userFolder, "User Folder");
    // Writes the value out, so that the path model, which reads the preferences for itself, can
    // find it.
    application.synchronize();
    EXPECT_EQ(paths.userSettingsPath(), fallback); // the folder does not exist yet
    // The named folder alone is not enough; the company and product folders below it are part of
    // the returned path.
    QDir().mkpath(userFolder + "/Quorvane/Tolvan 3");
    EXPECT_EQ(paths.userSettingsPath(), userFolder + "/Quorvane/Tolvan 3");

    // A folder that is not a clean absolute path is not followed.
    application.setStringForKey("Documents/Settings", "User Folder");
    application.synchronize();
    EXPECT_EQ(paths.userSettingsPath(), fallback);
}

TEST(InstallerPaths, TheProductFolderIsTheOneTheApplicationReads)
{
    InstallerConfiguration configuration = InstallerConfiguration::Defaults();
    // With the root at "/" the paths carry no sandbox prefix and can be compared with the folders
    // compiled into the application. Only path strings are worked out, so nothing is written
    // there.
    configuration.targetRoot = "/";
    InstallerConfiguration::setCurrent(configuration);
    EXPECT_EQ(PlugInFilesModel().productAppSupportPath(), QStringLiteral(TOLVAN_SHARE_DIR));
    EXPECT_EQ(configuration.localSupportFolder(), QStringLiteral(TOLVAN_INSTALL_PREFIX "/share"));
    EXPECT_EQ(configuration.applicationsFolder(), QStringLiteral(TOLVAN_INSTALL_PREFIX "/lib"));
    // Later tests in the same process would otherwise inherit the real root.
    InstallerConfiguration::setCurrent(InstallerConfiguration::Defaults());
}

TEST(BundleUserDefaults, RegisteredDefaultsAreReplacedNotMerged)
{
    InstallerSandbox sandbox;
    BundleUserDefaults defaults("com.quorvane.installer");
    defaults.registerDefaults({ { "a", 1 }, { "b", 2 } });
    // The second call replaces the whole set, so "a" is gone instead of keeping its 1.
    defaults.registerDefaults({ { "b", 3 } });
    EXPECT_FALSE(defaults.objectForKey("a").isValid());
    EXPECT_EQ(defaults.objectForKey("b").toInt(), 3);
    defaults.setObjectForKey(4, "b");
    EXPECT_EQ(defaults.objectForKey("b").toInt(), 4);
    // Removing the stored 4 uncovers the registered 3 again; a stored value hides a default but
    // does not change it.
    defaults.removeObjectForKey("b");
    EXPECT_EQ(defaults.objectForKey("b").toInt(), 3);
}

} // namespace
