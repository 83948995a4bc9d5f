// Developer tool: writes a PNG of each state of the product editor's controls into the folder
// given: the mode switch, the size view with its report and the output sharpening controls in one
// panel, and the preferences with the product's page. Run under a virtual X server by
// scripts/screenshots.sh; not a product feature and not part of the tests.
#include "TourSupport.h"
#include "app/ProductIdentity.h"
#include "app/StandaloneHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanComboNoWheel.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "product/widgets/TolvanOutputSharpenView.h"
#include "product/widgets/TolvanPreferencesDialog.h"
#include "product/widgets/TolvanResizeReportView.h"
#include "product/widgets/TolvanSizeView.h"
#include "settings/GeneralFilter.h"
#include "ui/ComboBox.h"
#include "ui/DoubleSliderControl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace TolvanParameterKeys;
using tour::ShootScreenArea;

namespace {

// A stand-alone host whose current document is 3000 x 2000 pixels of 8 bits, without a file
// behind it.
class DocumentAdapter : public StandaloneHostAdapter {
public:
    int GetBytesPerChannel() override { return 1; }
    IntRect GetDocumentRect() override { return IntRect(0, 0, 3000, 2000); }
    IntRect GetLayerRect() override { return GetDocumentRect(); }
    IntRect GetSelectionRect() override { return GetDocumentRect(); }
};

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

// The panel as tall as its controls ask at its width, as the editor's scrolling controls page
// gives them their height: a line under the report (which wraps) never squeezes the table above.
void FitHeightToControls(QWidget& window)
{
    QLayout* const layout = window.layout();
    if (!layout)
        return;
    layout->activate();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window.width())
                                                   : layout->totalSizeHint().height();
    if (needed > window.height())
        window.resize(window.width(), needed);
}

bool Shoot(QWidget& window, const QString& path)
{
    window.show();
    Settle();
    FitHeightToControls(window);
    return tour::Shoot(window, path);
}

// The three controls as the product dialog stacks them in its controls pane (340 pixels and the
// pane's frame, group boxes with margins of 5), wired to each other and to the current map the way
// the dialog wires them.
class ControlsPanel {
public:
    static constexpr int kPaneWidth = 340;

    static QGroupBox* Group(const QString& title, QWidget* control)
    {
        auto* const group = new QGroupBox(title);
        group->setMinimumWidth(kPaneWidth - 10);
        auto* const box = new QVBoxLayout(group);
        box->setContentsMargins(5, 5, 5, 5);
        box->addWidget(control);
        return group;
    }

    ControlsPanel()
        : sizeView(gGeneralFilter->GetHost(), &gGeneralFilter->CurrentParameters())
    {
        window.setWindowTitle(QStringLiteral("Controls"));
        auto* const column = new QVBoxLayout(&window);
        column->addWidget(&modeSwitch);
        column->addWidget(Group(QStringLiteral("Document Size"), &sizeView));
        column->addWidget(Group(QStringLiteral("Sharpening For Output Medium"), &sharpenView));
        column->addStretch();
        window.setMinimumWidth(kPaneWidth + 26);
        window.resize(kPaneWidth + 26, 440);

        for (ParameterControl* const control :
            std::initializer_list<ParameterControl*> { &modeSwitch, &sizeView, &sharpenView })
            QObject::connect(control, &ParameterControl::ValueChanged, [](int key, const QVariant& value) {
                SetParameter(gGeneralFilter->CurrentParameters(), key, value);
            });
        TolvanResizeReportView* const report = sizeView.ResizeReportView();
        QObject::connect(&modeSwitch, &TolvanModeSwitchView::ModeChanged, &sizeView, &TolvanSizeView::UpdateMode);
        QObject::connect(&modeSwitch, &TolvanModeSwitchView::ModeChanged, report, &TolvanResizeReportView::UpdateMode);
        QObject::connect(report, &TolvanResizeReportView::NeedMode, &modeSwitch, &TolvanModeSwitchView::ModeRequested);
        QObject::connect(&modeSwitch, &TolvanModeSwitchView::ModeReport, report, &TolvanResizeReportView::UpdateMode);
    }

    // The window pushes the current map into the controls, then the size view reloads.
    void LoadCurrentMap()
    {
        const FilterParameters& parameters = gGeneralFilter->CurrentParameters();
        for (ParameterControl* const control : std::initializer_list<ParameterControl*> { &modeSwitch, &sharpenView })
            for (const int key : control->ParameterKeys())
                control->SetValueWithKey(key, parameters.value(key));
        sizeView.InitialImageLoaded();
    }

    void Type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    void Choose(QComboBox* menu, int index)
    {
        menu->setFocus();
        QTest::keyClick(menu, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
    }

    QWidget window;
    TolvanModeSwitchView modeSwitch;
    TolvanSizeView sizeView;
    TolvanOutputSharpenView sharpenView;
};

bool ShootControls(const QString& out)
{
    bool ok = true;
    FilterParameters& parameters = gGeneralFilter->CurrentParameters();
    SetParameter(parameters, kRetargetMethod, kResize);
    SetParameter(parameters, kOriginalResolution, 300.0);
    {
        // Resize: 4500 typed over a 3000 x 2000 original, sharpened for the screen.
        ControlsPanel panel;
        panel.LoadCurrentMap();
        panel.window.show();
        Settle();
        panel.Type(panel.sizeView.WidthField(), QStringLiteral("4500"));
        panel.Choose(panel.sharpenView.TypeMenu(), 1);
        ok = Shoot(panel.window, QDir(out).filePath(QStringLiteral("product-controls-resize.png"))) && ok;

        // Crop & Resize in inches at 240 pixels per inch, over a crop of the middle half, with a
        // custom sharpening radius at a high amount.
        SetParameter(parameters, ParameterKeys::kCropLeft, 0.25);
        SetParameter(parameters, ParameterKeys::kCropTop, 0.25);
        SetParameter(parameters, ParameterKeys::kCropRight, 0.75);
        SetParameter(parameters, ParameterKeys::kCropBottom, 0.75);
        QTest::mouseClick(panel.modeSwitch.Button(kCropAndResize), Qt::LeftButton);
        panel.Choose(panel.sizeView.UnitMenu(), 2);
        panel.Type(panel.sizeView.ResolutionField(), QStringLiteral("240"));
        panel.Type(panel.sizeView.HeightField(), QStringLiteral("8"));
        panel.Choose(panel.sharpenView.TypeMenu(), TolvanOutputSharpenView::kCustomType);
        panel.Choose(panel.sharpenView.AmountMenu(), 2);
        panel.sharpenView.RadiusSlider()->SetValueWithKey(0, 4.5);
        ok = Shoot(panel.window, QDir(out).filePath(QStringLiteral("product-controls-crop-inches.png"))) && ok;

        // Stretch in centimetres, the resolution per centimetre with its menu open.
        QTest::mouseClick(panel.modeSwitch.Button(kStretch), Qt::LeftButton);
        panel.Choose(panel.sizeView.UnitMenu(), 3);
        panel.Choose(panel.sizeView.ResolutionUnitMenu(), 1);
        ok = Shoot(panel.window, QDir(out).filePath(QStringLiteral("product-controls-stretch-cm.png"))) && ok;
        panel.window.move(40, 40);
        panel.window.show();
        Settle();
        TolvanComboNoWheel* const presets = panel.sizeView.ResolutionMenu();
        presets->showPopup();
        ok = ShootScreenArea(panel.window, *presets->view()->window(),
                 QDir(out).filePath(QStringLiteral("product-controls-resolution-menu.png")))
            && ok;
        presets->hidePopup();
        panel.window.hide();
    }
    {
        // The widest texts the fields show: the largest side in points at 1 pixel per inch, and
        // the largest resolution typed per inch, shown per centimetre.
        SetParameter(parameters, kRetargetMethod, kStretch);
        ControlsPanel panel;
        panel.LoadCurrentMap();
        panel.window.show();
        QApplication::setActiveWindow(&panel.window);
        Settle();
        const auto enter = [&panel](QLineEdit* field, const QString& text) {
            panel.Type(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        };
        panel.Choose(panel.sizeView.UnitMenu(), 5);
        enter(panel.sizeView.ResolutionField(), QStringLiteral("1"));
        enter(panel.sizeView.WidthField(), QStringLiteral("21600000"));
        enter(panel.sizeView.HeightField(), QStringLiteral("21600000"));
        Settle();
        ok = Shoot(panel.window, QDir(out).filePath(QStringLiteral("product-controls-largest-points.png"))) && ok;
        panel.Choose(panel.sizeView.UnitMenu(), 6);
        enter(panel.sizeView.ResolutionField(), QStringLiteral("4800"));
        panel.Choose(panel.sizeView.ResolutionUnitMenu(), 1);
        Settle();
        ok = Shoot(panel.window, QDir(out).filePath(QStringLiteral("product-controls-largest-resolution.png"))) && ok;
        panel.window.hide();
    }
    {
        // Resize in inches, 600 wide at 300 pixels per inch: more than the 23.5 GB of memory
        // the report is told this computer has, so it says so under the table.
        SetParameter(parameters, kRetargetMethod, kResize);
        ControlsPanel panel;
        panel.sizeView.ResizeReportView()->SetMemoryBytes(int64_t(23.5 * double(int64_t(1) << 30)));
        panel.LoadCurrentMap();
        // Room for the three lines under the report.
        panel.window.resize(panel.window.width(), 500);
        panel.window.show();
        // Keys reach a field only in the active window, and a virtual display has no window
        // manager to make it so.
        QApplication::setActiveWindow(&panel.window);
        Settle();
        panel.Choose(panel.sizeView.UnitMenu(), 2);
        panel.Type(panel.sizeView.ResolutionField(), QStringLiteral("300"));
        SizeLineEdit* const width = panel.sizeView.WidthField();
        width->setFocus();
        QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(width, QStringLiteral("600"));
        QTest::keyClick(width, Qt::Key_Return);
        Settle();
        ok = Shoot(panel.window, QDir(out).filePath(QStringLiteral("product-controls-too-large.png"))) && ok;
        panel.window.hide();
    }
    return ok;
}

bool ShootPreferences(const QString& out)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.setValue(QStringLiteral("Crop Mode"), 1);
    settings.setValue(QStringLiteral("Duplicate"), true);
    settings.endGroup();
    TolvanPreferencesDialog preferences(
        gGeneralFilter->GetHost(), gGeneralFilter->GetFilter());
    return Shoot(preferences, QDir(out).filePath(QStringLiteral("product-preferences.png")));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QString out;
    if (const int status = tour::ReadOutputFolder(argc, argv, out))
        return status;
    tour::Home home;
    if (!home.Valid())
        return 1;

    RegisterProductResources();
    DocumentAdapter host;
    IGeneralFilter* const generalFilter = CreateGeneralFilter(&host, 0);
    if (!generalFilter)
        return 1;
    bool ok = ShootControls(out);
    ok = ShootPreferences(out) && ok;
    DestroyGeneralFilter(generalFilter);
    UnregisterProductResources();
    return ok ? 0 : 1;
}
