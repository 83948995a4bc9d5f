// Test helper: run the event loop until a condition holds.
#include "testing/share/EventWaiting.h"

#include "share/PhotoServiceReply.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

// Turns the event loop until stop() is true or the deadline passes; true when stop() held.
bool TurnUntil(const std::function<bool()>& stop, int deadlineMilliseconds)
{
    // A condition that already holds returns here without turning the loop.
    if (stop())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    // The condition is a plain function with no signal to wait on, so it is asked again every 5
    // ms.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (stop())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(deadlineMilliseconds);
    loop.exec();
    // Both timers end the loop the same way, so the condition itself decides; one that came true
    // just at the deadline still counts.
    return stop();
}

std::string GaveUp(const std::string& awaited, int deadlineMilliseconds)
{
    return "gave up after " + std::to_string(deadlineMilliseconds) + " ms waiting for " + awaited;
}

} // namespace

::testing::AssertionResult WaitUntil(
    const std::function<bool()>& condition, const std::string& awaited, int deadlineMilliseconds)
{
    if (TurnUntil(condition, deadlineMilliseconds))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << GaveUp(awaited, deadlineMilliseconds);
}

::testing::AssertionResult WaitUntilDoneOrIdle(const std::function<bool()>& done,
    const PhotoServiceRequests& requests, const std::string& awaited, int deadlineMilliseconds)
{
    const bool stopped
        = TurnUntil([&] { return done() || requests.Unanswered() == 0; }, deadlineMilliseconds);
    // Asked before stopped, because the last answer can finish the run and leave nothing
    // unanswered at the same moment.
    if (done())
        return ::testing::AssertionSuccess();
    // Stopped without being done means that no request was unanswered.
    if (stopped)
        return ::testing::AssertionFailure()
            << "every request was answered before " << awaited << " (nothing more was sent)";
    return ::testing::AssertionFailure() << GaveUp(awaited, deadlineMilliseconds);
}

void SpinEventLoop(int turns)
{
    for (int turn = 0; turn < turns; ++turn) {
        // Each turn runs until a 1 ms timer fires, so the default 20 turns take at least about 20
        // ms.
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
