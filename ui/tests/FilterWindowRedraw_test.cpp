// The filter window's redraw timing on a hand-driven clock, and the path of a parameter edit from a
// control into the current map, the host and the other controls.
#include "base/ParameterKeys.h"
#include "testing/ManualClock.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/TabWidget.h"
#include "ui/tests/FilterWindowFixture.h"

#include <QSignalSpy>
#include <QTreeWidgetItem>

using namespace filterwindowtest;

namespace {

// The order of the values matters: the copy test expects the map's keys in ascending order, kKeyA
// before kKeyB and both before ParameterKeys::kSettingModified, so a new value must keep that
// order.
constexpr int kKeyA = 0x41414141;
constexpr int kKeyB = 0x42424242;
constexpr int kKeyQuiet = 0x51515151;

// The clock is never passed to the window; it takes effect by existing, and the window's timing
// follows its Advance calls. No test here runs the event loop, so a timer that UpdateView starts
// becomes active but never fires, and the only ticks are those sent by hand.
class RedrawTimingTest : public FilterWindowFixture {
protected:
    void SetUp() override
    {
        FilterWindowFixture::SetUp();
        UseHost(&host);
        // Timing needs no widgets; the test drives the ticks itself.
        MakeWindow(false);
        window->redrawTimer.stop();
    }

    // One redraw tick after advancing the clock.
    void TickAfter(int milliseconds)
    {
        // The clock moves first, so the tick already sees the new time: TickAfter(10) right after
        // a restart is a tick at 10 ms, not at 0.
        clock.Advance(milliseconds);
        window->TriggerRedraw(kRedrawTimerTick);
    }

    ManualClock clock;
    // The GeneralFilter gets a raw pointer to this host. Members of the derived fixture die before
    // those of the base, so it is the base TearDown, resetting window and then general, that keeps
    // the host alive longer than its users.
    BatchHost host;
};

TEST_F(RedrawTimingTest, BeforeTheFirstViewChangeNoStepRuns)
{
    QSignalSpy step1(window.get(), &FilterWindow::FilterStep1);
    QSignalSpy step2(window.get(), &FilterWindow::FilterStep2);
    window->UpdateView(); // re-armed, but the clock was never started
    // One hundred ticks of 10 ms cover 1000 ms, well past both the 10 ms and the 500 ms limit, so
    // elapsed time alone cannot bring on a step.
    for (int i = 0; i < 100; ++i)
        TickAfter(10);
    EXPECT_EQ(step1.count(), 0);
    EXPECT_EQ(step2.count(), 0);
}

TEST_F(RedrawTimingTest, AScrollGivesStepOneAfterTenAndStepTwoAfterFiveHundredMillisecondsOnce)
{
    QSignalSpy step1(window.get(), &FilterWindow::FilterStep1);
    QSignalSpy step2(window.get(), &FilterWindow::FilterStep2);
    window->TriggerRedraw(kRedrawViewGeometryChanged);

    TickAfter(9);
    EXPECT_EQ(step1.count(), 0);
    TickAfter(1); // 10 ms
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 0);
    TickAfter(489); // 499 ms
    EXPECT_EQ(step2.count(), 0);
    TickAfter(1); // 500 ms
    EXPECT_EQ(step2.count(), 1);
    // Another 500 ms of ticks, up to 1000 ms after the scroll, show that a step already given is
    // not repeated without a new re-arm.
    for (int i = 0; i < 50; ++i)
        TickAfter(10);
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 1);
}

TEST_F(RedrawTimingTest, AChangeLongAfterTheLastScrollGivesBothStepsInOneTick)
{
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    TickAfter(10);
    TickAfter(500);
    // The spies are created only now, so the two steps of the scroll itself, given at 10 and 510
    // ms, are not counted.
    QSignalSpy step1(window.get(), &FilterWindow::FilterStep1);
    QSignalSpy step2(window.get(), &FilterWindow::FilterStep2);
    clock.Advance(2000);
    // UpdateView re-arms both steps but leaves the clock running from the last scroll. The next
    // tick therefore reads 510 + 2000 + 10 = 2520 ms and finds both limits passed; a restarted
    // clock would read 10 ms and give step one alone.
    window->UpdateView();
    EXPECT_EQ(step1.count(), 0); // the re-arm itself emits nothing
    TickAfter(10);
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 1);
}

TEST_F(RedrawTimingTest, GeometryChangesAbortARenderOnlyWhenTheViewHadSettled)
{
    QSignalSpy aborts(window.get(), &FilterWindow::rerunFilterComingSoon);
    window->TriggerRedraw(kRedrawViewGeometryChanged); // the clock was never started: reads 0
    EXPECT_EQ(aborts.count(), 0);
    clock.Advance(50);
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    EXPECT_EQ(aborts.count(), 1);
    clock.Advance(5);
    // No abort at 5 ms, yet the clock restarts all the same. Without that restart the next call
    // would read 15 ms instead of 10 and would abort.
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    EXPECT_EQ(aborts.count(), 1);
    clock.Advance(10); // 10 ms after the last restart: still too soon
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    EXPECT_EQ(aborts.count(), 1);
    // The limit is exclusive: 10 ms gave no abort, 11 ms does. Step one differs, as it is already
    // due at exactly 10 ms.
    clock.Advance(11);
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    EXPECT_EQ(aborts.count(), 2);
}

TEST_F(RedrawTimingTest, ReasonsOutsideOneToThreeDoNothing)
{
    // These three lines make the window ready to react: a tick would now find work to do and a
    // geometry change would abort. A reason wrongly taken for a valid one would therefore show in
    // the counts below.
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    clock.Advance(1000);
    window->PreviewProcessingDone();
    QSignalSpy step1(window.get(), &FilterWindow::FilterStep1);
    QSignalSpy aborts(window.get(), &FilterWindow::rerunFilterComingSoon);
    for (const int reason : { 0, 4, -1, 1000 })
        window->TriggerRedraw(static_cast<RedrawReason>(reason));
    EXPECT_EQ(step1.count(), 0);
    EXPECT_EQ(aborts.count(), 0);
    EXPECT_EQ(window->thumbnailUpdates, 0);
    EXPECT_FALSE(window->redrawTimer.isActive());
}

TEST_F(RedrawTimingTest, AfterThePreviewIsDoneEveryTickRefreshesAThumbnailUntilTheNextReArm)
{
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    TickAfter(600);
    EXPECT_EQ(window->thumbnailUpdates, 0);
    window->PreviewProcessingDone();
    for (int i = 0; i < 3; ++i)
        TickAfter(10);
    EXPECT_EQ(window->thumbnailUpdates, 3);
    // The re-arm makes steps due again, so the next tick serves those instead of a thumbnail,
    // until PreviewProcessingDone is called once more.
    window->UpdateView();
    TickAfter(10);
    EXPECT_EQ(window->thumbnailUpdates, 3);
    window->PreviewProcessingDone();
    window->TriggerRedraw(kRedrawViewGeometryChanged); // a quiet restart clears it too
    TickAfter(10);
    EXPECT_EQ(window->thumbnailUpdates, 3);
}

TEST_F(RedrawTimingTest, AReArmStartsAStoppedTimerAndAQuietRestartDoesNot)
{
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    EXPECT_FALSE(window->redrawTimer.isActive());
    window->UpdateView();
    EXPECT_TRUE(window->redrawTimer.isActive());
    EXPECT_EQ(window->redrawTimer.interval(), 10);
}

// --- Parameter flow: a control on a page of a built window.

class ParameterFlowTest : public FilterWindowFixture {
protected:
    void SetUp() override
    {
        FilterWindowFixture::SetUp();
        UseHost(&host);
        // The hook has to be set between construction and Initialize, because the controls are
        // created while Initialize builds the window. That is why it goes through the configure
        // callback and not onto the returned window.
        MakeWindow(true, [this](TestWindow& w) {
            w.addControls = [this](TestWindow& built) {
                TabWidget* const page = built.AddTab(QStringLiteral("Page"));
                first = new TestControl({ kKeyA, kKeyQuiet });
                second = new TestControl({ kKeyB });
                built.AddParameterControl(first, page);
                built.AddParameterControl(second, page);
            };
        });
        // Building the window may already start the timer, hand over parameters and set the title.
        // Clearing these traces lets each test count only what it causes itself.
        window->redrawTimer.stop();
        host.handedOver.clear();
        window->titleUpdates = 0;
    }

    // Returns the live map by reference. Writing to it directly bypasses the window, so nothing is
    // handed to the host and no redraw is armed; tests use this to prepare a state before the edit
    // they check.
    FilterParameters& Current() { return gGeneralFilter->CurrentParameters(); }

    BatchHost host { 1, false };
    // Borrowed pointers, filled by the addControls hook during SetUp and never deleted by the
    // fixture.
    TestControl* first = nullptr;
    TestControl* second = nullptr;
};

TEST_F(ParameterFlowTest, AnEditIsStoredAndTheWholeMapHandedToTheCurrentImage)
{
    Current().insert(kKeyB, 7);
    first->Edit(kKeyA, 42);
    EXPECT_EQ(Current().value(kKeyA).toInt(), 42);
    // Exactly one hand-over, for image 10: the direct insert of kKeyB caused none. The ASSERT also
    // guards the calls to back() below, which need a non-empty vector.
    ASSERT_EQ(host.HandedOverIds(), std::vector<int>({ 10 }));
    EXPECT_EQ(host.handedOver.back().second, Current());
    EXPECT_EQ(host.handedOver.back().second.value(kKeyB).toInt(), 7);
    ASSERT_FALSE(window->handledChanges.empty());
    EXPECT_EQ(window->handledChanges.back(), std::make_pair(kKeyA, QVariant(42)));
}

TEST_F(ParameterFlowTest, TheFirstEditMarksTheMapModifiedClearsTheTreesAndRetitlesLaterEditsDoNot)
{
    SettingsTreeWidget* const factory = window->FactoryTree();
    SettingsTreeWidget* const user = window->UserTree();
    ASSERT_NE(factory, nullptr);
    ASSERT_NE(user, nullptr);
    auto* const factoryItem = new QTreeWidgetItem(factory, { QStringLiteral("F") });
    auto* const userItem = new QTreeWidgetItem(user, { QStringLiteral("U") });
    {
        // With signals blocked, selecting an item runs none of the slots connected to the trees,
        // so the selection is pure set-up and changes no parameters.
        const QSignalBlocker blockFactory(factory);
        const QSignalBlocker blockUser(user);
        factory->setCurrentItem(factoryItem);
        user->setCurrentItem(userItem);
    }
    SetParameter(Current(), ParameterKeys::kSettingModified, false);

    first->Edit(kKeyA, 1);
    EXPECT_TRUE(GetBoolParameter(Current(), ParameterKeys::kSettingModified));
    EXPECT_EQ(factory->currentItem(), nullptr);
    EXPECT_EQ(user->currentItem(), nullptr);
    EXPECT_EQ(window->titleUpdates, 1);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)"))) << window->windowTitle().toStdString();

    {
        const QSignalBlocker blockFactory(factory);
        factory->setCurrentItem(factoryItem);
    }
    // The map is already marked modified, so this edit takes the path without clearing or
    // retitling: the item selected again just above stays current and the title count stays at 1.
    second->Edit(kKeyB, 2);
    EXPECT_EQ(factory->currentItem(), factoryItem);
    EXPECT_EQ(window->titleUpdates, 1);
}

TEST_F(ParameterFlowTest, CopyingToControlsReachesEveryControlWithoutEcho)
{
    first->echo = true;
    second->echo = true;
    // Emptying the map first makes the count of three pushed keys exact: the two inserted here and
    // the modified flag.
    Current().clear();
    Current().insert(kKeyA, 5);
    Current().insert(kKeyB, 6);
    SetParameter(Current(), ParameterKeys::kSettingModified, false);
    window->titleUpdates = 0;
    QSignalSpy pushed(window.get(), &FilterWindow::CurrentParametersChanged);

    window->CopyCurrentParametersToControls();

    // Every key of the map went out once, in key order.
    ASSERT_EQ(pushed.count(), 3);
    EXPECT_EQ(pushed.at(0).at(0).toInt(), kKeyA);
    EXPECT_EQ(pushed.at(1).at(0).toInt(), kKeyB);
    EXPECT_EQ(pushed.at(2).at(0).toInt(), ParameterKeys::kSettingModified);
    // Each control ignores keys it does not own, so it records one value although three keys go
    // out. The first control also owns kKeyQuiet, but that key is not in the map.
    ASSERT_EQ(first->shown.size(), 1u);
    EXPECT_EQ(first->shown[0], std::make_pair(kKeyA, QVariant(5)));
    ASSERT_EQ(second->shown.size(), 1u);
    EXPECT_EQ(second->shown[0], std::make_pair(kKeyB, QVariant(6)));
    // The echoed edits changed nothing and reached no host, and the map stays unmodified.
    EXPECT_EQ(Current().value(kKeyA).toInt(), 5);
    EXPECT_EQ(Current().value(kKeyB).toInt(), 6);
    EXPECT_FALSE(GetBoolParameter(Current(), ParameterKeys::kSettingModified));
    EXPECT_TRUE(host.handedOver.empty());

    // A real edit afterwards is stored again: the copying flag was cleared.
    first->echo = false;
    first->Edit(kKeyA, 9);
    EXPECT_EQ(Current().value(kKeyA).toInt(), 9);
}

TEST_F(ParameterFlowTest, AnEmptyMapPushesNothing)
{
    Current().clear();
    QSignalSpy pushed(window.get(), &FilterWindow::CurrentParametersChanged);
    window->handledChanges.clear();
    window->CopyCurrentParametersToControls();
    EXPECT_EQ(pushed.count(), 0);
    EXPECT_TRUE(window->handledChanges.empty());
    EXPECT_TRUE(first->shown.empty());
}

TEST_F(ParameterFlowTest, AKeyThatNeedsNoRedrawIsStoredAndHandedOverWithoutReArming)
{
    ManualClock clock;
    window->keysWithoutRedraw.insert(kKeyQuiet);
    // Restarting the clock and ticking at 600 ms uses up both steps, so a step one seen later can
    // only come from a re-arm by an edit.
    window->TriggerRedraw(kRedrawViewGeometryChanged);
    clock.Advance(600);
    window->TriggerRedraw(kRedrawTimerTick); // both steps done
    QSignalSpy step1(window.get(), &FilterWindow::FilterStep1);

    first->Edit(kKeyQuiet, 3);
    EXPECT_EQ(Current().value(kKeyQuiet).toInt(), 3);
    EXPECT_EQ(host.HandedOverIds(), std::vector<int>({ 10 }));
    EXPECT_FALSE(window->redrawTimer.isActive());
    // An idle timer does not prove that no step is pending; this tick by hand does, since at 600
    // ms a re-armed step one would be given at once.
    window->TriggerRedraw(kRedrawTimerTick);
    EXPECT_EQ(step1.count(), 0);

    first->Edit(kKeyA, 4);
    EXPECT_TRUE(window->redrawTimer.isActive());
    window->redrawTimer.stop();
    window->TriggerRedraw(kRedrawTimerTick);
    EXPECT_EQ(step1.count(), 1);
}

} // namespace
