// The combo box without the wheel.
#include "ui/ComboNoWheel.h"

#include <QWheelEvent>

ComboNoWheel::ComboNoWheel(QWidget* parent)
    : ComboBox(parent)
{
}

ComboNoWheel::~ComboNoWheel() = default;

void ComboNoWheel::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
