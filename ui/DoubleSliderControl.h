// The slider control of a real-number parameter.
#pragma once

#include "ui/SliderControl.h"

class DoubleSpinBox;

// A slider over the positions 0..1000 that stand for minimum..maximum, and a DoubleSpinBox over
// minimum..maximum (two decimals). Moving the slider emits minimum + (maximum - minimum) * p / 1000
// and shows it in the field; a committed number puts the slider at its rounded position and emits
// it; typed text and pushed values put the slider at their truncated position.
class DoubleSliderControl : public SliderControl {
    Q_OBJECT

public:
    static constexpr int kSliderPositions = 1000;

    DoubleSliderControl(int key, QString sliderLabel, QString toolTip, double minimum, double maximum);
    ~DoubleSliderControl() override;

    DoubleSpinBox* NumberField() const;

    // The value of slider position p.
    double ValueOfPosition(int p) const;
    // The position of a committed value: rounded, held to 0..1000.
    int RoundedPosition(double v) const;
    // The position of a typed or pushed value: truncated toward zero, held to 0..1000.
    int TruncatedPosition(double v) const;

public slots:
    void OnSliderValueChanged(int val) override;
    void OnSpinBoxValueChanged(double val);
    // Typed text read as a real number in the field's locale or else the "C" locale (0 when it
    // does not read), shown by the slider alone.
    void partialChange(QString val);
    // A value that is not a number is not shown.
    void SetValueWithKey(int key, QVariant value) override;

private:
    const double minimum;
    const double maximum;
};
