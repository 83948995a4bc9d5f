// The combo box that restores a cleared selection.
#include "ui/ComboBox.h"

#include <QKeyEvent>

#include <algorithm>

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // The width follows the entries whenever they change, not only at the first show.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ComboBox::sanitize);
}

ComboBox::~ComboBox() = default;

QSize ComboBox::minimumSizeHint() const
{
    const QSize least = QComboBox::minimumSizeHint();
    if (isEditable())
        return least;
    // The hint of a closed list measures its widest entry in the list's font and style.
    return QSize(std::max(least.width(), sizeHint().width()), least.height());
}

void ComboBox::sanitize(int new_index)
{
    if (new_index == -1) {
        // Selecting it again runs this once more, which reports it.
        if (lastValidIndex != -1)
            setCurrentIndex(lastValidIndex);
        return;
    }
    lastValidIndex = new_index;
    emit sanitizedCurrentIndexChanged(new_index);
}

bool ComboBox::event(QEvent* event)
{
    // A character typed without Ctrl, Alt or Meta (Return, Escape and the other keys beyond the
    // characters are none): an editable list's field answers for itself.
    if (event->type() == QEvent::ShortcutOverride && !isEditable()) {
        auto* const key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (modifiers == Qt::NoModifier && key->key() < Qt::Key_Escape && !key->text().isEmpty()) {
            key->accept();
            return true;
        }
    }
    return QComboBox::event(event);
}
