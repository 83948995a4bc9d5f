// SIGXFSZ and SIGPIPE ignored, and SIGTERM, SIGINT and SIGHUP turned into a flag.
#include "base/posix/ProcessSignals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> gStopRequested { false };
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flag");

extern "C" void NoteStopRequest(int)
{
    gStopRequested.store(true);
}

} // namespace

void IgnoreWriteFailureSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void InstallStopRequestHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] { HandleStopSignals(NoteStopRequest); });
}

void HandleStopSignals(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Started under nohup, the program was asked to outlive its terminal.
    struct sigaction hangup { };
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
}

bool StopRequested()
{
    return gStopRequested.load();
}

void WaitForStopRequest(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
    for (int waited = 0; waited < 1000 && !StopRequested(); ++waited)
        ::usleep(10000);
}

void ExitStopped(const char* program)
{
    std::fprintf(stderr, "%s: stopped; nothing was written\n", program);
    std::exit(kStoppedExitCode);
}
