// What one window needs of the events that reach the application before any widget: the window
// system's key presses and releases, the application's deactivation and the platform's quit command.
#pragma once

#include "app/KeyPressHistory.h"

#include <QObject>

#include <functional>

class QWidget;

// Installed on the application while it lives; it reads only what the window system delivers to
// a window (a QWindow: each key event once, before any widget) and what is sent to the
// application object itself, and lets every other event pass untouched.
//
// Each key press and release of every window goes into a KeyPressHistory, so that a key held
// since it went down in another window (a box that closed on it) is known. A press of Return,
// Enter or Escape delivered to the watched window that is no fresh press is dropped there: neither
// the window nor any of its widgets acts on it. The application's deactivation makes every key
// count as up (their releases go elsewhere) and is reported; the platform's quit command (a close
// event sent to the application) is reported and consumed, so that it never ends the application
// behind the window's back. A key for the window is reported as it comes: its shortcut check (sent
// to the window's focus widget, and the end of a key a shortcut takes) or its press. GUI thread.
class ApplicationEventWatch : public QObject {
public:
    struct Reports {
        std::function<void()> deactivated;
        std::function<void()> quitRequested;
        // A press (not a repeat) of a key for the watched window, before any widget or shortcut
        // takes it; a press may be told more than once.
        std::function<void()> keyPressed;
    };

    // window: the watched window, which outlives this object.
    ApplicationEventWatch(const QWidget& window, Reports reports);
    ~ApplicationEventWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QWidget& window;
    Reports reports;
    KeyPressHistory history;
};
