// SIGXFSZ and SIGPIPE ignored by the programs.
#include "app/WriteFailureSignals.h"

#include <csignal>

void IgnoreWriteFailureSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}
