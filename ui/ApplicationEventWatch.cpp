// The history of the window system's keys, the application's deactivation and quit command.
#include "ui/ApplicationEventWatch.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool EndsADialog(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

} // namespace

ApplicationEventWatch::ApplicationEventWatch(const QWidget& watchedWindow, Reports windowReports)
    : window(watchedWindow)
    , reports(std::move(windowReports))
{
    // Without an application object there is nothing to watch, and the history stays empty.
    if (QCoreApplication* const application = QCoreApplication::instance())
        application->installEventFilter(this);
}

ApplicationEventWatch::~ApplicationEventWatch()
{
    // The instance is asked for again, because the application may be gone by now.
    if (QCoreApplication* const application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool ApplicationEventWatch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == QCoreApplication::instance()) {
        if (type == QEvent::ApplicationDeactivate) {
            history.Forget();
            if (reports.deactivated)
                reports.deactivated();
        } else if (type == QEvent::Close) {
            // A close event starts out accepted, so stopping its delivery alone would still tell
            // the sender that closing is fine.
            event->ignore();
            if (reports.quitRequested)
                reports.quitRequested();
            return true;
        }
        return false;
    }
    // An application-wide filter also sees the same key on its way to the widgets; counting only
    // the window's delivery records it once.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !qobject_cast<QWindow*>(watched))
        return false;
    auto* const key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
        history.Released(key->key(), key->timestamp());
        return false;
    }
    // Recorded before the window is compared, because presses in other windows must enter the
    // history too. A Return that closed a box and is still held then arrives here as not fresh and
    // is dropped.
    const bool fresh = history.Pressed(key->key(), key->timestamp(), key->isAutoRepeat());
    return watched == window.windowHandle() && !fresh && EndsADialog(key->key());
}
