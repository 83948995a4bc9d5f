// The integer number field.
#include "ui/IntSpinBox.h"

#include "ui/IntLineEdit.h"
#include "ui/SpinBoxKeys.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

// Reshapes QSpinBox's input handling so that edits end in a clear commit: releases of the mouse
// button and of the stepping keys emit editingFinished, and losing the focus settles the text that
// is left. Wheel and Space are passed on.
IntSpinBox::IntSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    setLineEdit(new IntLineEdit(this));
    setFocusPolicy(Qt::StrongFocus);
}

IntSpinBox::~IntSpinBox() = default;

QLineEdit* IntSpinBox::TextField() const
{
    return lineEdit();
}

void IntSpinBox::stepBy(int steps)
{
    QSpinBox::stepBy(StepWithShift(steps));
}

void IntSpinBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit editingFinished();
    QSpinBox::mouseReleaseEvent(event);
}

void IntSpinBox::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

bool IntSpinBox::event(QEvent* event)
{
    if (IsSpaceLeftToTheWindow(event))
        return false;
    return QSpinBox::event(event);
}

void IntSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (const int steps = ShiftedStepOfKey(event)) {
        // Shift is already worked into this step, so the base is called; the override would send
        // it through StepWithShift again.
        QSpinBox::stepBy(steps);
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void IntSpinBox::keyReleaseEvent(QKeyEvent* event)
{
    QSpinBox::keyReleaseEvent(event);
    if (IsCommittingKeyRelease(event))
        emit editingFinished();
}

void IntSpinBox::focusOutEvent(QFocusEvent* event)
{
    bool ok = false;
    int typed = lineEdit()->text().toInt(&ok, 10);
    if (!ok)
        typed = 0;
    // With a range of 0 to 100, a typed 250 becomes 100. This precedes the base handler, which
    // emits editingFinished, so listeners find the settled value.
    if (typed != value())
        setValue(std::clamp(typed, minimum(), maximum()));
    lineEdit()->deselect();
    QSpinBox::focusOutEvent(event);
}
