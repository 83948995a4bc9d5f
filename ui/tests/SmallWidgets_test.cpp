// The zoom field, the combo boxes, the double-click button, the toolbar style and the controls
// pane's page, driven by typed keys, clicks and the wheel.
#include "ui/ComboBox.h"
#include "ui/ComboNoWheel.h"
#include "ui/CustomButton.h"
#include "ui/TabWidget.h"
#include "ui/ToolBarStyle.h"
#include "ui/ZoomLineEdit.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name, hence the C linkage, and skips leaks whose stack
    // passes through the named library.
    return "leak:libqoffscreen.so\n";
}

namespace {

// QApplication keeps a reference to argc and the argv pointer, so they live at namespace scope and
// outlast the application in the fixture.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// A window that takes the wheel and key events its children leave.
class Window : public QWidget {
public:
    // Counts only the wheel events that no child accepted on the way up.
    int wheels = 0;
    std::vector<QKeySequence> keys;
    // Ends each key with a semicolon, the last one too, so two keys read "Ctrl+Z;Ctrl+Y;".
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
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift)
            return; // QTest presses the modifier first
        // Modifiers and key share one integer, the form QKeySequence reads, so Control with Z
        // becomes Ctrl+Z.
        keys.emplace_back(static_cast<int>(event->modifiers()) | event->key());
        event->accept();
    }
};

// Turns the wheel one notch (120 units) down over the given point of the target, which would raise
// a scroll bar's value or move a plain combo box to its next item.
void SendWheel(QWidget* target, QPoint at)
{
    QWheelEvent wheel(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the window system, whose wheel events go up to the parent while ignored.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // Calling notify directly matters: sendEvent would clear the spontaneous flag just set, and
    // the event would stop at the target.
    qApp->notify(target, &wheel);
}

// Members are built in the order declared and destroyed in reverse, so the application must stay
// first, and the window must come before the layout and combo box made inside it.
class SmallWidgetsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The zoom field sits in a combo box in a toolbar, as in the window.
        combo->setEditable(true);
        // The combo box takes ownership of the field here, which is why it is created without a
        // parent.
        combo->setLineEdit(zoom);
        layout->addWidget(combo);
        layout->addWidget(elsewhere);
        window.show();
        window.activateWindow();
        // Only widgets in an active window gain and lose focus, and leaving the field is what
        // commits a text. A failure here also skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Types text into the zoom field and leaves it.
    void Enter(const QString& text)
    {
        zoom->setFocus();
        zoom->clear();
        QTest::keyClicks(zoom, text);
        // Moving the focus is the commit; no Return key is sent.
        elsewhere->setFocus();
    }

    QApplication application { argc, argv };
    Window window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    // The window itself plays the toolbar, so whatever the combo box ignores arrives in its
    // counters.
    QWidget* toolbar = &window;
    ComboNoWheel* combo = new ComboNoWheel(toolbar);
    ZoomLineEdit* zoom = new ZoomLineEdit;
    QLineEdit* elsewhere = new QLineEdit;
};

// Each case is typed and left once. The emitted zoom stays within 0.01 and 1.0, while the text may
// lie outside: 101 emits 1.0 but still reads 101%, and 0.5 emits 0.01 but still reads 0.5%. Only
// 150 has its text replaced, by 100%.
TEST_F(SmallWidgetsTest, ZoomFieldEmitsTheHeldZoomAndRewritesOnlyFarOutOfRangeTexts)
{
    QSignalSpy zooms(zoom, &ZoomLineEdit::NewZoomLevel);
    struct Case {
        const char* typed;
        double emitted;
        const char* shown;
    };
    for (const Case& c : { Case { "50", 0.5, "50%" }, Case { "150", 1.0, "100%" },
             Case { "101", 1.0, "101%" }, Case { "0.5", 0.01, "0.5%" }, Case { "25.5", 0.255, "25.5%" } }) {
        SCOPED_TRACE(c.typed);
        zooms.clear();
        Enter(QString::fromLatin1(c.typed));
        // Fatal, since reading the first entry of an empty spy would be out of range.
        ASSERT_EQ(zooms.count(), 1);
        EXPECT_DOUBLE_EQ(zooms.at(0).at(0).toDouble(), c.emitted);
        EXPECT_EQ(zoom->text(), QString::fromLatin1(c.shown));
    }

    // Leaving the field again without a change emits nothing.
    zooms.clear();
    zoom->setFocus();
    elsewhere->setFocus();
    EXPECT_EQ(zooms.count(), 0);

    // A text that does not read re-emits the zoom last shown.
    zoom->newZoomValue(0.25);
    // A zoom reported from outside must not be sent back as if the user had chosen it.
    EXPECT_EQ(zooms.count(), 0);
    // A lone point holds no number, so the 0.25 expected below can only come from the zoom
    // reported above.
    Enter(QStringLiteral("."));
    ASSERT_EQ(zooms.count(), 1);
    EXPECT_DOUBLE_EQ(zooms.at(0).at(0).toDouble(), 0.25);

    // The combo's activation commits too.
    zooms.clear();
    zoom->setFocus();
    zoom->clear();
    QTest::keyClicks(zoom, QStringLiteral("40"));
    // Called while the field still has the focus, so the commit owes nothing to leaving it.
    zoom->textModified();
    ASSERT_EQ(zooms.count(), 1);
    EXPECT_DOUBLE_EQ(zooms.at(0).at(0).toDouble(), 0.4);
}

TEST_F(SmallWidgetsTest, ZoomFieldShowsReportedZooms)
{
    struct Case {
        double zoom;
        const char* shown;
    };
    // Zooms below 1 show two decimals, those from 1 up none. 1.13 has no exact binary form, yet
    // must read 113% and not 112%.
    for (const Case& c : { Case { 1.0 / 3.0, "33.33%" }, Case { 1.0, "100%" }, Case { 0.5, "50.00%" },
             Case { 2.0, "200%" }, Case { 1.13, "113%" }, Case { 0.01, "1.00%" } }) {
        SCOPED_TRACE(c.shown);
        QSignalSpy edits(zoom, &QLineEdit::textChanged);
        zoom->newZoomValue(c.zoom);
        EXPECT_EQ(zoom->text(), QString::fromLatin1(c.shown));
        // The text did change, as neighbouring cases differ, but textChanged stays silent, so a
        // reported zoom does not look like typing.
        EXPECT_EQ(edits.count(), 0);
        // The full value is kept, not the rounded text: a third stays a third, not 0.3333.
        EXPECT_DOUBLE_EQ(zoom->Zoom(), c.zoom);
    }
}

TEST_F(SmallWidgetsTest, ZoomFieldTakesOnlyDigitsAndEditingKeys)
{
    zoom->setFocus();
    zoom->clear();
    // The letter, minus, comma, space and percent sign are dropped, leaving 123.4. Backspace then
    // gives "123.", Left steps before the point and Delete removes it.
    QTest::keyClicks(zoom, QStringLiteral("1a-2, %3.4"));
    EXPECT_EQ(zoom->text(), QStringLiteral("123.4"));
    QTest::keyClick(zoom, Qt::Key_Backspace);
    QTest::keyClick(zoom, Qt::Key_Left);
    QTest::keyClick(zoom, Qt::Key_Delete);
    EXPECT_EQ(zoom->text(), QStringLiteral("123"));

    // Undo and redo go past the combo to the toolbar and leave the text.
    QTest::keyClick(zoom, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(zoom, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(zoom->text(), QStringLiteral("123"));
    // The exact match also shows that none of the refused characters or editing keys above reached
    // the window.
    EXPECT_EQ(window.KeyTexts(), "Ctrl+Z;Ctrl+Y;");
}

TEST_F(SmallWidgetsTest, ComboBoxRestoresAClearedSelectionAndReportsItOnce)
{
    ComboBox box;
    QSignalSpy reported(&box, &ComboBox::sanitizedCurrentIndexChanged);
    box.setCurrentIndex(-1); // nothing to restore yet
    EXPECT_EQ(reported.count(), 0);
    box.addItems({ "a", "b", "c" });
    box.setCurrentIndex(1);
    // Filling the box and choosing an item may report too, so the spy starts afresh before the
    // selection is cleared.
    reported.clear();
    box.setCurrentIndex(-1);
    EXPECT_EQ(box.currentIndex(), 1);
    // Clearing and restoring must look like one change that carries 1, with no report of -1.
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.at(0).at(0).toInt(), 1);
}

TEST_F(SmallWidgetsTest, TheWheelOverTheZoomComboAndThePageChangesNothing)
{
    combo->addItems({ "25%", "50%", "100%" });
    // The middle item, so a step in either direction would show.
    combo->setCurrentIndex(1);
    SendWheel(combo, combo->rect().center());
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(window.wheels, 1);

    auto* page = new TabWidget;
    auto* contents = new QWidget;
    // Far taller than the page's 200 pixels, so there is something to scroll.
    contents->setMinimumSize(200, 2000);
    page->setWidget(contents);
    page->setFixedSize(220, 200);
    layout->addWidget(page);
    // The scroll range is only set once the pending layout events have run.
    QApplication::processEvents();
    // Without a range the value would stay 0 anyway and the check below would prove nothing.
    ASSERT_GT(page->verticalScrollBar()->maximum(), 0);
    SendWheel(contents, QPoint(20, 20));
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);
    // The second event in total, the first being the one over the combo box.
    EXPECT_EQ(window.wheels, 2);
    // Its scroll bar still scrolls.
    SendWheel(page->verticalScrollBar(), QPoint(3, 50));
    EXPECT_GT(page->verticalScrollBar()->value(), 0);
}

TEST_F(SmallWidgetsTest, CustomButtonReportsDoubleClicks)
{
    auto* button = new CustomButton;
    layout->addWidget(button);
    button->show();
    QSignalSpy doubled(button, &CustomButton::doubleClicked);
    QSignalSpy clicked(button, &QToolButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(doubled.count(), 0);
    QTest::mouseDClick(button, Qt::LeftButton);
    EXPECT_EQ(doubled.count(), 1);
}

TEST_F(SmallWidgetsTest, ToolBarStyleNarrowsToolButtonsAndComboBoxes)
{
    ToolBarStyle style;
    // The expected sizes come from the wrapped style, so the test holds whatever that style's own
    // sizes are.
    QStyle* base = style.baseStyle();
    const QSize contents(40, 20);
    QStyleOptionToolButton toolButton;
    QStyleOptionComboBox comboBox;
    QStyleOption plain;
    struct Case {
        QStyle::ContentsType type;
        const QStyleOption* option;
        // Pixels taken off the base style's width; the push button's 0 checks that other controls
        // keep theirs.
        int narrower;
    };
    for (const Case& c : { Case { QStyle::CT_ToolButton, &toolButton, 6 },
             Case { QStyle::CT_ComboBox, &comboBox, 15 }, Case { QStyle::CT_PushButton, &plain, 0 } }) {
        SCOPED_TRACE(c.type);
        const QSize expected = base->sizeFromContents(c.type, c.option, contents, nullptr);
        const QSize actual = style.sizeFromContents(c.type, c.option, contents, nullptr);
        EXPECT_EQ(actual.width(), expected.width() - c.narrower);
        EXPECT_EQ(actual.height(), expected.height());
    }
}

} // namespace
