// The allocation gate of the filter plug-in and its test seam.
#include "plugin/filter/PluginAllocation.h"

#include <new>
#include <utility>

namespace {

PluginAllocation::FailureHook& Hook()
{
    static PluginAllocation::FailureHook hook;
    return hook;
}

} // namespace

namespace PluginAllocation {

void BeforeAllocation(uint64_t bytes)
{
    const FailureHook& hook = Hook();
    if (hook && hook(bytes))
        throw std::bad_alloc();
}

void SetFailureHookForTests(FailureHook hook)
{
    Hook() = std::move(hook);
}

} // namespace PluginAllocation
