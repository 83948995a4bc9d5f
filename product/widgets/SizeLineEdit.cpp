// The key filter of the size fields.
#include "product/widgets/SizeLineEdit.h"

#include "ui/UndoKeyForwarding.h"

#include <QKeyEvent>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<int, 10> kPermittedKeys = { Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left,
    Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Period };

bool IsReturnKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool IsForwardedKey(const QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return false;
    const int key = event->key();
    if (event->modifiers() & Qt::ControlModifier)
        return key == Qt::Key_Y || key == Qt::Key_Z;
    return key == Qt::Key_A || key == Qt::Key_H || key == Qt::Key_Z;
}

} // namespace

SizeLineEdit::SizeLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

SizeLineEdit::~SizeLineEdit() = default;

bool SizeLineEdit::event(QEvent* event)
{
    // Taken here, Return is delivered to the field as a key press instead of starting a shortcut.
    if (event->type() == QEvent::ShortcutOverride && IsReturnKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void SizeLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit EntryFinished();
}

void SizeLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsReturnKey(event)) {
        emit EntryFinished();
        // Accepted: Return does not travel on to the window either.
        event->accept();
        return;
    }
    if (IsForwardedKey(event)) {
        if (IsUndoOrRedoKey(event))
            emit EntryFinished();
        QWidget* const parent = parentWidget();
        ForwardKeyUpTheChain(parent ? parent->parentWidget() : nullptr, event);
        return;
    }
    const QString text = event->text();
    if (text.isEmpty() || event->modifiers() != Qt::NoModifier || text.at(0).isNumber()
        || std::find(kPermittedKeys.begin(), kPermittedKeys.end(), event->key()) != kPermittedKeys.end()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Dropped: the event stays accepted, so no other widget takes it either.
}
