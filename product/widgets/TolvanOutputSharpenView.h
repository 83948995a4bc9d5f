// The output sharpening controls: device type, amount and, for the Custom type, the radius.
#pragma once

#include "ui/ParameterControl.h"

class ComboBox;
class DoubleSliderControl;
class QVBoxLayout;

// Edits 'SSom' (the type menu: None, Screen, three inkjet papers, Custom), 'SSoa' (the amount
// menu: Low, Medium, High) and 'SSso' (the radius). Every type but Custom has a standard radius,
// which choosing the type writes and the disabled slider shows; the slider is enabled exactly
// while the type is Custom.
//
// Pushed values set the menus without blocking them, so a pushed type or amount that differs
// from the shown one is written back like a choice of the user's, with its undo step (a type
// other than Custom thereby rewrites 'SSso' with its standard radius).
class TolvanOutputSharpenView : public ParameterControl {
    Q_OBJECT

public:
    static constexpr int kCustomType = 5;

    explicit TolvanOutputSharpenView(QWidget* parent = nullptr);
    ~TolvanOutputSharpenView() override;

    QList<int> ParameterKeys() const override;

    // For tests.
    DoubleSliderControl* RadiusSlider() const { return radiusSlider; }
    ComboBox* AmountMenu() const { return amountMenu; }
    ComboBox* TypeMenu() const { return typeMenu; }

signals:
    void AddUndoStep();
    void EnableSlider(bool enable);

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    void SetAmountFromUI(int index);
    void SetTypeFromUI(int index);
    // The slider's own key is ignored.
    void SetCustomRadiusFromUI(int key, QVariant value);

private:
    // Moves the slider to value; a disabled slider is enabled for the move and disabled again.
    void ShowOnSlider(double value);

    DoubleSliderControl* radiusSlider = nullptr;
    ComboBox* amountMenu = nullptr;
    ComboBox* typeMenu = nullptr;
    QVBoxLayout* column = nullptr;
};
