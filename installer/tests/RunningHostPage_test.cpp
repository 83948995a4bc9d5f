// The running-host page with a fake process list: passing itself, the name rules, and waiting
// until every running host has ended.
#include "installer/ProcessList.h"
#include "installer/RunningHostViewController.h"
#include "installer/tests/fixtures/InstallerFixtures.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/WizardHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class RunningHostPage : public testing::Test {
protected:
    WizardHarness harness;
    std::vector<int> states;

    void SetUp() override
    {
        InstallerFixtures::BuildPayload(harness.sandbox.configuration());
        InstallerFixtures::BuildHosts(harness.sandbox.configuration(), harness.sandbox.path("Applications"));
    }
    void Start()
    {
        harness.Start();
        QObject::connect(
            harness.controller.get(), &SetupController::propertyChanged, [this](SetupProperty property) {
                if (property == SetupProperty::CurrentStep)
                    states.push_back(harness.State());
            });
    }
    RunningHostViewController* Page() const { return harness.controller->runningHostController(); }
    QString Title() const { return harness.window->titleLabel()->text(); }
};

TEST_F(RunningHostPage, WhenNothingRunsThePageIsPassedBothWays)
{
    // Without the command helper the install page stays, so Back can be tried from it.
    harness.authorizationAvailable = false;
    Start();
    harness.Forward();
    harness.Forward();
    EXPECT_EQ(harness.State(), 3);
    EXPECT_EQ(states, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(harness.authorizationsObtained, 1);

    // Back from the install page: the running-host page moves on at once, and the install page is
    // entered going forward again, so the installation is tried again.
    states.clear();
    harness.Back();
    EXPECT_EQ(harness.State(), 3);
    EXPECT_EQ(states, (std::vector<int> { 2, 3 }));
    EXPECT_EQ(harness.authorizationsObtained, 2);
}

TEST_F(RunningHostPage, NameRules)
{
    Start();
    harness.Forward(); // the page needs the frame's services
    Page()->didEnterWithModel(nullptr, harness.controller.get(), 1);
    struct Case {
        QStringList running;
        QString word;
        bool found;
    };
    const Case cases[] = {
        { { "Photoshop" }, "Photoshop", true },
        { { "Adobe Photoshop CC 2018" }, "Photoshop", false }, // must start with the word
        { { "Photoshop Installer" }, "Photoshop", true }, // "Installer" does not matter at the start
        { { "Adobe Lightroom" }, "Lightroom", true },
        { { "Lightroom Installer" }, "Lightroom", false },
        { { "Adobe Photoshop Elements 11 Editor" }, "Elements", true },
        { { "Elements Installer" }, "Elements", false },
        { { "bash", "TolvanApp" }, "TolvanApp", true },
        { {}, "Photoshop", false },
    };
    for (const Case& test : cases) {
        harness.processes->names = test.running;
        EXPECT_EQ(Page()->isHostRunning(test.word), test.found)
            << test.word.toStdString() << " in " << test.running.join(", ").toStdString();
    }
}

TEST_F(RunningHostPage, WaitsUntilEveryRunningHostHasEndedAndThenForTheUser)
{
    harness.processes->names = QStringList { "Photoshop CC", "Adobe Lightroom", "bash" };
    Start();
    harness.Forward();
    // Only CC 2018 and Lightroom stay selected.
    auto* list = harness.window->findChild<QListWidget*>("hostList");
    list->item(1)->setCheckState(Qt::Unchecked);
    harness.Forward();
    ASSERT_EQ(harness.State(), 2);
    EXPECT_FALSE(harness.window->forwardButton()->isEnabled());
    EXPECT_TRUE(harness.window->backButton()->isEnabled());
    EXPECT_EQ(Title(), "Please quit the application");
    EXPECT_TRUE(harness.window->informativeLabel()->text().contains("<b>Photoshop</b> is running"));
    EXPECT_TRUE(Page()->isPolling());

    // One of them ends: still waiting, now for the other.
    harness.processes->names = QStringList { "Adobe Lightroom", "bash" };
    Page()->pollRunningHosts();
    EXPECT_FALSE(harness.window->forwardButton()->isEnabled());
    EXPECT_TRUE(harness.window->informativeLabel()->text().contains("<b>Lightroom</b> is running"));

    // Both gone: Continue is enabled, and the page waits for it.
    harness.processes->names = QStringList { "bash" };
    Page()->pollRunningHosts();
    EXPECT_TRUE(harness.window->forwardButton()->isEnabled());
    EXPECT_EQ(harness.State(), 2);
    EXPECT_EQ(Title(), "Ready to install");
    EXPECT_TRUE(harness.window->informativeLabel()->text().contains("Click Continue to install Tolvan 3."));
    EXPECT_FALSE(Page()->isPolling());
    harness.Forward();
    EXPECT_EQ(harness.State(), 4);
}

// As shipped, the page looks at the processes by itself: once the host has ended, Continue comes
// without anything but the event loop turning.
TEST_F(RunningHostPage, WithTheShippedIntervalThePagePollsByItself)
{
    harness.runningHostPollMilliseconds = InstallerServices().runningHostPollMilliseconds;
    harness.processes->names = QStringList { "Photoshop CC", "bash" };
    Start();
    harness.Forward();
    harness.Forward();
    ASSERT_EQ(harness.State(), 2);
    ASSERT_FALSE(harness.window->forwardButton()->isEnabled());
    EXPECT_TRUE(Page()->isPolling());

    harness.processes->names = QStringList { "bash" };
    QElapsedTimer waited;
    waited.start();
    while (!harness.window->forwardButton()->isEnabled() && waited.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(harness.window->forwardButton()->isEnabled())
        << "Continue was not enabled within 3 s of the host ending";
    EXPECT_EQ(Title(), "Ready to install");
    EXPECT_FALSE(Page()->isPolling());
}

TEST_F(RunningHostPage, ARunningApplicationOfThePayloadHoldsTheWizard)
{
    harness.processes->names = QStringList { "TolvanApp" };
    Start();
    harness.Forward();
    auto* list = harness.window->findChild<QListWidget*>("hostList");
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setCheckState(Qt::Unchecked);
    harness.Forward();
    ASSERT_EQ(harness.State(), 2);
    EXPECT_TRUE(harness.window->informativeLabel()->text().contains("<b>TolvanApp</b> is running"));
    // A process name is shown as written, never read as markup.
    harness.Back();
    harness.processes->names = QStringList { "TolvanApp<i>" };
    InstallerFixtures::BuildPackage(
        harness.sandbox.path("payload/files/HD/usr/local/lib/Odd.app"), "TolvanApp<i>", "1");
    harness.Forward();
    EXPECT_TRUE(harness.window->informativeLabel()->text().contains("&lt;i&gt;"));
}

TEST(ProcessList, TheKernelsTableNamesApplicationsByTheirExecutable)
{
    const QStringList names = ProcProcessList().runningApplicationNames();
    EXPECT_TRUE(names.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    for (const QString& name : names)
        EXPECT_FALSE(name.contains('/')) << name.toStdString();
}

} // namespace
