// Caps on the size of files a process may write, as a full disk would make it. FileSizeCap: for
// this process, whose writes past the cap fail with EFBIG instead of raising SIGXFSZ, for the
// object's lifetime.
#pragma once

#include <csignal>

#include <sys/resource.h>

class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit capped = previous;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};

// A cap for the programs a test starts while it holds (they inherit it), with SIGXFSZ at its
// default action: a program that does not handle the limit itself is killed by the signal, as
// it would be under "ulimit -f". Hold it only around the start of the program; the test process
// must write nothing large meanwhile.
class ChildFileSizeCap {
public:
    explicit ChildFileSizeCap(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_DFL);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit capped = previous;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~ChildFileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    ChildFileSizeCap(const ChildFileSizeCap&) = delete;
    ChildFileSizeCap& operator=(const ChildFileSizeCap&) = delete;

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};
