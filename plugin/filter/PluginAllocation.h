// The one gate every owned image and mask of the filter plug-in passes before it is allocated.
#pragma once

#include <cstdint>
#include <functional>

namespace PluginAllocation {

// Called with the byte count of an owned image or mask just before it is allocated. Throws
// std::bad_alloc when the test hook asks for a failure; otherwise does nothing.
void BeforeAllocation(uint64_t bytes);

// Test seam: while a hook is set, an allocation fails when hook(bytes) answers true. The shared
// library's entry point cannot reach it. An empty hook removes it.
using FailureHook = std::function<bool(uint64_t bytes)>;
void SetFailureHookForTests(FailureHook hook);

} // namespace PluginAllocation
