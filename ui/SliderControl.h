// The labelled slider with a number field beside it, editing one parameter.
#pragma once

#include "ui/ParameterControl.h"

class CustomSlider;
class QAbstractSpinBox;
class QHBoxLayout;

// A row of the slider, 5 pixels of space and the number field that the subclass appends. The
// subclass shows pushed values (SetValueWithKey). A finished edit (the slider released, a number
// committed) emits AddUndoStep(), after the ValueChanged of that edit.
class SliderControl : public ParameterControl {
    Q_OBJECT

public:
    // No parent: whoever places the control owns it.
    SliderControl(int key, QString sliderLabel, QString toolTip);
    ~SliderControl() override;

    // The key alone.
    QList<int> ParameterKeys() const override;

    CustomSlider* Slider() const { return slider; }
    QAbstractSpinBox* SpinBox() const { return spinBox; }

public slots:
    // Emits ValueChanged(key, value) as an int.
    virtual void OnSliderValueChanged(int val);
    virtual void EmitUndoStep();

signals:
    void AddUndoStep();

protected:
    const int key;
    CustomSlider* const slider;
    QAbstractSpinBox* spinBox = nullptr;
    QHBoxLayout* const layout;
};
