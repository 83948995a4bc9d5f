// The real-number spin box's text field.
#include "ui/DoubleLineEdit.h"

#include "ui/UndoKeyForwarding.h"

#include <QKeyEvent>

DoubleLineEdit::DoubleLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

DoubleLineEdit::~DoubleLineEdit() = default;

void DoubleLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsUndoOrRedoKey(event)) {
        QWidget* const spinBox = parentWidget();
        // Starts above the spin box, because a spin box hands keys it does not handle to its text
        // field, and the key would come straight back here.
        ForwardKeyUpTheChain(spinBox ? spinBox->parentWidget() : nullptr, event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}
