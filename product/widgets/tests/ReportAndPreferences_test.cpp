// The resize report over the current map (originals, crop, percentages, refresh on repaint) and
// the preferences dialog with the product's page over a temporary preference store.
#include "base/FilterParameters.h"
#include "base/ParameterKeys.h"
#include "product/widgets/TolvanPreferencesDialog.h"
#include "product/widgets/tests/ProductControlsFixture.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <gmock/gmock.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads one pattern per line from this string and drops only the leaks whose
    // stack passes through a module matching it, so leaks elsewhere are still reported.
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace product_controls_test;
using namespace TolvanParameterKeys;
using testing::ElementsAre;

// Runs during static initialization, before any fixture is constructed. The last two tests also
// use the pointer to find the preference file.
const TemporaryHomes* const homes = TemporaryHomes::Install();

// The report's table as text: header, then per row original, resized and percentage.
std::vector<std::string> Table(const TolvanResizeReportView& report)
{
    const auto text = [](const QLabel* label) { return label->text().toStdString(); };
    return { text(report.HeaderLabel()), text(report.OriginalWidthLabel()), text(report.ResizedWidthLabel()),
        text(report.WidthPercentageLabel()), text(report.OriginalHeightLabel()), text(report.ResizedHeightLabel()),
        text(report.HeightPercentageLabel()) };
}

// Both setters write straight to the map without a signal, so a report shows the new numbers only
// after UpdateMode or a repaint.
class ResizeReportTest : public ProductControlsTest {
public:
    // The map as a 3000 x 2000 original resized to the given target leaves it.
    void SetSizes(double targetWidth, double targetHeight)
    {
        SetParameter(Map(), kOriginalWidth, 3000);
        SetParameter(Map(), kOriginalHeight, 2000);
        SetParameter(Map(), kWidth, targetWidth);
        SetParameter(Map(), kHeight, targetHeight);
    }

    // The edges are fractions of the original, not pixels: left 0.25 and right 0.75 of a 3000
    // pixel width leave a crop 1500 pixels wide.
    void SetCrop(double left, double top, double right, double bottom)
    {
        SetParameter(Map(), ParameterKeys::kCropLeft, left);
        SetParameter(Map(), ParameterKeys::kCropTop, top);
        SetParameter(Map(), ParameterKeys::kCropRight, right);
        SetParameter(Map(), ParameterKeys::kCropBottom, bottom);
    }
};

TEST_F(ResizeReportTest, ShowsTheOriginalOrTheCropAgainstTheTarget)
{
    // This report stands alone, with no mode switch connected, so the test has to pass every mode
    // and size to it by hand.
    TolvanResizeReportView report(&Map());
    // The size view announces the two resized sides of a 3000 x 2000 original.
    report.UpdateWidthFromUI(ImageSize(DimensionUnits::kPixels, 0, 3000, 4500, 300), 0);
    report.UpdateHeightFromModel(ImageSize(DimensionUnits::kPixels, 0, 2000, 3000, 300), 4);
    EXPECT_THAT(Table(report), ElementsAre("Original", "3000", "4500", "150%", "2000", "3000", "150%"));

    SetSizes(4500, 3000);
    report.UpdateMode(kResize);
    EXPECT_THAT(Table(report), ElementsAre("Original", "3000", "4500", "150%", "2000", "3000", "150%"));

    // The middle half of the original, resized to 3000 x 2000.
    SetSizes(3000, 2000);
    SetCrop(0.25, 0.25, 0.75, 0.75);
    report.UpdateMode(kCropAndResize);
    // The crop is 0.5 * 3000 = 1500 wide, and the map's target gives 3000 / 1500 = 200%. The
    // resized column still reads 4500 and 3000 because UpdateMode does not write it; those labels
    // come from the two size updates at the top.
    EXPECT_THAT(Table(report), ElementsAre("Crop", "1500", "4500", "200%", "1000", "3000", "200%"));

    // Stretch ignores the crop still in the map, so the percentage is 3000 / 3000 = 100%.
    report.UpdateMode(kStretch);
    EXPECT_THAT(Table(report), ElementsAre("Original", "3000", "4500", "100%", "2000", "3000", "100%"));
}

TEST_F(ResizeReportTest, UnknownSizesLeaveWhatIsShown)
{
    TolvanResizeReportView report(&Map());
    SetSizes(4500, 3000);
    report.UpdateMode(kResize);
    const std::vector<std::string> shown = Table(report);
    // The resized sides are blank because no size update has reached this report, while the
    // percentages come from the map alone.
    EXPECT_THAT(shown, ElementsAre("Original", "3000", "", "150%", "2000", "", "150%"));

    struct Case {
        const char* name;
        std::function<void(ResizeReportTest&)> map;
        ImageResizeModes::mode_type mode;
    };
    // The first crop is 0.0001 * 3000 = 0.3 pixels wide but a valid 1000 pixels high. Its height
    // row must stay at 150% too, so one unusable side holds back both rows. The second crop has
    // its left edge to the right of its right edge.
    const Case cases[] = {
        { "a crop narrower than half a pixel", [](ResizeReportTest& t) { t.SetCrop(0.5, 0.25, 0.5001, 0.75); },
            kCropAndResize },
        { "an empty crop", [](ResizeReportTest& t) { t.SetCrop(0.75, 0.25, 0.25, 0.75); }, kCropAndResize },
        { "originals not yet measured",
            [](ResizeReportTest&) {
                SetParameter(Map(), kOriginalWidth, -1);
                SetParameter(Map(), kOriginalHeight, -1);
            },
            kResize },
        { "a mode that is none of the three", [](ResizeReportTest&) {}, FourCharCode("SSxx") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the case's own change, which may overwrite the originals. The target
        // differs from the 4500 x 3000 shown, so a wrongly accepted case would replace the 150%
        // and fail the comparison.
        SetSizes(3000, 2000);
        c.map(*this);
        report.UpdateMode(c.mode);
        // The header follows the mode; the numbers stay.
        std::vector<std::string> table = Table(report);
        table[0] = shown[0];
        EXPECT_EQ(table, shown);
    }

    // A side that is not above 0 changes nothing.
    const std::vector<std::string> before = Table(report);
    ImageSize empty(DimensionUnits::kPixels, 0, 3000, 1000, 300);
    empty.SetPixels(0);
    // The same zero size goes through both entry points, the one for typed sizes and the one for
    // sizes set by the model.
    report.UpdateWidthFromUI(empty, 0);
    report.UpdateHeightFromModel(empty, 0);
    EXPECT_EQ(Table(report), before);

    // Before a target size is known, the originals are shown and the percentages kept.
    TolvanResizeReportView fresh(&Map());
    // Only the targets are cleared. The originals 3000 and 2000 are left from the last pass of the
    // loop, whose case does not touch the map; a case that clears them must therefore not be moved
    // to the end.
    SetParameter(Map(), kWidth, -1.0);
    SetParameter(Map(), kHeight, -1.0);
    fresh.UpdateMode(kResize);
    EXPECT_THAT(Table(fresh), ElementsAre("Original", "3000", "", "", "2000", "", ""));
}

TEST_F(ResizeReportTest, EveryRepaintRereadsTheMapThroughTheModeSwitch)
{
    BuildControls();
    LoadImage(kCropAndResize);
    SetCrop(0.25, 0.25, 0.75, 0.75);
    // Created after the window is shown, so requests from earlier paints are not counted.
    QSignalSpy asked(report, &TolvanResizeReportView::NeedMode);
    // repaint() paints before it returns, unlike update(), but only for a visible widget. NeedMode
    // goes to the mode switch, whose ModeReport calls the report's UpdateMode, all through direct
    // connections, so the table can be checked on the next line.
    report->repaint();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_THAT(Table(*report), ElementsAre("Crop", "1500", "3000", "200%", "1000", "2000", "200%"));

    // The crop rectangle moved on in the map: the next repaint shows it.
    SetCrop(0.0, 0.0, 0.5, 0.5);
    report->repaint();
    // This crop is also 1500 x 1000, so the table cannot tell the two apart; the second request is
    // what shows that the map was read again. The narrower crop below changes the numbers: 0.25 *
    // 3000 = 750 and 3000 / 750 = 400%.
    EXPECT_EQ(asked.count(), 2);
    EXPECT_THAT(Table(*report), ElementsAre("Crop", "1500", "3000", "200%", "1000", "2000", "200%"));
    SetCrop(0.0, 0.0, 0.25, 0.5);
    report->repaint();
    EXPECT_THAT(Table(*report), ElementsAre("Crop", "750", "3000", "400%", "1000", "2000", "200%"));

    // A typed size shows at once, under the crop header until the next repaint.
    Retype(sizeView->WidthField(), QStringLiteral("1500"));
    EXPECT_EQ(report->ResizedWidthLabel()->text(), QStringLiteral("1500"));
    report->repaint();
    // The typed width reached the map through ValueChanged, so the repaint gives 1500 / 750 =
    // 200%. The height keeps its 2000, as this mode does not tie the two sides together.
    EXPECT_THAT(Table(*report), ElementsAre("Crop", "750", "1500", "200%", "1000", "2000", "200%"));
}

class ProductPreferencesTest : public ProductControlsTest {
public:
    // Empties the store before each test, so that choices saved by one test are not read by the
    // next.
    void SetUp() override
    {
        ProductControlsTest::SetUp();
        QSettings().clear();
        QSettings().sync();
    }

    // This key includes the filter's short name, unlike the crop mode and duplicate keys. It needs
    // the global filter, so call it only after SetUp.
    static QString ProgressiveKey()
    {
        return "FilterDialog/" + gGeneralFilter->GetFilter()->ShortName() + "/Use Progressive Preview";
    }
};

TEST_F(ProductPreferencesTest, MissingKeysShowSmartCropUncheckedAndTheGenericOptionsAreHidden)
{
    TolvanPreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
    // isVisible() is true only once the dialog itself is shown, so the checks below depend on this
    // call.
    dialog.show();
    EXPECT_EQ(dialog.CropModeMenu()->currentText(), QStringLiteral("Smart Crop"));
    EXPECT_FALSE(dialog.DuplicateBox()->isChecked());
    EXPECT_TRUE(dialog.DuplicateBox()->isVisible());
    EXPECT_TRUE(dialog.CropModeMenu()->isVisible());
    EXPECT_TRUE(dialog.ProgressivePreviewBox()->isHidden());
    EXPECT_TRUE(dialog.OutputOnNewLayerBox()->isHidden());
    EXPECT_TRUE(dialog.TransparencyGroup()->isHidden());
    EXPECT_FALSE(dialog.ProgressivePreviewBox()->isChecked());
    EXPECT_FALSE(dialog.ProgressivePreviewBox()->isEnabled());
    EXPECT_EQ(dialog.DuplicateBox()->text(), QStringLiteral("Duplicate Before Resizing (Photoshop only)"));
}

TEST_F(ProductPreferencesTest, StoredChoicesAreReadThroughTheCheckedReader)
{
    // Pairs of stored value and expected menu index. 7 and -1 are outside the menu and "centre" is
    // not a number, so all three fall back to index 0, Smart Crop.
    const std::pair<QVariant, int> cases[] = { { 1, 1 }, { 0, 0 }, { 7, 0 }, { -1, 0 }, { "centre", 0 } };
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        QSettings settings;
        settings.setValue("FilterDialog/Crop Mode", stored);
        settings.setValue("FilterDialog/Duplicate", true);
        settings.sync();
        // The dialog reads the store while it is constructed, so the values must be written first;
        // it need not be shown.
        TolvanPreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
        EXPECT_EQ(dialog.CropModeMenu()->currentIndex(), shown);
        // A crop mode that is rejected does not affect the other stored choice.
        EXPECT_TRUE(dialog.DuplicateBox()->isChecked());
    }
}

TEST_F(ProductPreferencesTest, OkStoresThePageAndTurnsTheProgressivePreviewOff)
{
    // Stored as true first, so the false found at the end must have been written by OK and is not
    // just a missing key.
    QSettings().setValue(ProgressiveKey(), true);
    QSettings().sync();

    // Run as the product dialog runs it: modal, until the user presses OK.
    ModalWidgetDriver driver;
    // Registered before exec(), which blocks until the dialog closes; the step does its work in
    // the meantime and ends it with the click on OK.
    driver.Then([](QWidget* widget) {
        auto* const dialog = qobject_cast<TolvanPreferencesDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        QCheckBox* const box = dialog->DuplicateBox();
        // Clicks near the left edge, on the check mark, because the middle of a box stretched by
        // its layout can lie outside the area that reacts to clicks.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QComboBox* const menu = dialog->CropModeMenu();
        menu->setFocus();
        // On a closed menu the Down key selects the next entry directly: from index 0, shown for
        // the emptied store, to 1.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    TolvanPreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_EQ(driver.AllShown().size(), 1u);
    EXPECT_EQ(driver.UnexpectedCount(), 0);

    QSettings stored(homes->PreferenceFile(), QSettings::IniFormat);
    // Compared as text, which gives "true" whether the setting comes back as a bool or as a string
    // from the INI file.
    EXPECT_EQ(stored.value("FilterDialog/Duplicate").toString(), QStringLiteral("true"));
    EXPECT_EQ(stored.value("FilterDialog/Crop Mode").toInt(), 1);
    EXPECT_EQ(stored.value(ProgressiveKey()).toString(), QStringLiteral("false"));

    TolvanPreferencesDialog again(&host, gGeneralFilter->GetFilter());
    EXPECT_EQ(again.CropModeMenu()->currentText(), QStringLiteral("Center Crop"));
    EXPECT_TRUE(again.DuplicateBox()->isChecked());
}

TEST_F(ProductPreferencesTest, CancelStoresNothingOfThePage)
{
    TolvanPreferencesDialog dialog(&host, gGeneralFilter->GetFilter());
    dialog.show();
    QTest::mouseClick(dialog.DuplicateBox(), Qt::LeftButton, {}, QPoint(6, dialog.DuplicateBox()->height() / 2));
    // Proves that the click changed the box, so the missing keys below mean that Cancel dropped a
    // real change.
    EXPECT_TRUE(dialog.DuplicateBox()->isChecked());
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    QSettings stored(homes->PreferenceFile(), QSettings::IniFormat);
    EXPECT_FALSE(stored.contains("FilterDialog/Duplicate"));
    EXPECT_FALSE(stored.contains("FilterDialog/Crop Mode"));
}

} // namespace
