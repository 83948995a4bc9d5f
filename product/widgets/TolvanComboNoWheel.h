// The resolution menu of the size view, which leaves the mouse wheel to the controls pane.
#pragma once

#include "product/widgets/ResolutionComboBox.h"

// The wheel scrolls the pane the menu sits in instead of changing the resolution.
class TolvanComboNoWheel : public ResolutionComboBox {
    Q_OBJECT

public:
    explicit TolvanComboNoWheel(QWidget* parent = nullptr);
    ~TolvanComboNoWheel() override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
