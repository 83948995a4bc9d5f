// The installer's frame with fake pages: state changes, texts, the licence view's Return, the step
// column and what finishing does.
#include "base/StringTableRegistry.h"
#include "installer/BundleUserDefaults.h"
#include "installer/InstallerStrings.h"
#include "installer/SetupController.h"
#include "installer/StepController.h"
#include "installer/StepModel.h"
#include "installer/tests/support/InstallerSandbox.h"
#include "installer/tests/support/QtPrinters.h"
#include "installer/tests/support/ScriptedAlertPresenter.h"
#include "installer/wizard/SetupWindow.h"
#include "installer/wizard/StepIndicator.h"
#include "testing/FileSizeCap.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// A page whose answers a test sets through plain fields and whose calls end up in a journal shared
// by all five pages. The controller asks canProceed of the page being left, tells that same page
// didProceed, and then calls didEnterWithModel on the page it arrives at. With one journal for all
// pages, a test can check that order across pages as well as the arguments.
class FakeStep : public StepController {
public:
    bool forward = true;
    bool backward = true;
    bool proceed = true;
    int step = 0;
    // Points at the fixture's journal. Make() sets it before the controller gets to know the page,
    // and the three journaling methods write through it without a check.
    QStringList* journal = nullptr;

    bool enableForward() const override { return forward; }
    bool enableBackward() const override { return backward; }
    // The entry is written before the answer is given, so a refused move still leaves its
    // canProceed line, with no didProceed or didEnter after it.
    bool canProceed(int direction) override
    {
        *journal << QStringLiteral("canProceed %1 %2").arg(step).arg(direction);
        return proceed;
    }
    // The delta is the signed distance of the move, not just its sign: going from page 4 back to
    // page 1 is journaled as "didProceed 4 -3".
    void didProceed(int delta) override
    {
        *journal << QStringLiteral("didProceed %1 %2").arg(step).arg(delta);
    }
    // Gets the same signed distance as the didProceed before it. The start, which leaves no page,
    // arrives as 1.
    void didEnterWithModel(StepModel*, ISetup*, int direction) override
    {
        *journal << QStringLiteral("didEnter %1 %2").arg(step).arg(direction);
    }
};

// Texts for one page. Tests change the fields before Make() to play a missing title (a null
// string) or a faulty model (an exception).
class FakeModel : public StepModel {
public:
    QString title = QStringLiteral("Title");
    QString label = QStringLiteral("Label");
    QString text = QStringLiteral("Text");
    bool fails = false;

    QString mainLabelText() const override
    {
        // The exception has to be caught on the way to the title label, where a fixed text takes
        // the place of the title.
        if (fails)
            throw std::runtime_error("no title");
        return title;
    }
    QString stepIndicatorLabelText() const override { return label; }
    QString informativeText() const override { return text; }
};

// Holds everything the controller and window work with. Members are destroyed in reverse order, so
// at the end of a test the window goes before the controller it refers to, and the controller
// before the pages and models it was given by address.
class SetupFrame : public testing::Test {
protected:
    InstallerSandbox sandbox;
    QStringList journal;
    FakeStep steps[5];
    FakeModel models[5];
    std::vector<QUrl> opened;
    // Shared with the controller through its services, so a test can read here which alerts were
    // presented.
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::unique_ptr<SetupController> controller;
    std::unique_ptr<SetupWindow> window;

    // Builds a fresh controller and window over the same five pages, which keep the answers a test
    // has set. All pages are added before start(), which enters page 0 at once and leaves
    // "didEnter 0 1" in the journal. A second call stands for the next run of the installer, with
    // the stored preferences still in the sandbox.
    void Make(const std::vector<int>& stepsWithoutModel = {})
    {
        InstallerServices services;
        // Web addresses are recorded instead of opened, so no browser starts and tests can count
        // them.
        services.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        // Returns at once, so a pause asked for through this service costs the test no time.
        services.sleeper = [](int) {};
        services.alerts = alerts;
        controller = std::make_unique<SetupController>(services);
        for (int step = 0; step < 5; ++step) {
            steps[step].step = step;
            steps[step].journal = &journal;
            // Only the label is overwritten here. Titles, texts and the failure flag keep what the
            // test set before calling Make().
            models[step].label = QStringLiteral("Step %1").arg(step);
            const bool withoutModel = std::find(stepsWithoutModel.begin(), stepsWithoutModel.end(), step)
                != stepsWithoutModel.end();
            controller->addStep(step, &steps[step], withoutModel ? nullptr : &models[step]);
        }
        window = std::make_unique<SetupWindow>(*controller);
        controller->start();
        window->show();
    }

    // These are real clicks on the buttons, so a disabled button swallows them and the state stays
    // as it is.
    void Forward() { QTest::mouseClick(window->forwardButton(), Qt::LeftButton); }
    void Back() { QTest::mouseClick(window->backButton(), Qt::LeftButton); }
    // Empties the journal as it is read, so the next check sees only the calls made since this
    // one.
    QStringList TakeJournal()
    {
        const QStringList entries = journal;
        journal.clear();
        return entries;
    }
};

TEST_F(SetupFrame, TheStartEntersTheLicenceAndBackQuits)
{
    Make();
    EXPECT_EQ(controller->currentState(), 0);
    EXPECT_EQ(TakeJournal(), QStringList { "didEnter 0 1" });
    EXPECT_TRUE(window->isVisible());

    // On the first page the back button quits: the page is asked with -1, the state becomes -1,
    // and no didProceed follows. The help page belongs to finishing, so nothing may be opened
    // here.
    Back();
    EXPECT_EQ(controller->currentState(), -1);
    EXPECT_EQ(TakeJournal(), QStringList { "canProceed 0 -1" });
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(opened.empty());
}

TEST_F(SetupFrame, StatesMoveOneStepAndTheResultRetreatsToTheHosts)
{
    Make();
    TakeJournal();
    for (int step = 0; step < 4; ++step)
        Forward();
    EXPECT_EQ(controller->currentState(), 4);
    EXPECT_EQ(TakeJournal(),
        (QStringList { "canProceed 0 1", "didProceed 0 1", "didEnter 1 1", "canProceed 1 1", "didProceed 1 1",
            "didEnter 2 1", "canProceed 2 1", "didProceed 2 1", "didEnter 3 1", "canProceed 3 1",
            "didProceed 3 1", "didEnter 4 1" }));

    // Back from the result page (were it enabled) lands on the hosts page.
    steps[4].backward = false;
    // Changing a field of the fake page tells nobody. The window looks at the page's answer again
    // when the property is announced.
    controller->announce(SetupProperty::EnableBackward);
    EXPECT_FALSE(window->backButton()->isEnabled());
    // Called directly because a click on the disabled button would do nothing. The move skips
    // pages 3 and 2, so the distance is 1 - 4 = -3.
    controller->previousView();
    EXPECT_EQ(controller->currentState(), 1);
    EXPECT_EQ(TakeJournal(), (QStringList { "canProceed 4 -1", "didProceed 4 -3", "didEnter 1 -3" }));

    // A page that answers no keeps the wizard where it is.
    steps[1].proceed = false;
    // Both clicks reach page 1 and are refused there, so each leaves one canProceed line and
    // nothing else.
    Forward();
    Back();
    EXPECT_EQ(controller->currentState(), 1);
    EXPECT_EQ(TakeJournal(), (QStringList { "canProceed 1 1", "canProceed 1 -1" }));

    steps[1].proceed = true;
    Back();
    EXPECT_EQ(controller->currentState(), 0);
    EXPECT_EQ(TakeJournal(), (QStringList { "canProceed 1 -1", "didProceed 1 -1", "didEnter 0 -1" }));
}

TEST_F(SetupFrame, ButtonTextsAndStatesFollowTheState)
{
    Make();
    EXPECT_EQ(window->forwardButton()->text(), "Continue");
    EXPECT_EQ(window->backButton()->text(), "Quit");
    EXPECT_EQ(window->windowTitle(), "Tolvan 3 Installer");
    // Set before page 1 is entered, so the button must take the new page's answer on arrival,
    // without an announcement.
    steps[1].forward = false;
    Forward();
    EXPECT_EQ(window->forwardButton()->text(), "Continue");
    EXPECT_EQ(window->backButton()->text(), "Go Back");
    EXPECT_FALSE(window->forwardButton()->isEnabled());
    steps[1].forward = true;
    controller->announce(SetupProperty::EnableForward);
    EXPECT_TRUE(window->forwardButton()->isEnabled());
    // The wizard already stands on page 1, so three clicks lead to page 4, where Continue turns
    // into Finish.
    for (int step = 1; step < 4; ++step)
        Forward();
    EXPECT_EQ(window->forwardButton()->text(), "Finish");
    EXPECT_EQ(window->backButton()->text(), "Go Back");
}

TEST_F(SetupFrame, TitlesFallBackWhenAModelIsMissingOrFaulty)
{
    models[1].title = QString();
    models[3].fails = true;
    Make({ 2 });
    EXPECT_EQ(window->titleLabel()->text(), "Title");
    EXPECT_EQ(window->informativeLabel()->text(), "Text");
    Forward();
    EXPECT_EQ(window->titleLabel()->text(), "nil!!!");
    Forward();
    EXPECT_EQ(window->titleLabel()->text(), "???");
    EXPECT_EQ(controller->informativeText(), "");
    Forward();
    EXPECT_EQ(window->titleLabel()->text(), "No text in your setup step model???");
    // A step without a model has no indicator.
    EXPECT_EQ(window->indicatorForStep(2), nullptr);
}

TEST_F(SetupFrame, AMissingTextShowsItsKeyExceptContinue)
{
    // Takes the place of the built-in table under the same identifier, before Make() so that the
    // first button texts already come from it. A key without a text is shown itself, as "quit" is,
    // but the forward button shows "can't find".
    StringTableRegistry::Register(
        InstallerStrings::kIdentifier, QStringLiteral(TOLVAN_TEST_DATA_DIR "/partial-strings"));
    Make();
    EXPECT_EQ(window->forwardButton()->text(), "can't find");
    EXPECT_EQ(window->backButton()->text(), "quit");
    Forward();
    EXPECT_EQ(window->backButton()->text(), "Back");
    EXPECT_EQ(controller->customInstallMenuText(), "allow_custom");
    // The registry outlives this test, so the built-in tables must be put back or later tests in
    // the same process would read the partial one.
    StringTableRegistry::Unregister(InstallerStrings::kIdentifier);
    InstallerStrings::RegisterBuiltInTables();
}

TEST_F(SetupFrame, ReturnInTheLicenceViewAdvancesAndInsertsNothing)
{
    Make();
    TakeJournal();
    QPlainTextEdit* license = window->licenseView();
    const QString before = license->toPlainText();
    license->setFocus();
    // Ordinary typing must neither change the text nor move the wizard. Only Return does the
    // latter, through the same calls as a click on Continue.
    QTest::keyClicks(license, "typed");
    EXPECT_EQ(license->toPlainText(), before);
    EXPECT_EQ(controller->currentState(), 0);
    QTest::keyClick(license, Qt::Key_Return);
    EXPECT_EQ(controller->currentState(), 1);
    EXPECT_EQ(license->toPlainText(), before);
    EXPECT_EQ(TakeJournal(), (QStringList { "canProceed 0 1", "didProceed 0 1", "didEnter 1 1" }));
    EXPECT_FALSE(controller->textViewShouldChangeText("x"));
}

TEST_F(SetupFrame, IndicatorsStackFromTheTopWithoutOverlap)
{
    Make();
    const int height = StepIndicator::indicatorHeight();
    QRect previous;
    for (int step = 0; step < 5; ++step) {
        const StepIndicator* indicator = window->indicatorForStep(step);
        ASSERT_TRUE(indicator);
        EXPECT_EQ(indicator->parentWidget(), window->stepColumn());
        const QRect geometry = indicator->geometry();
        EXPECT_EQ(geometry.height(), height);
        EXPECT_EQ(geometry.width(), window->stepColumn()->width());
        EXPECT_EQ(geometry.x(), 0);
        EXPECT_LE(geometry.bottom(), window->stepColumn()->height());
        if (step > 0) {
            EXPECT_FALSE(geometry.intersects(previous));
            // QRect counts the bottom row as part of the rectangle: with a height of 30, the first
            // indicator covers rows 0 to 29 and the second must begin at 30. Anything else would
            // be a gap or an overlap.
            EXPECT_EQ(geometry.top(), previous.bottom() + 1);
        }
        previous = geometry;
        EXPECT_EQ(indicator->text(), QStringLiteral("Step %1").arg(step));
        EXPECT_EQ(indicator->isCurrentStep(), step == 0);
    }
    Forward();
    EXPECT_FALSE(window->indicatorForStep(0)->isCurrentStep());
    EXPECT_TRUE(window->indicatorForStep(1)->isCurrentStep());
}

TEST_F(SetupFrame, FinishOpensTheHelpPageOnlyWhileThePreferenceIsOn)
{
    Make();
    for (int step = 0; step < 4; ++step)
        Forward();
    auto* launchHelp = window->findChild<QCheckBox*>("launchHelpURL");
    ASSERT_TRUE(launchHelp);
    EXPECT_TRUE(launchHelp->isVisible());
    EXPECT_TRUE(launchHelp->isChecked());
    // The fifth click finishes: the state goes from 4 to 5, one past the last page, and the window
    // closes.
    Forward();
    EXPECT_EQ(controller->currentState(), 5);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://quorvane.example/help/tolvan3/"));
    EXPECT_FALSE(window->isVisible());

    // Turned off, the preference is kept and nothing is opened.
    opened.clear();
    Make();
    for (int step = 0; step < 4; ++step)
        Forward();
    // Make() has replaced the window, and the earlier check box went with it, so the pointer must
    // be looked up again.
    launchHelp = window->findChild<QCheckBox*>("launchHelpURL");
    QTest::mouseClick(launchHelp, Qt::LeftButton);
    EXPECT_FALSE(controller->launchHelpURL());
    Forward();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(InstallerSandbox::ReadFile(sandbox.path("home/.config/com.quorvane.installer.conf"))
                    .contains("launch_help_url=false"));
    // A new controller starts from the stored file, so the choice made in the previous run must
    // show here.
    Make();
    EXPECT_FALSE(controller->launchHelpURL());
}

TEST_F(SetupFrame, ThePreferenceThatDoesNotFitIsKeptAndTheUserIsToldWhy)
{
    const QString file = sandbox.path("home/.config/com.quorvane.installer.conf");
    {
        // Larger than the lock file that each write takes first.
        BundleUserDefaults preferences(QStringLiteral("com.quorvane.installer"));
        preferences.setStringForKey(QString(300, QLatin1Char('p')), QStringLiteral("padding"));
    }
    Make();
    for (int step = 0; step < 4; ++step)
        Forward();
    // Taken on the result page, just before the click, because both the size limit and the later
    // comparison depend on these exact bytes.
    const QByteArray old = InstallerSandbox::ReadFile(file);
    ASSERT_TRUE(old.contains("launch_help_url=true"));
    {
        // "false" is one byte longer than "true".
        const FileSizeCap cap(static_cast<rlim_t>(old.size()));
        QTest::mouseClick(window->findChild<QCheckBox*>("launchHelpURL"), Qt::LeftButton);
    }
    // A failed write must leave the earlier file byte for byte, neither cut short nor empty.
    EXPECT_EQ(InstallerSandbox::ReadFile(file), old);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, QStringLiteral("Cannot save the preferences to '%1'").arg(file));
    EXPECT_EQ(alerts->shown[0].informativeText,
        QString::fromLocal8Bit(std::strerror(EFBIG)) + QStringLiteral(". The earlier preferences are kept."));
}

} // namespace
