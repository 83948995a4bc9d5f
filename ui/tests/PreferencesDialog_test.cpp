// The preferences dialog over a temporary preference store: what it shows from an empty store and
// from a hand-edited one, the style pages, the reset, OK and Cancel, the per-filter key, the style
// icons, and the import.
#include "ui/PreferencesDialog.h"

#include "app/ProductIdentity.h"
#include "testing/TemporaryHomes.h"
#include "ui/ColorControl.h"
#include "ui/ColorControlSwatch.h"
#include "ui/IntSpinBox.h"
#include "ui/SettingsUpgradeReportDialog.h"
#include "ui/tests/WidgetTestHost.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// Runs while the program's globals are set up, before any test opens a QSettings, so the tests
// work on the temporary store from the start.
const TemporaryHomes* const homes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// The stored form of a colour ends with a space. The checks compare whole strings, so it belongs
// to the expected text.
const QString kLightGrey = QStringLiteral("RGB: 204 204 204 ");
const QString kWhite = QStringLiteral("RGB: 255 255 255 ");
const QString kCyan = QStringLiteral("RGB: 0 255 255 ");

// A test starts with an empty store and a filter that belongs to the test host. Dialogs are
// created by the tests themselves, after they have prepared the store and the host.
class PreferencesDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests of this program share one preference file, so whatever an earlier test saved
        // is removed. The sync below brings the empty state to disk, where StoreBytes and the
        // file-based checks look.
        QSettings().clear();
        QSettings().sync();
        ASSERT_TRUE(filter.IsValid());
        RegisterProductResources();
    }
    void TearDown() override { UnregisterProductResources(); }

    // The name under which the dialog files this filter's own keys.
    static QString ShortName() { return gGeneralFilter->GetFilter()->ShortName(); }

    // Triggers the entry directly, without opening the menu. The text must match exactly; if no
    // entry does, nothing happens and the later colour check fails.
    static void Choose(ColorControl* control, const QString& entry)
    {
        for (QAction* action : control->PickerMenu()->actions()) {
            if (action->text() == entry)
                action->trigger();
        }
    }

    // The user picks a style with the keyboard.
    static void SelectStyle(PreferencesDialog& dialog, int index)
    {
        QComboBox* combo = dialog.StyleCombo();
        combo->setFocus();
        // Home goes to the first style whatever was chosen before, so index steps down land on the
        // wanted row.
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(combo->currentIndex(), index);
    }

    // A click on the box's indicator.
    static void ClickBox(QCheckBox* box)
    {
        // The middle of a wide check box may lie beyond its label, where a click does not toggle
        // it. Six pixels from the left edge hits the indicator.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    // A missing file reads as empty, so a search for a key then finds nothing, as it should before
    // anything is saved.
    static QByteArray StoreBytes()
    {
        QFile file(homes->PreferenceFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The order matters: the filter is given the host's address and so comes after it, and the
    // application must exist before and outlive both.
    QApplication application { argc, argv };
    WidgetTestHost host;
    ScopedGeneralFilter filter { &host };
};

TEST_F(PreferencesDialogTest, EmptyStoreShowsTheDefaults)
{
    for (const bool newLayer : { false, true }) {
        SCOPED_TRACE(newLayer);
        // Set before the dialog is built. It decides only whether the box can be changed; the box
        // is checked in both rounds.
        host.newLayerAvailable = newLayer;
        PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
        EXPECT_EQ(dialog.SpeedSlider()->value(), 50);
        EXPECT_TRUE(dialog.ProgressivePreviewBox()->isChecked());
        EXPECT_TRUE(dialog.NetworkBox()->isChecked());
        EXPECT_TRUE(dialog.OutputOnNewLayerBox()->isChecked());
        EXPECT_EQ(dialog.OutputOnNewLayerBox()->isEnabled(), newLayer);
        EXPECT_EQ(dialog.StyleCombo()->currentIndex(), 0);
        EXPECT_EQ(dialog.StyleCombo()->currentText(), QStringLiteral("None"));
        EXPECT_EQ(dialog.CheckerboardSizeField()->value(), 8);
        EXPECT_EQ(dialog.CheckerboardColor1()->Color().ToString(), kLightGrey);
        EXPECT_EQ(dialog.CheckerboardColor2()->Color().ToString(), kWhite);
        EXPECT_EQ(dialog.MatteColor()->Color().ToString(), kCyan);
        EXPECT_EQ(
            dialog.ImportNote()->text(), QStringLiteral("Import user settings from the previous version."));
        EXPECT_TRUE(dialog.OkButton()->isDefault());
    }
}

TEST_F(PreferencesDialogTest, StyleShowsOnlyItsOwnGroup)
{
    PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
    // isVisible() is false for every child of a hidden window, so the groups can be told apart
    // only once the dialog is shown.
    dialog.show();
    struct Case {
        int style;
        bool checkerboard;
        bool matte;
    };
    // The dialog opens with style 0. Ending on it shows that the checkerboard group comes back
    // after it was hidden.
    for (const Case& c : { Case { 4, false, true }, Case { 3, false, false }, Case { 1, false, false },
             Case { 0, true, false } }) {
        SCOPED_TRACE(c.style);
        SelectStyle(dialog, c.style);
        EXPECT_EQ(dialog.CheckerboardGroup()->isVisible(), c.checkerboard);
        EXPECT_EQ(dialog.CheckerboardGroup()->isEnabled(), c.checkerboard);
        EXPECT_EQ(dialog.MatteGroup()->isVisible(), c.matte);
        EXPECT_EQ(dialog.MatteGroup()->isEnabled(), c.matte);
    }
}

TEST_F(PreferencesDialogTest, ResetRestoresTheCheckerboardAndKeepsStyleAndMatte)
{
    PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
    dialog.show();
    Choose(dialog.CheckerboardColor1(), "Black");
    Choose(dialog.CheckerboardColor2(), "Black");
    // The matte colour is changed as well, to show that the reset leaves it alone.
    Choose(dialog.MatteColor(), "Black");
    dialog.CheckerboardSizeField()->setValue(20);
    QTest::mouseClick(dialog.ResetButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.CheckerboardColor1()->Color().ToString(), kLightGrey);
    EXPECT_EQ(dialog.CheckerboardColor2()->Color().ToString(), kWhite);
    EXPECT_EQ(dialog.CheckerboardSizeField()->value(), 8);
    EXPECT_EQ(dialog.MatteColor()->Color().ToString(), QStringLiteral("RGB: 0 0 0 "));

    // Second round: now the matte colour is changed while its own style is selected. After the
    // return to style 0 the reset must still not touch it.
    SelectStyle(dialog, 4);
    Choose(dialog.MatteColor(), "White");
    SelectStyle(dialog, 0);
    QTest::mouseClick(dialog.ResetButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.StyleCombo()->currentIndex(), 0);
    EXPECT_EQ(dialog.MatteColor()->Color().ToString(), kWhite);
    // The keys for style, checkerboard colours and size all contain "Preview", so one search
    // covers them.
    EXPECT_TRUE(StoreBytes().indexOf("Preview") < 0); // nothing written before OK
}

TEST_F(PreferencesDialogTest, OkWritesEveryKeyAndANewDialogReadsThemBack)
{
    {
        // The block ends the dialog's life before the file is read, so the checks see what OK left
        // behind.
        PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
        dialog.show();
        dialog.SpeedSlider()->setValue(80);
        // The box is checked by default in an empty store, so one click clears it. The same goes
        // for the network box.
        ClickBox(dialog.ProgressivePreviewBox());
        ClickBox(dialog.NetworkBox());
        Choose(dialog.CheckerboardColor1(), "Black");
        dialog.CheckerboardSizeField()->setValue(12);
        SelectStyle(dialog, 4);
        // The host supplies the foreground colour. What is saved is its value at this moment, 10
        // 20 30, not a reference to the host's foreground.
        Choose(dialog.MatteColor(), "Foreground Color");
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }

    // Opened by path and format, so the checks are tied to the preference file itself.
    QSettings stored(homes->PreferenceFile(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("Favor Speed Factor").toInt(), 80);
    // Compared as text to fix the form in the file: the word "false", not 0.
    EXPECT_EQ(stored.value("RSSFeed/Allow Network Connection").toString(), QStringLiteral("false"));
    EXPECT_EQ(stored.value("FilterDialog/" + ShortName() + "/Use Progressive Preview").toString(),
        QStringLiteral("false"));
    EXPECT_EQ(
        stored.value("FilterDialog/Preview Checkerboard Color 1").toString(), QStringLiteral("RGB: 0 0 0 "));
    // Colour 2 was never touched; OK writes the untouched values too.
    EXPECT_EQ(stored.value("FilterDialog/Preview Checkerboard Color 2").toString(), kWhite);
    EXPECT_EQ(stored.value("FilterDialog/Custom Matte Color").toString(), QStringLiteral("RGB: 10 20 30 "));
    EXPECT_EQ(stored.value("FilterDialog/Preview Matte").toInt(), 4);
    EXPECT_EQ(stored.value("FilterDialog/Preview Checkerboard Size").toInt(), 12);
    // Written although the host offers no new layer and the box is greyed out.
    EXPECT_EQ(stored.value("FilterDialog/Output On New Layer").toString(), QStringLiteral("true"));
    // The progressive preview is the one per-filter key.
    EXPECT_FALSE(stored.contains("FilterDialog/Use Progressive Preview"));

    // A second dialog over the same store proves that the written forms can also be read back.
    PreferencesDialog again(&host, gGeneralFilter->GetFilter());
    EXPECT_EQ(again.SpeedSlider()->value(), 80);
    EXPECT_FALSE(again.ProgressivePreviewBox()->isChecked());
    EXPECT_FALSE(again.NetworkBox()->isChecked());
    EXPECT_EQ(again.CheckerboardColor1()->Color().ToString(), QStringLiteral("RGB: 0 0 0 "));
    EXPECT_EQ(again.CheckerboardSizeField()->value(), 12);
    EXPECT_EQ(again.StyleCombo()->currentIndex(), 4);
    EXPECT_EQ(again.MatteColor()->Color().ToString(), QStringLiteral("RGB: 10 20 30 "));
}

TEST_F(PreferencesDialogTest, CancelWritesNothing)
{
    {
        PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
        dialog.show();
        dialog.SpeedSlider()->setValue(80);
        // Choosing a colour adds to the colour history at once, without waiting for OK; that is
        // why the store is not quite empty afterwards.
        Choose(dialog.CheckerboardColor1(), "Black");
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // The colour history the controls keep is all the store holds.
    QSettings stored(homes->PreferenceFile(), QSettings::IniFormat);
    EXPECT_EQ(stored.childGroups(), QStringList { "ColorHistory" });
    // Speed is a key outside any group, so this shows that the changed slider was not saved.
    EXPECT_TRUE(stored.childKeys().isEmpty());
}

TEST_F(PreferencesDialogTest, ProgressivePreviewIsKeptPerFilter)
{
    QSettings settings;
    // The dialog's own key says false, while another filter's key and the one without a filter say
    // true. True is also the default, so the box is unchecked only if exactly this key is read.
    settings.setValue("FilterDialog/" + ShortName() + "/Use Progressive Preview", false);
    settings.setValue("FilterDialog/Other Filter/Use Progressive Preview", true);
    settings.setValue("FilterDialog/Use Progressive Preview", true);
    settings.sync();
    PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
    EXPECT_FALSE(dialog.ProgressivePreviewBox()->isChecked());
}

TEST_F(PreferencesDialogTest, HandEditedValuesAreHeldToTheirTypesAndRanges)
{
    // The first five fields are the raw text put into the store, the others what the dialog must
    // make of it.
    struct Case {
        const char* speed;
        const char* matte;
        const char* size;
        const char* colour;
        const char* network;
        // Numbers outside the range go to the nearest end: 250 becomes 100 and -3 becomes 0. Text
        // that is no number gives the default, 50.
        int shownSpeed;
        // A style is a choice, so it is not moved to the nearest end: 7, -1 and 2.5 all fall back
        // to style 0.
        int shownMatte;
        // Held between 2 and 30: 1 becomes 2 and 99 becomes 30. An empty entry gives the default,
        // 8.
        int shownSize;
        // Each component is held to 0 to 255, so 300 10 -20 becomes 255 10 0. Unreadable or empty
        // text gives the default grey, and a grey colour keeps its own form.
        QString shownColour;
        // "false" and "0" switch it off. A word that is neither yes nor no, such as "maybe",
        // leaves the default, on.
        bool shownNetwork;
    };
    const Case cases[] = {
        { "250", "7", "1", "RGB: banana", "maybe", 100, 0, 2, kLightGrey, true },
        { "-3", "-1", "99", "RGB: 300 10 -20 ", "false", 0, 0, 30, "RGB: 255 10 0 ", false },
        { "x", "2.5", "", "Gray: 40 ", "0", 50, 0, 8, "Gray: 40 ", false },
        { "70", "3", "16", "", "1", 70, 3, 16, kLightGrey, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        {
            // The inner block closes this QSettings before the dialog reads. Each case sets all
            // five keys, so nothing remains from the one before.
            QSettings settings;
            settings.setValue("Favor Speed Factor", c.speed);
            settings.setValue("RSSFeed/Allow Network Connection", c.network);
            settings.setValue("FilterDialog/Preview Matte", c.matte);
            settings.setValue("FilterDialog/Preview Checkerboard Size", c.size);
            settings.setValue("FilterDialog/Preview Checkerboard Color 1", c.colour);
        }
        PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
        EXPECT_EQ(dialog.SpeedSlider()->value(), c.shownSpeed);
        EXPECT_EQ(dialog.StyleCombo()->currentIndex(), c.shownMatte);
        EXPECT_EQ(dialog.CheckerboardSizeField()->value(), c.shownSize);
        EXPECT_EQ(dialog.CheckerboardColor1()->Color().ToString(), c.shownColour);
        EXPECT_EQ(dialog.NetworkBox()->isChecked(), c.shownNetwork);
    }
}

TEST_F(PreferencesDialogTest, StyleIconsFollowTheColoursAtOnce)
{
    PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
    dialog.show();
    // Fetches the icon from the combo box on each call, so a check after a colour change sees the
    // new picture.
    const auto iconPixel = [&dialog](int item, QPoint at) {
        return dialog.StyleCombo()->itemIcon(item).pixmap(16, 16).toImage().pixelColor(at);
    };
    EXPECT_EQ(dialog.StyleCombo()->iconSize(), QSize(16, 16));
    // The "None" icon: a two-by-two checkerboard inside a black and white ring.
    EXPECT_EQ(iconPixel(0, { 0, 0 }), QColor(Qt::black));
    EXPECT_EQ(iconPixel(0, { 1, 1 }), QColor(Qt::white));
    // The point 3, 3 lies in the upper left square and 10, 3 in the upper right one.
    EXPECT_EQ(iconPixel(0, { 3, 3 }), QColor(Qt::white)); // colour 2
    EXPECT_EQ(iconPixel(0, { 10, 3 }), QColor(204, 204, 204)); // colour 1
    EXPECT_EQ(iconPixel(1, { 8, 8 }), QColor(Qt::black));
    // These are the components of Qt::gray, which has slightly more blue than red and green.
    EXPECT_EQ(iconPixel(2, { 8, 8 }), QColor(160, 160, 164));
    EXPECT_EQ(iconPixel(3, { 8, 8 }), QColor(Qt::white));
    // The last style's icon shows the matte colour, cyan by default.
    EXPECT_EQ(iconPixel(4, { 8, 8 }), QColor(0, 255, 255));

    // The colour the host will answer with when the swatch asks it for one, so it must be set
    // before the click.
    host.pick = QColor(255, 0, 0);
    QTest::mouseClick(dialog.CheckerboardColor1()->Swatch(), Qt::LeftButton);
    EXPECT_EQ(iconPixel(0, { 10, 3 }), QColor(255, 0, 0));
    // The other square keeps its colour: only the changed one is redrawn differently.
    EXPECT_EQ(iconPixel(0, { 3, 3 }), QColor(Qt::white));
}

TEST_F(PreferencesDialogTest, ImportAnnouncesNewUserSettings)
{
    PreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
    dialog.show();
    QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
    QStringList reports;
    // The report is modal, so the click on the import button does not return while it is open. The
    // timer still fires in the report's own event loop and closes it from there.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&reports] {
        // Other modal windows are left alone, and a tick with no report open does nothing.
        if (auto* box = qobject_cast<SettingsUpgradeReportDialog*>(QApplication::activeModalWidget())) {
            reports << box->windowTitle();
            box->accept();
        }
    });
    // Keeps firing every 10 ms, so it serves both clicks on the button.
    closer.start(10);

    // Nothing to import, the first time: no report and nothing announced.
    QTest::mouseClick(dialog.ImportButton(), Qt::LeftButton);
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(reports.isEmpty());

    // The file name is appended to this path directly below, so the folder must end with a
    // separator.
    const QString legacy = gGeneralFilter->GetFilter()->LegacySettingsFolder(ShortName());
    // The folder has to be created first, because QFile::copy does not make missing folders.
    ASSERT_TRUE(QDir().mkpath(legacy));
    ASSERT_TRUE(QFile::copy(
        QDir::cleanPath(QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../../settings/tests/data/legacy/Soft.f1s")),
        legacy + "Soft.f1s"));
    QTest::mouseClick(dialog.ImportButton(), Qt::LeftButton);
    // The earlier click found nothing, and that must not keep a later one from importing.
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(reports, QStringList { GetProductName() });
    // The import is recorded at once, without OK being pressed.
    EXPECT_TRUE(QSettings().value("FilterDialog/User Settings Imported").toBool());
}

} // namespace
