// Process-wide assertion routing, the default assertion alert and debugger break.
#pragma once

#include <QString>

#include <functional>

// Reports a failed internal consistency check through the process's assertion handler, with the
// file, line and function of the check, and carries on. Only for checks of the program's own
// logic: bad input gets an error, never an assertion. Not for pool tasks that the GUI thread waits
// for without turning its event loop: a worker's report waits for the GUI thread to answer it.
#define QV_ASSERT(condition)                                                                                 \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            DebugUtil::Instance().assertFailed(                                                              \
                __FILE__, static_cast<unsigned>(__LINE__), __func__, nullptr);                               \
    } while (false)

// Holds the one replaceable assertion handler of the process.
class DebugUtil {
public:
    // file and function are zero-terminated (null is allowed); result lets a handler pass an answer back.
    using AssertHandler
        = std::function<void(const char* file, unsigned line, const char* function, int* result)>;

    // Installs BasicAssert as the handler.
    DebugUtil();

    // Replaces the handler; an empty handler silences assertions.
    void setAssertHandler(AssertHandler handler);

    // Calls the handler on the calling thread with the same arguments; does nothing when it is empty.
    void assertFailed(const char* file, unsigned line, const char* function, int* result);

    // The process-wide instance: empty until first needed, never destroyed.
    static DebugUtil* single;

    // Returns single, creating it first when it is still empty (safe from any thread).
    static DebugUtil& Instance();

private:
    AssertHandler assertHandler;
};

// The default handler: an alert "Yes" / "No" / "Debug" through the current alert presenter
// (one stderr line, answered "Yes", in a process without a GUI). "No" mutes it for the rest of the
// process; "Debug" breaks into a debugger when one is attached. result is not used.
void BasicAssert(const char* file, unsigned line, const char* function, int* result);

// True when a tracer (debugger) is attached to this process.
bool DebuggerAttached();

// Breaks into the attached debugger; does nothing when none is attached, since the trap would
// otherwise end the process.
void InvokeDebugger();
