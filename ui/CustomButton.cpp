// The double-click tool button.
#include "ui/CustomButton.h"

#include <QMouseEvent>

CustomButton::CustomButton(QWidget* parent)
    : QToolButton(parent)
{
}

CustomButton::~CustomButton() = default;

void CustomButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    // QWidget's handler calls mousePressEvent, so the button goes down and its release can still
    // give clicked().
    QWidget::mouseDoubleClickEvent(event); // a press
}
