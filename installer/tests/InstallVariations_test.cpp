// Variations of the install: refused rights, an item that never appears, a replacement that
// fails, the custom folder, no host, no helper.
#include "installer/BundleUserDefaults.h"
#include "installer/HostsController.h"
#include "installer/InstallFilesController.h"
#include "installer/InstallerStrings.h"
#include "installer/PrivilegedRunner.h"
#include "installer/ResultPageModel.h"
#include "installer/UnknownHostModel.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/WizardHarness.h"
#include "installer/wizard/HostsPageView.h"
#include "installer/wizard/ResultPageView.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the whole install wizard inside a sandboxed target, with one condition changed per test,
// and checks both what the result page reports and what landed on disk. SetUp builds the payload
// first; a test then adds hosts, arranges a refusal or failing copies, and calls Start after that.
// Wizard states double as page indexes: 1 is the hosts page, 3 the install page and 4 the result
// page. The harness owns the sandbox, the runner, the file operations and the alerts, so the
// checks read the same objects the installer worked with.
class InstallVariation : public testing::Test {
protected:
    WizardHarness harness;
    InstallerFixtures::FixtureHosts hosts;
    QString product;

    void SetUp() override
    {
        InstallerFixtures::BuildPayload(harness.sandbox.configuration());
        // Only the path is worked out here. The missing-helper test depends on this folder not
        // existing until an install makes it.
        product = harness.sandbox.onTarget("/usr/local/share/Quorvane/Tolvan 3");
    }
    // Kept out of SetUp because the custom folder test needs a machine with no hosts. Tests that
    // use it call it before Start, so the hosts are in place when the wizard looks for them.
    void WithHosts()
    {
        hosts = InstallerFixtures::BuildHosts(
            harness.sandbox.configuration(), harness.sandbox.path("Applications"));
    }
    // State 4 is reached after a success as well as after a failure, so the state alone proves
    // nothing; the flag, the text and the image have to agree with it.
    void ExpectFailureShown()
    {
        EXPECT_EQ(harness.State(), 4);
        EXPECT_FALSE(harness.controller->successfulInstall());
        EXPECT_EQ(
            harness.controller->informativeText(), harness.controller->resultPageModel()->failMessage());
        EXPECT_EQ(
            qobject_cast<ResultPageView*>(harness.window->pageView(4))->shownImage(), "Installer_Error");
    }
    void ExpectSuccessShown()
    {
        EXPECT_EQ(harness.State(), 4);
        EXPECT_TRUE(harness.controller->successfulInstall());
        EXPECT_EQ(qobject_cast<ResultPageView*>(harness.window->pageView(4))->shownImage(), "checkmark");
    }
    // Picks out the alerts by their title, in the order shown, so that a question or notice with
    // another title does not disturb the count of failures.
    std::vector<AlertRequest> ErrorAlerts() const
    {
        std::vector<AlertRequest> errors;
        for (const AlertRequest& alert : harness.alerts->shown) {
            if (alert.messageText == "Installation Problem")
                errors.push_back(alert);
        }
        return errors;
    }
    HostsPageView* HostsView() const { return qobject_cast<HostsPageView*>(harness.window->pageView(1)); }
};

TEST_F(InstallVariation, CancelledPasswordCopiesNoHostPayloadAndKeepsTheEditorList)
{
    WithHosts();
    const QString list = harness.sandbox.onTarget("/usr/local/share/Quorvane/Pallidor X/ExternalEditors.csv");
    // Written beforehand so that unchanged contents prove the editor list step was not carried
    // out.
    InstallerFixtures::WriteFile(list, "old list\n");
    // Index 0 means that the very first privileged request is already refused.
    harness.runner.refuseFrom(0, kAuthorizationCanceledStatus);
    harness.Start();
    // Without this the list would stay untouched simply because nobody asked for it, and the check
    // below would prove nothing.
    harness.controller->setShouldConfigurePallidorExternalEditors(true);
    harness.RunToResult();

    ExpectFailureShown();
    EXPECT_TRUE(harness.controller->installFilesController()->authDenied());
    EXPECT_EQ(InstallerSandbox::ReadFile(list), "old list\n");
    EXPECT_FALSE(QFileInfo::exists(hosts.cs6PlugIns + "/TolvanFilter.plugin"));
    EXPECT_FALSE(QFileInfo::exists(hosts.sharedPlugIns));
    EXPECT_FALSE(QFileInfo::exists(hosts.lightroom + "/Tolvan 3.lrtemplate"));
    // The password was asked once: nothing more was run after the refusal.
    EXPECT_EQ(harness.runner.requests().size(), 1u);
    // A cancelled password is told on the result page alone; the alert is for an item that could
    // not be installed.
    EXPECT_TRUE(ErrorAlerts().empty());
}

TEST_F(InstallVariation, AnItemThatNeverAppearsStopsBeforeTheNextHost)
{
    WithHosts();
    const QString script = hosts.cc2018Application + "/Presets/Scripts/Tolvan 3.jsx";
    // Both ways of copying must fail: this one stops the copy made with the user's own rights, and
    // the next line stops the helper's. With only the first, the helper would still install the
    // script.
    harness.files->failingCopies.insert(script);
    harness.runner.failRequestsOn(script);
    harness.Start();
    harness.RunToResult();

    ExpectFailureShown();
    const std::vector<AlertRequest> errors = ErrorAlerts();
    // An assertion that ends the test, because the next lines read the first element.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].informativeText, "Could not install “" + script + "”.");
    EXPECT_EQ(errors[0].buttons, QStringList { "Continue" });
    // The rest of that host is installed; the next host is not started.
    EXPECT_TRUE(QFileInfo::exists(hosts.sharedPlugIns + "/TolvanFilter.plugin"));
    EXPECT_FALSE(QFileInfo::exists(hosts.cs6PlugIns + "/TolvanFilter.plugin"));
    EXPECT_FALSE(QFileInfo::exists(hosts.lightroom + "/Tolvan 3.lrtemplate"));
}

TEST_F(InstallVariation, AFailedReplacementKeepsTheInstalledPlugIn)
{
    WithHosts();
    const QString installed = hosts.cs6PlugIns + "/TolvanFilter.plugin";
    // The installed package differs from the payload's in two ways, its version and an extra
    // marker file, so a replacement that got even partly through would show.
    InstallerFixtures::BuildPackage(installed, "TolvanFilter", "2.0");
    InstallerFixtures::WriteFile(installed + "/Contents/old-marker", "old");
    harness.files->failingCopies.insert(installed);
    harness.runner.failRequestsOn(installed);
    harness.Start();
    harness.RunToResult();

    ExpectFailureShown();
    EXPECT_EQ(ErrorAlerts().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(installed + "/Contents/old-marker"));
    EXPECT_TRUE(InstallerSandbox::ReadFile(installed + "/Contents/Info.ini").contains("CFBundleVersion=2.0"));
    // No half copy is left beside it.
    EXPECT_EQ(QDir(hosts.cs6PlugIns).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "TolvanAutoLayer.plugin", "TolvanFilter.plugin" }));
}

TEST_F(InstallVariation, TheCustomFolderWithThePlugInBoxOffReceivesNothing)
{
    const QString custom = harness.sandbox.path("MyPlugIns");
    QDir().mkpath(custom);
    {
        BundleUserDefaults preferences("com.quorvane.installer");
        preferences.setStringForKey(custom, "customPath");
    }
    harness.Start();
    harness.Forward();
    ASSERT_EQ(harness.State(), 1);
    HostsPageView* view = HostsView();
    // With no hosts found, the hosts page opens on its custom screen without a click on the custom
    // install button.
    ASSERT_TRUE(view->showsCustomScreen());
    EXPECT_EQ(view->pathField()->text(), custom);
    // Switching the plug-in box off empties the path field, and with nothing left to install the
    // wizard cannot go forward. The scripts and panels box needs no folder, so ticking it alone
    // opens the way again.
    QTest::mouseClick(view->plugInBox(), Qt::LeftButton);
    EXPECT_EQ(view->pathField()->text(), "");
    EXPECT_FALSE(harness.window->forwardButton()->isEnabled());
    QTest::mouseClick(view->scriptsAndPanelsBox(), Qt::LeftButton);
    EXPECT_TRUE(harness.window->forwardButton()->isEnabled());
    harness.RunToResult();

    ExpectSuccessShown();
    EXPECT_TRUE(QDir(custom).isEmpty());
    // The empty custom folder would also be seen if nothing had run; the installed application
    // shows that the install did take place.
    EXPECT_TRUE(QFileInfo(product + "/TolvanApp.app").isDir());
    // The remembered folder is still the custom host's.
    EXPECT_EQ(BundleUserDefaults("com.quorvane.installer").stringForKey("customPath"), custom);
}

TEST_F(InstallVariation, ACustomHostWithAnEmptyPathReceivesNothing)
{
    WithHosts();
    harness.Start();
    harness.Forward();
    harness.controller->customInstallMenu();
    QTest::mouseClick(harness.window->customInstallButton(), Qt::LeftButton);
    ASSERT_TRUE(HostsView()->showsCustomScreen());
    // The second click goes back to the host list without a path having been entered. What stays
    // selected is a single custom host with an empty path, in place of the hosts found on the
    // machine.
    QTest::mouseClick(harness.window->customInstallButton(), Qt::LeftButton);
    ASSERT_FALSE(HostsView()->showsCustomScreen());
    ASSERT_EQ(harness.controller->selectedHosts().size(), 1u);
    harness.RunToResult();

    ExpectSuccessShown();
    // The plug-in folders themselves must be missing, which is stricter than finding them empty:
    // an empty path must not lead to any of the real hosts.
    EXPECT_FALSE(QFileInfo::exists(hosts.cs6PlugIns));
    EXPECT_FALSE(QFileInfo::exists(hosts.sharedPlugIns));
    EXPECT_TRUE(QFileInfo(product + "/TolvanApp.app").isDir());
}

TEST_F(InstallVariation, WithNoHostSelectedOnlyTheDiskPayloadIsInstalled)
{
    WithHosts();
    harness.Start();
    harness.Forward();
    QListWidget* list = HostsView()->hostList();
    // Every row is cleared, whatever its state was, so the selection is empty by the user's choice
    // and not for lack of hosts.
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(harness.controller->selectedHosts().empty());
    harness.RunToResult();

    ExpectSuccessShown();
    EXPECT_TRUE(QFileInfo(product + "/TolvanApp.app").isDir());
    EXPECT_TRUE(QFileInfo(product + "/Styles.txt").isFile());
    EXPECT_FALSE(QFileInfo::exists(hosts.cs6PlugIns));
    EXPECT_FALSE(QFileInfo::exists(hosts.sharedPlugIns));
    EXPECT_FALSE(QFileInfo::exists(hosts.cs6Application + "/Presets"));
    EXPECT_FALSE(QFileInfo::exists(hosts.lightroom + "/Tolvan 3.lrtemplate"));
}

TEST_F(InstallVariation, AMissingHelperStaysOnTheInstallPageWithTheAuthorizationError)
{
    WithHosts();
    // The real runner has to be used here, since the fake one would answer without ever looking
    // for a helper.
    harness.useFakeRunner = false;
    harness.sandbox.configuration().helperPath = harness.sandbox.path("no-such-helper");
    // The privilege tool does exist, so the missing helper is the one thing that can go wrong.
    harness.sandbox.configuration().privilegeTool = "/bin/sh";
    // Comes after both changes and before Start, so that the wizard works with the changed paths.
    harness.sandbox.apply();
    harness.Start();
    harness.Forward();
    // Stepped by hand instead of with RunToResult, because the stop on page 3 is the thing under
    // test.
    harness.Forward();

    EXPECT_EQ(harness.State(), 3);
    EXPECT_EQ(harness.controller->informativeText(), InstallerStrings::Localized("auth_error"));
    EXPECT_TRUE(harness.window->forwardButton()->isEnabled());
    EXPECT_TRUE(harness.window->backButton()->isEnabled());
    EXPECT_TRUE(harness.controller->installFilesController()->fileOpErrorOccurred());
    EXPECT_FALSE(QFileInfo::exists(product));

    // The error is already recorded, so going forward leads to the failure result and does not
    // pass for a finished install.
    harness.Forward();
    ExpectFailureShown();
}

} // namespace
