// The key filter of the size fields.
#include "product/widgets/SizeLineEdit.h"

#include "ui/UndoKeyForwarding.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <array>

namespace {

// What a line edit keeps on each side between its contents rectangle and its text.
constexpr int kLineEditTextMargin = 2;
// The cursor's width beside the text.
constexpr int kCursorWidth = 1;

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

void SizeLineEdit::SetWidestText(const QString& text)
{
    widestText = text;
    FitToWidestText();
}

int SizeLineEdit::WidthForText(const QString& text) const
{
    const QFontMetrics metrics(font());
    const QMargins margins = textMargins();
    // A blank's width of air, so that the first digit never touches the left border.
    const int contents = metrics.horizontalAdvance(QLatin1Char(' ')) + metrics.horizontalAdvance(text) + kCursorWidth
        + 2 * kLineEditTextMargin + margins.left() + margins.right();
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(contents, metrics.height()), this).width();
}

void SizeLineEdit::FitToWidestText()
{
    if (!widestText.isEmpty())
        setFixedWidth(WidthForText(widestText));
}

void SizeLineEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitToWidestText();
}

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
