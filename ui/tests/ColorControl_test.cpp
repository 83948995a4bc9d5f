// The colour control and its history, in a temporary preference store: the menu, picks through
// the swatch and the menu, pushed values, the disabled look, the eyedropper where no screen can be
// captured, and the history's round trip through the store.
#include "ui/ColorControl.h"

#include "app/ProductIdentity.h"
#include "base/AlertPresenter.h"
#include "testing/FileSizeCap.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/MessageBoxAlertPresenter.h"
#include "ui/ColorControlSwatch.h"
#include "ui/ColorHistory.h"
#include "ui/ScreenSampling.h"
#include "ui/tests/WidgetTestHost.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// A missing or unreadable file reads as empty, so a comparison of before and after also holds when
// there was no file at either time.
QByteArray ReadWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Set up during static initialisation, before a test's application or settings exist, so the
// preferences are never looked for in the user's own home.
const TemporaryHomes* const homes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

constexpr int kKey = 7;
// Colours are compared as text, so the blank at the end counts. This grey is what an unused
// history entry holds and what an unreadable colour turns into.
const QString kGrey = QStringLiteral("RGB: 192 192 192 ");
const QString kRed = QStringLiteral("RGB: 255 0 0 ");

class ColorControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The store outlives a single test, and a control loads its history from it. Without
        // clearing, the picks of one test would turn up in the next one's menu.
        QSettings().clear();
        ASSERT_TRUE(filter.IsValid());
        RegisterProductResources();
    }
    void TearDown() override { UnregisterProductResources(); }

    // Everything the control emits, in order.
    void Watch(ColorControl& control)
    {
        // Both signals go into one list, so a comparison checks their order as well as their
        // content: a red pick reads "7 RGB: 255 0 0 " and then "undo". The lambdas hold this
        // fixture, which outlives the controls made in a test's body.
        QObject::connect(&control, &ParameterControl::ValueChanged, [this](int key, const QVariant& value) {
            events.push_back(std::to_string(key) + " " + value.toString().toStdString());
        });
        QObject::connect(&control, &ColorControl::AddUndoStep, [this] { events.push_back("undo"); });
    }

    // Null when no entry has the text. The actions are replaced when the menu is rebuilt, so look
    // an entry up again instead of keeping the pointer.
    static QAction* Entry(ColorControl& control, const QString& text)
    {
        for (QAction* action : control.PickerMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Separators carry no choice and are left out, so the expected lists name only what can be
    // picked.
    static QStringList EntryTexts(ColorControl& control)
    {
        QStringList texts;
        for (QAction* action : control.PickerMenu()->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        return texts;
    }

    // Samples the middle of the icon, away from whatever is drawn along its edges.
    static QColor IconCentre(QAction* action)
    {
        return action->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
    }

    static void ClickSwatch(ColorControl& control)
    {
        QTest::mouseClick(control.Swatch(), Qt::LeftButton, {}, QPoint(10, 10));
    }

    // The history exists only while some ColorControl does; SharedHistory() is null otherwise, so
    // call this with a control alive.
    static QString HistoryText(int i) { return ColorControl::SharedHistory()->Entry(i).ToString(); }

    QApplication application { argc, argv };
    // The filter is given the host's address, so the host is declared before it and destroyed
    // after it. The application comes before both.
    WidgetTestHost host;
    ScopedGeneralFilter filter { &host };
    std::vector<std::string> events;
};

TEST_F(ColorControlTest, MenuOffersHostColoursBlackWhiteAndTheHistory)
{
    ColorControl plain(kKey, "Color", "tip", false, &host);
    EXPECT_EQ(EntryTexts(plain),
        QStringList({ "Foreground Color", "Background Color", "Black", "White", "History 0", "History 1",
            "History 2", "History 3", "History 4", "History 5" }));
    // SetUp emptied the store, so all entries start out grey.
    for (int i = 0; i < ColorHistory::kEntryCount; ++i) {
        EXPECT_EQ(HistoryText(i), kGrey);
        QAction* entry = Entry(plain, QStringLiteral("History %1").arg(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(IconCentre(entry), QColor(192, 192, 192));
    }
    EXPECT_EQ(IconCentre(Entry(plain, "Foreground Color")), host.foreground);
    EXPECT_EQ(IconCentre(Entry(plain, "Background Color")), host.background);
    EXPECT_EQ(plain.PickerButton()->objectName(), QStringLiteral("colorControlButton"));
    EXPECT_EQ(plain.PickerButton()->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(plain.ParameterKeys(), QList<int> { kKey });

    // The fourth constructor argument adds the eyedropper, which goes in front of the other
    // entries.
    ColorControl withEyedropper(kKey, "Color", "tip", true, &host);
    EXPECT_EQ(EntryTexts(withEyedropper).front(), QStringLiteral("Eyedropper"));
}

TEST_F(ColorControlTest, MenuChoicesEmitTheColourThenAnUndoStepAndLeaveTheHistory)
{
    ColorControl control(kKey, "Color", "tip", false, &host);
    Watch(control);
    struct Case {
        const char* entry;
        QString value;
    };
    for (const Case& c : { Case { "White", "RGB: 255 255 255 " }, Case { "Black", "RGB: 0 0 0 " },
             Case { "Foreground Color", "RGB: 10 20 30 " }, Case { "Background Color", "RGB: 200 210 220 " },
             Case { "History 3", kGrey } }) {
        SCOPED_TRACE(c.entry);
        events.clear();
        // trigger() runs the choice without opening the menu, so no popup has to be closed. The
        // value must come before the undo step.
        Entry(control, c.entry)->trigger();
        EXPECT_EQ(events, (std::vector<std::string> { "7 " + c.value.toStdString(), "undo" }));
        EXPECT_EQ(control.Color().ToString(), c.value);
    }
    // Only picks are remembered. A colour chosen from the menu, even one from the history itself,
    // neither adds an entry nor moves one.
    for (int i = 0; i < ColorHistory::kEntryCount; ++i)
        EXPECT_EQ(HistoryText(i), kGrey);
}

TEST_F(ColorControlTest, SwatchPicksGoFirstInTheHistoryWithoutMerging)
{
    ColorControl control(kKey, "Color", "tip", false, &host);
    Watch(control);
    // Gives the control a known colour, which the picker must then start from.
    Entry(control, "Black")->trigger();
    // A marker in the first entry: it shows that each later pick pushes the older ones down by one
    // place instead of overwriting them.
    ColorControl::SharedHistory()->Add(QVColor(QColor(1, 2, 3)));
    events.clear();

    host.pick = QColor(255, 0, 0);
    ClickSwatch(control);
    EXPECT_EQ(host.pickSeed, QColor(0, 0, 0)); // the picker starts from the shown colour
    EXPECT_EQ(events, (std::vector<std::string> { "7 " + kRed.toStdString(), "undo" }));
    EXPECT_EQ(control.Color().ToString(), kRed);
    EXPECT_EQ(HistoryText(0), kRed);
    EXPECT_EQ(HistoryText(1), QStringLiteral("RGB: 1 2 3 "));
    EXPECT_EQ(IconCentre(Entry(control, "History 0")), QColor(255, 0, 0));

    // Picking the same red again adds a second entry, so red stands at 0 and 1 and the marker
    // moves on to 2.
    ClickSwatch(control);
    EXPECT_EQ(HistoryText(0), kRed);
    EXPECT_EQ(HistoryText(1), kRed);
    EXPECT_EQ(HistoryText(2), QStringLiteral("RGB: 1 2 3 "));

    // A press on the picker button builds the menu anew before it opens.
    QAction* before = Entry(control, "History 1");
    // The button opens its menu during the mouse press and waits there, so the click below would
    // not return by itself. The timer has to be queued first; it fires in the menu's event loop
    // and closes the popup.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QTest::mouseClick(control.PickerButton(), Qt::LeftButton);
    // The old pointer is only compared. The rebuild may have deleted the action, so it must not be
    // dereferenced.
    EXPECT_NE(Entry(control, "History 1"), before);
    EXPECT_EQ(IconCentre(Entry(control, "History 1")), QColor(255, 0, 0));
}

TEST_F(ColorControlTest, CancelledPickChangesNothing)
{
    ColorControl control(kKey, "Color", "tip", false, &host);
    Watch(control);
    control.SetValueWithKey(kKey, QStringLiteral("RGB: 5 6 7 "));
    host.pick.reset();
    ClickSwatch(control);
    // One opened picker shows that the click did arrive, so the silence checked next comes from
    // the cancelling.
    EXPECT_EQ(host.pickCount, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(control.Color().ToString(), QStringLiteral("RGB: 5 6 7 "));
    EXPECT_EQ(HistoryText(0), kGrey);
}

TEST_F(ColorControlTest, PushedValuesShowWithoutSignals)
{
    ColorControl control(kKey, "Color", "tip", false, &host);
    Watch(control);
    struct Case {
        QString text;
        QColor shown;
    };
    // Channels are limited one by one, so 300 -2 9 shows as 255 0 9, and an unknown model name
    // gives grey. The case before "Banana" leaves another colour showing, so the grey is really
    // set and not left over.
    for (const Case& c : { Case { "Gray: 128 ", QColor(128, 128, 128) },
             Case { "RGB: 1 2 3 ", QColor(1, 2, 3) }, Case { "RGB: 300 -2 9 ", QColor(255, 0, 9) },
             Case { "Banana: 1 2 3", QColor(192, 192, 192) }, Case { "", QColor(192, 192, 192) } }) {
        SCOPED_TRACE(c.text.toStdString());
        control.SetValueWithKey(kKey, c.text);
        EXPECT_EQ(control.Color().ToQColor(), c.shown);
    }
    // A value for another key is not this control's and is ignored. It would show as 9 9 9 if the
    // key were not looked at.
    control.SetValueWithKey(kKey + 1, QStringLiteral("RGB: 9 9 9 "));
    EXPECT_EQ(control.Color().ToQColor(), QColor(192, 192, 192));
    EXPECT_TRUE(events.empty());
}

TEST_F(ColorControlTest, SwatchDrawsItsColourInsideAnOutlineAndOnlyAGreyOutlineWhenDisabled)
{
    QWidget window;
    // A colour that the swatch itself never paints: wherever 90 90 90 shows in the picture, the
    // swatch has left the background alone.
    window.setStyleSheet(QStringLiteral("background: rgb(90, 90, 90)"));
    auto* swatch = new ColorControlSwatch(&host, &window);
    swatch->SetColor(QVColor(QColor(255, 0, 0)));
    window.show();
    EXPECT_EQ(swatch->size(), QSize(32, 24));

    struct Case {
        bool enabled;
        QColor outline;
        QColor inside;
    };
    for (const Case& c : { Case { true, Qt::black, QColor(255, 0, 0) },
             Case { false, QColor(192, 192, 192), QColor(90, 90, 90) } }) {
        SCOPED_TRACE(c.enabled);
        swatch->setEnabled(c.enabled);
        const QImage image = swatch->grab().toImage();
        // The outline runs from (0, 0) to (30, 22) in a widget of 32 by 24, so the last column and
        // row stay unpainted. Disabled, it turns grey and the inside is not filled.
        EXPECT_EQ(image.pixelColor(0, 0), c.outline);
        EXPECT_EQ(image.pixelColor(30, 22), c.outline);
        EXPECT_EQ(image.pixelColor(15, 0), c.outline);
        EXPECT_EQ(image.pixelColor(2, 2), c.inside);
        EXPECT_EQ(image.pixelColor(29, 21), c.inside);
        EXPECT_EQ(image.pixelColor(31, 23), QColor(90, 90, 90)); // outside the outline
    }
    // A disabled swatch opens no picker.
    host.pick = QColor(1, 1, 1);
    // The swatch is still disabled from the last case of the loop.
    QTest::mouseClick(swatch, Qt::LeftButton);
    EXPECT_EQ(host.pickCount, 0);
}

TEST_F(ColorControlTest, HistoryIsStoredWhenTheLastControlGoesAndLoadedByTheNext)
{
    auto first = std::make_unique<ColorControl>(kKey, "Color", "tip", false, &host);
    auto second = std::make_unique<ColorControl>(kKey, "Color", "tip", false, &host);
    host.pick = QColor(255, 0, 0);
    ClickSwatch(*first);
    // The controls share one history, so destroying one of two must neither store nor drop it. It
    // is written when the second goes, and the shared pointer is null from then on.
    first.reset();
    EXPECT_FALSE(QSettings().contains("ColorHistory/0")); // the second control still holds it
    second.reset();
    EXPECT_EQ(ColorControl::SharedHistory(), nullptr);

    // Opened by its path, so the test also fixes the file, the group and the key names that a
    // stored history depends on.
    QSettings stored(homes->PreferenceFile(), QSettings::IniFormat);
    stored.beginGroup("ColorHistory");
    EXPECT_EQ(stored.childKeys(), QStringList({ "0", "1", "2", "3", "4", "5" }));
    EXPECT_EQ(stored.value("0").toString(), kRed);
    EXPECT_EQ(stored.value("5").toString(), kGrey);

    // Unreadable or out-of-range texts in the store read as grey or within the model's range.
    QSettings().setValue("ColorHistory/1", "RGB: 300 -4 7 ");
    QSettings().setValue("ColorHistory/2", "RGB: 1 two 3");
    // No control is alive at this point, so this one loads the history from the store, and the
    // edits above had to be made before it. A number out of range is limited on its own, while one
    // word that is no number turns the whole entry grey.
    ColorControl next(kKey, "Color", "tip", false, &host);
    EXPECT_EQ(HistoryText(0), kRed);
    EXPECT_EQ(HistoryText(1), QStringLiteral("RGB: 255 0 7 "));
    EXPECT_EQ(HistoryText(2), kGrey);
}

// The history is stored as the last control goes, which is while its window is destroyed: a
// failure then is a line on stderr, never a box from inside the destruction.
TEST_F(ColorControlTest, AHistoryThatCannotBeStoredAsTheLastControlGoesShowsNoBox)
{
    const std::shared_ptr<AlertPresenter> previous = CurrentAlertPresenter();
    // With this presenter an alert would come up as a real message box, which is what the driver
    // below watches for. The presenter is shared by the whole process, so the previous one is put
    // back at the end.
    SetAlertPresenter(std::make_shared<MessageBoxAlertPresenter>());
    ModalWidgetDriver boxes;
    const QByteArray before = ReadWhole(homes->PreferenceFile());
    {
        auto control = std::make_unique<ColorControl>(kKey, "Color", "tip", false, &host);
        host.pick = QColor(0, 0, 255);
        ClickSwatch(*control);
        // The cap is made after the pick and lasts to the end of the block, so the control's
        // destruction and the storing it sets off run under it, while reading the file back does
        // not.
        const FileSizeCap cap(16);
        control.reset();
    }
    EXPECT_EQ(ColorControl::SharedHistory(), nullptr);
    EXPECT_TRUE(boxes.AllShown().empty()) << "a box came up from the destruction";
    // A store that fails must leave the old preferences whole, not cut short.
    EXPECT_EQ(ReadWhole(homes->PreferenceFile()), before);
    SetAlertPresenter(previous);
}

TEST_F(ColorControlTest, EyedropperWithoutACapturableScreenChangesNothing)
{
    ColorControl control(kKey, "Color", "tip", true, &host);
    Watch(control);
    control.show();
    control.SetValueWithKey(kKey, QStringLiteral("RGB: 5 6 7 "));
    // Triggering the entry starts the eyedropper and returns at once. It then waits for the mouse,
    // with the cursor overridden for the whole application.
    Entry(control, "Eyedropper")->trigger();
    EXPECT_TRUE(control.IsEyedropperActive());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->hotSpot(), QPoint(0, 15));

    // While it is active, presses are consumed; the release ends it.
    QTest::mouseClick(control.Swatch(), Qt::LeftButton);
    EXPECT_FALSE(control.IsEyedropperActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A click on the swatch would normally open the picker. That none was opened shows the
    // eyedropper took the click before the swatch saw it. With no colour to read, the release ends
    // the mode without a value, an undo step or a history entry.
    EXPECT_EQ(host.pickCount, 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(control.Color().ToString(), QStringLiteral("RGB: 5 6 7 "));
    EXPECT_EQ(HistoryText(0), kGrey);
}

TEST_F(ColorControlTest, EyedropperShowsTheColourUnderThePointerAndPicksItOnRelease)
{
    // A screen whose colour is its pointer's position.
    const ScreenSampler previous = SetScreenSampler(
        [](QPoint global) -> std::optional<QRgb> { return qRgb(global.x() % 256, global.y() % 256, 7); });
    QWidget window;
    auto* control = new ColorControl(kKey, "Color", "tip", true, &host, &window);
    // A widget that has nothing to do with the control: the eyedropper has to follow the mouse
    // over the rest of the application too.
    auto* elsewhere = new QWidget(&window);
    elsewhere->setGeometry(100, 100, 50, 50);
    window.resize(300, 200);
    window.show();
    Watch(*control);
    Entry(*control, "Eyedropper")->trigger();

    // Where the window lands on the screen is up to the platform, so the expected colour is worked
    // out from the global position and not written as fixed numbers.
    const QPoint over = elsewhere->mapToGlobal(QPoint(10, 20));
    QMouseEvent move(
        QEvent::MouseMove, QPointF(10, 20), QPointF(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent directly, so it has been handled when the call returns. No button is down: moving only
    // previews the colour and emits nothing.
    QApplication::sendEvent(elsewhere, &move);
    EXPECT_EQ(control->Color().ToQColor(), QColor(over.x() % 256, over.y() % 256, 7));
    EXPECT_TRUE(events.empty()); // shown, not chosen

    // The release chooses the colour, with the same results as a pick through the swatch: the
    // value, an undo step and a new first entry in the history.
    QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(10, 20));
    const QString picked = QVColor(QColor(over.x() % 256, over.y() % 256, 7)).ToString();
    EXPECT_EQ(events, (std::vector<std::string> { "7 " + picked.toStdString(), "undo" }));
    EXPECT_EQ(HistoryText(0), picked);
    EXPECT_EQ(IconCentre(Entry(*control, "History 0")), QColor(over.x() % 256, over.y() % 256, 7));
    EXPECT_FALSE(control->IsEyedropperActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The sampler is shared by the whole process, and a left-over one would give later tests
    // made-up colours.
    SetScreenSampler(previous);
}

TEST(ScreenSamplingTest, GlobalPositionsMapToCapturePixels)
{
    struct Case {
        QPoint global;
        QRect screen;
        qreal ratio;
        QSize capture;
        std::optional<QPoint> pixel;
    };
    // The pixel is the position less the screen's origin, times the ratio: 1290 on a screen that
    // starts at 1280 is 10, and 20 at ratio 2. The right and bottom edges are exclusive, so 1279
    // is the last column of 1280. At ratio 2, (100, 100) becomes (200, 200), which a capture of
    // 150 by 150 does not hold, so there is no pixel.
    const Case cases[] = {
        { { 10, 20 }, { 0, 0, 1280, 1024 }, 1.0, { 1280, 1024 }, QPoint(10, 20) },
        { { 1290, 20 }, { 1280, 0, 800, 600 }, 1.0, { 800, 600 }, QPoint(10, 20) },
        { { 1290, 20 }, { 1280, 0, 800, 600 }, 2.0, { 1600, 1200 }, QPoint(20, 40) },
        { { 1279, 1023 }, { 0, 0, 1280, 1024 }, 1.0, { 1280, 1024 }, QPoint(1279, 1023) },
        { { 1280, 10 }, { 0, 0, 1280, 1024 }, 1.0, { 1280, 1024 }, std::nullopt }, // beside the screen
        { { 100, 100 }, { 0, 0, 1280, 1024 }, 2.0, { 150, 150 }, std::nullopt }, // beyond a short capture
        { { -1, 5 }, { 0, 0, 1280, 1024 }, 1.0, { 1280, 1024 }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CapturePixelOf(c.global, c.screen, c.ratio, c.capture), c.pixel)
            << c.global.x() << "," << c.global.y();
}

} // namespace
