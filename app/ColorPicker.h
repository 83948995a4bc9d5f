// Routing of the user's colour choice: a widget layer installs a dialog, otherwise every pick is
// cancelled.
#pragma once

#include <QColor>

#include <memory>

// Asks the user for a colour, starting from colour. Returns true and sets colour (opaque RGB) when
// the user chose one; false, leaving colour as it was, when the user cancelled.
class ColorPicker {
public:
    virtual ~ColorPicker();
    virtual bool PickColor(QColor& colour) = 0;
};

// The picker of processes without widgets: every pick counts as cancelled.
class CancellingColorPicker : public ColorPicker {
public:
    bool PickColor(QColor& colour) override;
};

// The picker the stand-alone host adapter asks; the cancelling picker until another is installed.
// Passing null restores it. GUI thread only.
void SetColorPicker(std::shared_ptr<ColorPicker> picker);
std::shared_ptr<ColorPicker> CurrentColorPicker();
