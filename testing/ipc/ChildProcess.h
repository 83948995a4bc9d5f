// A child program started with posix_spawn, driven line by line over its standard input and output.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace ipctest {

// The child inherits the environment and standard error. Its standard input and output are pipes
// held by this object. A child still running when the object dies is killed and reaped.
//
// The children a test starts may live kLifetimeLimitMs from the start of the first of them: one
// still running then is killed and reaped, with a line on standard error that names it. A test waiting for a silent peer (directly, or through the messaging, which
// waits for as long as its peer lives) thereby fails with that message instead of hanging.
class ChildProcess {
public:
    // Above what any test's children need together (under 7 s under the sanitizers on a busy
    // machine), and below the tests' time limit.
    static constexpr int kLifetimeLimitMs = 10000;
    // Once a child of this process has been killed so, or a wait of a second or more for a line
    // of its output has timed out (reported on standard error too), the test has failed: every
    // later child lives and every later read waits at most this long, so that a test of many rows
    // does not wait the full time for each.
    static constexpr int kLimitAfterAnOverrunMs = 5000;
    static constexpr int kSilenceWorthReportingMs = 1000;

    // program is an absolute path; arguments exclude argv[0]. Throws std::runtime_error when the
    // program cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return processId; }

    // Writes text and a line break to the child's standard input.
    void WriteLine(const std::string& text);
    // Closes the child's standard input (it reads end of file).
    void CloseInput();

    // The next line of the child's output, without its line break; nothing at end of output or
    // after timeoutMs. The time limit only keeps a broken test from hanging.
    std::optional<std::string> ReadLine(int timeoutMs = 3000);
    // Reads lines until one starts with prefix and returns it; nothing when the output ends first.
    // Every line read is also kept in transcript().
    std::optional<std::string> ReadUntil(const std::string& prefix, int timeoutMs = 3000);
    // Reads every line until the output ends.
    std::vector<std::string> ReadAll(int timeoutMs = 3000);
    const std::vector<std::string>& transcript() const { return lines; }

    void Kill(int signal);
    // Blocks until the child has ended and reaps it; the raw wait status.
    int Wait();
    // True when the child was killed for running longer than kLifetimeLimitMs.
    bool killedForOverrunning() const;
    // Blocks until the child has ended but leaves it unreaped (a zombie).
    void WaitUntilEndedNotReaped();
    bool reaped() const;

private:
    pid_t processId = -1;
    int input = -1;
    int output = -1;
    std::string pending;
    bool outputEnded = false;
    std::vector<std::string> lines;
    std::string programName;

    void Watch(std::string program);
    // Guards the two flags the watchdog reads; the child's pid is only signalled under it while
    // the child is unreaped, so a pid that was reused is never hit.
    mutable std::mutex guard;
    std::condition_variable settled;
    bool ended = false; // reaped, seen ended, or the object is going
    bool overran = false;
    bool hasBeenReaped = false;
    int reapedStatus = 0; // the raw wait status, once reaped
    std::thread watchdog;
    static std::atomic<bool> anyPeerSilent;
};

} // namespace ipctest
