// The real-number slider control.
#include "ui/DoubleSliderControl.h"

#include "ui/CustomSlider.h"
#include "ui/DoubleSpinBox.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// A position computed in doubles, held to the slider's positions before it becomes an int; a
// value that is not a number stands at position 0.
int HeldPosition(double position)
{
    // Clamping leaves a NaN as it is, and converting that to int is undefined.
    if (std::isnan(position))
        return 0;
    // Clamped while still a double: a position such as 1e300 would not fit an int.
    return static_cast<int>(std::clamp(position, 0.0, double(DoubleSliderControl::kSliderPositions)));
}

} // namespace

DoubleSliderControl::DoubleSliderControl(
    int key, QString sliderLabel, QString toolTip, double minimum, double maximum)
    : SliderControl(key, sliderLabel, toolTip)
    , minimum(minimum)
    , maximum(maximum)
{
    auto* const field = new DoubleSpinBox(this);
    spinBox = field;
    // Both ranges are set before the connections are made, so a value moved by them reaches none
    // of the slots.
    field->setRange(minimum, maximum);
    // The field reports a typed number once it is complete, not at each character; until then
    // partialChange() moves the slider from the raw text.
    field->setKeyboardTracking(false);
    layout->addWidget(field);
    slider->setRange(0, kSliderPositions);
    slider->setTickPosition(QSlider::TicksAbove);

    connect(slider, &QSlider::valueChanged, this, &DoubleSliderControl::OnSliderValueChanged);
    connect(field, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &DoubleSliderControl::OnSpinBoxValueChanged);
    connect(field, &QAbstractSpinBox::editingFinished, this, &DoubleSliderControl::EmitUndoStep);
    connect(field->TextField(), &QLineEdit::textChanged, this, &DoubleSliderControl::partialChange);
}

DoubleSliderControl::~DoubleSliderControl() = default;

DoubleSpinBox* DoubleSliderControl::NumberField() const
{
    // The cast holds because the constructor puts a DoubleSpinBox into spinBox.
    return static_cast<DoubleSpinBox*>(spinBox);
}

double DoubleSliderControl::ValueOfPosition(int p) const
{
    // The division must be done in doubles; in integers it would give 0 for every position below
    // the last. For a range of -5 to 15, half of the positions gives 5.
    return minimum + (maximum - minimum) * (p / double(kSliderPositions));
}

int DoubleSliderControl::RoundedPosition(double v) const
{
    // An empty or inverted range would divide by zero or run backwards; the negated test also
    // catches a bound that is not a number.
    if (!(maximum > minimum))
        return 0;
    // Takes the nearest position, where TruncatedPosition() takes the one below: a value worth 3.6
    // positions gives 4 here and 3 there.
    return HeldPosition(std::floor((v - minimum) / (maximum - minimum) * kSliderPositions + 0.5));
}

int DoubleSliderControl::TruncatedPosition(double v) const
{
    if (!(maximum > minimum))
        return 0;
    return HeldPosition(std::trunc(kSliderPositions / (maximum - minimum) * (v - minimum)));
}

void DoubleSliderControl::OnSliderValueChanged(int val)
{
    DoubleSpinBox* const field = NumberField();
    field->setFocus();
    const double value = ValueOfPosition(val);
    emit ValueChanged(key, value);
    {
        // Without the blocker the field's valueChanged would reach OnSpinBoxValueChanged(), and
        // one slider move could emit ValueChanged twice.
        const QSignalBlocker blocker(field);
        field->setValue(value);
    }
    // The number is left selected in the focused field, so typing replaces it.
    field->selectAll();
}

void DoubleSliderControl::OnSpinBoxValueChanged(double val)
{
    {
        // An unblocked slider would call OnSliderValueChanged(), which would replace the typed
        // number with the value of the nearest position.
        const QSignalBlocker blocker(slider);
        slider->setValue(RoundedPosition(val));
    }
    emit ValueChanged(key, val);
}

void DoubleSliderControl::partialChange(QString val)
{
    // The field writes numbers in its own locale; the "C" form is read too.
    bool ok = false;
    double typed = spinBox->locale().toDouble(val, &ok);
    if (!ok)
        typed = QLocale::c().toDouble(val, &ok);
    // Text that is not yet a number, such as an empty field or a lone minus sign, counts as 0.
    if (!ok)
        typed = 0;
    const QSignalBlocker blocker(slider);
    // Moves the handle alone; ValueChanged waits until the field reports its finished number.
    slider->setValue(TruncatedPosition(typed));
}

void DoubleSliderControl::SetValueWithKey(int in_key, QVariant value)
{
    if (in_key != key)
        return;
    // A variant that does not convert to a number gives 0 here and is shown as such; a NaN is
    // turned away below and leaves the shown value as it was.
    const double v = value.toDouble();
    if (std::isnan(v))
        return;
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(TruncatedPosition(v));
    }
    // Slider and field are both blocked while they are set, so a value coming from outside is not
    // sent back as a change by the user.
    const QSignalBlocker blocker(spinBox);
    NumberField()->setValue(v);
}
