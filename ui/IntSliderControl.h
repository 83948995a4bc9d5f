// The slider control of an integer parameter.
#pragma once

#include "ui/SliderControl.h"

class IntSpinBox;

// Slider and IntSpinBox over minimum..maximum. Moving the slider emits the value at once and shows
// it in the field, which takes the focus with its text selected; typing moves the slider at once
// and emits only when the number is committed (Return, leaving the field, an arrow). The wheel
// is left to the parent.
class IntSliderControl : public SliderControl {
    Q_OBJECT

public:
    IntSliderControl(int key, QString sliderLabel, QString toolTip, int minimum, int maximum);
    ~IntSliderControl() override;

    IntSpinBox* NumberField() const;

public slots:
    void OnSliderValueChanged(int val) override;
    void onSpinBoxChanged(int val);
    void SetValueWithKey(int in_key, QVariant val) override;
    // Typed text read as a decimal integer (0 when it does not read), shown by the slider alone.
    void partialChange(QString val);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    const int minimum;
    const int maximum;
};
