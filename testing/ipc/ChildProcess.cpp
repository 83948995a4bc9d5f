// Spawning, talking to and reaping child programs of the messaging tests.
#include "testing/ipc/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ipctest {

// Shared by all children of the process and not reset here: once set by a watchdog or a timed-out
// read, it shortens the limits for the tests that follow too.
std::atomic<bool> ChildProcess::anyPeerSilent { false };

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps these ends out of other children. A later child holding a copy of the
    // write end would keep this one from seeing end of file after CloseInput.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        throw std::runtime_error("pipe failed");
    }
    // A child that exits early must not kill the test with SIGPIPE when the test writes to it.
    std::signal(SIGPIPE, SIG_IGN);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates at 0 and 1 do not carry the close-on-exec flag, so they are the pipe ends
    // that survive into the program.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);

    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(program);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    // Pointers are taken only once argumentTexts is complete: a later push_back could move the
    // strings and leave argv dangling. The strings must also outlive posix_spawn.
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const int status = posix_spawn(&processId, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here in either outcome. If this process kept fromChild[1],
    // reading the output would never reach its end.
    close(toChild[0]);
    close(fromChild[1]);
    if (status != 0) {
        // A constructor that throws gets no destructor call, so the remaining ends are closed by
        // hand.
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(status));
    }
    input = toChild[1];
    output = fromChild[0];
    programName = program;
    // Started last, because Watch reads processId without taking the guard.
    watchdog = std::thread(&ChildProcess::Watch, this, program);
}

namespace {

// The children of one test share one span of kLifetimeLimitMs from the first one's start, so that
// a test that starts one child after another cannot wait that long for each.
std::chrono::steady_clock::time_point TestDeadline(int limitMs)
{
    static std::mutex budgetGuard;
    static const void* budgetTest = nullptr;
    static std::chrono::steady_clock::time_point budgetDeadline;
    const void* test = testing::UnitTest::GetInstance()->current_test_info();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(budgetGuard);
    // Outside a running test the test pointer is null, as budgetTest is at first, so the zero
    // deadline marks the first use. With a limit of 10 s, a child started 7 s after the first one
    // of its test gets the remaining 3 s.
    if (test != budgetTest || budgetDeadline.time_since_epoch().count() == 0) {
        budgetTest = test;
        budgetDeadline = now + std::chrono::milliseconds(limitMs);
    }
    return std::min(budgetDeadline, now + std::chrono::milliseconds(limitMs));
}

} // namespace

void ChildProcess::Watch(std::string program)
{
    const auto started = std::chrono::steady_clock::now();
    // After an overrun a child gets its own 5 s from its start instead of a share of the test's
    // span.
    const auto deadline = anyPeerSilent.load()
        ? started + std::chrono::milliseconds(kLimitAfterAnOverrunMs)
        : TestDeadline(kLifetimeLimitMs);
    std::unique_lock<std::mutex> lock(guard);
    // The wait releases the guard and returns with it held. On a timeout it stays held until the
    // child is reaped, so Kill, Wait and the flag getters see the state either before or after the
    // whole step.
    if (settled.wait_until(lock, deadline, [this] { return ended; }))
        return;
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
    std::fprintf(stderr,
        "ChildProcess: %s (process %d) was still running after %ld s, the test's share of %d s for its "
        "children; killed, so that the test fails instead of hanging on a silent peer\n",
        program.c_str(), static_cast<int>(processId), seconds, kLifetimeLimitMs / 1000);
    std::fflush(stderr);
    overran = true;
    anyPeerSilent = true;
    // Signalled directly, since Kill would lock the guard that this thread already holds.
    kill(processId, SIGKILL);
    // Reaped here: a killed child left as a zombie would still count as alive to whoever waits
    // for it through the messaging.
    while (waitpid(processId, &reapedStatus, 0) < 0 && errno == EINTR) { }
    hasBeenReaped = true;
    ended = true;
}

bool ChildProcess::reaped() const
{
    std::lock_guard<std::mutex> lock(guard);
    return hasBeenReaped;
}

bool ChildProcess::killedForOverrunning() const
{
    std::lock_guard<std::mutex> lock(guard);
    return overran;
}

ChildProcess::~ChildProcess()
{
    if (processId > 0 && !reaped()) {
        Kill(SIGKILL);
        Wait();
    }
    {
        std::lock_guard<std::mutex> lock(guard);
        // Set under the guard, so the watchdog cannot miss it between testing the flag and going
        // to sleep. Without it the join below would last until the deadline.
        ended = true;
    }
    settled.notify_all();
    // Joined before the members go away: Watch uses them, and destroying a joinable std::thread
    // ends the program.
    if (watchdog.joinable())
        watchdog.join();
    if (input >= 0)
        close(input);
    if (output >= 0)
        close(output);
}

void ChildProcess::WriteLine(const std::string& text)
{
    if (input < 0)
        return;
    const std::string line = text + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        // A pipe may take only part of the line, so the rest is offered again from where the last
        // write stopped.
        const ssize_t count = write(input, line.data() + written, line.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return; // the child has gone; the test notices from its output
        }
        written += static_cast<std::size_t>(count);
    }
}

void ChildProcess::CloseInput()
{
    if (input >= 0) {
        close(input);
        // Marks the descriptor as gone for WriteLine, a second CloseInput and the destructor,
        // since its number may be reused by then.
        input = -1;
    }
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs)
{
    for (;;) {
        // Buffered text is served before polling, because one read can bring several lines: from
        // "a\nb\nc" two calls return a and b, while c waits for its line break or the end of the
        // output.
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            lines.push_back(line);
            return line;
        }
        if (outputEnded)
            return std::nullopt;
        // After one silent peer the test has failed; the waits that follow are short.
        const int limitMs = anyPeerSilent.load() ? std::min(timeoutMs, kLimitAfterAnOverrunMs) : timeoutMs;
        pollfd watch { output, POLLIN, 0 };
        const int ready = poll(&watch, 1, limitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // Shorter waits may time out without consequence, so a test can probe for silence with a
        // limit below one second.
        if (ready == 0 && limitMs >= kSilenceWorthReportingMs) {
            std::fprintf(stderr, "ChildProcess: no line from %s (process %d) within %d s\n", programName.c_str(),
                static_cast<int>(processId), limitMs / 1000);
            std::fflush(stderr);
            anyPeerSilent = true;
        }
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t count = read(output, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        // End of file and a read error are treated alike. Text without a final line break is
        // returned as the last line, and later calls return nothing through outputEnded.
        if (count <= 0) {
            outputEnded = true;
            if (!pending.empty()) {
                std::string line;
                line.swap(pending);
                lines.push_back(line);
                return line;
            }
            return std::nullopt;
        }
        pending.append(chunk, static_cast<std::size_t>(count));
    }
}

std::optional<std::string> ChildProcess::ReadUntil(const std::string& prefix, int timeoutMs)
{
    // The time limit applies to each line anew. Lines that do not match are dropped here but stay
    // in the transcript.
    while (auto line = ReadLine(timeoutMs)) {
        if (line->compare(0, prefix.size(), prefix) == 0)
            return line;
    }
    return std::nullopt;
}

std::vector<std::string> ChildProcess::ReadAll(int timeoutMs)
{
    std::vector<std::string> all;
    // The loop tests whether there is a line, not its text, so an empty line does not stop it; a
    // timeout does.
    while (auto line = ReadLine(timeoutMs))
        all.push_back(*line);
    return all;
}

void ChildProcess::Kill(int signal)
{
    std::lock_guard<std::mutex> lock(guard);
    if (!hasBeenReaped && processId > 0)
        kill(processId, signal);
}

int ChildProcess::Wait()
{
    if (processId <= 0)
        return 0;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (hasBeenReaped)
            return reapedStatus;
    }
    // Waited for without reaping first, so that the watchdog never signals a reaped pid.
    WaitUntilEndedNotReaped();
    std::lock_guard<std::mutex> lock(guard);
    // Asked again because the watchdog may have killed and reaped the child while the guard was
    // free. Otherwise waitpid finds a zombie and returns without a long wait under the guard.
    if (!hasBeenReaped) {
        while (waitpid(processId, &reapedStatus, 0) < 0 && errno == EINTR) { }
        hasBeenReaped = true;
    }
    return reapedStatus;
}

void ChildProcess::WaitUntilEndedNotReaped()
{
    siginfo_t info {};
    // Waits without the guard, so the watchdog can still act on a silent child. If it reaps the
    // child first, waitid fails with ECHILD and the loop ends.
    while (waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
    {
        std::lock_guard<std::mutex> lock(guard);
        ended = true;
    }
    settled.notify_all();
}

} // namespace ipctest
