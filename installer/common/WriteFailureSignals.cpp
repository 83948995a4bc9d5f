// SIGXFSZ and SIGPIPE ignored by the installer and its command helper.
#include "installer/common/WriteFailureSignals.h"

#include <csignal>

namespace InstallerSignals {

void IgnoreWriteFailureSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace InstallerSignals
