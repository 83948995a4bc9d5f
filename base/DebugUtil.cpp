// Assertion router, default assertion alert and debugger detection.
#include "base/DebugUtil.h"

#include "base/AlertPresenter.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <csignal>
#include <mutex>

// Failed checks go to the handler held by one lazily created object, which starts with an alert
// that can mute itself or break into a debugger. Creation and handler access have separate
// mutexes, and the handler runs with neither held. The mute flag is atomic because the alert code
// can run on several threads at once.
DebugUtil* DebugUtil::single = nullptr;

namespace {

std::mutex gHandlerMutex;
std::atomic<bool> gStopShowingAssertions { false };

} // namespace

DebugUtil::DebugUtil()
    : assertHandler(BasicAssert)
{
}

void DebugUtil::setAssertHandler(AssertHandler handler)
{
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    assertHandler = std::move(handler);
}

void DebugUtil::assertFailed(const char* file, unsigned line, const char* function, int* result)
{
    AssertHandler handler;
    {
        // Copy under the lock, call outside it: a handler may block on a dialog or assert again.
        std::lock_guard<std::mutex> lock(gHandlerMutex);
        handler = assertHandler;
    }
    if (handler)
        handler(file, line, function, result);
}

DebugUtil& DebugUtil::Instance()
{
    static std::mutex creationMutex;
    std::lock_guard<std::mutex> lock(creationMutex);
    if (!single)
        single = new DebugUtil();
    return *single;
}

void BasicAssert(const char* file, unsigned line, const char* function, int* /*result*/)
{
    if (gStopShowingAssertions.load())
        return;

    // These are positions in the button list below, so both must keep the same order. Yes has no
    // branch of its own: the function just returns and the next failure shows the alert again.
    enum { kYes = 0, kNo = 1, kDebug = 2 };
    AlertRequest request;
    request.messageText
        = QCoreApplication::translate("DebugUtil", "Assertion failed. Continue displaying assertions?");
    request.informativeText
        = QCoreApplication::translate("DebugUtil", "Assertion failed on line %1 in file %2 (function %3)")
              .arg(line)
              .arg(QString::fromUtf8(file ? file : ""))
              .arg(QString::fromUtf8(function ? function : ""));
    request.buttons = QStringList { QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Debug") };
    request.warning = true;

    const int answer = CurrentAlertPresenter()->Present(request);
    if (answer == kNo)
        gStopShowingAssertions.store(true);
    else if (answer == kDebug)
        InvokeDebugger();
}

bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("TracerPid:")) {
            bool ok = false;
            // The prefix is ten characters long, and trimming drops the tab and line break around
            // the number. A line with 4321 gives true; 0 or text that is not a number gives false.
            const int pid = line.mid(10).trimmed().toInt(&ok);
            return ok && pid != 0;
        }
    }
    return false;
}

void InvokeDebugger()
{
    if (DebuggerAttached())
        std::raise(SIGTRAP);
}
