// The real-number field.
#include "ui/DoubleSpinBox.h"

#include "ui/DoubleLineEdit.h"
#include "ui/SpinBoxKeys.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

// Adapts QDoubleSpinBox by filtering its events: the overrides settle the wheel, Space, Shift
// stepping and the moments of commit themselves, with the key rules taken from SpinBoxKeys, and
// leave the rest to the base class.
DoubleSpinBox::DoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setLineEdit(new DoubleLineEdit(this));
    setFocusPolicy(Qt::StrongFocus);
}

DoubleSpinBox::~DoubleSpinBox() = default;

QLineEdit* DoubleSpinBox::TextField() const
{
    return lineEdit();
}

void DoubleSpinBox::stepBy(int steps)
{
    QDoubleSpinBox::stepBy(StepWithShift(steps));
}

void DoubleSpinBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit editingFinished();
    QDoubleSpinBox::mouseReleaseEvent(event);
}

void DoubleSpinBox::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

bool DoubleSpinBox::event(QEvent* event)
{
    if (IsSpaceLeftToTheWindow(event))
        return false;
    return QDoubleSpinBox::event(event);
}

void DoubleSpinBox::keyPressEvent(QKeyEvent* event)
{
    // A key that already stands for a shifted step goes straight to the base stepBy; through the
    // override, StepWithShift would be applied to it as well.
    if (const int steps = ShiftedStepOfKey(event)) {
        QDoubleSpinBox::stepBy(steps);
        event->accept();
        return;
    }
    QDoubleSpinBox::keyPressEvent(event);
}

void DoubleSpinBox::keyReleaseEvent(QKeyEvent* event)
{
    // The base class finishes with the release first, and the commit signal follows.
    QDoubleSpinBox::keyReleaseEvent(event);
    if (IsCommittingKeyRelease(event))
        emit editingFinished();
}

void DoubleSpinBox::focusOutEvent(QFocusEvent* event)
{
    lineEdit()->deselect();
    QDoubleSpinBox::focusOutEvent(event);
}
