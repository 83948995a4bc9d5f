// Captures this process's standard error (the console of the messaging layer) line by line.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ipctest {

// While it lives, writes to file descriptor 2 go into a pipe that a reader thread splits into
// lines; onLine runs on that thread for each line. Children started meanwhile inherit the pipe.
class ConsoleCapture {
public:
    explicit ConsoleCapture(std::function<void(const std::string&)> onLine = nullptr);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Gives standard error back and collects every line written before.
    void Stop();
    std::vector<std::string> Lines() const;
    int Count(const std::string& line) const;

private:
    void Read();

    std::function<void(const std::string&)> onLine;
    int readEnd = -1;
    int savedError = -1;
    bool stopRequested = false;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::thread reader;
};

} // namespace ipctest
