// The installer and its command helper meet a failed write as a failed write, not as a signal.
#pragma once

namespace InstallerSignals {

// Ignores SIGXFSZ and SIGPIPE for the whole process, so that a write past the file-size limit
// fails with EFBIG ("File too large") and a write into a pipe whose reader has gone with EPIPE,
// each reported as the failed write it is, instead of the process ending without a word (exit
// 153 or 141). Plain POSIX, for the helper that uses no Qt. Call it once at the start of main.
void IgnoreWriteFailureSignals();

} // namespace InstallerSignals
