// The resize mode switch and the output sharpening controls driven by clicks and menu choices:
// the signals and map writes of each choice, pushed values shown without echo, and the radius
// slider that is enabled only for the Custom type.
#include "base/FilterParameters.h"
#include "product/widgets/tests/ProductControlsFixture.h"
#include "testing/TemporaryHomes.h"
#include "ui/ComboBox.h"
#include "ui/CustomSlider.h"
#include "ui/DoubleSliderControl.h"
#include "ui/DoubleSpinBox.h"

#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>

#include <gmock/gmock.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace product_controls_test;
using namespace TolvanParameterKeys;
using testing::ElementsAre;
using testing::IsEmpty;

const TemporaryHomes* const homes = TemporaryHomes::Install();

using ModeSwitchTest = ProductControlsTest;
using OutputSharpenTest = ProductControlsTest;

std::string Code(int value)
{
    return std::to_string(value);
}

// Which buttons show the green dot, as mode codes.
std::vector<int> GreenButtons(const TolvanModeSwitchView& modeSwitch)
{
    std::vector<int> green;
    for (const int mode : { kCropAndResize, kResize, kStretch }) {
        if (modeSwitch.Button(mode)->icon().cacheKey() == modeSwitch.ChosenIcon().cacheKey())
            green.push_back(mode);
    }
    return green;
}

TEST_F(ModeSwitchTest, StartsInResizeWithTheButtonsInOrder)
{
    TolvanModeSwitchView modeSwitch;
    EXPECT_EQ(modeSwitch.CheckedMode(), kResize);
    EXPECT_THAT(GreenButtons(modeSwitch), ElementsAre(kResize));
    EXPECT_EQ(modeSwitch.Button(kCropAndResize)->text(), QStringLiteral("Crop && Resize"));
    EXPECT_EQ(modeSwitch.Button(kResize)->text(), QStringLiteral("Resize"));
    EXPECT_EQ(modeSwitch.Button(kStretch)->text(), QStringLiteral("Stretch"));
    EXPECT_EQ(modeSwitch.ParameterKeys(), QList<int>({ kRetargetMethod }));
    // The buttons sit left to right in the order of the codes above.
    QLayout* const row = modeSwitch.layout();
    EXPECT_EQ(row->indexOf(modeSwitch.Button(kCropAndResize)), 0);
    EXPECT_EQ(row->indexOf(modeSwitch.Button(kResize)), 1);
    EXPECT_EQ(row->indexOf(modeSwitch.Button(kStretch)), 2);
}

TEST_F(ModeSwitchTest, EveryClickReportsTheModeWritesItAndMakesAnUndoStep)
{
    BuildControls();
    LoadImage(kResize);
    QTest::mouseClick(modeSwitch->Button(kStretch), Qt::LeftButton);
    QTest::mouseClick(modeSwitch->Button(kStretch), Qt::LeftButton);
    // The 3000 x 2000 document is in proportion, so the size view has nothing to fit.
    EXPECT_THAT(log,
        ElementsAre("ModeChanged(SSrs)", "SSrm=" + Code(kStretch), "undo", "ModeChanged(SSrs)",
            "SSrm=" + Code(kStretch), "undo"));
    EXPECT_EQ(GetIntParameter(Map(), kRetargetMethod), kStretch);
    EXPECT_THAT(GreenButtons(*modeSwitch), ElementsAre(kStretch));
    EXPECT_TRUE(modeSwitch->Button(kStretch)->isChecked());
    EXPECT_EQ(sizeView->Model().Mode(), kStretch);
    EXPECT_TRUE(sizeView->SwapButton()->isEnabled());
}

TEST_F(ModeSwitchTest, PushedModesAreShownSilentlyAndUnknownOnesIgnored)
{
    TolvanModeSwitchView modeSwitch;
    QSignalSpy changed(&modeSwitch, &TolvanModeSwitchView::ModeChanged);
    QSignalSpy reported(&modeSwitch, &TolvanModeSwitchView::ModeReport);
    QSignalSpy values(&modeSwitch, &ParameterControl::ValueChanged);
    QSignalSpy undo(&modeSwitch, &TolvanModeSwitchView::AddUndoStep);

    modeSwitch.SetValueWithKey(kRetargetMethod, kCropAndResize);
    EXPECT_TRUE(modeSwitch.Button(kCropAndResize)->isChecked());
    EXPECT_THAT(GreenButtons(modeSwitch), ElementsAre(kCropAndResize));

    const QVariant ignored[] = { QVariant(FourCharCode("SSxx")), QVariant(QStringLiteral("Stretch")), QVariant() };
    for (const QVariant& value : ignored)
        modeSwitch.SetValueWithKey(kRetargetMethod, value);
    modeSwitch.SetValueWithKey(kOutputSharpeningMethod, kStretch);
    EXPECT_EQ(modeSwitch.CheckedMode(), kCropAndResize);
    EXPECT_THAT(GreenButtons(modeSwitch), ElementsAre(kCropAndResize));
    EXPECT_EQ(changed.count() + reported.count() + values.count() + undo.count(), 0);

    modeSwitch.ModeRequested();
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.at(0).at(0).toInt(), kCropAndResize);
}

// The slider's value as its number field shows it.
double SliderValue(const TolvanOutputSharpenView& view)
{
    return view.RadiusSlider()->NumberField()->value();
}

TEST_F(OutputSharpenTest, EachTypeWritesItsStandardRadiusAndOnlyCustomEnablesTheSlider)
{
    struct Case {
        int type;
        std::vector<std::string> written;
        bool sliderEnabled;
        double shown;
    };
    const Case cases[] = {
        { 3, { "SSom=3", "SSso=2.25", "undo" }, false, 2.25 },
        // The standard radii are single-precision numbers, widened as they are.
        { 1, { "SSom=1", "SSso=" + Text(double(0.85f)), "undo" }, false, 0.85 },
        { 5, { "SSom=5", "undo" }, true, 0.85 },
        { 2, { "SSom=2", "SSso=3.25", "undo" }, false, 3.25 },
        { 4, { "SSom=4", "SSso=1.75", "undo" }, false, 1.75 },
        { 0, { "SSom=0", "SSso=" + Text(double(0.85f)), "undo" }, false, 0.85 },
    };
    BuildControls();
    EXPECT_FALSE(sharpenView->RadiusSlider()->isEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        log.clear();
        Choose(sharpenView->TypeMenu(), c.type);
        EXPECT_EQ(log, c.written);
        EXPECT_EQ(sharpenView->RadiusSlider()->isEnabled(), c.sliderEnabled);
        EXPECT_NEAR(SliderValue(*sharpenView), c.shown, 0.005);
    }
    EXPECT_EQ(GetDoubleParameter(Map(), kOutputSharpeningRadius), double(0.85f));
    EXPECT_EQ(GetDoubleParameter(Map(), kOutputSharpeningRadius), 0.8500000238418579);
}

TEST_F(OutputSharpenTest, TheCustomRadiusAndTheAmountAreWrittenWithAnUndoStepEach)
{
    BuildControls();
    Choose(sharpenView->TypeMenu(), TolvanOutputSharpenView::kCustomType);
    log.clear();
    CustomSlider* const slider = sharpenView->RadiusSlider()->Slider();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "SSso=30");
    EXPECT_EQ(log[1], "undo");
    EXPECT_EQ(GetDoubleParameter(Map(), kOutputSharpeningRadius), 30.0);

    log.clear();
    Choose(sharpenView->AmountMenu(), 2);
    EXPECT_THAT(log, ElementsAre("SSoa=2", "undo"));
}

TEST_F(OutputSharpenTest, PushedValuesAreShownAndAChangedTypeIsWrittenBackLikeAChoice)
{
    BuildControls();
    QSignalSpy enable(sharpenView, &TolvanOutputSharpenView::EnableSlider);

    // A radius pushed while the type is not Custom: shown, the slider stays disabled.
    sharpenView->SetValueWithKey(kOutputSharpeningRadius, 4.0);
    EXPECT_FALSE(sharpenView->RadiusSlider()->isEnabled());
    EXPECT_DOUBLE_EQ(SliderValue(*sharpenView), 4.0);
    ASSERT_EQ(enable.count(), 2);
    EXPECT_TRUE(enable.at(0).at(0).toBool());
    EXPECT_FALSE(enable.at(1).at(0).toBool());
    EXPECT_THAT(log, IsEmpty());

    // The type already shown: no echo.
    sharpenView->SetValueWithKey(kOutputSharpeningMethod, 0);
    sharpenView->SetValueWithKey(kOutputSharpeningAmount, 0);
    sharpenView->SetValueWithKey(kRetargetMethod, 3);
    EXPECT_THAT(log, IsEmpty());

    // A different type runs the choice: its standard radius replaces the pushed one.
    sharpenView->SetValueWithKey(kOutputSharpeningMethod, 3);
    EXPECT_THAT(log, ElementsAre("SSom=3", "SSso=2.25", "undo"));
    EXPECT_EQ(sharpenView->TypeMenu()->currentIndex(), 3);

    log.clear();
    sharpenView->SetValueWithKey(kOutputSharpeningMethod, TolvanOutputSharpenView::kCustomType);
    sharpenView->SetValueWithKey(kOutputSharpeningRadius, 12.5);
    EXPECT_TRUE(sharpenView->RadiusSlider()->isEnabled());
    EXPECT_DOUBLE_EQ(SliderValue(*sharpenView), 12.5);
    EXPECT_THAT(log, ElementsAre("SSom=5", "undo"));

    log.clear();
    sharpenView->SetValueWithKey(kOutputSharpeningAmount, 1);
    EXPECT_EQ(sharpenView->AmountMenu()->currentIndex(), 1);
    EXPECT_THAT(log, ElementsAre("SSoa=1", "undo"));
}

} // namespace
