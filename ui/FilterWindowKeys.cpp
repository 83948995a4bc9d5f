// Keys the filter window sees before any of its widgets (it filters the whole application's
// events, and acts only on those meant for its own window): tools, the temporary hand with the
// original shown, stepping through factory settings, thumbnail selection, copy and paste of
// parameters, and the application's quit command; and the keys no widget took (Return, Enter and
// Escape for OK and Cancel, for a fresh press made in this window only).
#include "ui/FilterWindow.h"

#include "ui/MultipleThumbnailsWidget.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/TemporaryHand.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

bool IsTextTarget(const QObject* object)
{
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object);
}

bool IsModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Alt;
}

// The widget a key event delivered to watched is meant for: watched itself, or, for a window's
// own delivery (the first, from the window system), the widget the window hands it to: the
// keyboard grabber, the open popup's focus, else the window's focus child or the window.
QWidget* KeyReceiver(QObject* watched)
{
    if (auto* const widget = qobject_cast<QWidget*>(watched))
        return widget;
    auto* const window = qobject_cast<QWindow*>(watched);
    if (!window)
        return nullptr;
    if (QWidget* const grabber = QWidget::keyboardGrabber())
        return grabber;
    if (QWidget* const popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    for (QWidget* const top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window)
            return top->focusWidget() ? top->focusWidget() : top;
    }
    return nullptr;
}

// A check box, radio button or other checkable button with the keyboard toggles on Space.
bool TakesSpace(const QWidget* receiver)
{
    const auto* const button = qobject_cast<const QAbstractButton*>(receiver);
    return button && button->isCheckable();
}

// Whether the widget with the keyboard uses Return, Enter and Escape itself, although it lets the
// key travel on to its window as Qt's fields, spin boxes and item views do: a text field, an
// editable list or a spin box (an item's editor among them) ends or keeps its entry, a settings
// tree takes Return for its item and keeps Escape.
bool UsesDialogKeys(const QWidget* focus, int key)
{
    for (const QWidget* widget = focus; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
            || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget))
            return true;
        if (const auto* list = qobject_cast<const QComboBox*>(widget); list && list->isEditable())
            return true;
        if (qobject_cast<const SettingsTreeWidget*>(widget))
            return true;
    }
    return false;
}

} // namespace

void FilterWindow::EndTemporaryHand()
{
    SetTemporaryHandActive(false);
    if (previewScene)
        previewScene->setShowOriginal(false);
    if (previewView)
        previewView->spaceReleased();
}

void FilterWindow::ForwardModifierToView(QObject* watched, QKeyEvent* event)
{
    // The copy may come back here on its way up from the view to its parents: it is sent once.
    if (!previewView || watched == previewView || forwardingToView)
        return;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
        static_cast<ushort>(event->count()));
    forwardingToView = true;
    QCoreApplication::sendEvent(previewView, &copy);
    forwardingToView = false;
}

bool FilterWindow::HandleKeyPress(QObject* watched, QKeyEvent* event)
{
    // Only keys meant for this window: a box, a dialog or an open list has its own.
    QWidget* const receiver = KeyReceiver(watched);
    if (!receiver || receiver->window() != this)
        return false;
    const int key = event->key();
    const bool textTarget = IsTextTarget(receiver);
    if (event->isAutoRepeat()) {
        if (key == Qt::Key_Space && TakesSpace(receiver))
            return false;
        if (key == Qt::Key_Space || key == Qt::Key_Comma || key == Qt::Key_Period)
            return !textTarget;
        return false;
    }

    // Any key lets go of a held Before button.
    if (beforeButton && beforeButton->isDown())
        beforeButton->setDown(false);
    if (previewScene)
        previewScene->setShowOriginal(false);

    if (textTarget || qobject_cast<QComboBox*>(receiver))
        return false;

    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool comboOrSpin = qobject_cast<QComboBox*>(receiver) || qobject_cast<QAbstractSpinBox*>(receiver);
    if (key == Qt::Key_H && modifiers == Qt::NoModifier) {
        setHandDrag();
        return true;
    }
    if (key == Qt::Key_Space && TakesSpace(receiver))
        return false;
    if (key == Qt::Key_Space) {
        if (previewScene)
            previewScene->setShowOriginal(true);
        SetTemporaryHandActive(true);
        if (previewView)
            previewView->spacePressed();
        return true;
    }
    if (key == Qt::Key_Z && modifiers == Qt::NoModifier) {
        setZoomTool();
        return true;
    }
    if (key == Qt::Key_A && modifiers == Qt::NoModifier) {
        setInPreviewTool();
        return true;
    }
    if (IsModifierKey(key)) {
        ForwardModifierToView(watched, event);
        return false;
    }
    if (key == Qt::Key_Comma && !comboOrSpin) {
        if (factoryTree)
            factoryTree->movetoPreviousSetting();
        return true;
    }
    if (key == Qt::Key_Period && !comboOrSpin) {
        if (factoryTree)
            factoryTree->movetoNextSetting();
        return true;
    }
    if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_A && batchList) {
            batchList->SelectAll(true);
            return true;
        }
        if (key == Qt::Key_D && batchList) {
            batchList->SelectOnlyCurrent();
            return true;
        }
        if (key == Qt::Key_C && session->HasFilter()) {
            copiedParameters = CurrentParameters();
            return false;
        }
        // Nothing copied yet means nothing to paste (an empty map would wipe the images' settings).
        if (key == Qt::Key_V && batchList && batchList->hasFocus() && !copiedParameters.isEmpty()) {
            BatchPasteOperation(copiedParameters);
            return false;
        }
    }
    return false;
}

void FilterWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool accept = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((!accept && key != Qt::Key_Escape) || modifiers != Qt::NoModifier || event->isAutoRepeat()) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    // Here only when no widget accepted the key; one that used it all the same keeps it.
    event->accept();
    // Only a fresh press made in this window: not a repeat of a key held since it went down in a
    // box that has closed, nor a key while a box or an open list has the keyboard.
    const bool seen = keyPressSeen.event == event && keyPressSeen.timestamp == event->timestamp();
    if ((seen && !keyPressSeen.fresh) || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    // The widget the key went to, which has the keyboard of this window even while the window
    // is not the active one (as without a window manager).
    QWidget* const focus = keyEventSeen.event == event && keyEventSeen.timestamp == event->timestamp()
        ? keyEventSeen.target.data()
        : focusWidget();
    if (UsesDialogKeys(focus, key))
        return;
    // A push button with the keyboard is pressed by Return, as in a dialog: Return on Cancel is
    // Cancel, never OK. A mode switch's checkable button leaves Return to OK.
    if (auto* const button = qobject_cast<QPushButton*>(focus); accept && button && !button->isCheckable()) {
        button->click();
        return;
    }
    // By name, so that a subclass's slot of the same name answers.
    QMetaObject::invokeMethod(this, accept ? "OnOk" : "OnCancel");
}

bool FilterWindow::HandleKeyRelease(QObject* watched, QKeyEvent* event)
{
    QWidget* const receiver = KeyReceiver(watched);
    if (!receiver || receiver->window() != this)
        return false;
    const int key = event->key();
    const bool textTarget = IsTextTarget(receiver);
    // A checkable button took the press, so it takes the release that toggles it; a temporary
    // hand begun elsewhere still ends.
    if (key == Qt::Key_Space && TakesSpace(receiver)) {
        if (!event->isAutoRepeat() && IsTemporaryHandActive())
            EndTemporaryHand();
        return false;
    }
    if (event->isAutoRepeat())
        return key == Qt::Key_Space && !textTarget;
    if (textTarget)
        return false;
    if (key == Qt::Key_Space) {
        EndTemporaryHand();
        return true;
    }
    if (IsModifierKey(key))
        ForwardModifierToView(watched, event);
    return false;
}

bool FilterWindow::IsKeyPropagation(QObject* watched, QKeyEvent* event)
{
    // A key its target leaves unaccepted travels up to the parents, passing through this filter
    // again as the same event: only its first delivery is handled.
    // A window's own delivery comes first and names the widget it goes on to.
    auto* const widget = qobject_cast<QWidget*>(watched);
    const bool propagating = event == keyEventSeen.event && event->timestamp() == keyEventSeen.timestamp
        && static_cast<int>(event->type()) == keyEventSeen.type && widget && !keyEventSeen.target.isNull()
        && widget->isAncestorOf(keyEventSeen.target.data());
    if (!propagating) {
        keyEventSeen.event = event;
        keyEventSeen.timestamp = event->timestamp();
        keyEventSeen.type = static_cast<int>(event->type());
        keyEventSeen.target = KeyReceiver(watched);
        // Every window's keys, so that a key held since it went down elsewhere is known here.
        if (event->type() == QEvent::KeyPress) {
            keyPressSeen.event = event;
            keyPressSeen.timestamp = event->timestamp();
            keyPressSeen.fresh = keyHistory.Pressed(event->key(), event->timestamp(), event->isAutoRepeat());
        } else {
            keyHistory.Released(event->key(), event->timestamp());
        }
    }
    return propagating;
}

bool FilterWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (IsKeyPropagation(watched, static_cast<QKeyEvent*>(event)))
            return false;
        return HandleKeyPress(watched, static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        if (IsKeyPropagation(watched, static_cast<QKeyEvent*>(event)))
            return false;
        return HandleKeyRelease(watched, static_cast<QKeyEvent*>(event));
    case QEvent::Close:
        // The application's quit command cancels the dialog instead of ending the application.
        if (watched == qApp) {
            QTimer::singleShot(0, this, SLOT(OnCancel()));
            event->ignore();
            return true;
        }
        return false;
    case QEvent::ApplicationDeactivate:
        if (IsTemporaryHandActive())
            EndTemporaryHand();
        return false;
    default:
        return false;
    }
}
