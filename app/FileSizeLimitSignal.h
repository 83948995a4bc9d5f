// Programs that write image files meet a file-size limit as a failed write, not as a signal.
#pragma once

// Ignores SIGXFSZ for the whole process, so that a write past the file-size limit (ulimit -f)
// fails with EFBIG, and the save that made it reports "File too large" like any other failed
// write, instead of the process being killed without a word. Call it once at the start of main.
void IgnoreFileSizeLimitSignal();
