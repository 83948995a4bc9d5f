// A ComboBox that leaves the mouse wheel to its parent.
#pragma once

#include "ui/ComboBox.h"

class ComboNoWheel : public ComboBox {
    Q_OBJECT

public:
    explicit ComboNoWheel(QWidget* parent = nullptr);
    ~ComboNoWheel() override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
