// Key and step rules of the number fields.
#include "ui/SpinBoxKeys.h"

#include <QApplication>
#include <QKeyEvent>

int ShiftedStepOfKey(const QKeyEvent* event)
{
    // The test looks at the Shift bit alone, so Ctrl+Shift+Up gives 10 too.
    if (!(event->modifiers() & Qt::ShiftModifier))
        return 0;
    if (event->key() == Qt::Key_Up)
        return 10;
    if (event->key() == Qt::Key_Down)
        return -10;
    return 0;
}

bool IsCommittingKeyRelease(const QKeyEvent* event)
{
    // A held key sends repeated releases; skipping them leaves one commit, at the real release.
    if (event->isAutoRepeat())
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

int StepWithShift(int steps)
{
    // Larger steps, such as a page step of 10, pass unchanged; -1 with Shift becomes -10.
    if ((steps == 1 || steps == -1) && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
        return steps * 10;
    return steps;
}

bool IsSpaceLeftToTheWindow(const QEvent* event)
{
    // The type is checked first because the cast holds only for key events.
    return event->type() == QEvent::ShortcutOverride
        && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Space;
}
