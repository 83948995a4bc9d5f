// Redirecting standard error into a pipe and reading it on a thread.
#include "testing/ipc/ConsoleCapture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ipctest {

ConsoleCapture::ConsoleCapture(std::function<void(const std::string&)> onLine)
    : onLine(std::move(onLine))
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Flushed before the switch, so text buffered earlier goes to the old standard error and not
    // into the capture.
    std::fflush(stderr);
    // The copy gets a number of 3 or higher, clear of the standard streams, and is closed on exec,
    // so children see only the pipe.
    savedError = fcntl(2, F_DUPFD_CLOEXEC, 3);
    dup2(ends[1], 2);
    // Descriptor 2 is now this process's only write end; a second one would keep the reader from
    // seeing end of file.
    close(ends[1]);
    readEnd = ends[0];
    reader = std::thread([this] { Read(); });
}

ConsoleCapture::~ConsoleCapture()
{
    Stop();
}

void ConsoleCapture::Stop()
{
    // savedError also tells whether the capture is active, so the destructor does nothing after an
    // explicit Stop.
    if (savedError < 0)
        return;
    std::fflush(stderr);
    dup2(savedError, 2);
    close(savedError);
    savedError = -1;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set only after descriptor 2 is restored. The flag is needed because a child that
        // inherited the pipe can keep it open, and then no end of file comes.
        stopRequested = true;
    }
    reader.join();
    close(readEnd);
    readEnd = -1;
}

void ConsoleCapture::Read()
{
    std::string pending;
    for (;;) {
        pollfd watch { readEnd, POLLIN, 0 };
        // The 20 ms limit lets the loop notice stopRequested when nothing is written.
        const int ready = poll(&watch, 1, 20);
        if (ready > 0) {
            char chunk[1024];
            const ssize_t count = read(readEnd, chunk, sizeof chunk);
            if (count > 0) {
                pending.append(chunk, static_cast<std::size_t>(count));
                std::size_t end;
                while ((end = pending.find('\n')) != std::string::npos) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    {
                        // The lock covers only the append, so onLine may call Lines or Count
                        // without a deadlock.
                        std::lock_guard<std::mutex> lock(mutex);
                        lines.push_back(line);
                    }
                    if (onLine)
                        onLine(line);
                }
                continue;
            }
            if (count == 0)
                return; // every writer has gone
        }
        std::lock_guard<std::mutex> lock(mutex);
        // Everything written before Stop is in the pipe already: stop once it has been drained.
        if (stopRequested && ready == 0)
            return;
    }
}

std::vector<std::string> ConsoleCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

int ConsoleCapture::Count(const std::string& line) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

} // namespace ipctest
