// What one window needs to know that none of its own scopes can tell it: whether a key it gets
// is a fresh press or one held since it went down in another window (a box that closed on it),
// which only a watch over every window's keys knows; and the application's deactivation and its
// quit command, which reach the application, not a window.
#pragma once

#include "app/KeyPressHistory.h"

#include <QObject>

#include <functional>

class QWidget;

// Installed on the application while it lives. It reads only what the window system delivers to
// a window (a QWindow: each key event once, before any widget) and what is sent to the
// application object itself, and lets every other event pass untouched. It routes no key to any
// widget or handler: the window's own keys (its shortcuts, Space, Return and Escape, the let-go of
// a held Before button) are the window's to see in its own scopes.
//
// Each key press and release of every window goes into a KeyPressHistory. A press of Return,
// Enter or Escape delivered to the watched window that is no fresh press is dropped there: neither
// the window nor any of its widgets acts on it. The application's deactivation makes every key
// count as up (their releases go elsewhere) and is reported; the platform's quit command (a close
// event sent to the application) is reported and consumed, so that it never ends the application
// behind the window's back. GUI thread.
class ApplicationEventWatch : public QObject {
public:
    struct Reports {
        std::function<void()> deactivated;
        std::function<void()> quitRequested;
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
