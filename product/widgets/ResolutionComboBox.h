// The menu of common resolutions beside the resolution field.
#pragma once

#include "ui/ComboBox.h"

// A ComboBox of its own type, so that style sheets and tests can tell the resolution menu apart.
class ResolutionComboBox : public ComboBox {
    Q_OBJECT

public:
    explicit ResolutionComboBox(QWidget* parent = nullptr);
    ~ResolutionComboBox() override;
};
