// The self-pipe of the termination signals.
#include "app/program/TerminationSignals.h"

#include "base/posix/ProcessSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Carries stop signals from the handler to the event loop: the handler writes each number as one
// byte to gPipe[1], and ReadPipe emits it from gPipe[0]. Both ends stay -1 when the pipe could not
// be made, and then no handler is installed.
int gPipe[2] = { -1, -1 };

extern "C" void WriteSignalToPipe(int signalNumber)
{
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: enough requests are already waiting.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void TerminationSignals::InstallHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Non-blocking at both ends: the handler must not hang on a full pipe, and ReadPipe's loop
        // must end on an empty one.
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            gPipe[0] = gPipe[1] = -1;
            return;
        }
        HandleStopSignals(WriteSignalToPipe);
    });
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    InstallHandlers();
    if (gPipe[0] < 0)
        return;
    notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::ReadPipe);
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::ReadPipe()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(gPipe[0], bytes, sizeof bytes);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(bytes[i]);
    }
}
