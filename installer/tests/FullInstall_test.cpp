// A full install as a new user would run it: through the real window from the agreement to the
// finish, with the fake privileged runner, into a temporary target root and XDG home.
#include "installer/InstallFilesController.h"
#include "installer/InstallerStrings.h"
#include "installer/ResultPageModel.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/WizardHarness.h"
#include "installer/wizard/ResultPageView.h"
#include "installer/wizard/StepIndicator.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Regular files and links below folder, relative to it, leaving out the preferences folder.
QStringList FilesBelow(const QString& folder)
{
    // The System filter brings in links whose target is gone, which Files alone leaves out. Folder
    // links are not followed, since FollowSymlinks is not set.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The preferences folder is recognised by its place in the path, so settings saved during
        // a run do not count as installed files. The cut below drops folder and one slash: with
        // folder "/t/a", "/t/a/b/c" becomes "b/c". A folder passed with a trailing slash would
        // lose a character too many.
        if (!path.contains("/home/.config/"))
            files << path.mid(folder.size() + 1);
    }
    // The iterator promises no order, so only sorted lists can be compared.
    files.sort();
    return files;
}

// Payload and hosts are built in SetUp, before a test calls Start, so the wizard meets a finished
// sandbox. The product member is the folder the test expects the installer to create, not one the
// fixture makes.
class FullInstall : public testing::Test {
protected:
    WizardHarness harness;
    InstallerFixtures::FixtureHosts hosts;
    QString product;

    void SetUp() override
    {
        InstallerFixtures::BuildPayload(harness.sandbox.configuration());
        hosts = InstallerFixtures::BuildHosts(
            harness.sandbox.configuration(), harness.sandbox.path("Applications"));
        product = harness.sandbox.onTarget("/usr/local/share/Quorvane/Tolvan 3");
    }

    // Cuts a path the same way FilesBelow does, so both kinds of entry compare equal. The path
    // must lie below the sandbox root.
    QString Relative(const QString& path) const { return path.mid(harness.sandbox.root().size() + 1); }
};

TEST_F(FullInstall, FromAgreementToFinish)
{
    // Taken after SetUp and before Start, so the fixture's own files are in it and any later
    // difference comes from the install.
    const QStringList before = FilesBelow(harness.sandbox.root());
    harness.Start();
    EXPECT_EQ(harness.window->titleLabel()->text(), "Please read the licence agreement");
    EXPECT_TRUE(
        harness.window->licenseView()->toPlainText().startsWith("TOLVAN 3 SOFTWARE LICENCE AGREEMENT"));

    // Continue asks for the agreement; Agree moves on.
    harness.Forward();
    // An assertion rather than an expectation, because the next line indexes the first alert.
    ASSERT_EQ(harness.alerts->shown.size(), 1u);
    EXPECT_EQ(harness.alerts->shown[0].buttons, (QStringList { "Agree", "Disagree" }));
    ASSERT_EQ(harness.State(), 1);
    auto* list = harness.window->findChild<QListWidget*>("hostList");
    ASSERT_TRUE(list && list->isVisible());
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Adobe Photoshop CC 2018");
    EXPECT_EQ(list->item(1)->text(), "Adobe Photoshop CS6");
    EXPECT_EQ(list->item(2)->text(), "Adobe Lightroom");

    // Nothing runs: the running-host page passes itself and the install runs to the result.
    harness.Forward();
    // One Forward takes the state from 1 to 4, so the target is complete once it returns and can
    // be examined below.
    ASSERT_EQ(harness.State(), 4);
    // Still only the licence alert: neither a running host nor a failed copy raised another.
    EXPECT_EQ(harness.alerts->shown.size(), 1u);

    const QString cs6 = hosts.cs6Application;
    const QString cc2018 = hosts.cc2018Application;
    // Ten items in the order they are installed: product folder, CC 2018, CS6, Lightroom. An .app
    // or .plugin is a folder but counts as one item, for copying as well as for owner and mode. CC
    // 2018 gets its plug-ins in the shared folder, CS6 in its own.
    const QStringList installedItems = {
        product + "/TolvanApp.app",
        product + "/Presets",
        product + "/Styles.txt",
        cc2018 + "/Presets/Scripts/Tolvan 3.jsx",
        hosts.sharedPlugIns + "/TolvanAutoLayer.plugin",
        hosts.sharedPlugIns + "/TolvanFilter.plugin",
        cs6 + "/Presets/Scripts/Tolvan 3.jsx",
        hosts.cs6PlugIns + "/TolvanAutoLayer.plugin",
        hosts.cs6PlugIns + "/TolvanFilter.plugin",
        hosts.lightroom + "/Tolvan 3.lrtemplate",
    };
    // Files land where they belong and nowhere else.
    QStringList expected = before;
    // A folder is expanded to the files in it, since FilesBelow never lists folders. An item that
    // was not installed is no folder, so it is added under its own name and the comparison below
    // fails.
    for (const QString& item : installedItems) {
        if (QFileInfo(item).isDir())
            expected += [&] {
                QStringList inside;
                for (const QString& file : FilesBelow(item))
                    inside << Relative(item) + "/" + file;
                return inside;
            }();
        else
            expected << Relative(item);
    }
    // The appended entries broke the order; this sort matches the one in FilesBelow.
    expected.sort();
    EXPECT_EQ(FilesBelow(harness.sandbox.root()), expected);
    // The expected contents of a package were read from the installed copy itself, so these two
    // checks name a file that must be inside.
    EXPECT_TRUE(QFileInfo(product + "/TolvanApp.app/Contents/Info.ini").isFile());
    EXPECT_TRUE(QFileInfo(hosts.cs6PlugIns + "/TolvanFilter.plugin/Contents/Info.ini").isFile());
    // exists() follows links and is false for a dangling one, hence the additional isSymLink().
    for (const QString& absent :
        { hosts.cs6PlugIns + "/Empty", hosts.cs6PlugIns + "/Link.plugin", hosts.sharedPlugIns + "/Empty",
            harness.sandbox.onTarget("/usr/local/share/Quorvane/readme.txt") })
        EXPECT_FALSE(QFileInfo::exists(absent) || QFileInfo(absent).isSymLink()) << absent.toStdString();

    // Every installed item gets its owner and mode through the helper.
    const QString owner
        = harness.sandbox.configuration().userName + ":" + harness.sandbox.configuration().ownerGroup;
    const QStringList chowns = harness.runner.requestLines("chown");
    const QStringList chmods = harness.runner.requestLines("chmod");
    for (const QString& item : installedItems) {
        EXPECT_TRUE(chowns.contains("chown " + owner + " " + item)) << item.toStdString();
        EXPECT_TRUE(chmods.contains("chmod 0775 " + item)) << item.toStdString();
    }
    // With the loop above, equal counts mean one chown for each item and none for anything else.
    EXPECT_EQ(chowns.size(), installedItems.size());
    // The whole install asks for authorization once, however many requests the helper gets.
    EXPECT_EQ(harness.authorizationsObtained, 1);

    // The "Preparing folder" text names the last part of the destination, so the shared plug-in
    // folder shows as "CC". Styles.txt follows Presets without a preparation of its own.
    EXPECT_EQ(harness.statusTexts,
        (QStringList { "Preparing folder Tolvan 3", "Installing TolvanApp.app", "Preparing folder Tolvan 3",
            "Installing Presets", "Installing Styles.txt", "Preparing folder Scripts",
            "Installing Tolvan 3.jsx", "Preparing folder CC", "Installing TolvanAutoLayer.plugin",
            "Preparing folder CC", "Installing TolvanFilter.plugin", "Preparing folder Scripts",
            "Installing Tolvan 3.jsx", "Preparing folder Plug-ins", "Installing TolvanAutoLayer.plugin",
            "Preparing folder Plug-ins", "Installing TolvanFilter.plugin", "Preparing folder Lightroom",
            "Installing Tolvan 3.lrtemplate", "Done." }));

    // The result page reports success.
    EXPECT_EQ(harness.window->titleLabel()->text(), "Installation summary");
    EXPECT_TRUE(harness.controller->successfulInstall());
    EXPECT_TRUE(harness.window->informativeLabel()->text().contains("The installation was successful."));
    auto* result = qobject_cast<ResultPageView*>(harness.window->pageView(4));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->shownImage(), "checkmark");
    EXPECT_EQ(harness.window->forwardButton()->text(), "Finish");
    EXPECT_FALSE(harness.window->backButton()->isEnabled());

    // Finish moves past the last page: state 5 has no window, and the help page is opened instead.
    harness.Forward();
    EXPECT_EQ(harness.State(), 5);
    EXPECT_FALSE(harness.window->isVisible());
    ASSERT_EQ(harness.opened.size(), 1u);
    EXPECT_EQ(harness.opened[0], QUrl("https://quorvane.example/help/tolvan3/"));
}

TEST_F(FullInstall, DisagreeingStaysOnTheLicence)
{
    harness.Start();
    // Answers are button positions, so 1 is "Disagree". It serves the first alert only; the second
    // Forward gets the default answer, which agrees.
    harness.alerts->answers = { 1 };
    harness.Forward();
    EXPECT_EQ(harness.State(), 0);
    harness.Forward();
    EXPECT_EQ(harness.State(), 1);
    EXPECT_EQ(harness.alerts->shown.size(), 2u);
    // Once agreed, the licence does not ask again.
    harness.Back();
    harness.Forward();
    EXPECT_EQ(harness.State(), 1);
    EXPECT_EQ(harness.alerts->shown.size(), 2u);
}

TEST_F(FullInstall, EveryStepLabelFitsTheColumnWhenCurrent)
{
    harness.Start();
    // Each indicator is made current only while it is measured, so one step at a time is in that
    // state, as in the running wizard.
    for (int step = 0; step < 5; ++step) {
        StepIndicator* indicator = harness.window->indicatorForStep(step);
        ASSERT_TRUE(indicator);
        indicator->setCurrentStep(true);
        EXPECT_TRUE(indicator->labelFits()) << indicator->text().toStdString();
        indicator->setCurrentStep(false);
    }
}

} // namespace
