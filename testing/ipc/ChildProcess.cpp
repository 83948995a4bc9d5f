// Spawning, talking to and reaping child programs of the messaging tests.
#include "testing/ipc/ChildProcess.h"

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

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    int toChild[2];
    int fromChild[2];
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
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);

    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(program);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const int status = posix_spawn(&processId, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (status != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(status));
    }
    input = toChild[1];
    output = fromChild[0];
    watchdog = std::thread(&ChildProcess::Watch, this, program);
}

void ChildProcess::Watch(std::string program)
{
    std::unique_lock<std::mutex> lock(guard);
    if (settled.wait_for(lock, std::chrono::milliseconds(kLifetimeLimitMs), [this] { return ended; }))
        return;
    std::fprintf(stderr,
        "ChildProcess: %s (process %d) was still running after %d s; killed, so that the test fails "
        "instead of hanging on a silent peer\n",
        program.c_str(), static_cast<int>(processId), kLifetimeLimitMs / 1000);
    std::fflush(stderr);
    overran = true;
    kill(processId, SIGKILL);
}

bool ChildProcess::killedForOverrunning() const
{
    std::lock_guard<std::mutex> lock(guard);
    return overran;
}

ChildProcess::~ChildProcess()
{
    if (!hasBeenReaped && processId > 0) {
        kill(processId, SIGKILL);
        Wait();
    }
    {
        std::lock_guard<std::mutex> lock(guard);
        ended = true;
    }
    settled.notify_all();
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
        input = -1;
    }
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs)
{
    for (;;) {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            lines.push_back(line);
            return line;
        }
        if (outputEnded)
            return std::nullopt;
        pollfd watch { output, POLLIN, 0 };
        const int ready = poll(&watch, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t count = read(output, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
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
    while (auto line = ReadLine(timeoutMs)) {
        if (line->compare(0, prefix.size(), prefix) == 0)
            return line;
    }
    return std::nullopt;
}

std::vector<std::string> ChildProcess::ReadAll(int timeoutMs)
{
    std::vector<std::string> all;
    while (auto line = ReadLine(timeoutMs))
        all.push_back(*line);
    return all;
}

void ChildProcess::Kill(int signal)
{
    if (!hasBeenReaped && processId > 0)
        kill(processId, signal);
}

int ChildProcess::Wait()
{
    if (hasBeenReaped || processId <= 0)
        return 0;
    // Waited for without reaping first, so that the watchdog never signals a reaped pid.
    WaitUntilEndedNotReaped();
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(guard);
        while (waitpid(processId, &status, 0) < 0 && errno == EINTR) { }
        hasBeenReaped = true;
    }
    return status;
}

void ChildProcess::WaitUntilEndedNotReaped()
{
    siginfo_t info {};
    while (waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
    {
        std::lock_guard<std::mutex> lock(guard);
        ended = true;
    }
    settled.notify_all();
}

} // namespace ipctest
