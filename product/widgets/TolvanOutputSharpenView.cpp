// The output sharpening controls.
#include "product/widgets/TolvanOutputSharpenView.h"

#include "base/TolvanParameterKeys.h"
#include "render/TolvanGeometry.h"
#include "ui/ComboBox.h"
#include "ui/DoubleSliderControl.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace TolvanParameterKeys;

// Couples two menus and a slider that together edit three parameters. User changes arrive in the
// three FromUI slots, which write the parameter and close with one undo step. Values from the map
// arrive in SetValueWithKey, which only sets the controls; a menu that changes thereby calls its
// FromUI slot in turn. The slider's enabled state is switched through the EnableSlider signal, and
// both paths move the slider through ShowOnSlider.
TolvanOutputSharpenView::TolvanOutputSharpenView(QWidget* parent)
    : ParameterControl(parent)
    , radiusSlider(new DoubleSliderControl(0, tr("Custom Sharpening Radius"),
          tr("The radius of the sharpening (only active with the Custom output device type)"), 0.5, 30))
    , amountMenu(new ComboBox)
    , typeMenu(new ComboBox)
    , column(new QVBoxLayout(this))
{
    typeMenu->addItems({ tr("None"), tr("Screen (web)"), tr("Inkjet Matte Paper"), tr("Inkjet Luster Paper"),
        tr("Inkjet Glossy Paper"), tr("Custom") });
    typeMenu->setToolTip(
        tr("Sharpen for the chosen output device type. Use the Custom option to change the sharpening radius."));
    typeMenu->setCurrentIndex(0);
    amountMenu->addItems({ tr("Low"), tr("Medium"), tr("High") });
    amountMenu->setToolTip(tr("Amount of output sharpening"));
    amountMenu->setCurrentIndex(0);

    auto* const menus = new QHBoxLayout;
    menus->addWidget(typeMenu, 0, Qt::AlignRight);
    menus->addWidget(amountMenu, 0, Qt::AlignRight);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(menus);
    column->addSpacing(10);
    column->addWidget(radiusSlider);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    setToolTip(tr("Controls for adjusting output sharpening"));

    // Connected once the menus are filled, so that filling them reports nothing.
    connect(this, &TolvanOutputSharpenView::EnableSlider, radiusSlider, &QWidget::setEnabled);
    connect(amountMenu, &ComboBox::sanitizedCurrentIndexChanged, this, &TolvanOutputSharpenView::SetAmountFromUI);
    connect(typeMenu, &ComboBox::sanitizedCurrentIndexChanged, this, &TolvanOutputSharpenView::SetTypeFromUI);
    connect(radiusSlider, &ParameterControl::ValueChanged, this, &TolvanOutputSharpenView::SetCustomRadiusFromUI);
    // The slider's own finished edits are not undo steps: SetCustomRadiusFromUI makes them.
    radiusSlider->setEnabled(false);
}

TolvanOutputSharpenView::~TolvanOutputSharpenView() = default;

QList<int> TolvanOutputSharpenView::ParameterKeys() const
{
    return { kOutputSharpeningRadius, kOutputSharpeningMethod, kOutputSharpeningAmount };
}

// Relies on EnableSlider being connected directly to the slider: setEnabled has run by the time
// emit returns, so the value is set while the slider is enabled. A slider that was already enabled
// stays so.
void TolvanOutputSharpenView::ShowOnSlider(double value)
{
    const bool wasDisabled = !radiusSlider->isEnabled();
    if (wasDisabled)
        emit EnableSlider(true);
    radiusSlider->SetValueWithKey(0, value);
    if (wasDisabled)
        emit EnableSlider(false);
}

void TolvanOutputSharpenView::SetTypeFromUI(int index)
{
    // Comes before ShowOnSlider, which restores the state it finds. Going from Custom (5) to
    // Screen (1), the slider is disabled here, briefly enabled for the new radius and then
    // disabled again.
    emit EnableSlider(index == kCustomType);
    emit ValueChanged(kOutputSharpeningMethod, index);
    // Choosing Custom writes no radius, so the last one remains as the starting point for the
    // user's own.
    if (index != kCustomType) {
        // The standard radii are single-precision numbers; 'SSso' holds them widened as they are.
        const double radius = OutputSharpeningRadius(index);
        ShowOnSlider(radius);
        emit ValueChanged(kOutputSharpeningRadius, radius);
    }
    // Follows both writes, so that type and standard radius fall into the same undo step.
    emit AddUndoStep();
}

void TolvanOutputSharpenView::SetAmountFromUI(int index)
{
    emit ValueChanged(kOutputSharpeningAmount, index);
    emit AddUndoStep();
}

// The slider reports under its own key 0, so the value is passed on under the radius parameter's
// key.
void TolvanOutputSharpenView::SetCustomRadiusFromUI(int, QVariant value)
{
    emit ValueChanged(kOutputSharpeningRadius, value);
    emit AddUndoStep();
}

void TolvanOutputSharpenView::SetValueWithKey(int key, QVariant value)
{
    if (key == kOutputSharpeningAmount) {
        amountMenu->setCurrentIndex(value.toInt());
    } else if (key == kOutputSharpeningMethod) {
        // Set from the pushed value itself, so the slider is right even when the menu already
        // shows this type and has no change to report.
        emit EnableSlider(value.toInt() == kCustomType);
        typeMenu->setCurrentIndex(value.toInt());
    } else if (key == kOutputSharpeningRadius) {
        ShowOnSlider(value.toDouble());
    }
}
