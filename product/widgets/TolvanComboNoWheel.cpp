// The resolution menu without the wheel.
#include "product/widgets/TolvanComboNoWheel.h"

#include <QWheelEvent>

// Ignoring the wheel event lets Qt offer it to the parent widget, and the chosen entry stays.
TolvanComboNoWheel::TolvanComboNoWheel(QWidget* parent)
    : ResolutionComboBox(parent)
{
}

TolvanComboNoWheel::~TolvanComboNoWheel() = default;

void TolvanComboNoWheel::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
