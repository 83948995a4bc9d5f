// The slider control's common part.
#include "ui/SliderControl.h"

#include "ui/CustomSlider.h"

#include <QHBoxLayout>

SliderControl::SliderControl(int key, QString sliderLabel, QString toolTip)
    : key(key)
    , slider(new CustomSlider(Qt::Horizontal))
    , layout(new QHBoxLayout(this))
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    // With no focus policy, a click or Tab leaves the keyboard focus where it was, so key presses
    // do not land on the slider.
    slider->setFocusPolicy(Qt::NoFocus);
    slider->SetLabelText(sliderLabel);
    // EmitUndoStep is virtual, so a subclass override also receives the slider's finished edits.
    connect(slider, &CustomSlider::AddUndoStep, this, &SliderControl::EmitUndoStep);
    setToolTip(toolTip);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(1);
    layout->addWidget(slider);
    layout->addSpacing(5);
}

SliderControl::~SliderControl() = default;

QList<int> SliderControl::ParameterKeys() const
{
    return { key };
}

void SliderControl::OnSliderValueChanged(int val)
{
    // The key tells a shared receiver which parameter changed.
    emit ValueChanged(key, val);
}

void SliderControl::EmitUndoStep()
{
    emit AddUndoStep();
}
