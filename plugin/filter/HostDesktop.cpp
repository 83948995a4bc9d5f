// The desktop services in use.
#include "plugin/filter/HostDesktop.h"

namespace {

// Hands out one process-wide services object: the replacement while one is set, otherwise the
// shared do-nothing instance.
HostDesktop gNoServices;
HostDesktop* gReplacement = nullptr;

} // namespace

HostDesktop& HostDesktop::Current()
{
    return gReplacement != nullptr ? *gReplacement : gNoServices;
}

void HostDesktop::SetForTests(HostDesktop* replacement)
{
    gReplacement = replacement;
}
