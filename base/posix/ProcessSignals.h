// The signals every program of the product treats alike, in plain POSIX (the command helper uses
// no Qt).
#pragma once

// Ignores SIGXFSZ and SIGPIPE for the whole process. A write past the file-size limit (ulimit -f)
// then fails with EFBIG, and the save that made it reports "File too large" like any other failed
// write, instead of the process being killed without a word (exit 153); a write into a pipe whose
// reader has gone (`TolvanApp -no-ui folder 2>&1 | head -1`) fails with EPIPE, which the console
// lines ignore, instead of ending the run (exit 141). Call it once at the start of main.
void IgnoreWriteFailureSignals();

// Has handler take SIGTERM and SIGINT, the system's two requests to end, from now on; calls they
// interrupt restart. The handler may only do what a signal handler safely may.
void HandleStopSignals(void (*handler)(int));

// From now on SIGTERM and SIGINT only note that the process is asked to stop, for a program
// without an event loop that looks at StopRequested where it can stop cleanly (its temporary
// files removed, the files it would replace kept). Later calls do nothing.
void InstallStopRequestHandlers();
// Whether SIGTERM or SIGINT has arrived since InstallStopRequestHandlers. Any thread.
bool StopRequested();
// What a program stopped so ends with, as the application's batch does: 130.
constexpr int kStoppedExitCode = 130;
// Ends a command-line run asked to stop, once whatever it had begun writing is gone and the old
// file is kept: says so on stderr after the program's name and exits with kStoppedExitCode.
[[noreturn]] void ExitStopped(const char* program);
