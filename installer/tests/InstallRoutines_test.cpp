// Routines of the install step that nothing in the installer calls, each through its own entry
// point: removing the installer's plug-ins from a host, the analytics file, the file-manager error
// callback, and the page that starts the installed stand-alone application.
#include "installer/ApertureRunController.h"
#include "installer/InstallFilesController.h"
#include "installer/PhotoshopHostModel.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/WizardHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The members are built in the order they are declared: services comes from the harness and the
// controller from services, so they must not be rearranged. This controller is separate from the
// one in the harness's window, but its requests and alerts still reach the harness's fake runner
// and alerts.
class InstallRoutines : public testing::Test {
protected:
    WizardHarness harness;
    InstallerServices services = harness.Services();
    InstallFilesController controller { services };

    void SetUp() override { InstallerFixtures::BuildPayload(harness.sandbox.configuration()); }
};

TEST_F(InstallRoutines, UninstallRemovesOnlyOurPlugInsFromTheHostsPlugInFolder)
{
    const auto hosts = InstallerFixtures::BuildHosts(
        harness.sandbox.configuration(), harness.sandbox.path("Applications"));
    // Only one of the installer's two plug-ins is put in the folder itself, so the other must be
    // passed over without a request.
    InstallerFixtures::BuildPackage(hosts.cs6PlugIns + "/TolvanFilter.plugin", "TolvanFilter", "3.0");
    InstallerFixtures::WriteFile(hosts.cs6PlugIns + "/Other.plugin", "someone else's");
    // A file of the same name deeper down is not the host's plug-in.
    InstallerFixtures::WriteFile(hosts.cs6PlugIns + "/Other/TolvanAutoLayer.plugin", "not ours to remove");
    // The host is read directly from its "Paths" file, with no HostsModel. The sleeper does
    // nothing, as no retry is expected.
    const auto host = PhotoshopHostModel::initWithPathsFilePath(
        harness.sandbox.configuration().userPreferencesFolder + "/Adobe Photoshop CS6 Paths", [](int) {});

    testing::internal::CaptureStderr();
    controller.unInstallForHost(*host);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(QFileInfo::exists(hosts.cs6PlugIns + "/TolvanFilter.plugin"));
    EXPECT_TRUE(QFileInfo::exists(hosts.cs6PlugIns + "/Other.plugin"));
    EXPECT_TRUE(QFileInfo::exists(hosts.cs6PlugIns + "/Other/TolvanAutoLayer.plugin"));
    // The complete list of requests is compared, so a single rm also proves that nothing else was
    // touched. The whole package is removed by that one request.
    EXPECT_EQ(
        harness.runner.requestLines(), QStringList { "rm " + hosts.cs6PlugIns + "/TolvanFilter.plugin" });
    EXPECT_NE(
        log.find(("found TolvanFilter.plugin at " + hosts.cs6PlugIns + "/TolvanFilter.plugin").toStdString()),
        std::string::npos);
}

TEST_F(InstallRoutines, AnalyticsFileIsCreatedOnceWithAUuid)
{
    const QString company = harness.sandbox.onTarget("/usr/local/share/Quorvane");
    // The company folder is created here because this routine runs without the install that
    // normally precedes it.
    QDir().mkpath(company);
    controller.installAnalytics();
    const QString file = company + "/entityresolver.guid";
    const QString owner = PrivilegedFileCopy::ownerOperand();
    // The helper creates the file and sets its owner and mode; 0664 lets owner and group write.
    // Writing the UUID is not among the requests, so that is done without the helper.
    EXPECT_EQ(harness.runner.requestLines(),
        (QStringList { "touch " + file, "chown " + owner + " " + file, "chmod 0664 " + file }));
    const QByteArray contents = InstallerSandbox::ReadFile(file);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\n$")
                    .match(QString::fromUtf8(contents))
                    .hasMatch())
        << contents.toStdString();
    controller.installAnalytics();
    // Three requests in total, all from the first call. An existing file is left alone, so the
    // UUID stays the same from one run to the next.
    EXPECT_EQ(harness.runner.requests().size(), 3u);
    EXPECT_EQ(InstallerSandbox::ReadFile(file), contents);
}

TEST_F(InstallRoutines, FileManagerErrorCallbackFlagsTheErrorAndAsks)
{
    // Position 1 is "Stop", which makes the callback return false. The answer is used once, so the
    // last call gets the default, "Continue", and returns true.
    harness.alerts->answers = { 1 };
    EXPECT_FALSE(controller.fileManagerShouldProceedAfterError("disk full", "/x/y"));
    // The flag is set by the error itself, whatever the user answers.
    EXPECT_TRUE(controller.fileOpErrorOccurred());
    ASSERT_EQ(harness.alerts->shown.size(), 1u);
    EXPECT_EQ(harness.alerts->shown[0].messageText, "Installation Problem");
    EXPECT_EQ(harness.alerts->shown[0].informativeText, "disk fullCould not install “/x/y”.");
    EXPECT_EQ(harness.alerts->shown[0].buttons, (QStringList { "Continue", "Stop" }));
    EXPECT_TRUE(controller.fileManagerShouldProceedAfterError("disk full", "/x/y"));
}

TEST_F(InstallRoutines, StandAlonePageStartsTheInstalledApplicationHiddenAndEndsIt)
{
    InstallerFixtures::WriteFile(
        harness.sandbox.path("payload/Standalone/TolvanApp.app/Contents/Info.ini"), "");
    const QString installed = harness.sandbox.onTarget("/usr/local/lib/TolvanApp.app");
    InstallerFixtures::BuildPackage(installed, "TolvanApp", "3.0");

    QStringList launched;
    std::vector<qint64> ended;
    std::vector<int> sleeps;
    // The fakes must be in place before the SetupController is built from services. The returned
    // 4242 stands for the process id and has to come back in the call that ends the application.
    services.launchApplication = [&](const QString& program, const QStringList& arguments) -> qint64 {
        launched << program << arguments;
        return 4242;
    };
    services.terminateApplication = [&](qint64 processId) { ended.push_back(processId); };
    services.sleeper = [&](int milliseconds) { sleeps.push_back(milliseconds); };
    harness.Start();
    SetupController main(services);
    // The page is driven by hand, entering and then proceeding, because the wizard has no step
    // that would do it.
    ApertureRunController page;
    page.didEnterWithModel(nullptr, &main, 1);
    page.didProceed(1);
    // The program started is the one inside the installed package and not the payload's copy;
    // "-no-ui" keeps it hidden.
    EXPECT_EQ(launched, (QStringList { installed + "/Contents/bin/TolvanApp", "-no-ui" }));
    // One pause of 2000 milliseconds is requested, and the fake sleeper only notes it.
    EXPECT_EQ(sleeps, std::vector<int> { 2000 });
    EXPECT_EQ(ended, std::vector<qint64> { 4242 });
    // The frame's steps never include it.
    for (int step = 0; step < 5; ++step)
        EXPECT_EQ(
            qobject_cast<ApertureRunController*>(harness.controller->getControllerForStep(step)), nullptr);
}

} // namespace
