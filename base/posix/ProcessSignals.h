// The signals every program of the product treats alike, in plain POSIX (the command helper uses
// no Qt).
#pragma once

// Ignores SIGXFSZ and SIGPIPE for the whole process. A write past the file-size limit (ulimit -f)
// then fails with EFBIG, and the save that made it reports "File too large" like any other failed
// write, instead of the process being killed without a word (exit 153); a write into a pipe whose
// reader has gone (`TolvanApp -no-ui folder 2>&1 | head -1`) fails with EPIPE, which the console
// lines ignore, instead of ending the run (exit 141). Call it once at the start of main.
void IgnoreWriteFailureSignals();

// Has handler take SIGTERM, SIGINT and SIGHUP, the system's requests to end (the last one comes
// when the terminal or the remote session the program runs in goes away), from now on; calls they
// interrupt restart. A SIGHUP the program was started to ignore (nohup) stays ignored. The handler
// may only do what a signal handler safely may.
void HandleStopSignals(void (*handler)(int));

// From now on the stop signals (SIGTERM, SIGINT, SIGHUP) only note that the process is asked to
// stop, for a program without an event loop that looks at StopRequested where it can stop cleanly
// (its temporary files removed, the files it would replace kept). Later calls do nothing.
void InstallStopRequestHandlers();
// Whether a stop signal has arrived since InstallStopRequestHandlers. Any thread.
bool StopRequested();
// A test's hold at a moment a signal is to come: says line on stderr, then waits for a stop
// request, 10 s at most.
void WaitForStopRequest(const char* line);
// What a program stopped so ends with, as the application's batch does: 130.
constexpr int kStoppedExitCode = 130;
// Ends a command-line run asked to stop, once whatever it had begun writing is gone and the old
// file is kept: says so on stderr after the program's name and exits with kStoppedExitCode.
[[noreturn]] void ExitStopped(const char* program);
