// The slider controls and their parts driven as a person would: slider drags and clicks, typed
// numbers, arrow clicks and keys, the wheel; what they show and what they emit, in order.
#include "ui/CustomSlider.h"
#include "ui/DoubleSliderControl.h"
#include "ui/DoubleSpinBox.h"
#include "ui/IntSliderControl.h"
#include "ui/IntSpinBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by name and reads one suppression per line. A leak is ignored
    // when its stack passes through the named library.
    return "leak:libqoffscreen.so\n";
}

namespace {

// QApplication takes argc by reference and goes on using argv, so both need to outlive each
// application object the tests create. The program name is a writable array because argv is not
// const.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

constexpr int kKey = 0x53537368; // any key

// A window that records the wheel and key events that reach it from its children.
class Window : public QWidget {
public:
    int wheels = 0;
    std::vector<QKeySequence> keys;
    // Joins the recorded keys with a semicolon after each, for example "Ctrl+Z;Ctrl+Y;", so one
    // comparison checks both their number and their order.
    std::string KeyTexts() const
    {
        std::string texts;
        for (const QKeySequence& key : keys)
            texts += key.toString().toStdString() + ";";
        return texts;
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        // Accepting ends the event's way up through the parents, so one turn of the wheel counts
        // once.
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift)
            return; // QTest presses the modifier first
        // A key sequence is built from one integer with the modifiers and the key combined, so Z
        // with the Control modifier reads "Ctrl+Z".
        keys.emplace_back(static_cast<int>(event->modifiers()) | event->key());
        event->accept();
    }
};

// Everything a control emits, in order: "value <v>" and "undo".
class Recorder : public QObject {
public:
    std::vector<std::string> events;

    // Call it once for each control and after the control is set up, since it records from then
    // on. The recorder is the context object of both connections, so they end with either side,
    // and values are kept as text: 15.26 becomes "value 15.26".
    void Watch(SliderControl* control)
    {
        connect(control, &ParameterControl::ValueChanged, this, [this](int, const QVariant& value) {
            events.push_back("value " + value.toString().toStdString());
        });
        connect(control, &SliderControl::AddUndoStep, this, [this] { events.push_back("undo"); });
    }
};

class SliderControlsTest : public testing::Test {
protected:
    // Puts the child into the shared window and waits until the window is active, because without
    // that no child gets the keyboard focus. It may be called several times, and the controls then
    // lie one below the other.
    void Show(QWidget* child)
    {
        layout->addWidget(child);
        child->show();
        window.resize(400, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The slider's own way to fill a style option is protected, so the option is rebuilt from its
    // public getters. The result is in the slider's coordinates and depends on the current size,
    // so ask for it after Show.
    static QRect GrooveOf(CustomSlider* slider)
    {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.tickPosition = slider->tickPosition();
        option.subControls = QStyle::SC_All;
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    }

    // Works like GrooveOf for the spin box and gives the middle of the up arrow in the spin box's
    // coordinates, ready for a simulated press.
    static QPoint UpArrowOf(QAbstractSpinBox* spinBox)
    {
        QStyleOptionSpinBox option;
        option.initFrom(spinBox);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame
            | QStyle::SC_SpinBoxEditField;
        option.buttonSymbols = spinBox->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = spinBox->hasFrame();
        return spinBox->style()
            ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spinBox)
            .center();
    }

    // Selects the old text first, so the typed text replaces it. It commits nothing: that takes
    // Return or a loss of focus afterwards.
    static void TypeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // The order of the members matters. The application must exist before the first widget and is
    // destroyed last, while the recorder goes first and so hears nothing from controls that die
    // with the window.
    QApplication application { argc, argv };
    Window window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QLineEdit* elsewhere = new QLineEdit(&window); // takes the focus away
    Recorder recorder;
};

// The slider has 1000 steps whatever the range, so a position p stands for 0.5 + p / 1000 * 29.5.
// Position 500 gives 15.25.
TEST_F(SliderControlsTest, DoubleSliderMapsPositionsToValuesAndBack)
{
    auto* control = new DoubleSliderControl(kKey, "Radius", "tip", 0.5, 30);
    Show(control);
    recorder.Watch(control);
    CustomSlider* slider = control->Slider();
    DoubleSpinBox* field = control->NumberField();
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 1000);

    struct Case {
        int position;
        double value;
    };
    for (const Case& c : { Case { 0, 0.5 }, Case { 1000, 30.0 }, Case { 500, 15.25 } }) {
        SCOPED_TRACE(c.position);
        recorder.events.clear();
        // Setting a slider to the value it already has emits nothing. It is first moved to another
        // position, 1 for the case 0 and 0 for the others, and the events of that move are thrown
        // away.
        slider->setValue(c.position == 0 ? 1 : 0); // a real change each time
        recorder.events.clear();
        slider->setValue(c.position);
        EXPECT_DOUBLE_EQ(field->value(), c.value);
        ASSERT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(recorder.events[0], "value " + QString::number(c.value).toStdString());
        // Moving the slider hands the focus to the number field with its whole text selected, so a
        // number typed next replaces the old one.
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->TextField()->selectedText(), field->text());
    }

    // A committed number puts the slider at its rounded position, then is emitted once, then the
    // edit is done.
    recorder.events.clear();
    // 15.26 lies at (15.26 - 0.5) / 29.5 * 1000 = 500.3, which rounds to position 500. That
    // position alone would mean 15.25, so the check below shows that the typed number is emitted
    // and not the one read back from the slider.
    TypeInto(field->TextField(), "15.26");
    EXPECT_EQ(recorder.events, std::vector<std::string> {});
    QTest::keyClick(field->TextField(), Qt::Key_Return);
    EXPECT_EQ(slider->value(), 500);
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "value 15.26", "undo" }));

    // A pushed value beyond the range: the slider at its end, the field at the maximum, silence.
    recorder.events.clear();
    // 40 is above the maximum of 30. Both parts stop at their ends, and the corrected value is not
    // reported back.
    control->SetValueWithKey(kKey, 40.0);
    EXPECT_EQ(slider->value(), 1000);
    EXPECT_DOUBLE_EQ(field->value(), 30.0);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(SliderControlsTest, PushedValuesShowOnlyForTheControlsOwnKeyAndAreNotEchoed)
{
    auto* intControl = new IntSliderControl(kKey, "Grain", "tip", 0, 100);
    auto* doubleControl = new DoubleSliderControl(kKey, "Radius", "tip", 0.5, 30);
    Show(intControl);
    Show(doubleControl);
    recorder.Watch(intControl);
    recorder.Watch(doubleControl);

    // A key that is not the control's own must leave it at its starting value: 0 for the whole
    // number and 0.5, the minimum, for the real one.
    intControl->SetValueWithKey(kKey + 1, 70);
    doubleControl->SetValueWithKey(kKey + 1, 20.0);
    EXPECT_EQ(intControl->Slider()->value(), 0);
    EXPECT_EQ(intControl->NumberField()->value(), 0);
    EXPECT_EQ(doubleControl->Slider()->value(), 0);
    EXPECT_DOUBLE_EQ(doubleControl->NumberField()->value(), 0.5);

    intControl->SetValueWithKey(kKey, 70);
    doubleControl->SetValueWithKey(kKey, 15.25);
    EXPECT_EQ(intControl->Slider()->value(), 70);
    EXPECT_EQ(intControl->NumberField()->value(), 70);
    EXPECT_EQ(doubleControl->Slider()->value(), 500);
    EXPECT_DOUBLE_EQ(doubleControl->NumberField()->value(), 15.25);
    // Pushed values come from outside. Emitting them again would send the change back to where it
    // came from, so both controls stay silent although slider and field moved.
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(intControl->ParameterKeys(), QList<int> { kKey });
}

TEST_F(SliderControlsTest, TypedNumberMovesTheSliderAtOnceAndIsEmittedWhenCommitted)
{
    struct Case {
        const char* name;
        bool byReturn;
    };
    for (const Case& c : { Case { "Return", true }, Case { "focus loss", false } }) {
        SCOPED_TRACE(c.name);
        auto* control = new IntSliderControl(kKey, "Grain", "tip", 0, 100);
        Show(control);
        // The recorder outlives the control of the first round, so its events are cleared before
        // the second.
        recorder.events.clear();
        recorder.Watch(control);
        TypeInto(control->NumberField()->TextField(), "7");
        // Slider and field follow the typing at once, but nothing is emitted until the number is
        // committed. Listeners therefore do not see half-typed numbers.
        EXPECT_EQ(control->Slider()->value(), 7);
        EXPECT_TRUE(recorder.events.empty());
        if (c.byReturn)
            QTest::keyClick(control->NumberField()->TextField(), Qt::Key_Return);
        else
            elsewhere->setFocus();
        // Both ways of committing give the same two events, once each and with the value ahead of
        // the undo step.
        EXPECT_EQ(recorder.events, (std::vector<std::string> { "value 7", "undo" }));
        delete control;
    }
}

TEST_F(SliderControlsTest, SliderGesturesEmitValuesThenOneUndoStep)
{
    auto* control = new IntSliderControl(kKey, "Grain", "tip", 0, 100);
    Show(control);
    recorder.Watch(control);
    CustomSlider* slider = control->Slider();
    const QRect groove = GrooveOf(slider);

    // A click jumps to the pointer and the release finishes the edit.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(groove.right() - 2, groove.center().y()));
    EXPECT_GE(slider->value(), 95);
    // Exactly two events: one value for the jump and one undo step for the release.
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[1], "undo");
    EXPECT_EQ(control->NumberField()->value(), slider->value());

    // A right click neither jumps nor records a step.
    recorder.events.clear();
    const int before = slider->value();
    // The press is at the far end from the present value, so a jump would show clearly as a value
    // near 0.
    QTest::mouseClick(slider, Qt::RightButton, {}, QPoint(groove.left() + 2, groove.center().y()));
    EXPECT_EQ(slider->value(), before);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(SliderControlsTest, DoubleClickGivesZeroAndSymmetricSlidersCatchAtTheCentre)
{
    struct Case {
        int minimum;
        int maximum;
        int expected;
    };
    // Zero is brought into the range, so a slider from 10 to 100 goes to 10. In the other two
    // cases zero is inside the range and is reached exactly.
    for (const Case& c : { Case { 0, 100, 0 }, Case { -100, 100, 0 }, Case { 10, 100, 10 } }) {
        SCOPED_TRACE(c.minimum);
        auto* control = new IntSliderControl(kKey, "Amount", "tip", c.minimum, c.maximum);
        Show(control);
        control->SetValueWithKey(kKey, 60);
        CustomSlider* slider = control->Slider();
        const QRect groove = GrooveOf(slider);
        // The double click is near the right end, where a plain jump to the pointer would leave a
        // high value. The expected result shows that the reset wins over the jump.
        QTest::mouseDClick(slider, Qt::LeftButton, {}, QPoint(groove.right() - 3, groove.center().y()));
        EXPECT_EQ(slider->value(), c.expected);
        delete control;
    }

    // The real-number control's 0 is the slider's first position: its minimum.
    auto* radius = new DoubleSliderControl(kKey, "Radius", "tip", 0.5, 30);
    Show(radius);
    radius->SetValueWithKey(kKey, 20.0);
    const QRect radiusGroove = GrooveOf(radius->Slider());
    QTest::mouseDClick(radius->Slider(), Qt::LeftButton, {}, radiusGroove.center());
    EXPECT_EQ(radius->Slider()->value(), 0);
    EXPECT_DOUBLE_EQ(radius->NumberField()->value(), 0.5);

    // Dragging across the centre of a symmetric slider holds 0 within 4 pixels of it.
    auto* symmetric = new IntSliderControl(kKey, "Balance", "tip", -100, 100);
    Show(symmetric);
    CustomSlider* slider = symmetric->Slider();
    const QRect groove = GrooveOf(slider);
    // The groove's own middle is used and not the widget's, since the catch is measured from where
    // the value 0 lies on the groove.
    const int centre = (groove.left() + groove.right()) / 2;
    const int y = groove.center().y();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(groove.left() + 5, y));
    // The pointer stops on both sides of the centre and at both limits of the catch, and the value
    // must be 0 at each stop.
    for (const int dx : { -4, 0, 3, 4 }) {
        // The event is made by hand so that it reports the left button as held, which is what
        // makes the move a drag. The button that caused it is none, as for real moves.
        QMouseEvent move(QEvent::MouseMove, QPointF(centre + dx, y),
            slider->mapToGlobal(QPoint(centre + dx, y)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        EXPECT_EQ(slider->value(), 0) << dx;
    }
    // Thirty pixels is well past the catch, so the slider must follow the pointer again and leave
    // 0.
    QMouseEvent away(QEvent::MouseMove, QPointF(centre + 30, y), slider->mapToGlobal(QPoint(centre + 30, y)),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &away);
    EXPECT_GT(slider->value(), 0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(centre + 30, y));
}

TEST_F(SliderControlsTest, IntSpinBoxReadsWhatIsLeftInItsFieldWithinItsRange)
{
    struct Case {
        int minimum;
        int maximum;
        const char* text;
        int expected;
    };
    // An empty field reads as 0 and is then brought into the range: 2 for the range 2 to 30, and 0
    // for the range -5 to 5.
    for (const Case& c : { Case { 2, 30, "", 2 }, Case { -5, 5, "", 0 }, Case { 2, 30, "12", 12 } }) {
        SCOPED_TRACE(c.minimum);
        auto* spinBox = new IntSpinBox;
        spinBox->setRange(c.minimum, c.maximum);
        // The starting value 4 differs from all the expected results, so a field that simply kept
        // its old number would fail.
        spinBox->setValue(4);
        Show(spinBox);
        spinBox->setFocus();
        spinBox->TextField()->clear();
        QTest::keyClicks(spinBox->TextField(), QString::fromLatin1(c.text));
        // Losing the focus makes the spin box read the field and write the accepted number back,
        // so value and text are both checked.
        elsewhere->setFocus();
        EXPECT_EQ(spinBox->value(), c.expected);
        EXPECT_EQ(spinBox->text(), QString::number(c.expected));
        delete spinBox;
    }
}

TEST_F(SliderControlsTest, ShiftStepsByTenAndArrowReleasesCommit)
{
    auto* spinBox = new IntSpinBox;
    spinBox->setRange(0, 100);
    spinBox->setValue(20);
    Show(spinBox);
    QSignalSpy finished(spinBox, &QAbstractSpinBox::editingFinished);
    spinBox->setFocus();

    // The value goes from 20 to 30, back to 20, and then to 21 with the plain key. Shift changes
    // the size of the step, not its direction.
    QTest::keyClick(spinBox, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(spinBox->value(), 30);
    QTest::keyClick(spinBox, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(spinBox->value(), 20);
    QTest::keyClick(spinBox, Qt::Key_Up);
    EXPECT_EQ(spinBox->value(), 21);
    EXPECT_EQ(finished.count(), 3); // each release of an arrow key

    finished.clear();
    const QPoint up = UpArrowOf(spinBox);
    QTest::mousePress(spinBox, Qt::LeftButton, {}, up);
    // The press steps from 21 to 22 at once, but the edit counts as finished only at the release.
    // Holding the arrow down therefore ends in a single commit.
    EXPECT_EQ(spinBox->value(), 22);
    EXPECT_EQ(finished.count(), 0);
    QTest::mouseRelease(spinBox, Qt::LeftButton, {}, up);
    EXPECT_EQ(finished.count(), 1);
    QTest::mouseClick(spinBox, Qt::LeftButton, Qt::ShiftModifier, up);
    EXPECT_EQ(spinBox->value(), 32);

    // The same rules hold for the real-number field.
    auto* real = new DoubleSpinBox;
    real->setRange(0, 100);
    Show(real);
    real->setFocus();
    // The field starts at 0, so a key and a click, both with Shift, bring it to 10 and then to 20.
    QTest::keyClick(real, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(real->value(), 10.0);
    QTest::mouseClick(real, Qt::LeftButton, Qt::ShiftModifier, UpArrowOf(real));
    EXPECT_DOUBLE_EQ(real->value(), 20.0);
}

// A line edit normally handles Ctrl+Z and Ctrl+Y as undo and redo of its own text. Here they have
// to pass up to the window, so that they can act on the settings as a whole.
TEST_F(SliderControlsTest, UndoKeysInANumberFieldReachTheControlNotTheText)
{
    auto* intControl = new IntSliderControl(kKey, "Grain", "tip", 0, 100);
    auto* doubleControl = new DoubleSliderControl(kKey, "Radius", "tip", 0.5, 30);
    Show(intControl);
    Show(doubleControl);
    for (QLineEdit* field :
        { intControl->NumberField()->TextField(), doubleControl->NumberField()->TextField() }) {
        window.keys.clear();
        TypeInto(field, "12");
        // The text is read back after typing and not assumed, as the check is only that the two
        // keys leave it unchanged.
        const QString typed = field->text();
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(field->text(), typed);
        // The window received these two keys and nothing else, so the typed digits stayed in the
        // field.
        EXPECT_EQ(window.KeyTexts(), "Ctrl+Z;Ctrl+Y;");
    }
}

TEST_F(SliderControlsTest, TheWheelChangesNothingAndReachesTheParent)
{
    auto* control = new IntSliderControl(kKey, "Grain", "tip", 0, 100);
    auto* spinBox = new IntSpinBox;
    spinBox->setRange(0, 100);
    Show(control);
    Show(spinBox);
    control->SetValueWithKey(kKey, 50);
    spinBox->setValue(50);
    // The spin box gets the focus because a focused field is the one most likely to take the
    // wheel. It has to pass the event on all the same.
    spinBox->setFocus();

    // The list type is spelled out because the four pointers have different classes and no common
    // type could be deduced.
    for (QWidget* target :
        std::initializer_list<QWidget*> { control->Slider(), control->NumberField(), control, spinBox }) {
        SCOPED_TRACE(target->metaObject()->className());
        const int before = window.wheels;
        const QPoint at = target->rect().center();
        // An angle of 120 is one notch of an ordinary wheel, enough to step a slider or spin box
        // that does take the event.
        QWheelEvent wheel(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As from the window system, whose wheel events go up to the parent while ignored.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(target, &wheel);
        // One more and no further: the event passes through the parents in between and reaches the
        // window a single time.
        EXPECT_EQ(window.wheels, before + 1);
    }
    EXPECT_EQ(control->Slider()->value(), 50);
    EXPECT_EQ(control->NumberField()->value(), 50);
    EXPECT_EQ(spinBox->value(), 50);
    // StrongFocus allows focus by Tab and by click but not by the wheel, so scrolling over a field
    // does not pull the focus to it.
    EXPECT_EQ(spinBox->focusPolicy(), Qt::StrongFocus);
}

} // namespace
