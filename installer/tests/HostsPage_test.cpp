// The hosts page: which screen it shows, the custom-install button, the plug-in box, the folder
// chooser (scripted) and the chooser's filter.
#include "installer/BundleUserDefaults.h"
#include "installer/HostsController.h"
#include "installer/HostsModel.h"
#include "installer/UnknownHostModel.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/WizardHarness.h"
#include "installer/wizard/FolderChooser.h"
#include "installer/wizard/HostsPageView.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// SetUp provides only the payload, so by default no host is found and the page falls back to its
// custom screen. Tests that want the host list call WithHosts, and those that want a remembered
// folder call RememberCustomPath, in both cases before Start.
class HostsPage : public testing::Test {
protected:
    WizardHarness harness;

    void SetUp() override { InstallerFixtures::BuildPayload(harness.sandbox.configuration()); }
    void WithHosts()
    {
        InstallerFixtures::BuildHosts(harness.sandbox.configuration(), harness.sandbox.path("Applications"));
    }
    void RememberCustomPath(const QString& path)
    {
        // Uses the same preferences domain the installer reads. The value comes before the key in
        // setStringForKey, and swapping the two strings would still compile.
        BundleUserDefaults preferences("com.quorvane.installer");
        preferences.setStringForKey(path, "customPath");
    }
    HostsPageView* View() const { return qobject_cast<HostsPageView*>(harness.window->pageView(1)); }
    HostsController* Page() const { return harness.controller->hostsController(); }
    int CustomHostCount() const
    {
        // Adds one for each host the cast recognises. Unselected custom hosts count too, so this
        // shows how many were ever added and not how many are in use.
        int count = 0;
        for (const auto& host : harness.controller->hostsModel()->hostsArray())
            count += std::dynamic_pointer_cast<UnknownHostModel>(host) != nullptr;
        return count;
    }
    QStringList SelectedNames() const
    {
        QStringList names;
        for (const auto& host : harness.controller->selectedHosts())
            names << host->hostName();
        return names;
    }
    // Clicks the real button, so the connection from the button to the page is tested along with
    // the switch itself.
    void PressCustomInstall() { QTest::mouseClick(harness.window->customInstallButton(), Qt::LeftButton); }
};

TEST_F(HostsPage, WithNoHostTheCustomScreenOpensWithTheRememberedFolder)
{
    const QString remembered = harness.sandbox.path("Remembered");
    RememberCustomPath(remembered);
    harness.Start();
    harness.Forward();
    ASSERT_EQ(harness.State(), 1);
    EXPECT_TRUE(View()->showsCustomScreen());
    EXPECT_TRUE(View()->customScreen()->isVisible());
    EXPECT_EQ(View()->pathField()->text(), remembered);
    EXPECT_TRUE(harness.window->forwardButton()->isEnabled());
    // The page added and selected this host by itself on entry, because nothing else was found.
    EXPECT_EQ(CustomHostCount(), 1);
    EXPECT_EQ(SelectedNames(), QStringList { "Custom Folder" });

    // Back from a later step: the custom screen again, with no new custom host.
    harness.processes->names = QStringList { "Photoshop" };
    harness.Forward();
    ASSERT_EQ(harness.State(), 2);
    harness.Back();
    ASSERT_EQ(harness.State(), 1);
    EXPECT_TRUE(View()->showsCustomScreen());
    // Entering the page again reuses the existing custom host.
    EXPECT_EQ(CustomHostCount(), 1);
}

TEST_F(HostsPage, WithoutARememberedFolderContinueWaitsForAChoice)
{
    harness.Start();
    harness.Forward();
    ASSERT_TRUE(View()->showsCustomScreen());
    EXPECT_EQ(View()->pathField()->text(), "");
    EXPECT_FALSE(harness.window->forwardButton()->isEnabled());

    // Cancel changes nothing; a choice fills the path and allows Continue.
    QTest::mouseClick(View()->browseButton(), Qt::LeftButton);
    // No folder has been scripted yet, so the chooser acts as cancelled, but the request is
    // recorded all the same.
    ASSERT_EQ(harness.choices.size(), 1u);
    // With no folder chosen or remembered, browsing starts in the home folder.
    EXPECT_EQ(harness.choices[0].startFolder, QDir::homePath());
    EXPECT_EQ(harness.choices[0].title, "Plug-in Folder");
    EXPECT_EQ(harness.choices[0].prompt, "Choose");
    EXPECT_EQ(View()->pathField()->text(), "");
    const QString chosen = harness.sandbox.path("Chosen");
    harness.chosenFolders = { chosen };
    QTest::mouseClick(View()->browseButton(), Qt::LeftButton);
    EXPECT_EQ(View()->pathField()->text(), chosen);
    EXPECT_TRUE(harness.window->forwardButton()->isEnabled());
    // The next choice starts in the chosen folder.
    QTest::mouseClick(View()->browseButton(), Qt::LeftButton);
    EXPECT_EQ(harness.choices.back().startFolder, chosen);
    EXPECT_EQ(View()->pathField()->text(), chosen);
}

TEST_F(HostsPage, TheCustomButtonSwitchesScreensWithANewCustomHostEachTime)
{
    WithHosts();
    harness.Start();
    harness.Forward();
    ASSERT_FALSE(View()->showsCustomScreen());
    EXPECT_EQ(View()->hostList()->count(), 3);
    // The button stays hidden until customInstallMenu allows it.
    EXPECT_FALSE(harness.window->customInstallButton()->isVisible());
    harness.controller->customInstallMenu();
    ASSERT_TRUE(harness.window->customInstallButton()->isVisible());

    // On the list: every found host is deselected, only the new custom host is selected.
    PressCustomInstall();
    EXPECT_TRUE(View()->showsCustomScreen());
    EXPECT_EQ(SelectedNames(), QStringList { "Custom Folder" });
    EXPECT_TRUE(harness.controller->isCustomInstallChosen());

    // Again: back to the list, which holds one more custom host, the only one selected.
    PressCustomInstall();
    // The same button leads both ways, and each press adds another custom host, in this direction
    // too.
    EXPECT_FALSE(View()->showsCustomScreen());
    EXPECT_EQ(CustomHostCount(), 2);
    // Three found hosts and two custom ones. Custom hosts sort last, so rows 0 to 2 are the found
    // hosts, row 3 is the first custom host and row 4 the newest, which alone is ticked.
    EXPECT_EQ(View()->hostList()->count(), 5);
    EXPECT_EQ(SelectedNames(), QStringList { "Custom Folder" });
    EXPECT_EQ(harness.controller->selectedHosts()[0], harness.controller->foundHosts().back());
    EXPECT_FALSE(harness.controller->isCustomInstallChosen());
    QListWidget* list = View()->hostList();
    for (int row = 0; row < list->count(); ++row)
        EXPECT_EQ(list->item(row)->checkState(), row == 4 ? Qt::Checked : Qt::Unchecked) << row;

    // With two or more hosts the list is shown even after a custom choice.
    PressCustomInstall();
    ASSERT_TRUE(View()->showsCustomScreen());
    // Going back and forward enters the page afresh, and the number of hosts then decides the
    // screen, not the one shown last.
    harness.Back();
    harness.Forward();
    EXPECT_FALSE(View()->showsCustomScreen());
}

TEST_F(HostsPage, TickingAHostWithdrawsTheCustomChoiceAndItsPermission)
{
    WithHosts();
    harness.Start();
    harness.Forward();
    harness.controller->customInstallMenu();
    PressCustomInstall();
    ASSERT_TRUE(harness.controller->isCustomInstallChosen());
    // The list's ticks send checkboxClicked; the list is the other screen, so call it as a tick would.
    Page()->checkboxClicked();
    EXPECT_FALSE(harness.controller->isCustomInstallChosen());
    // The permission goes as well as the choice, so the button disappears again.
    EXPECT_FALSE(harness.controller->isCustomInstallAllowed());
    EXPECT_FALSE(harness.window->customInstallButton()->isVisible());

    // A real tick on the list selects that host.
    Page()->proceedInBranch();
    QListWidget* list = View()->hostList();
    list->item(0)->setCheckState(Qt::Checked);
    // Ticking a host adds to the selection; the custom host chosen earlier stays selected beside
    // it.
    EXPECT_EQ(SelectedNames(), (QStringList { "Adobe Photoshop CC 2018", "Custom Folder" }));
}

TEST_F(HostsPage, ThePlugInBoxBlanksThePathButTheFolderIsStillRemembered)
{
    const QString folder = harness.sandbox.path("Remembered");
    // Must come before Start, so that the folder is there when the page opens.
    RememberCustomPath(folder);
    harness.Start();
    harness.Forward();
    ASSERT_TRUE(View()->showsCustomScreen());
    // The box is on at first, so this click turns it off and clears the path with it.
    QTest::mouseClick(View()->plugInBox(), Qt::LeftButton);
    EXPECT_EQ(View()->pathField()->text(), "");
    EXPECT_FALSE(harness.window->forwardButton()->isEnabled()); // neither box is on
    QTest::mouseClick(View()->scriptsAndPanelsBox(), Qt::LeftButton);
    // Continue needs a path only for plug-ins; with the other box on, an empty path is accepted.
    EXPECT_TRUE(harness.window->forwardButton()->isEnabled());
    harness.processes->names = QStringList { "Photoshop" }; // hold the wizard on the next page
    harness.Forward();
    ASSERT_EQ(harness.State(), 2);
    const auto custom = Page()->customHost();
    EXPECT_FALSE(custom->shouldInstallPlugIns());
    EXPECT_FALSE(custom->shouldInstallScripts());
    EXPECT_FALSE(custom->shouldInstallPanels());
    // Read through a new object after leaving the page: the blanked field has not overwritten the
    // remembered folder.
    EXPECT_EQ(BundleUserDefaults("com.quorvane.installer").stringForKey("customPath"), folder);
}

TEST_F(HostsPage, TheChooserHidesFilesAndBundles)
{
    const QString folder = harness.sandbox.path("choose");
    QDir().mkpath(folder + "/Plain");
    QDir().mkpath(folder + "/Bundle.plugin/Contents");
    InstallerFixtures::WriteFile(folder + "/file.txt", "x");
    EXPECT_TRUE(HostsController::panelShouldShowFilename(folder + "/Plain"));
    EXPECT_FALSE(HostsController::panelShouldShowFilename(folder + "/Bundle.plugin"));
    EXPECT_FALSE(HostsController::panelShouldShowFilename(folder + "/file.txt"));

    QFileSystemModel files;
    // Created before setRootPath because the model loads folders in the background. Until the
    // signal arrives the model may have no rows, and the comparison below would fail by chance.
    QSignalSpy loaded(&files, &QFileSystemModel::directoryLoaded);
    const QModelIndex root = files.setRootPath(folder);
    ASSERT_TRUE(loaded.wait(3000));
    BundleHidingProxyModel shown;
    shown.setSourceModel(&files);
    // The proxy has indexes of its own, so the source's root must be translated before it can be
    // used with the proxy.
    const QModelIndex shownRoot = shown.mapFromSource(root);
    QStringList names;
    for (int row = 0; row < shown.rowCount(shownRoot); ++row)
        names << shown.index(row, 0, shownRoot).data().toString();
    EXPECT_EQ(names, QStringList { "Plain" });
    // The source model still has all three entries, which proves that the proxy hid two of them
    // and that they were not just missing.
    EXPECT_EQ(files.rowCount(root), 3);
}

} // namespace
