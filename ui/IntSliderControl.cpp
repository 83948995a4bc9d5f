// The integer slider control.
#include "ui/IntSliderControl.h"

#include "ui/CustomSlider.h"
#include "ui/IntSpinBox.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWheelEvent>

// Keeps a slider and a number field on the same integer and reports changes through ValueChanged.
// The side the user moves writes the other under a QSignalBlocker, so a change does not bounce
// back and get emitted twice. SetValueWithKey, the way in for values from outside, moves both
// sides and emits nothing.
IntSliderControl::IntSliderControl(int key, QString sliderLabel, QString toolTip, int minimum, int maximum)
    : SliderControl(key, sliderLabel, toolTip)
    , minimum(minimum)
    , maximum(maximum)
{
    auto* const field = new IntSpinBox(this);
    spinBox = field;
    field->setRange(minimum, maximum);
    // With tracking on, typing 120 would emit 1, 12 and 120 as values of their own.
    field->setKeyboardTracking(false);
    layout->addWidget(field);
    slider->setRange(minimum, maximum);
    slider->setTickPosition(QSlider::TicksAbove);

    connect(slider, &QSlider::valueChanged, this, &IntSliderControl::OnSliderValueChanged);
    connect(field->TextField(), &QLineEdit::textChanged, this, &IntSliderControl::partialChange);
    connect(field, QOverload<int>::of(&QSpinBox::valueChanged), this, &IntSliderControl::onSpinBoxChanged);
    connect(field, &QAbstractSpinBox::editingFinished, this, &IntSliderControl::EmitUndoStep);
}

IntSliderControl::~IntSliderControl() = default;

IntSpinBox* IntSliderControl::NumberField() const
{
    // The cast holds because the constructor puts an IntSpinBox into spinBox; keep it so.
    return static_cast<IntSpinBox*>(spinBox);
}

void IntSliderControl::OnSliderValueChanged(int val)
{
    IntSpinBox* const field = NumberField();
    field->setFocus();
    emit ValueChanged(key, val);
    {
        const QSignalBlocker blocker(field);
        field->setValue(val);
    }
    field->TextField()->setCursorPosition(0);
    field->selectAll();
}

void IntSliderControl::onSpinBoxChanged(int val)
{
    emit ValueChanged(key, val);
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(val);
    }
    NumberField()->selectAll();
}

void IntSliderControl::SetValueWithKey(int in_key, QVariant val)
{
    // A value under another key leaves this control as it is.
    if (in_key != key)
        return;
    const int value = val.toInt();
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(value);
    }
    const QSignalBlocker blocker(spinBox);
    NumberField()->setValue(value);
}

void IntSliderControl::partialChange(QString val)
{
    bool ok = false;
    int typed = val.toInt(&ok, 10);
    // The slider then holds the number to its range: with 10 to 100, an emptied field reads as 0
    // and shows as 10.
    if (!ok)
        typed = 0;
    const QSignalBlocker blocker(slider);
    slider->setValue(typed);
}

void IntSliderControl::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
