// The integer spin box's text field.
#include "ui/IntLineEdit.h"

#include "ui/UndoKeyForwarding.h"

#include <QKeyEvent>

// Passes undo and redo keys over the spin box to the widgets above it, so the field's own text
// undo does not consume them.
IntLineEdit::IntLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

IntLineEdit::~IntLineEdit() = default;

void IntLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsUndoOrRedoKey(event)) {
        QWidget* const spinBox = parentWidget();
        ForwardKeyUpTheChain(spinBox ? spinBox->parentWidget() : nullptr, event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}
