// Return, Enter and Escape in the product editor, through the program's own start on a photograph,
// typed as a person types them: a key that an open list, a field or a spin box takes stays with
// it, and the photograph is written only by a Return that no widget took.
#include "app/program/tests/EditorRun.h"

#include "base/TolvanParameterKeys.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanComboNoWheel.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "product/widgets/TolvanOutputSharpenView.h"
#include "product/widgets/TolvanSizeView.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/ComboBox.h"
#include "ui/ControlLayoutWidget.h"
#include "ui/DoubleSliderControl.h"
#include "ui/SliderControl.h"
#include "ui/TemporaryHand.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/SettingsTreeWidget.h"
#include "settings/SettingsFolders.h"
#include "ui/ZoomLineEdit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

using namespace editor_run;

class EditorKeys : public EditorRun {
protected:
    // An alert over the window, its OK button given the keyboard and handed to type; the button
    // the alert ended with.
    int RunAlert(TolvanDialog& dialog, const std::function<void(QAbstractButton*)>& type)
    {
        boxes->Then([type](QWidget* box) {
            QAbstractButton* const button = static_cast<QMessageBox*>(box)->button(QMessageBox::Ok);
            ASSERT_NE(button, nullptr);
            button->setFocus(Qt::OtherFocusReason);
            type(button);
        });
        QMessageBox alert(
            QMessageBox::Warning, QStringLiteral("Tolvan"), QStringLiteral("missing.jpg: No such file"), QMessageBox::Ok, &dialog);
        return alert.exec();
    }
};

// Each drop-down list of the editor opened with Alt+Down: Down and Return pick the next entry and
// close the list, Escape closes it unchanged; the editor stays open through all of it, and a field
// or spin box that takes Return keeps it too. Cancel then leaves the photograph as it was.
TEST_F(EditorKeys, KeysTakenByListsAndFieldsNeverEndTheEditor)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        TolvanSizeView* const size = dialog.SizeView();
        auto* const sharpen = dialog.findChild<TolvanOutputSharpenView*>();
        ASSERT_NE(sharpen, nullptr);
        struct List {
            const char* name;
            QComboBox* box;
        };
        const List lists[] = {
            { "unit", size->UnitMenu() },
            { "resolution unit", size->ResolutionUnitMenu() },
            { "resolution", size->ResolutionMenu() },
            { "output sharpening", sharpen->TypeMenu() },
        };
        for (const List& list : lists) {
            SCOPED_TRACE(list.name);
            for (const Qt::Key closing : { Qt::Key_Return, Qt::Key_Escape }) {
                SCOPED_TRACE(closing == Qt::Key_Return ? "Return" : "Escape");
                Focus(dialog, list.box);
                const int before = list.box->currentIndex();
                Type(Qt::Key_Down, Qt::AltModifier);
                ASSERT_TRUE(list.box->view()->isVisible()) << "Alt+Down opens the list";
                Type(Qt::Key_Down);
                Type(closing);
                EXPECT_FALSE(list.box->view()->isVisible()) << "the key closes the list";
                EXPECT_TRUE(dialog.isVisible());
                EXPECT_EQ(dialog.CancelledFlag(), 1);
                EXPECT_EQ(list.box->currentIndex(), closing == Qt::Key_Return ? before + 1 : before);
            }
        }
        // The choices are the editor's: the output sharpening picked is in the current map.
        EXPECT_EQ(GetIntParameter(dialog.Session().Parameters(), TolvanParameterKeys::kOutputSharpeningMethod),
            sharpen->TypeMenu()->currentIndex());

        // The zoom field (a text field) and the resolution's field take Return and Escape.
        for (QLineEdit* const field : { static_cast<QLineEdit*>(dialog.ZoomField()),
                 static_cast<QLineEdit*>(size->ResolutionField()) }) {
            Focus(dialog, field);
            for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape })
                Type(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_TRUE(dialog.isVisible()) << field->metaObject()->className();
            EXPECT_EQ(dialog.CancelledFlag(), 1) << field->metaObject()->className();
        }
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original) << "nothing but OK writes the photograph";
}

// A Return that no widget takes (the keyboard on a list that is closed) is OK: the photograph is
// rendered and written over its source.
TEST_F(EditorKeys, ReturnThatNoWidgetTakesIsOk)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        Focus(dialog, dialog.SizeView()->UnitMenu());
        Type(Qt::Key_Return);
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(ReadFile(photograph), original) << "OK wrote the photograph";
    EXPECT_EQ(ReadJpeg(photograph).width, 64);
}

// Return with the keyboard on a push button presses that button: on Cancel it cancels.
TEST_F(EditorKeys, ReturnOnTheCancelButtonIsCancel)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        Focus(dialog, dialog.CancelButton());
        Type(Qt::Key_Return);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original) << "Return on Cancel wrote the photograph";
}

// Escape that no widget takes is Cancel.
TEST_F(EditorKeys, EscapeThatNoWidgetTakesIsCancel)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        Focus(dialog, dialog.SizeView()->UnitMenu());
        Type(Qt::Key_Escape);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original);
}

// A saved setting clicked once in the user settings, then Return (or Down, then Return), with
// the window not the active one (as without a window manager, where no widget has the keyboard
// in the application's eyes): the tree keeps the keyboard, Return loads the setting it is on, and
// the photograph stays as it was.
TEST_F(EditorKeys, ReturnInTheSettingsTreesLoadsAndNeverPressesOk)
{
    ASSERT_TRUE(PlaceSettingCopies(UserSettingsRoot() + QStringLiteral("/Tolvan"), { "Mine", "Other" }));
    const int code = RunEditor([&](TolvanDialog& dialog) {
        SettingsTreeWidget* const tree = dialog.UserTree();
        ASSERT_NE(tree, nullptr);
        ASSERT_GE(tree->topLevelItemCount(), 1);
        using TolvanParameterKeys::kSharpenAmount;
        // A Return that pressed OK may have released the window: nothing of it is touched then.
        const QPointer<TolvanDialog> window(&dialog);
        for (const bool down : { false, true }) {
            SCOPED_TRACE(down ? "click, Down, Return" : "click, Return");
            QApplication::setActiveWindow(nullptr);
            QTreeWidgetItem* const first = tree->topLevelItem(0);
            QTest::mouseClick(
                tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(first).center());
            QCoreApplication::processEvents();
            EXPECT_EQ(dialog.focusWidget(), tree) << "the click gave the tree the keyboard";
            // An edit after the load, which Return on the item undoes by loading it again.
            dialog.OnUIParameterChanged(kSharpenAmount, 70);
            ASSERT_EQ(GetIntParameter(dialog.Session().Parameters(), kSharpenAmount), 70);
            // Keys as the window system delivers them: to the window, which hands them on.
            if (down)
                QTest::keyClick(dialog.windowHandle(), Qt::Key_Down);
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
            QCoreApplication::processEvents();
            ASSERT_TRUE(window && window->isVisible()) << "Return in the tree pressed OK";
            EXPECT_EQ(dialog.CancelledFlag(), 1);
            EXPECT_EQ(GetIntParameter(dialog.Session().Parameters(), kSharpenAmount), 25) << "Return loaded the setting";
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
            QCoreApplication::processEvents();
            EXPECT_TRUE(dialog.isVisible()) << "the tree keeps Escape";
        }
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original) << "Return in a tree wrote the photograph";
}

// The editor's own shortcuts (Space, H, Z, A, comma, period) are for its own window only: in an
// alert Space presses the alert's button, in a dialog it toggles a check box, in an open list
// comma and period are the list's, not a step to another factory setting.
TEST_F(EditorKeys, ShortcutsLeaveOtherWindowsTheirKeys)
{
    // Factory settings to step through, so that a step the open list let through would show.
    ASSERT_TRUE(
        PlaceSettingCopies(FactorySettingsRoot() + QStringLiteral("/Tolvan"), { "Factory Default", "Second" }));
    const int code = RunEditor([&](TolvanDialog& dialog) {
        // An alert: Space presses its default button, as Return does.
        EXPECT_EQ(RunAlert(dialog, [](QAbstractButton* ok) { QTest::keyClick(ok, Qt::Key_Space); }), QMessageBox::Ok)
            << "Space pressed the alert's button";
        EXPECT_FALSE(IsTemporaryHandActive());
        EXPECT_EQ(boxes->UnexpectedCount(), 0) << "the alert was left open";

        // A dialog with check boxes: Space toggles the one with the keyboard.
        bool toggled = false;
        boxes->Then([&toggled](QWidget* preferences) {
            QCheckBox* box = nullptr;
            for (QCheckBox* const candidate : preferences->findChildren<QCheckBox*>())
                if (!box && candidate->isVisible() && candidate->isEnabled())
                    box = candidate;
            ASSERT_NE(box, nullptr);
            box->setFocus(Qt::OtherFocusReason);
            const bool before = box->isChecked();
            QTest::keyClick(box, Qt::Key_Space);
            toggled = box->isChecked() != before;
            ModalWidgetDriver::PressButton(preferences, QStringLiteral("Cancel"));
        });
        QMetaObject::invokeMethod(&dialog, "ShowPreferences");
        EXPECT_TRUE(toggled) << "Space toggled the preferences' check box";
        EXPECT_FALSE(IsTemporaryHandActive());
        EXPECT_EQ(boxes->UnexpectedCount(), 0);

        // An open list: comma and period stay in it; the factory setting is the one it was.
        SettingsTreeWidget* const factory = dialog.FactoryTree();
        ASSERT_NE(factory, nullptr);
        ASSERT_GE(factory->topLevelItemCount(), 2) << "factory settings to step through";
        factory->setCurrentItem(factory->topLevelItem(0));
        QTreeWidgetItem* const settingBefore = factory->currentItem();
        const FilterParameters parametersBefore = dialog.Session().Parameters();
        QComboBox* const list = dialog.SizeView()->UnitMenu();
        Focus(dialog, list);
        Type(Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(list->view()->isVisible());
        Type(Qt::Key_Period);
        Type(Qt::Key_Comma);
        Type(Qt::Key_Period);
        EXPECT_EQ(factory->currentItem(), settingBefore);
        EXPECT_EQ(dialog.Session().Parameters(), parametersBefore);
        Type(Qt::Key_Escape);
        EXPECT_FALSE(list->view()->isVisible());
        EXPECT_TRUE(dialog.isVisible());
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original);
}

// Space on a mode switch's button with the keyboard switches to that mode, as on any checkable
// button: the button takes both the press and the release, so it ends checked and not held down,
// and the preview's temporary hand never comes on.
TEST_F(EditorKeys, SpaceOnAModeButtonSwitchesToItsMode)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        QPushButton* const stretch = dialog.ModeSwitch()->Button(TolvanParameterKeys::kStretch);
        ASSERT_NE(stretch, nullptr);
        ASSERT_FALSE(stretch->isChecked());
        Focus(dialog, stretch);
        Type(Qt::Key_Space);
        EXPECT_TRUE(stretch->isChecked()) << "Space switched to Stretch";
        EXPECT_FALSE(stretch->isDown()) << "the button was left held down";
        EXPECT_FALSE(IsTemporaryHandActive());
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original);
}

// The size fields take digits: the tool keys typed into one are the window's, as a person typing a
// width and then pressing Z for the zoom expects; comma and period step through nothing there.
TEST_F(EditorKeys, TheSizeFieldsLeaveTheToolKeysToTheWindow)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        SizeLineEdit* const field = dialog.SizeView()->WidthField();
        Focus(dialog, field);
        const QString before = field->text();
        for (const auto& [key, tool] : { std::pair<Qt::Key, int> { Qt::Key_Z, 2 }, { Qt::Key_A, 1 }, { Qt::Key_H, 0 } }) {
            Type(key);
            EXPECT_EQ(dialog.Tool(), tool) << QKeySequence(key).toString().toStdString();
        }
        EXPECT_EQ(field->text(), before) << "no letter went into the field";
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original);
}

// A key event as the window system sends it to a window: with its own time stamp.
void SendToWindow(QWidget& window, QEvent::Type type, Qt::Key key, ulong timestamp, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
    QCoreApplication::processEvents();
}

// Return pressed in an alert, which closes on the press: the key is still held when the editor
// gets the keyboard back, and what reaches it of that key (a press while it is down, the window
// system's repeat as a release and a press of one time stamp, a press flagged as a repeat) never
// presses OK. Once the key has gone up, a fresh Return does.
TEST_F(EditorKeys, OnlyAFreshPressInTheEditorPressesOk)
{
    bool openThroughout = true;
    const int code = RunEditor([&](TolvanDialog& dialog) {
        Focus(dialog, dialog.SizeView()->UnitMenu());
        // Pressed as the keyboard delivers it: to the alert's window, which hands it to its button.
        EXPECT_EQ(RunAlert(dialog, [](QAbstractButton* ok) { QTest::keyPress(ok->window()->windowHandle(), Qt::Key_Return); }),
            QMessageBox::Ok);
        Focus(dialog, dialog.SizeView()->UnitMenu());
        // A press that wrongly ends the window may have it released before the next one.
        const QPointer<TolvanDialog> window(&dialog);
        const auto stillOpen = [&window] { return window && window->isVisible(); };
        SendToWindow(dialog, QEvent::KeyPress, Qt::Key_Return, 2000);
        openThroughout = openThroughout && stillOpen();
        if (!stillOpen())
            return;
        SendToWindow(dialog, QEvent::KeyRelease, Qt::Key_Return, 2040);
        SendToWindow(dialog, QEvent::KeyPress, Qt::Key_Return, 2040);
        openThroughout = openThroughout && stillOpen();
        if (!stillOpen())
            return;
        SendToWindow(dialog, QEvent::KeyRelease, Qt::Key_Return, 2080, true);
        SendToWindow(dialog, QEvent::KeyPress, Qt::Key_Return, 2080, true);
        openThroughout = openThroughout && stillOpen();
        if (!stillOpen())
            return;
        EXPECT_EQ(dialog.CancelledFlag(), 1);
        // The key goes up; the next press is the user's own.
        SendToWindow(dialog, QEvent::KeyRelease, Qt::Key_Return, 2100);
        SendToWindow(dialog, QEvent::KeyPress, Qt::Key_Return, 5000);
    });
    EXPECT_TRUE(openThroughout) << "a key that began in the alert pressed OK";
    EXPECT_EQ(code, 0);
    EXPECT_NE(ReadFile(photograph), original) << "the fresh Return pressed OK";
}

// Return kept by a field, then Return once no widget has the keyboard: both synthesised (no time
// stamp) one after the other from one place in memory, as a program that types for a person sends
// them, and with no release in between. The second is a key of its own, the window's: OK.
TEST_F(EditorKeys, TwoSynthesisedReturnsInARowAreTwoKeys)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        const auto press = [](QWidget* to) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(to, &event);
            QCoreApplication::processEvents();
        };
        SizeLineEdit* const field = dialog.SizeView()->WidthField();
        Focus(dialog, field);
        const QPointer<TolvanDialog> window(&dialog);
        press(field);
        ASSERT_TRUE(window && window->isVisible()) << "the field keeps its Return";
        field->clearFocus();
        ASSERT_EQ(dialog.focusWidget(), nullptr);
        press(&dialog);
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(ReadFile(photograph), original) << "the second Return pressed OK";
}

// A key held while the window loses the keyboard goes up somewhere else: held in a field when the
// application is left, Return's next press in the window is a fresh one again (OK); Space held
// over the preview ends its temporary hand when the window loses the keyboard, to another
// application or to a box of its own.
TEST_F(EditorKeys, AKeyHeldWhileTheWindowLosesTheKeyboardEndsThere)
{
    const int code = RunEditor([&](TolvanDialog& dialog) {
        // The application loses the keyboard as the window system says it: no window of it is
        // active any more, and the application is told it is no longer the active one.
        const auto leaveTheApplication = [] {
            QApplication::setActiveWindow(nullptr);
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QCoreApplication::sendEvent(qApp, &deactivate);
        };
        QWidget box;
        for (const bool toABox : { false, true }) {
            SCOPED_TRACE(toABox ? "a box" : "another application");
            Focus(dialog, dialog.View());
            SendToWindow(dialog, QEvent::KeyPress, Qt::Key_Space, 900);
            ASSERT_TRUE(IsTemporaryHandActive());
            if (toABox) {
                box.show();
                QApplication::setActiveWindow(&box);
            } else {
                leaveTheApplication();
            }
            QCoreApplication::processEvents();
            EXPECT_FALSE(IsTemporaryHandActive()) << "the hand ended with the keyboard gone";
            EXPECT_FALSE(dialog.PreviewScene()->IsShowingOriginal());
        }
        box.hide();

        Focus(dialog, dialog.SizeView()->WidthField());
        SendToWindow(dialog, QEvent::KeyPress, Qt::Key_Return, 1000);
        ASSERT_TRUE(dialog.isVisible()) << "the field keeps its Return";
        // The key goes up in another application.
        leaveTheApplication();
        Focus(dialog, dialog.SizeView()->UnitMenu());
        SendToWindow(dialog, QEvent::KeyPress, Qt::Key_Return, 5000);
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(ReadFile(photograph), original) << "the fresh Return pressed OK";
}

// A field that hides as it takes Return (as an entry that closes on it), with the keyboard moving
// on to the OK button: the Return was the field's, and presses nothing else; the window stays.
TEST_F(EditorKeys, AReturnWhoseWidgetVanishesAsItTakesItPressesNothing)
{
    bool openAfterwards = false;
    const int code = RunEditor([&](TolvanDialog& dialog) {
        auto* const entry = new QLineEdit(dialog.ControlsPane());
        entry->show();
        QObject::connect(entry, &QLineEdit::returnPressed, entry, &QWidget::hide);
        QWidget::setTabOrder(entry, dialog.OkButton());
        Focus(dialog, entry);
        const QPointer<TolvanDialog> window(&dialog);
        Type(Qt::Key_Return);
        ASSERT_FALSE(entry->isVisible()) << "the field took the Return";
        openAfterwards = window && window->isVisible() && window->CancelledFlag() == 1;
        if (window && window->isVisible())
            QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(openAfterwards) << "the field's Return pressed a button";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(photograph), original);
}

// What a key typed into a widget of the window must do.
enum class KeyOutcome {
    Kept, // the widget keeps it (or nothing happens): the window stays open
    Ok, // the photograph is rendered and written over its source
    Cancel, // the window closes and writes nothing
};

// A kind of widget that can have the keyboard, found in the window by a function: for the spin
// box beside a slider the photograph is first set to be enlarged, which enables the enlargement
// sliders (whole numbers), and for the decimal one the output sharpening is set to Custom, which
// enables its radius.
struct WidgetKind {
    const char* name;
    QWidget* (*find)(TolvanDialog& dialog);
};

const WidgetKind kSizeField { "size field", [](TolvanDialog& d) -> QWidget* { return d.SizeView()->WidthField(); } };
const WidgetKind kZoomField { "zoom field", [](TolvanDialog& d) -> QWidget* { return d.ZoomField(); } };
const WidgetKind kSpinBox { "spin box beside a slider", [](TolvanDialog& d) -> QWidget* {
                               d.OnUIParameterChanged(TolvanParameterKeys::kWidth, 128.0);
                               QCoreApplication::processEvents();
                               for (SliderControl* const slider : d.findChildren<SliderControl*>())
                                   if (slider->SpinBox() && slider->SpinBox()->isEnabled()
                                       && slider->SpinBox()->isVisibleTo(&d))
                                       return slider->SpinBox();
                               return nullptr;
                           } };
const WidgetKind kDecimalSpinBox { "decimal spin box beside a slider", [](TolvanDialog& d) -> QWidget* {
                                      auto* const sharpen = d.findChild<TolvanOutputSharpenView*>();
                                      if (!sharpen)
                                          return nullptr;
                                      sharpen->TypeMenu()->setCurrentIndex(TolvanOutputSharpenView::kCustomType);
                                      QCoreApplication::processEvents();
                                      QAbstractSpinBox* const radius = sharpen->RadiusSlider()->SpinBox();
                                      return radius->isEnabled() && radius->isVisibleTo(&d) ? radius : nullptr;
                                  } };
const WidgetKind kClosedList { "closed list", [](TolvanDialog& d) -> QWidget* { return d.SizeView()->UnitMenu(); } };
const WidgetKind kUserTree { "user settings tree", [](TolvanDialog& d) -> QWidget* { return d.UserTree(); } };
const WidgetKind kFactoryTree { "factory settings tree", [](TolvanDialog& d) -> QWidget* { return d.FactoryTree(); } };
const WidgetKind kOkButton { "OK button", [](TolvanDialog& d) -> QWidget* { return d.OkButton(); } };
const WidgetKind kCancelButton { "Cancel button", [](TolvanDialog& d) -> QWidget* { return d.CancelButton(); } };
const WidgetKind kSaveButton { "Save button", [](TolvanDialog& d) -> QWidget* { return d.SaveButton(); } };
const WidgetKind kModeButton { "mode button",
    [](TolvanDialog& d) -> QWidget* { return d.ModeSwitch()->Button(TolvanParameterKeys::kStretch); } };

struct KeyRow {
    const WidgetKind& widget;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    KeyOutcome outcome;
};

std::string KeyText(const KeyRow& row)
{
    // Punctuation by name, so that the rows' names tell comma from period.
    const std::string modifiers
        = QKeySequence(int(row.modifiers & ~Qt::KeypadModifier)).toString().toStdString();
    std::string key;
    if (row.key == Qt::Key_Comma)
        key = "Comma";
    else if (row.key == Qt::Key_Period)
        key = "Period";
    else
        key = QKeySequence(int(row.key)).toString().toStdString();
    return modifiers + key + ((row.modifiers & Qt::KeypadModifier) ? " on the keypad" : "");
}

std::ostream& operator<<(std::ostream& out, const KeyRow& row)
{
    return out << row.widget.name << " " << KeyText(row);
}

class EditorKeyRule : public EditorKeys, public testing::WithParamInterface<KeyRow> { };

// Every kind of widget that can have the keyboard in the window, under Return, Enter and Escape
// with and without modifiers, Space, and comma and period: what the key does, and the photograph
// byte for byte after it. A key the widget keeps acts as none of the window's shortcuts either:
// the tool and the factory setting stay (there is one before and one after the current).
TEST_P(EditorKeyRule, DecidesWhatTheKeyDoes)
{
    const KeyRow& row = GetParam();
    ASSERT_TRUE(PlaceSettingCopies(FactorySettingsRoot() + QStringLiteral("/Tolvan"), { "A", "Factory Default", "Z" }));
    bool ended = true;
    const int code = RunEditor([&](TolvanDialog& dialog) {
        SettingsTreeWidget* const factory = dialog.FactoryTree();
        ASSERT_NE(factory, nullptr);
        ASSERT_GE(factory->topLevelItemCount(), 3) << "factory settings to step through either way";
        factory->setCurrentItem(factory->topLevelItem(1));
        const QTreeWidgetItem* const settingBefore = factory->currentItem();
        const int toolBefore = dialog.Tool();
        QWidget* const widget = row.widget.find(dialog);
        ASSERT_NE(widget, nullptr);
        Focus(dialog, widget);
        // A key that ends the window may have it released before the key's events are over.
        const QPointer<TolvanDialog> window(&dialog);
        Type(row.key, row.modifiers);
        ended = !window || !window->isVisible();
        if (!ended) {
            EXPECT_EQ(window->CancelledFlag(), 1);
            EXPECT_EQ(window->FactoryTree()->currentItem(), settingBefore) << "no step to another factory setting";
            EXPECT_EQ(window->Tool(), toolBefore) << "no other tool";
            EXPECT_FALSE(IsTemporaryHandActive()) << "a hand begun by the key ended with it";
            QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ended, row.outcome != KeyOutcome::Kept) << "the window " << (ended ? "closed" : "stayed open");
    if (row.outcome == KeyOutcome::Ok)
        EXPECT_NE(ReadFile(photograph), original) << "OK wrote the photograph";
    else
        EXPECT_EQ(ReadFile(photograph), original) << "only OK writes the photograph";
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;

INSTANTIATE_TEST_SUITE_P(EveryWidgetKind, EditorKeyRule,
    testing::Values(
        // Fields and spin boxes end or keep their entry.
        KeyRow { kSizeField, Qt::Key_Return, kNone, KeyOutcome::Kept },
        KeyRow { kSizeField, Qt::Key_Enter, kKeypad, KeyOutcome::Kept },
        KeyRow { kSizeField, Qt::Key_Escape, kNone, KeyOutcome::Kept },
        KeyRow { kSizeField, Qt::Key_Return, kCtrl, KeyOutcome::Kept },
        KeyRow { kZoomField, Qt::Key_Return, kNone, KeyOutcome::Kept },
        KeyRow { kZoomField, Qt::Key_Escape, kNone, KeyOutcome::Kept },
        KeyRow { kSpinBox, Qt::Key_Return, kNone, KeyOutcome::Kept },
        KeyRow { kSpinBox, Qt::Key_Enter, kKeypad, KeyOutcome::Kept },
        KeyRow { kSpinBox, Qt::Key_Escape, kNone, KeyOutcome::Kept },
        KeyRow { kDecimalSpinBox, Qt::Key_Return, kNone, KeyOutcome::Kept },
        KeyRow { kDecimalSpinBox, Qt::Key_Escape, kNone, KeyOutcome::Kept },
        // The settings trees keep Return (it loads their item) and Escape, with a modifier too.
        KeyRow { kUserTree, Qt::Key_Return, kNone, KeyOutcome::Kept },
        KeyRow { kUserTree, Qt::Key_Escape, kNone, KeyOutcome::Kept },
        KeyRow { kUserTree, Qt::Key_Return, kShift, KeyOutcome::Kept },
        KeyRow { kUserTree, Qt::Key_Return, kCtrl, KeyOutcome::Kept },
        KeyRow { kUserTree, Qt::Key_Return, kAlt, KeyOutcome::Kept },
        KeyRow { kFactoryTree, Qt::Key_Return, kNone, KeyOutcome::Kept },
        KeyRow { kFactoryTree, Qt::Key_Enter, kKeypad, KeyOutcome::Kept },
        KeyRow { kFactoryTree, Qt::Key_Escape, kNone, KeyOutcome::Kept },
        KeyRow { kFactoryTree, Qt::Key_Return, kShift, KeyOutcome::Kept },
        KeyRow { kFactoryTree, Qt::Key_Return, kCtrl, KeyOutcome::Kept },
        KeyRow { kFactoryTree, Qt::Key_Return, kAlt, KeyOutcome::Kept },
        // A closed list takes neither: OK and Cancel.
        KeyRow { kClosedList, Qt::Key_Return, kNone, KeyOutcome::Ok },
        KeyRow { kClosedList, Qt::Key_Enter, kKeypad, KeyOutcome::Ok },
        KeyRow { kClosedList, Qt::Key_Escape, kNone, KeyOutcome::Cancel },
        // A push button with the keyboard is pressed by Return; Escape is Cancel on every one; a
        // checkable mode button leaves Return to OK.
        KeyRow { kOkButton, Qt::Key_Return, kNone, KeyOutcome::Ok },
        KeyRow { kOkButton, Qt::Key_Escape, kNone, KeyOutcome::Cancel },
        KeyRow { kCancelButton, Qt::Key_Return, kNone, KeyOutcome::Cancel },
        KeyRow { kCancelButton, Qt::Key_Enter, kKeypad, KeyOutcome::Cancel },
        KeyRow { kCancelButton, Qt::Key_Escape, kNone, KeyOutcome::Cancel },
        KeyRow { kSaveButton, Qt::Key_Escape, kNone, KeyOutcome::Cancel },
        KeyRow { kModeButton, Qt::Key_Return, kNone, KeyOutcome::Ok },
        KeyRow { kModeButton, Qt::Key_Escape, kNone, KeyOutcome::Cancel },
        // With Ctrl, Shift or Alt held, Return, Enter and Escape are none of OK and Cancel; only
        // the OK button itself, the window's default, is pressed by Return whatever is held.
        KeyRow { kClosedList, Qt::Key_Return, kCtrl, KeyOutcome::Kept },
        KeyRow { kClosedList, Qt::Key_Return, kShift, KeyOutcome::Kept },
        KeyRow { kClosedList, Qt::Key_Enter, kKeypad | kShift, KeyOutcome::Kept },
        KeyRow { kClosedList, Qt::Key_Escape, kCtrl, KeyOutcome::Kept },
        KeyRow { kOkButton, Qt::Key_Return, kCtrl, KeyOutcome::Ok },
        KeyRow { kOkButton, Qt::Key_Escape, kAlt, KeyOutcome::Kept },
        KeyRow { kSaveButton, Qt::Key_Return, kShift, KeyOutcome::Kept },
        // Space on a push button that switches no mode is the window's temporary hand, never a
        // press of the button: not OK over the photograph, not Cancel, not Save.
        KeyRow { kOkButton, Qt::Key_Space, kNone, KeyOutcome::Kept },
        KeyRow { kCancelButton, Qt::Key_Space, kNone, KeyOutcome::Kept },
        KeyRow { kSaveButton, Qt::Key_Space, kNone, KeyOutcome::Kept },
        // Comma and period typed into a spin box or a text field are the field's characters (the
        // decimal separator in many locales), no step to another factory setting.
        KeyRow { kSpinBox, Qt::Key_Comma, kNone, KeyOutcome::Kept },
        KeyRow { kSpinBox, Qt::Key_Period, kNone, KeyOutcome::Kept },
        KeyRow { kDecimalSpinBox, Qt::Key_Comma, kNone, KeyOutcome::Kept },
        KeyRow { kDecimalSpinBox, Qt::Key_Period, kNone, KeyOutcome::Kept },
        KeyRow { kZoomField, Qt::Key_Comma, kNone, KeyOutcome::Kept },
        KeyRow { kZoomField, Qt::Key_Period, kNone, KeyOutcome::Kept },
        KeyRow { kSizeField, Qt::Key_Period, kNone, KeyOutcome::Kept }),
    [](const testing::TestParamInfo<KeyRow>& info) {
        std::string name = std::string(info.param.widget.name) + "_" + KeyText(info.param);
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
