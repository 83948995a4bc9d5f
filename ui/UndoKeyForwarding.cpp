// Forwarding of undo and redo keys.
#include "ui/UndoKeyForwarding.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

bool IsUndoOrRedoKey(const QKeyEvent* event)
{
    return (event->modifiers() & Qt::ControlModifier) && !event->isAutoRepeat()
        && (event->key() == Qt::Key_Z || event->key() == Qt::Key_Y);
}

void ForwardKeyUpTheChain(QWidget* target, QKeyEvent* event)
{
    if (target) {
        // A key event starts accepted; a widget that does not take it ignores it, and the
        // application then offers it to the widget's parent.
        event->accept();
        QCoreApplication::sendEvent(target, event);
    }
    event->accept();
}
