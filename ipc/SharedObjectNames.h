// The names of the shared objects a run of the application and the plug-in makes: the one list
// that the makers, the leftover sweep and the dead server's clean-up all read.
#pragma once

#include <cstddef>
#include <iterator>

namespace SharedObjectNames {

// The two queues of a process's channel: prefix + server name + process id (ProxyBase). Each is
// a file, a condition file (+ "cond") and a lock (+ "mutex", MessageQueue).
inline constexpr const char kRequestQueue[] = "qvipcreq";
inline constexpr const char kResponseQueue[] = "qvipcrsp";
inline constexpr const char* kQueues[] = { kRequestQueue, kResponseQueue };

// Every kind of shared buffer a run makes. A buffer is named prefix + owner + running number
// (IPCMemoryBuffer): the render server's buffers by its server name, the plug-in's parameter
// buffers by the plug-in's process id. Makers name their buffers through BufferPrefix, so a new
// kind is one more member here and one more prefix in kBufferPrefixes, which the sweeps read.
enum class Buffer {
    Output, // finished tiles to the host
    ColorSource, // blocks for the host's display correction
    ColorResult, // the corrected blocks
    Layer, // the layer's copy, fetched in blocks
    Mask, // the selection mask, fetched in blocks
    GetParameters, // the plug-in's buffer for the server's parameter map
    SetParameters, // the plug-in's buffer for the map it hands the server
    Count,
};

inline constexpr const char* kBufferPrefixes[]
    = { "OutData", "CCOutBuffer", "CCInBuffer", "In", "MaskBuffer", "GetParams", "SetParams" };
static_assert(std::size(kBufferPrefixes) == static_cast<std::size_t>(Buffer::Count),
    "a prefix for every kind of buffer");

constexpr const char* BufferPrefix(Buffer kind)
{
    return kBufferPrefixes[static_cast<std::size_t>(kind)];
}

// Named after the server (the others after the plug-in's process).
constexpr bool IsServerBuffer(Buffer kind)
{
    return kind != Buffer::GetParameters && kind != Buffer::SetParameters;
}

} // namespace SharedObjectNames
