// The process-wide final-render abort flag.
#include "render/FinalRenderingAbort.h"

std::atomic<bool> gFinalRenderAbortFlag { false };
