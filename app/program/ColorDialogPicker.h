// The colour picker of a widget application: the standard colour dialog.
#pragma once

#include "app/ColorPicker.h"

// Runs QColorDialog over the application's active window, with an empty title. Without a widget
// application every pick counts as cancelled.
class ColorDialogPicker : public ColorPicker {
public:
    bool PickColor(QColor& colour) override;
};
