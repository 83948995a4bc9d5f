// SIGXFSZ ignored by the programs that write image files.
#include "app/FileSizeLimitSignal.h"

#include <csignal>

void IgnoreFileSizeLimitSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
