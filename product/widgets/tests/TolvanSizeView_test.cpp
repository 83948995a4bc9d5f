// The size view driven by keys and clicks: what each edit writes, in which order, with which
// reasons and undo steps; the units' texts and validators; the key filter; the reloads from the
// map; and the bookkeeping of hand edits.
#include "base/ParameterKeys.h"
#include "product/widgets/SizeFieldTexts.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanComboNoWheel.h"
#include "product/widgets/tests/ProductControlsFixture.h"
#include "testing/ManualClock.h"
#include "testing/TemporaryHomes.h"
#include "ui/ComboBox.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>

#include <gmock/gmock.h>

#include <ostream>
#include <string>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its C name and reads one pattern per line from the string.
    // A leak is dropped when a frame of its stack matches the library's name; other leaks are
    // still reported. In a build without the sanitizer nothing calls the function.
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace product_controls_test;
using namespace TolvanParameterKeys;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// The initialiser runs during static initialisation, so Install() has been called before main and
// before a test body starts. The pointer is not read again in these tests; the call is what
// counts.
const TemporaryHomes* const homes = TemporaryHomes::Install();

using SizeViewTest = ProductControlsTest;

// A prefix test for log entries in plain boolean conditions. Its name hides the gmock matcher
// here, which is why the swap test spells out testing::StartsWith.
bool StartsWith(const std::string& text, const char* prefix)
{
    // A reverse search that starts at position 0 can match only there, so the rest of the string
    // is not scanned, and a text shorter than the prefix gives npos, hence false.
    return text.rfind(prefix, 0) == 0;
}

// Checks the pure text functions without building a view: number to text, text to number, and
// whether a text is still incomplete.
TEST(SizeFieldTexts, NumbersReadAndWrittenAsTheFieldsShowThem)
{
    EXPECT_EQ(ResolutionText(300.0), QStringLiteral("300"));
    EXPECT_EQ(ResolutionText(300.0 / 2.54), QStringLiteral("118.1"));
    EXPECT_EQ(ResolutionText(299.96), QStringLiteral("300"));
    EXPECT_EQ(ResolutionText(72.5), QStringLiteral("72.5"));

    // Only finite numbers in the C form count; everything else is 0.
    const std::pair<const char*, double> cases[] = { { "1500", 1500.0 }, { "2.54", 2.54 }, { ".5", 0.5 },
        { "", 0.0 }, { ".", 0.0 }, { "2,5", 0.0 }, { "1,000", 0.0 }, { "nan", 0.0 }, { "inf", 0.0 },
        { "-inf", 0.0 }, { "1e999", 0.0 } };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        // Exact equality is intended: parsing the text and compiling the literal both give the
        // nearest double. "1e999" overflows to infinity and so falls under the not-finite rule,
        // like "inf".
        EXPECT_EQ(FieldNumber(QString::fromLatin1(text)), value);
    }
    // The number function gives 0 for an empty text, for "." and for "0" alike, so it cannot tell
    // an unfinished entry from a typed zero. This second function makes that difference; the
    // resolution field depends on it to leave an emptied entry unapplied.
    EXPECT_TRUE(IsUnfinishedNumber(QString()));
    EXPECT_TRUE(IsUnfinishedNumber(QStringLiteral(".")));
    EXPECT_FALSE(IsUnfinishedNumber(QStringLiteral("0")));
}

TEST_F(SizeViewTest, TypedWidthInResizeWritesTheFollowingHeightFirst)
{
    // The image is 3000 x 2000 at 300 pixels per inch, and the numbers in most tests derive from
    // that. The log is empty once the image is loaded, so what it holds later comes from the edit
    // under test.
    BuildControls();
    LoadImage(kResize);
    // Nothing is applied while the entry is being typed; Return applies it.
    TypeOver(sizeView->WidthField(), QStringLiteral("1500"));
    EXPECT_THAT(log, IsEmpty());
    QTest::keyClick(sizeView->WidthField(), Qt::Key_Return);

    // Log entries are parameter writes (key=value), size notifications W and H with the value and
    // a reason, and "undo" for an undo step. The height follows as 2000 * 1500 / 3000 = 1000, or
    // 50%, and is notified with reason 4; the typed width has reason 0. The undo step comes last,
    // when both sides are in the map.
    EXPECT_THAT(log,
        ElementsAre("SSrh=1000", "SSph=50", "H(1000,4)", "SSrw=1500", "SSpw=50", "SSwl=true", "SSa8=false",
            "W(1500,0)", "undo"));
    EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("1500"));
    EXPECT_EQ(sizeView->HeightField()->text(), QStringLiteral("1000"));
    EXPECT_TRUE(sizeView->Model().EditedByHand());
    EXPECT_EQ(report->ResizedWidthLabel()->text(), QStringLiteral("1500"));
    EXPECT_EQ(report->ResizedHeightLabel()->text(), QStringLiteral("1000"));
    EXPECT_EQ(report->WidthPercentageLabel()->text(), QStringLiteral("50%"));

    // Typing the height writes 'SSwl' false; a finished entry shows the value as the model
    // holds it, clamped.
    log.clear();
    // Retype finishes the entry itself, unlike TypeOver, which leaves it pending. The typed 2 lies
    // under the minimum side of 4 pixels, so field and map both end at 4.
    Retype(sizeView->HeightField(), QStringLiteral("2"));
    EXPECT_THAT(log, Contains("SSwl=false"));
    EXPECT_EQ(sizeView->HeightField()->text(), QStringLiteral("4"));
    EXPECT_EQ(GetDoubleParameter(Map(), kHeight), 4.0);
}

// Each case makes one edit on freshly built controls, and the number of undo steps it leaves is
// compared. Swap and Reset write to the map yet leave no step, so a write and an undo step are not
// the same thing.
TEST_F(SizeViewTest, TypingUnitsAndResolutionsMakeUndoStepsSwapResetAndResolutionUnitDoNot)
{
    struct Case {
        const char* name;
        int mode;
        std::function<void(SizeViewTest&)> edit;
        int undoSteps;
    };
    const Case cases[] = {
        { "one key in the width", kResize,
            [](SizeViewTest& t) {
                t.sizeView->WidthField()->setFocus();
                // End drops any selection and puts the cursor behind the loaded "3000", so the 5
                // gives 30005, which is still below the largest side of 300000.
                QTest::keyClick(t.sizeView->WidthField(), Qt::Key_End);
                QTest::keyClick(t.sizeView->WidthField(), Qt::Key_5);
                QTest::keyClick(t.sizeView->WidthField(), Qt::Key_Return);
            },
            1 },
        { "a unit", kResize, [](SizeViewTest& t) { t.Choose(t.sizeView->UnitMenu(), DimensionUnits::kPercent); },
            1 },
        { "a resolution", kResize,
            [](SizeViewTest& t) {
                t.sizeView->ResolutionField()->setFocus();
                // Removing the last digit turns "300" into "30", and Tab finishes the entry. The
                // step is thus also checked for an entry made by deleting and left by moving the
                // focus.
                QTest::keyClick(t.sizeView->ResolutionField(), Qt::Key_End);
                QTest::keyClick(t.sizeView->ResolutionField(), Qt::Key_Backspace);
                QTest::keyClick(t.sizeView->ResolutionField(), Qt::Key_Tab);
            },
            1 },
        { "swap", kStretch, [](SizeViewTest& t) { QTest::mouseClick(t.sizeView->SwapButton(), Qt::LeftButton); },
            0 },
        { "reset", kStretch,
            [](SizeViewTest& t) { QTest::mouseClick(t.sizeView->ResetButton(), Qt::LeftButton); }, 0 },
        { "the resolution unit", kResize,
            [](SizeViewTest& t) { t.Choose(t.sizeView->ResolutionUnitMenu(), ResolutionUnits::kPixelsPerCentimetre); },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilding and reloading gives each case an empty log, so the steps of an earlier case
        // are not counted again.
        BuildControls();
        LoadImage(c.mode);
        c.edit(*this);
        EXPECT_EQ(UndoSteps(), c.undoSteps);
    }
    // The last case: a view setting, nothing at all reaches the map.
    EXPECT_THAT(log, IsEmpty());
}

// In a physical unit the printed size is kept and the pixels move with the resolution; in pixels
// it is the other way round. The test covers both and then an entry that is not a number.
TEST_F(SizeViewTest, ResolutionMovesPhysicalSizesOnly)
{
    BuildControls();
    LoadImage(kResize);
    Choose(sizeView->UnitMenu(), DimensionUnits::kInches);
    // Choosing inches leaves an undo step of its own. Without this clear the count of one step
    // below would be two.
    log.clear();
    // The width is 3000 / 300 = 10 inches, so at 150 pixels per inch it becomes 10 * 150 = 1500
    // pixels, and the height 1000. The field goes on showing 10.00.
    Retype(sizeView->ResolutionField(), QStringLiteral("150"));
    // The finished entry applies 150 pixels per inch at once; the inch sizes stay.
    EXPECT_NEAR(sizeView->Model().WidthPixels(), 1500.0, 1e-9);
    EXPECT_NEAR(sizeView->Model().HeightPixels(), 1000.0, 1e-9);
    EXPECT_EQ(GetDoubleParameter(Map(), kResizedResolution), 150.0);
    EXPECT_NEAR(GetDoubleParameter(Map(), kWidth), 1500.0, 1e-9);
    EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("10.00"));
    EXPECT_EQ(UndoSteps(), 1);
    // A size notification caused by a resolution carries reason 3, the character before the
    // closing bracket. The loop checks however many notifications there are, without fixing their
    // number or order.
    for (const std::string& entry : log) {
        if (StartsWith(entry, "W(") || StartsWith(entry, "H(")) {
            EXPECT_TRUE(entry.back() == ')' && entry[entry.size() - 2] == '3') << entry;
        }
    }
    EXPECT_EQ(log.back(), "undo");
    // The resolution is written after the sizes and directly before the undo step, so the step
    // covers the sizes and the resolution together.
    EXPECT_EQ(log[log.size() - 2], "SSrr=150");
    EXPECT_TRUE(sizeView->Model().EditedByHand());

    // In pixels only the resolution is written.
    SetParameter(Map(), kResizeUnit, DimensionUnits::kPixels);
    BuildControls();
    LoadImage(kResize);
    const double pixelWidth = sizeView->Model().WidthPixels();
    Retype(sizeView->ResolutionField(), QStringLiteral("200"));
    EXPECT_THAT(log, ElementsAre("SSrr=200", "undo"));
    // Compared exactly rather than with a tolerance: in pixels the width must not be recalculated
    // at all.
    EXPECT_EQ(sizeView->Model().WidthPixels(), pixelWidth);
    EXPECT_FALSE(sizeView->Model().EditedByHand());

    // An emptied field is not applied until it reads as a number again.
    log.clear();
    // Select all and Backspace empty the field, and the period leaves a text that is still
    // unfinished. Return then has nothing to apply: the map keeps 200 and the field goes back to
    // showing it.
    QTest::keyClick(sizeView->ResolutionField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(sizeView->ResolutionField(), Qt::Key_Backspace);
    QTest::keyClick(sizeView->ResolutionField(), Qt::Key_Period);
    QTest::keyClick(sizeView->ResolutionField(), Qt::Key_Return);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(GetDoubleParameter(Map(), kResizedResolution), 200.0);
    EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("200"));
}

// The resolution field takes 1 to 4800 in the unit it shows, as its tooltip says: a value beyond,
// finished by Return or Tab, is held to the range, so a switch of unit never shows more than the
// field was sized for.
TEST_F(SizeViewTest, ATypedResolutionIsHeldToTheFieldsRangeInTheUnitShown)
{
    // The limits apply to the number in the unit on display, while map and model hold pixels per
    // inch. 4800 typed per centimetre is therefore stored as 4800 * 2.54 = 12192, well over 4800.
    BuildControls();
    LoadImage(kResize);
    SizeLineEdit* const field = sizeView->ResolutionField();
    EXPECT_THAT(field->toolTip().toStdString(), testing::HasSubstr("from 1 to 4800 in the unit shown"));
    const struct {
        int unit;
        const char* typed;
        Qt::Key finish;
        const char* shown;
        double perInch;
    } rows[] = {
        { ResolutionUnits::kPixelsPerInch, "9999", Qt::Key_Return, "4800", 4800 },
        { ResolutionUnits::kPixelsPerInch, "4801", Qt::Key_Tab, "4800", 4800 },
        { ResolutionUnits::kPixelsPerInch, "0.5", Qt::Key_Return, "1", 1 },
        { ResolutionUnits::kPixelsPerCentimetre, "9999.9", Qt::Key_Return, "4800", 4800 * 2.54 },
        { ResolutionUnits::kPixelsPerCentimetre, "9999", Qt::Key_Tab, "4800", 4800 * 2.54 },
        { ResolutionUnits::kPixelsPerInch, "4800", Qt::Key_Return, "4800", 4800 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.typed) + (row.finish == Qt::Key_Tab ? " and Tab" : " and Return"));
        // The rows run on one view, so the unit is switched only where it differs from the row
        // before: to centimetres at the fourth row and back to inches at the last.
        if (sizeView->ResolutionUnitMenu()->currentIndex() != row.unit)
            Choose(sizeView->ResolutionUnitMenu(), row.unit);
        TypeOver(field, QString::fromLatin1(row.typed));
        QTest::keyClick(field, row.finish);
        EXPECT_EQ(field->text(), QString::fromLatin1(row.shown));
        EXPECT_DOUBLE_EQ(GetDoubleParameter(Map(), kResizedResolution), row.perInch);
        EXPECT_DOUBLE_EQ(sizeView->Model().ResolutionPerInch(), row.perInch);
    }
    // The largest in pixels per centimetre, shown per inch, is the widest the field was sized for.
    Choose(sizeView->ResolutionUnitMenu(), ResolutionUnits::kPixelsPerCentimetre);
    // The entry is held to 4800 per centimetre. Shown per inch that is 12192, which is not cut to
    // 4800: the range limits what is typed, not what a change of unit displays.
    Retype(field, QStringLiteral("9999.9"));
    Choose(sizeView->ResolutionUnitMenu(), ResolutionUnits::kPixelsPerInch);
    EXPECT_EQ(field->text(), QStringLiteral("12192"));
}

TEST_F(SizeViewTest, PixelsPerCentimetreShowTheirOwnPresets)
{
    BuildControls();
    LoadImage(kResize);
    Choose(sizeView->ResolutionUnitMenu(), ResolutionUnits::kPixelsPerCentimetre);
    EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("118.1"));
    TolvanComboNoWheel* const presets = sizeView->ResolutionMenu();
    QStringList entries;
    for (int i = 0; i < presets->count(); ++i)
        entries << presets->itemText(i);
    EXPECT_EQ(entries, QStringList({ "28", "38", "59", "100", "118" }));
    // Changing the unit converts the display and leaves the stored value alone. Reading the
    // rounded text back would have given 118.1 * 2.54 = 299.974 instead of 300.
    EXPECT_EQ(GetDoubleParameter(Map(), kResizedResolution), 300.0);

    // Entry 4 is "118", and a chosen preset is taken as the exact number in the unit shown: 118 *
    // 2.54 = 299.72 per inch. So the field now reads 118, not 118.1.
    Choose(presets, 4);
    EXPECT_DOUBLE_EQ(GetDoubleParameter(Map(), kResizedResolution), 299.72);
    EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("118"));

    // After a typed resolution, choosing the entry that is still current applies it again.
    Retype(sizeView->ResolutionField(), QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(GetDoubleParameter(Map(), kResizedResolution), 50 * 2.54);
    presets->showPopup();
    QAbstractItemView* const list = presets->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    // A combo box popup ignores a mouse release that comes within the double-click interval after
    // it opens, so that the click that opened it does not choose as well. Without this wait the
    // click below could be lost.
    QTest::qWait(QApplication::doubleClickInterval());
    const QRect entry = list->visualRect(list->model()->index(4, 0));
    // The click goes to the viewport because an item view takes its mouse events there, and
    // visualRect is given in the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("118"));
    EXPECT_DOUBLE_EQ(GetDoubleParameter(Map(), kResizedResolution), 299.72);

    // Back to inches: the inch presets and 299.72 shown with one decimal.
    Choose(sizeView->ResolutionUnitMenu(), ResolutionUnits::kPixelsPerInch);
    EXPECT_EQ(presets->itemText(0), QStringLiteral("72"));
    EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("299.7"));
}

// An opened list highlights the resolution the field shows, however it got there (300 from the
// map, a typed one), so that Down and Return pick the next one.
TEST_F(SizeViewTest, TheOpenedResolutionListHighlightsTheShownResolution)
{
    // The cases run one after another on the same view. After the first one the current entry is
    // 360, so the later ones show that a typed value moves the highlight away from the entry
    // chosen last.
    BuildControls();
    LoadImage(kResize);
    TolvanComboNoWheel* const presets = sizeView->ResolutionMenu();
    const struct {
        const char* typed; // nothing: as loaded
        const char* highlighted;
        const char* next;
    } cases[] = { { nullptr, "300", "360" }, { "240", "240", "250" }, { "72", "72", "100" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highlighted);
        if (c.typed)
            Retype(sizeView->ResolutionField(), QString::fromLatin1(c.typed));
        // An assertion that ends the test: if the field did not show the expected value, the
        // highlight and the key steps after it would prove nothing.
        ASSERT_EQ(sizeView->ResolutionField()->text(), QString::fromLatin1(c.highlighted));
        presets->showPopup();
        QAbstractItemView* const list = presets->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        EXPECT_EQ(list->currentIndex().data().toString(), QString::fromLatin1(c.highlighted));
        // Down moves from the highlighted entry to the next, for example from 240 to 250, and
        // Return takes it and closes the list. A highlight left on an old entry would show up as a
        // wrong next value.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(sizeView->ResolutionField()->text(), QString::fromLatin1(c.next));
        EXPECT_EQ(GetDoubleParameter(Map(), kResizedResolution), QString::fromLatin1(c.next).toDouble());
    }
}

TEST_F(SizeViewTest, EachUnitShowsItsDecimalsAndIsWritten)
{
    struct Case {
        int unit;
        const char* width;
        const char* height;
    };
    // At 300 pixels per inch 3000 x 2000 pixels are 10 x 6.667 inches. From that follow 25.40 cm,
    // 254.0 mm, 720.0 points (72 to the inch) and 60.00 picas (6 to the inch). Percent refers to
    // the document, hence 100.0.
    const Case cases[] = {
        { DimensionUnits::kPixels, "3000", "2000" },
        { DimensionUnits::kPercent, "100.0", "100.0" },
        { DimensionUnits::kInches, "10.00", "6.67" },
        { DimensionUnits::kCentimetres, "25.40", "16.93" },
        { DimensionUnits::kMillimetres, "254.0", "169.3" },
        { DimensionUnits::kPoints, "720.0", "480.0" },
        { DimensionUnits::kPicas, "60.00", "40.00" },
    };
    BuildControls();
    LoadImage(kResize);
    EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("300"));
    // Pixels come last because the view starts in pixels: chosen first, they would change nothing,
    // and the log read below would have no entries.
    for (const Case& c : { cases[1], cases[2], cases[3], cases[4], cases[5], cases[6], cases[0] }) {
        SCOPED_TRACE(c.unit);
        log.clear();
        Choose(sizeView->UnitMenu(), c.unit);
        EXPECT_EQ(sizeView->WidthField()->text(), QString::fromLatin1(c.width));
        EXPECT_EQ(sizeView->HeightField()->text(), QString::fromLatin1(c.height));
        // Only the unit: the pixel sizes did not change.
        EXPECT_EQ(log.back(), "undo");
        // The unit is written directly before the undo step. Entries before these two are not
        // pinned down here.
        EXPECT_EQ(log[log.size() - 2], "SSru=" + std::to_string(c.unit));
        EXPECT_EQ(GetIntParameter(Map(), kResizeUnit), c.unit);
    }
}

TEST_F(SizeViewTest, FieldsTakeDigitsPermittedKeysAndWhatTheUnitsValidatorAccepts)
{
    struct Case {
        const char* name;
        int unit;
        std::function<void(QLineEdit*)> keys;
        const char* text;
    };
    // Builds a case's action from plain text. The pointer is captured by value and refers to a
    // string literal, so it is still valid when the case runs later.
    const auto typed = [](const char* text) {
        return [text](QLineEdit* field) { QTest::keyClicks(field, QString::fromLatin1(text)); };
    };
    // A refused key is dropped by itself and the keys after it still count, so "1.5" in pixels
    // becomes 15. For percent the maximum is 300000 / 3000 = 10000%, so the last key of "10001" is
    // refused and "1000" remains.
    const Case cases[] = {
        { "letters are dropped", DimensionUnits::kPixels, typed("12b3"), "123" },
        { "a minus is dropped", DimensionUnits::kCentimetres, typed("-1"), "1" },
        { "pixels take no period", DimensionUnits::kPixels, typed("1.5"), "15" },
        { "pixels take the largest side", DimensionUnits::kPixels, typed("300000"), "300000" },
        { "shifted letters reach the validator", DimensionUnits::kPixels,
            [](QLineEdit* field) {
                QTest::keyClick(field, Qt::Key_1);
                QTest::keyClick(field, Qt::Key_B, Qt::ShiftModifier);
            },
            "1" },
        { "inches take two decimals", DimensionUnits::kInches, typed("1.234"), "1.23" },
        { "millimetres take one", DimensionUnits::kMillimetres, typed("25.45"), "25.4" },
        { "percent refuses a keystroke past the maximum", DimensionUnits::kPercent, typed("10001"), "1000" },
        { "the arrows and Backspace edit", DimensionUnits::kPixels,
            [](QLineEdit* field) {
                QTest::keyClicks(field, QStringLiteral("125"));
                QTest::keyClick(field, Qt::Key_Left);
                QTest::keyClick(field, Qt::Key_Backspace);
            },
            "15" },
    };
    BuildControls();
    LoadImage(kStretch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(sizeView->UnitMenu(), c.unit);
        QLineEdit* const field = sizeView->WidthField();
        field->setFocus();
        // The field is emptied first, so that the text compared is just what the keys put there.
        // The entry is not finished before the comparison; finishing it would reformat the text,
        // for example "1" centimetre to two decimals.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        c.keys(field);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.text));
    }
    // Neither the accepted keys nor the refused ones, such as the letters and the minus, may reach
    // the window.
    EXPECT_THAT(window->keys, IsEmpty());

    // The largest side is taken as typed; a side past it is held to it on Return, and a seventh
    // digit is refused.
    const struct {
        const char* typed;
        const char* shown;
        double taken;
    } sides[] = {
        { "299999", "299999", 299999 },
        { "300000", "300000", 300000 },
        { "300001", "300001", 300000 },
        { "3000000", "300000", 300000 },
    };
    Choose(sizeView->UnitMenu(), DimensionUnits::kPixels);
    for (const auto& side : sides) {
        SCOPED_TRACE(side.typed);
        TypeOver(sizeView->WidthField(), QString::fromLatin1(side.typed));
        // Before Return the field shows the entry as typed, after Return the value the model took.
        // 300001 has six digits and can be typed, but ends as 300000; of 3000000 the seventh digit
        // never gets in.
        EXPECT_EQ(sizeView->WidthField()->text().toStdString(), side.shown);
        QTest::keyClick(sizeView->WidthField(), Qt::Key_Return);
        EXPECT_EQ(sizeView->Model().WidthPixels(), side.taken);
        EXPECT_EQ(sizeView->WidthField()->text(), QString::number(side.taken, 'f', 0));
    }

    // A lone "." counts as 0, which is the minimum of 4 pixels.
    Choose(sizeView->UnitMenu(), DimensionUnits::kPercent);
    TypeOver(sizeView->WidthField(), QStringLiteral("."));
    EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("."));
    QTest::keyClick(sizeView->WidthField(), Qt::Key_Return);
    // The minimum of 4 pixels is 4 / 3000 = 0.13% of the width, shown with percent's single
    // decimal. The display rounds; model and map keep exactly 4.
    EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("0.1"));
    EXPECT_EQ(sizeView->Model().WidthPixels(), 4.0);
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 4.0);
}

// Some keys pressed in a field belong to the window. The cases separate three outcomes: passed on
// once, swallowed as an auto-repeat, and kept by the field, as Ctrl+A is for selecting and a plain
// B is for being dropped.
TEST_F(SizeViewTest, WindowShortcutsTypedInAFieldGoToTheWindow)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        const char* seenByWindow; // null: the window sees nothing
    };
    const Case cases[] = {
        { Qt::Key_A, Qt::NoModifier, false, "A" },
        { Qt::Key_A, Qt::ShiftModifier, false, "Shift+A" },
        { Qt::Key_H, Qt::ShiftModifier, false, "Shift+H" },
        { Qt::Key_Z, Qt::NoModifier, false, "Z" },
        { Qt::Key_Z, Qt::ControlModifier, false, "Ctrl+Z" },
        { Qt::Key_Y, Qt::ControlModifier, false, "Ctrl+Y" },
        { Qt::Key_Z, Qt::ControlModifier, true, nullptr },
        { Qt::Key_A, Qt::NoModifier, true, nullptr },
        { Qt::Key_A, Qt::ControlModifier, false, nullptr },
        { Qt::Key_B, Qt::NoModifier, false, nullptr },
    };
    BuildControls();
    LoadImage(kResize);
    for (QLineEdit* const field : { static_cast<QLineEdit*>(sizeView->WidthField()), 
             static_cast<QLineEdit*>(sizeView->ResolutionField()) }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QKeySequence(int(c.modifiers) | c.key).toString().toStdString()
                + (c.autoRepeat ? " repeated" : ""));
            // Keys recorded for the previous case are removed, since the expectation names the
            // complete list for one press.
            window->keys.clear();
            const QString before = field->text();
            field->setFocus();
            if (c.autoRepeat) {
                const QString text = c.modifiers == Qt::NoModifier ? QStringLiteral("a") : QString();
                // QTest::keyClick has no way to mark a press as an auto-repeat, so the event is
                // built by hand with that flag set and sent straight to the field.
                QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, text, true);
                QApplication::sendEvent(field, &press);
            } else {
                QTest::keyClick(field, c.key, c.modifiers);
            }
            if (c.seenByWindow)
                EXPECT_THAT(window->keys, ElementsAre(c.seenByWindow));
            else
                EXPECT_THAT(window->keys, IsEmpty());
            // Holds for Ctrl+Z and Ctrl+Y as well: the line edit's own undo and redo must not run
            // when the window is given the key.
            EXPECT_EQ(field->text(), before);
        }
    }
}

// The blocks share one view and one map and build on each other, so their order matters. Each
// changes the map behind the view's back and then calls one of the reload methods, which differ in
// whose resolution wins and in what they write back.
TEST_F(SizeViewTest, ReloadsFromTheMap)
{
    BuildControls();
    LoadImage(kResize);
    // The first load wrote the document's size and stored the originals in the current image.
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 3000.0);
    EXPECT_EQ(GetIntParameter(host.imageParameters, kOriginalWidth), 3000);
    EXPECT_EQ(GetIntParameter(host.imageParameters, kOriginalHeight), 2000);

    // A user setting in inches at 240 pixels per inch brings its resolution.
    SetParameter(Map(), kResizeUnit, DimensionUnits::kInches);
    SetParameter(Map(), kResizedResolution, 240.0);
    SetParameter(Map(), kWidth, 2400.0);
    SetParameter(Map(), kHeight, 1600.0);
    // 2400 pixels at 240 per inch are 10 inches. The width field alone would read 10.00 before and
    // after; the resolution field shows that the setting's own value was taken.
    sizeView->UpdateFromNewUserSetting();
    EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("240"));
    EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("10.00"));
    EXPECT_EQ(sizeView->UnitMenu()->currentIndex(), DimensionUnits::kInches);

    {
        SCOPED_TRACE("a factory preset keeps the resolution and the inch size");
        SetParameter(Map(), kResizedResolution, 300.0);
        SetParameter(Map(), kWidth, 3000.0);
        SetParameter(Map(), kHeight, 2000.0);
        log.clear();
        // The false marks a factory preset. It brings 3000 pixels at 300, which is 10 inches, but
        // the view stays at 240, so the width becomes 10 * 240 = 2400 and both numbers are written
        // back to the map.
        sizeView->PresetDidLoad(kDocumentSizePreset, false);
        EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("240"));
        EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("10.00"));
        EXPECT_EQ(GetDoubleParameter(Map(), kResizedResolution), 240.0);
        EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 2400.0);
        EXPECT_THAT(log, Contains("SSrr=240"));
        EXPECT_EQ(log.back(), "undo");
    }
    {
        SCOPED_TRACE("a user preset brings its own");
        SetParameter(Map(), kResizedResolution, 300.0);
        SetParameter(Map(), kWidth, 3000.0);
        SetParameter(Map(), kHeight, 2000.0);
        log.clear();
        // The same map values with true: now the stored resolution wins and the field changes to
        // 300. The map already holds it, so no write of it is expected.
        sizeView->PresetDidLoad(kDocumentSizePreset, true);
        EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("300"));
        EXPECT_EQ(GetDoubleParameter(Map(), kResizedResolution), 300.0);
        EXPECT_THAT(log, Not(Contains("SSrr=300")));
    }
    {
        SCOPED_TRACE("a map under 4 pixels is not shown");
        SetParameter(Map(), kWidth, 3.0);
        // A copy of the whole map, so that a write to any parameter would be noticed, not just one
        // to the width.
        const FilterParameters before = Map();
        const QString width = sizeView->WidthField()->text();
        log.clear();
        sizeView->UpdateForRedo();
        EXPECT_THAT(log, IsEmpty());
        EXPECT_EQ(Map(), before);
        EXPECT_EQ(sizeView->WidthField()->text(), width);
        // Restores a width that can be shown. The reloads after this would otherwise start from
        // the refused one, and the last block expects 3000.
        SetParameter(Map(), kWidth, 3000.0);
    }
    {
        SCOPED_TRACE("undo marks the setting modified");
        log.clear();
        sizeView->UpdateForUndo();
        EXPECT_EQ(log.back(), "SEmo=true");
        EXPECT_THAT(log, Not(Contains("inconsequential")));
    }
    {
        SCOPED_TRACE("outside Resize a reload is inconsequential, written or not");
        SetParameter(Map(), kRetargetMethod, kStretch);
        log.clear();
        sizeView->UpdateForNewImageLoaded();
        // The sizes equal those already there, yet both sides are notified, with reason 1. The
        // list is exact, so it also rules out parameter writes and an undo step.
        EXPECT_THAT(log, ElementsAre("W(3000,1)", "H(2000,1)", "inconsequential"));
        EXPECT_TRUE(sizeView->SwapButton()->isEnabled());
    }
}

// Follows the hand-edit flag and the remembered width, height and resolution through one long
// session on a single view, so each step starts from the state the previous one left.
TEST_F(SizeViewTest, HandEditsAreMarkedAndLoadsRemembered)
{
    BuildControls();
    LoadImage(kStretch);
    // The reference stays valid because the controls are not rebuilt in this test.
    const TolvanSizeModel& model = sizeView->Model();
    EXPECT_FALSE(model.EditedByHand());

    Retype(sizeView->WidthField(), QStringLiteral("4000"));
    EXPECT_TRUE(model.EditedByHand());

    // Loading a setting clears the flag and remembers what the map holds at that moment: the typed
    // 4000, the untouched height of 2000 and the resolution.
    sizeView->UpdateFromNewUserSetting();
    EXPECT_FALSE(model.EditedByHand());
    EXPECT_EQ(model.RememberedWidth(), 4000.0);
    EXPECT_EQ(model.RememberedHeight(), 2000.0);
    EXPECT_EQ(model.RememberedResolution(), 300.0);

    QTest::mouseClick(sizeView->SwapButton(), Qt::LeftButton);
    EXPECT_TRUE(model.EditedByHand());

    // The swap before this made the pair 2000 x 4000, so the width remembered by this load is
    // 2000.
    sizeView->PresetDidLoad(kDocumentSizePreset, false);
    EXPECT_FALSE(model.EditedByHand());
    EXPECT_EQ(model.RememberedWidth(), 2000.0);

    // A resolution typed in pixels is no hand edit of the size; in a physical unit it is.
    Retype(sizeView->ResolutionField(), QStringLiteral("200"));
    EXPECT_FALSE(model.EditedByHand());
    Choose(sizeView->UnitMenu(), DimensionUnits::kCentimetres);
    Retype(sizeView->ResolutionField(), QStringLiteral("250"));
    EXPECT_TRUE(model.EditedByHand());

    QTest::mouseClick(sizeView->ResetButton(), Qt::LeftButton);
    // Reset drops the remembered size, with -1 in its place, but keeps a resolution, here the 250
    // typed last.
    EXPECT_EQ(model.RememberedWidth(), -1.0);
    EXPECT_EQ(model.RememberedResolution(), 250.0);

    // A factory setting fills the remembered size again. That gives the selection of a new image
    // below something to forget; after Reset alone it would have been -1 already.
    sizeView->UpdateFromNewFactorySetting();
    EXPECT_NE(model.RememberedWidth(), -1.0);
    sizeView->UpdateForNewImageSelected();
    EXPECT_EQ(model.RememberedWidth(), -1.0);
    EXPECT_EQ(model.RememberedHeight(), -1.0);
}

TEST_F(SizeViewTest, SwapAndResetRewriteTheSidesWithoutAnUndoStep)
{
    BuildControls();
    LoadImage(kStretch);
    Retype(sizeView->WidthField(), QStringLiteral("4500"));
    log.clear();
    QTest::mouseClick(sizeView->SwapButton(), Qt::LeftButton);
    // The typed width was 4500, so swapping gives a height of 4500 / 2000 = 225% and a width of
    // 2000 / 3000 = 66.67%, compared by its leading digits because the decimals do not end. The
    // height is written first, and both sides are notified once more when the pair is complete.
    // The list is exact, so an undo step would fail it.
    EXPECT_THAT(log,
        ElementsAre("SSrh=4500", "SSph=225", "H(4500,0)", "SSrw=2000", testing::StartsWith("SSpw=66.666"),
            "W(2000,0)", "SSa8=false", "W(2000,0)", "H(4500,0)"));
    EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("2000"));
    EXPECT_EQ(sizeView->HeightField()->text(), QStringLiteral("4500"));

    log.clear();
    QTest::mouseClick(sizeView->ResetButton(), Qt::LeftButton);
    // Reset returns to the document's 3000 x 2000, height first again, and unlike the swap it does
    // not write 'SSa8'.
    EXPECT_THAT(log,
        ElementsAre("SSrh=2000", "SSph=100", "H(2000,0)", "SSrw=3000", "SSpw=100", "W(3000,0)", "W(3000,0)",
            "H(2000,0)"));
    EXPECT_EQ(report->ResizedWidthLabel()->text(), QStringLiteral("3000"));
}

// Compares the chain picture beside the fields in the two modes and checks how an unlinked pair is
// made to fit when the sides are linked again.
TEST_F(SizeViewTest, ModeShowsTheChainAndFitsTheSides)
{
    BuildControls();
    LoadImage(kStretch);
    // Taken by value, so the picture survives the label's change to the other mode and can be
    // compared at the end.
    const QPixmap independent = sizeView->ChainLabel()->pixmap(Qt::ReturnByValue);
    EXPECT_TRUE(sizeView->SwapButton()->isEnabled());
    Retype(sizeView->WidthField(), QStringLiteral("4500"));

    // Back to Resize: the width typed last gives way, so the pair fits the box it spans.
    log.clear();
    QTest::mouseClick(modeSwitch->Button(kResize), Qt::LeftButton);
    // The pair is 4500 x 2000 before the switch. The height stays and the width becomes 2000 * 3 /
    // 2 = 3000, with reason 4, as for a side that follows a typed one. One undo step closes the
    // size change and the mode together.
    EXPECT_THAT(log,
        ElementsAre("ModeChanged(SSrt)", "SSrw=3000", "SSpw=100", "W(3000,4)", "SSrm=" + std::to_string(kResize),
            "undo"));
    EXPECT_FALSE(sizeView->SwapButton()->isEnabled());
    const QPixmap linked = sizeView->ChainLabel()->pixmap(Qt::ReturnByValue);
    EXPECT_EQ(linked.size(), QSize(14, 40));
    // The independent picture keeps the chain's room but shows nothing.
    EXPECT_EQ(independent.size(), linked.size());
    // The point lies in the middle of the 14 x 40 picture, and an alpha of 0 means it is fully
    // transparent there. The last check makes sure that the linked picture is not blank in the
    // same way.
    EXPECT_EQ(independent.toImage().pixelColor(7, 20).alpha(), 0);
    EXPECT_NE(linked.toImage(), independent.toImage());
}

// How an entry may end: Tab, Return, or a pause after every keystroke long enough for each
// interim value to be applied on its own.
enum class Pace { kTab, kReturn, kPauseAfterEachKey };

// The names also become part of the parameterised tests' names, where googletest takes letters,
// digits and underscores, so they hold no spaces and must differ from each other.
const char* PaceName(Pace pace)
{
    switch (pace) {
    case Pace::kTab:
        return "Tab";
    case Pace::kReturn:
        return "Return";
    default:
        return "PauseAfterEachKey";
    }
}

// Found by googletest through the namespace of the enum, so it has to stay beside it. With it a
// failing test prints the pace by name instead of as a raw value.
void PrintTo(Pace pace, std::ostream* out)
{
    *out << PaceName(pace);
}

// Runs the same entry at the three paces, so that a result which depends on the interim values
// shows up as a difference between them.
class SizeEntryTest : public SizeViewTest, public testing::WithParamInterface<Pace> {
protected:
    // Types text over the field at the test's pace and finishes the entry.
    void Enter(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text) {
            QTest::keyClicks(field, QString(c));
            // Time is moved past the idle delay by hand and the check called directly, so no real
            // waiting is needed. The next key is then typed without selecting again, so applying
            // an interim value must leave text and cursor alone: for "0.2" the "0" is applied at
            // the minimum, and the field must still read "0".
            if (GetParam() == Pace::kPauseAfterEachKey) {
                clock.Advance(TolvanSizeView::kEntryIdleMilliseconds);
                sizeView->CheckPendingEntry();
            }
        }
        // The paused pace ends with Return as well, although its last value has been applied by
        // then.
        QTest::keyClick(field, GetParam() == Pace::kTab ? Qt::Key_Tab : Qt::Key_Return);
    }

    // The clock is passed to nothing; it takes effect by existing. As a member it is there before
    // the test body builds the controls.
    ManualClock clock;
};

TEST_P(SizeEntryTest, ATypedResolutionKeepsThePrintSizeAndItsAspect)
{
    BuildControls();
    LoadImage(kResize);
    Choose(sizeView->UnitMenu(), DimensionUnits::kInches);
    // 0.2 inches at 300 pixels per inch are 60 pixels, and the linked height follows as 40. A size
    // this small makes the minimum of 4 pixels matter at low resolutions.
    Enter(sizeView->WidthField(), QStringLiteral("0.2"));
    ASSERT_NEAR(GetDoubleParameter(Map(), kWidth), 60.0, 1e-6);
    ASSERT_NEAR(GetDoubleParameter(Map(), kHeight), 40.0, 1e-6);

    // On the way (the menu completes "1" to "100", then 15 pixels per inch) both sides are held
    // at their minimum of 4 pixels for a while; 150 is what choosing 150 at once gives.
    Enter(sizeView->ResolutionField(), QStringLiteral("150"));
    EXPECT_EQ(GetDoubleParameter(Map(), kResizedResolution), 150.0);
    EXPECT_NEAR(GetDoubleParameter(Map(), kWidth), 30.0, 1e-6);
    EXPECT_NEAR(GetDoubleParameter(Map(), kHeight), 20.0, 1e-6);
    EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("0.20"));
    // The height is 20 / 150 = 0.133 inches. With both sides taken from their held minimum it
    // would equal the width, and the 3:2 aspect would be lost.
    EXPECT_EQ(sizeView->HeightField()->text(), QStringLiteral("0.13"));
    EXPECT_EQ(sizeView->ResolutionField()->text(), QStringLiteral("150"));
}

// Whatever the pace, the final sizes must follow from the finished text and the document, not from
// interim values that were clamped on the way.
TEST_P(SizeEntryTest, ATypedSideEndsWhereTypingItAtOnceEnds)
{
    struct Case {
        const char* name;
        int mode;
        int unit;
        bool width;
        const char* text;
        double width_pixels;
        double height_pixels;
    };
    // With Resize the other side follows: 0.5 inches are 150 pixels, and 150 * 3 / 2 = 225. In the
    // other two modes it stays as loaded: 10.5% of 3000 is 315, and 25.4 mm are one inch, or 300
    // pixels.
    const Case cases[] = {
        { "width in pixels, Resize", kResize, DimensionUnits::kPixels, true, "1500", 1500.0, 1000.0 },
        { "height in inches, Resize", kResize, DimensionUnits::kInches, false, "0.5", 225.0, 150.0 },
        { "width in percent, Stretch", kStretch, DimensionUnits::kPercent, true, "10.5", 315.0, 2000.0 },
        { "height in mm, Crop && Resize", kCropAndResize, DimensionUnits::kMillimetres, false, "25.4", 3000.0,
            300.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The map carries over from one case to the next. Putting the unit back to pixels and both
        // sides to -1 makes the load fill in the document's 3000 x 2000 again instead of the last
        // case's result.
        SetParameter(Map(), kResizeUnit, DimensionUnits::kPixels);
        SetParameter(Map(), kWidth, -1.0);
        SetParameter(Map(), kHeight, -1.0);
        BuildControls();
        LoadImage(c.mode);
        Choose(sizeView->UnitMenu(), c.unit);
        // Choosing a unit may have left an undo step of its own, which must not count towards the
        // entry.
        log.clear();
        Enter(c.width ? sizeView->WidthField() : sizeView->HeightField(), QString::fromLatin1(c.text));
        EXPECT_NEAR(GetDoubleParameter(Map(), kWidth), c.width_pixels, 1e-6);
        EXPECT_NEAR(GetDoubleParameter(Map(), kHeight), c.height_pixels, 1e-6);
        // With pauses each interim value is applied as an entry of its own, so the number of steps
        // depends on the text and is not checked.
        if (GetParam() != Pace::kPauseAfterEachKey) {
            EXPECT_EQ(UndoSteps(), 1);
        }
    }
}

// Runs both parameterised tests three times; the last argument replaces the index in the test
// names by the pace's name, as in Paces/SizeEntryTest.../Tab.
INSTANTIATE_TEST_SUITE_P(Paces, SizeEntryTest,
    testing::Values(Pace::kTab, Pace::kReturn, Pace::kPauseAfterEachKey),
    [](const testing::TestParamInfo<Pace>& info) { return std::string(PaceName(info.param)); });

TEST_F(SizeViewTest, OneEntryIsOneUndoStepAndOneWrite)
{
    // Created before the controls, as in the parameterised fixture, so the view's idle time runs
    // by this clock from the start.
    ManualClock clock;
    BuildControls();
    LoadImage(kCropAndResize);
    SizeLineEdit* const width = sizeView->WidthField();

    // While typing, nothing reaches the map: no interim 6, 60 or 600.
    TypeOver(width, QStringLiteral("6000"));
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 3000.0);
    // One millisecond short of the delay the check must find the entry still running. The single
    // millisecond added after it tests the limit itself.
    clock.Advance(TolvanSizeView::kEntryIdleMilliseconds - 1);
    sizeView->CheckPendingEntry();
    EXPECT_THAT(log, IsEmpty());

    // Left unchanged for the preview's delay, the entry counts as finished.
    clock.Advance(1);
    sizeView->CheckPendingEntry();
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 6000.0);
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "SSrw=6000"), 1);
    // Finishing it later applies nothing more.
    QTest::keyClick(width, Qt::Key_Tab);
    EXPECT_EQ(UndoSteps(), 1);

    struct Case {
        const char* name;
        std::function<void()> finish;
    };
    const Case finishes[] = {
        { "Return", [&] { QTest::keyClick(width, Qt::Key_Return); } },
        { "Enter", [&] { QTest::keyClick(width, Qt::Key_Enter, Qt::KeypadModifier); } },
        { "Tab", [&] { QTest::keyClick(width, Qt::Key_Tab); } },
        { "a click elsewhere", [&] { QTest::mouseClick(sizeView->ResetButton(), Qt::LeftButton); } },
    };
    int value = 1000;
    for (const Case& c : finishes) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A new width for each way of finishing (1100, 1200, 1300, 1400), so that every entry is a
        // real change and its write can be told from the others.
        value += 100;
        TypeOver(width, QString::number(value));
        EXPECT_THAT(log, IsEmpty());
        c.finish();
        EXPECT_EQ(UndoSteps(), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "SSrw=" + std::to_string(value)), 1);
    }

    // Undo typed in the field finishes the entry first, so the window's undo takes back the whole
    // entry and nothing before it.
    log.clear();
    window->keys.clear();
    TypeOver(width, QStringLiteral("2500"));
    // The key has two effects here: the field first applies the pending 2500, which adds an undo
    // step, and then passes the shortcut on to the window.
    QTest::keyClick(width, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_THAT(log, Contains("SSrw=2500"));
    EXPECT_EQ(log.back(), "undo");
    EXPECT_THAT(window->keys, ElementsAre("Ctrl+Z"));
}

// Typed whole numbers get the unit's decimals in either field when the entry is finished. In this
// mode the sides are independent, so the width still reads 15.00 after the height was typed.
TEST_F(SizeViewTest, BothFieldsShowOneFormatPerUnit)
{
    BuildControls();
    LoadImage(kCropAndResize);
    Choose(sizeView->UnitMenu(), DimensionUnits::kInches);
    Retype(sizeView->WidthField(), QStringLiteral("15"));
    Retype(sizeView->HeightField(), QStringLiteral("8"));
    EXPECT_EQ(sizeView->WidthField()->text(), QStringLiteral("15.00"));
    EXPECT_EQ(sizeView->HeightField()->text(), QStringLiteral("8.00"));
    // An emptied field shows its value again.
    TypeOver(sizeView->HeightField(), QString());
    // There is no character to type in the line above, so this Backspace does the emptying. Tab
    // then ends an entry without a number, and the last valid value comes back.
    QTest::keyClick(sizeView->HeightField(), Qt::Key_Backspace);
    QTest::keyClick(sizeView->HeightField(), Qt::Key_Tab);
    EXPECT_EQ(sizeView->HeightField()->text(), QStringLiteral("8.00"));
}

} // namespace

namespace {

// The room a line edit lays its text into, as it paints it: its style's contents rectangle less
// its text margins and the 2 pixels the line edit keeps on each side.
int TextRoom(const QLineEdit& field)
{
    // QLineEdit fills this option in a protected method, so it is rebuilt here the same way. If it
    // differed, the style could return another contents rectangle and the measured room would be
    // wrong.
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.contentsRect();
    // A field without a frame has no line width to take off, so 0 is passed in place of the
    // style's default.
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    const QMargins margins = field.textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// Whether the field shows its whole text: the text and the cursor beside it fit its room.
testing::AssertionResult ShowsWholeText(const QLineEdit& field)
{
    const int advance = field.fontMetrics().horizontalAdvance(field.text());
    const int room = TextRoom(field);
    // The extra pixel is for the cursor behind the last character. A text exactly as wide as the
    // room would scroll once the cursor stands at its end, and its first character would be cut.
    if (advance + 1 <= room)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << '"' << field.text().toStdString() << "\" needs " << advance + 1
                                       << " pixels, the field has " << room;
}

// The largest value of each unit, typed into both sides over the least document the model takes
// (4 x 4 pixels, which percent refers to) at the least resolution, and the largest resolution
// typed in either resolution unit and shown in both: each field shows its whole text, in the font
// the view is built with and in the larger one the editor's controls pane gives its widgets, under
// two styles whose frames and edit areas differ.
TEST_F(SizeViewTest, EveryFieldShowsTheWholeOfItsLargestValueInEveryUnit)
{
    // Set before the controls are built, so that each load in the loop takes this document. 300000
    // pixels are then 300000 / 4 = 75000 times the side, or 7500000.0 percent.
    host.documentRect = IntRect(0, 0, 4, 4);
    const QString styleBefore = QApplication::style()->objectName();
    const std::pair<const char*, int> looks[] = { { "Fusion", 0 }, { "Fusion", 11 }, { "Fusion", 14 },
        { "Windows", 0 }, { "Windows", 11 }, { "Windows", 14 } };
    for (const auto& [styleName, pointSize] : looks) {
        SCOPED_TRACE(std::string(styleName)
            + (pointSize ? " at " + std::to_string(pointSize) + " points" : " in the default font"));
        // The old widgets go before the style is replaced, so none of them has to be restyled.
        // QApplication takes ownership of the style it is given and deletes the one it replaces.
        window.reset();
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(styleName)));
        BuildControls();
        if (pointSize) {
            // The fonts change after the view is built, so a field whose width was worked out once
            // at construction would be too narrow at 14 points. Each widget is set by itself, on
            // top of its own font's other properties.
            for (QWidget* const widget : window->findChildren<QWidget*>()) {
                QFont font = widget->font();
                font.setPointSize(pointSize);
                widget->setFont(font);
            }
        }
        LoadImage(kStretch);
        for (int unit = 0; unit <= DimensionUnits::kLast; ++unit) {
            SCOPED_TRACE("unit " + std::to_string(unit));
            Choose(sizeView->UnitMenu(), unit);
            // At 1 pixel per inch lengths are at their longest: 300000 pixels are 300000.00
            // inches, 7620000.0 mm or 21600000.0 points. The assertion after it stops the test if
            // that resolution was not taken, since the widths would then be tested with shorter
            // texts.
            Retype(sizeView->ResolutionField(), QStringLiteral("1"));
            ASSERT_EQ(sizeView->Model().ResolutionPerInch(), 1.0);
            const QString largest = LengthText(sizeView->Model().MaximumWidthInUnit(), unit);
            // With Stretch the sides are independent, so typing the height does not change the
            // width typed before it, which is compared once more in pixels after the loop.
            for (SizeLineEdit* const field : { sizeView->WidthField(), sizeView->HeightField() }) {
                Retype(field, largest);
                EXPECT_EQ(field->text(), largest) << "the field holds the whole text";
                EXPECT_TRUE(ShowsWholeText(*field));
            }
            EXPECT_EQ(sizeView->Model().WidthPixels(), 300000.0);
        }
        SizeLineEdit* const resolution = sizeView->ResolutionField();
        const struct {
            int typedIn;
            int shownIn;
            const char* shown;
        } resolutions[] = {
            { ResolutionUnits::kPixelsPerInch, ResolutionUnits::kPixelsPerInch, "4800" },
            { ResolutionUnits::kPixelsPerInch, ResolutionUnits::kPixelsPerCentimetre, "1889.8" },
            { ResolutionUnits::kPixelsPerCentimetre, ResolutionUnits::kPixelsPerCentimetre, "4800" },
            { ResolutionUnits::kPixelsPerCentimetre, ResolutionUnits::kPixelsPerInch, "12192" },
        };
        for (const auto& r : resolutions) {
            SCOPED_TRACE(r.shown);
            if (sizeView->ResolutionUnitMenu()->currentIndex() != r.typedIn)
                Choose(sizeView->ResolutionUnitMenu(), r.typedIn);
            // 4800 is the largest number either unit accepts. Converted it reads 4800 / 2.54 =
            // 1889.8 or 4800 * 2.54 = 12192, so both the text with a decimal and the one with five
            // digits are measured.
            Retype(resolution, QStringLiteral("4800"));
            if (r.shownIn != r.typedIn)
                Choose(sizeView->ResolutionUnitMenu(), r.shownIn);
            EXPECT_EQ(resolution->text(), QString::fromLatin1(r.shown));
            EXPECT_TRUE(ShowsWholeText(*resolution));
        }
    }
    // The controls go first, then the style that was active before is restored by name, so that
    // later tests in this program do not run with the last look of the list.
    window.reset();
    QApplication::setStyle(styleBefore);
}

} // namespace
