// The largest usable size of a shared buffer (IPCMemoryBuffer) that the two sides agree on.
#pragma once

#include <cstdint>
#include <limits>

// A shared buffer's size word is an int32, and the file carries 5 bytes beyond it.
constexpr int64_t kLargestSharedBuffer = std::numeric_limits<int32_t>::max() - 8;
