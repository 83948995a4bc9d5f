// The zoom field.
#include "ui/ZoomLineEdit.h"

#include "ui/UndoKeyForwarding.h"

#include <QKeyEvent>
#include <QLocale>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinimumZoom = 0.01;
constexpr double kMaximumZoom = 1.0;
// A typed zoom within this of the limit keeps its text. The slack absorbs binary rounding: in
// doubles 1.01 - 1 is a little more than 0.01.
constexpr double kKeptTextTolerance = 0.01 + 1e-9;
// Percentages are whole from 100 % on; the slack keeps 1.13 from showing as 112 %.
constexpr double kWholePercentSlack = 1e-9;

} // namespace

ZoomLineEdit::ZoomLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    for (const int key : { Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Delete,
             Qt::Key_Down, Qt::Key_Period, Qt::Key_Enter, Qt::Key_Return, Qt::Key_Escape })
        allowedKeys.insert(static_cast<quint16>(key & 0xffff));
}

ZoomLineEdit::~ZoomLineEdit() = default;

QString ZoomLineEdit::ZoomText(double zoom)
{
    if (!std::isfinite(zoom))
        zoom = 1.0;
    const double percent = 100.0 * zoom;
    if (zoom < 1.0)
        return QStringLiteral("%1%").arg(percent, 0, 'f', 2);
    return QStringLiteral("%1%").arg(
        static_cast<qlonglong>(std::trunc(std::min(percent + kWholePercentSlack, 1e15))));
}

void ZoomLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsUndoOrRedoKey(event)) {
        QWidget* const combo = parentWidget();
        ForwardKeyUpTheChain(combo ? combo->parentWidget() : nullptr, event);
        return;
    }
    const QString text = event->text();
    if (text.isEmpty() || text.front().isNumber()
        || allowedKeys.contains(static_cast<quint16>(event->key() & 0xffff))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept(); // swallowed
}

void ZoomLineEdit::focusOutEvent(QFocusEvent* event)
{
    textModified();
    QLineEdit::focusOutEvent(event);
}

void ZoomLineEdit::textModified()
{
    const QString current = text();
    if (current == lastText)
        return;
    lastText = current;

    QString number = current;
    number.replace(QLatin1Char('%'), QLatin1Char(' '));
    bool ok = false;
    const double percent = QLocale::c().toDouble(number.trimmed(), &ok);
    if (!ok || !std::isfinite(percent)) {
        emit NewZoomLevel(zoom);
        return;
    }
    const double typed = percent / 100.0;
    const double held = std::clamp(typed, kMinimumZoom, kMaximumZoom);
    // The typed number stands as typed (percent, not 100 * (percent / 100), which can differ in
    // the last binary digit).
    const double shown = std::abs(held - typed) > kKeptTextTolerance ? 100.0 * held : percent;
    setText(QVariant(shown).toString() + QLatin1Char('%'));
    lastText = text();
    emit NewZoomLevel(held);
}

void ZoomLineEdit::newZoomValue(double newZoom)
{
    {
        const QSignalBlocker blocker(this);
        zoom = newZoom;
        setText(ZoomText(newZoom));
    }
    lastText = text();
}
