// The filter window's keys: its shortcuts (tools, stepping through factory settings, the strip's
// selection, copy and paste of parameters), Space for the temporary hand with the original shown,
// Ctrl and Alt for the view's zoom cursor, and Return, Enter and Escape for OK and Cancel when no
// widget took them.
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
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>

namespace {

bool IsModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Alt;
}

bool IsDialogKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// Whether the widget with the keyboard uses Return, Enter and Escape itself, although it lets the
// key travel on to its window as the toolkit's fields, spin boxes and item views do: a text field,
// an editable list or a spin box (an item's editor among them) ends or keeps its entry, a settings
// tree takes Return for its item and keeps Escape.
bool UsesDialogKeys(const QWidget* focus)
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

// Whether a widget that can have the keyboard uses Space itself: a text field types it, a list
// opens on it, a checkable button toggles.
bool UsesSpace(const QWidget* widget)
{
    const auto* const button = qobject_cast<const QAbstractButton*>(widget);
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QComboBox*>(widget)
        || (button && button->isCheckable());
}

} // namespace

void FilterWindow::CreateKeyShortcuts()
{
    // Shortcuts of the window: the toolkit fires them only for a key typed in this window while
    // it has the keyboard (not in a box or an open list), and only when the widget with the
    // keyboard leaves them (a field, a spin box or a list types the character instead). A held
    // key's repeats are swallowed.
    const auto shortcut = [this](const QKeySequence& keys, QWidget* owner, auto action) {
        auto* const made = new QShortcut(keys, owner);
        made->setAutoRepeat(false);
        connect(made, &QShortcut::activated, this, action);
        return made;
    };
    shortcut(QKeySequence(Qt::Key_H), this, [this] { setHandDrag(); });
    shortcut(QKeySequence(Qt::Key_Z), this, [this] { setZoomTool(); });
    shortcut(QKeySequence(Qt::Key_A), this, [this] { setInPreviewTool(); });
    shortcut(QKeySequence(Qt::Key_Comma), this, [this] {
        if (factoryTree)
            factoryTree->movetoPreviousSetting();
    });
    shortcut(QKeySequence(Qt::Key_Period), this, [this] {
        if (factoryTree)
            factoryTree->movetoNextSetting();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_C), this, [this] {
        if (session->HasFilter())
            copiedParameters = CurrentParameters();
    });
    // The strip's keys exist with the strip; pasting only while it has the keyboard. Nothing
    // copied yet means nothing to paste (an empty map would wipe the images' settings).
    if (batchList) {
        shortcut(QKeySequence(Qt::CTRL | Qt::Key_A), this, [this] { batchList->SelectAll(true); });
        shortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this, [this] { batchList->SelectOnlyCurrent(); });
        QShortcut* const paste = shortcut(QKeySequence(Qt::CTRL | Qt::Key_V), batchList, [this] {
            if (!copiedParameters.isEmpty())
                BatchPasteOperation(copiedParameters);
        });
        paste->setContext(Qt::WidgetShortcut);
    }
}

void FilterWindow::TakeSpaceFrom(QWidget* widget)
{
    if (!widget || spaceTakenFrom.contains(widget))
        return;
    spaceTakenFrom.insert(widget);
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) { spaceTakenFrom.remove(gone); });
    widget->installEventFilter(this);
}

void FilterWindow::TakeSpaceOfThisKey()
{
    // The widget with this window's keyboard now, however late it was made; one that has no use
    // for Space gives this press, and its release, to the window.
    QWidget* const focus = focusWidget();
    spaceKeyWidget = focus && focus != this && !UsesSpace(focus) ? focus : nullptr;
    if (spaceKeyWidget)
        spaceKeyWidget->installEventFilter(this);
}

void FilterWindow::BeginTemporaryHand()
{
    if (beforeButton && beforeButton->isDown())
        beforeButton->setDown(false);
    if (previewScene)
        previewScene->setShowOriginal(true);
    SetTemporaryHandActive(true);
    if (previewView)
        previewView->spacePressed();
}

void FilterWindow::EndTemporaryHand()
{
    SetTemporaryHandActive(false);
    if (previewScene)
        previewScene->setShowOriginal(false);
    if (previewView)
        previewView->spaceReleased();
}

void FilterWindow::HandleSpace(QKeyEvent* event)
{
    event->accept();
    if (event->isAutoRepeat())
        return;
    if (event->type() == QEvent::KeyPress)
        BeginTemporaryHand();
    else if (IsTemporaryHandActive())
        EndTemporaryHand();
}

void FilterWindow::ForwardModifierToView(QKeyEvent* event)
{
    // The view saw the key first-hand when it has the keyboard; the copy may come back here on
    // its way up from the view to its parents: it is sent once.
    if (!previewView || previewView->hasFocus() || forwardingToView)
        return;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
        static_cast<ushort>(event->count()));
    forwardingToView = true;
    QCoreApplication::sendEvent(previewView, &copy);
    forwardingToView = false;
}

void FilterWindow::WatchKeysOfTheWindow()
{
    QWindow* const handle = windowHandle();
    if (!handle || handle == watchedWindowHandle.data())
        return;
    watchedWindowHandle = handle;
    handle->installEventFilter(this);
}

void FilterWindow::LetGoOfTheBeforeButton()
{
    if (!beforeButton || !beforeButton->isDown())
        return;
    beforeButton->setDown(false);
    // The temporary hand, held with Space, keeps the original shown.
    if (previewScene && !IsTemporaryHandActive())
        previewScene->setShowOriginal(false);
}

bool FilterWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* const key = static_cast<QKeyEvent*>(event);
    if (watched == watchedWindowHandle.data()) {
        // A key the window system hands to this window, before any of its widgets.
        if (type == QEvent::KeyPress && !key->isAutoRepeat())
            LetGoOfTheBeforeButton();
        return false;
    }
    if (key->key() != Qt::Key_Space)
        return false;
    const bool ofThisKey = watched == spaceKeyWidget.data();
    if (!ofThisKey && !spaceTakenFrom.contains(watched))
        return false;
    HandleSpace(key);
    // The filter stays: the next Space is decided again when it comes.
    if (ofThisKey && type == QEvent::KeyRelease && !key->isAutoRepeat())
        spaceKeyWidget = nullptr;
    return true;
}

bool FilterWindow::event(QEvent* event)
{
    // The shortcut check travels the way the key will, from the widget with the keyboard up to the
    // window, before the key itself: it arrives here with the widget the key goes to still
    // having the keyboard.
    if (event->type() == QEvent::ShortcutOverride) {
        // A key that no widget claims on its way here may go to a shortcut and never reach the
        // window as a press: it lets go of the Before button now.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            LetGoOfTheBeforeButton();
        const int key = static_cast<QKeyEvent*>(event)->key();
        dialogKey.onItsWay = IsDialogKey(key);
        dialogKey.key = key;
        dialogKey.focus = focusWidget();
        if (key == Qt::Key_Space)
            TakeSpaceOfThisKey();
    }
    return QMainWindow::event(event);
}

void FilterWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool seenSettingOut = dialogKey.onItsWay && dialogKey.key == key;
    const QPointer<QWidget> focusAtTheStart = dialogKey.focus;
    dialogKey.onItsWay = false;

    if (key == Qt::Key_Space) {
        HandleSpace(event);
        return;
    }
    if (IsModifierKey(key)) {
        ForwardModifierToView(event);
        QMainWindow::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool accept = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!IsDialogKey(key) || modifiers != Qt::NoModifier || event->isAutoRepeat()) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    // Here only when no widget accepted the key; one that used it all the same keeps it.
    event->accept();
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    // The widget with this window's keyboard, which has it even while the window is not the
    // active one (as without a window manager). When the keyboard moved on while the key was on
    // its way, the widget it went to took it and hid or went away.
    QWidget* const focus = focusWidget();
    if (seenSettingOut && focusAtTheStart.data() != focus)
        return;
    if (UsesDialogKeys(focus))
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

void FilterWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        HandleSpace(event);
        return;
    }
    if (IsModifierKey(event->key()) && !event->isAutoRepeat())
        ForwardModifierToView(event);
    QMainWindow::keyReleaseEvent(event);
}

void FilterWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && IsTemporaryHandActive())
        EndTemporaryHand();
}
