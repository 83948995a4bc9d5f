// Programs meet a failed write as a failed write, not as a signal that ends them.
#pragma once

// Ignores SIGXFSZ and SIGPIPE for the whole process. A write past the file-size limit (ulimit -f)
// then fails with EFBIG, and the save that made it reports "File too large" like any other failed
// write, instead of the process being killed without a word; a write into a pipe whose reader has
// gone (`TolvanApp -no-ui folder 2>&1 | head -1`) fails with EPIPE, which the console lines
// ignore, instead of ending the run. Call it once at the start of main.
void IgnoreWriteFailureSignals();
