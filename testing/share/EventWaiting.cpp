// Test helper: run the event loop until a condition holds.
#include "testing/share/EventWaiting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

bool WaitUntil(const std::function<bool()>& condition, int deadlineMilliseconds)
{
    if (condition())
        return true;
    QEventLoop loop;
    bool timedOut = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    poll.start();
    deadline.start(deadlineMilliseconds);
    loop.exec();
    return !timedOut || condition();
}

void SpinEventLoop(int turns)
{
    for (int turn = 0; turn < turns; ++turn) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
