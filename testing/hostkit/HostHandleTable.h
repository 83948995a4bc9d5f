// The stand-in host's handles and buffers, with the leaks and misuse a plug-in can commit.
#pragma once

#include "plugin/hostabi/HostInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Blocks are never reused while the table lives, so a disposed handle stays recognisable: a
// second disposal, or any use after the first, is recorded as a problem instead of touching
// freed memory. A handle or buffer that was never made is recorded the same way.
class HostHandleTable {
public:
    HostHandleTable();
    ~HostHandleTable();
    HostHandleTable(const HostHandleTable&) = delete;
    HostHandleTable& operator=(const HostHandleTable&) = delete;

    // ---- Handles: null for a negative size or one beyond the host's limit (64 MiB)
    HostHandle NewHandle(int32_t size);
    HostHandle NewHandleWithBytes(const std::vector<uint8_t>& bytes);
    void Dispose(HostHandle handle);
    int32_t Size(HostHandle handle);
    HostError SetSize(HostHandle handle, int32_t size);
    char* Lock(HostHandle handle);
    void Unlock(HostHandle handle);
    // The handle's bytes; empty for a handle that is not live.
    std::vector<uint8_t> Bytes(HostHandle handle) const;
    bool IsLive(HostHandle handle) const;
    std::vector<HostHandle> LiveHandles() const;

    // ---- Buffers
    HostError AllocateBuffer(int32_t size, HostBufferID* buffer);
    char* LockBuffer(HostBufferID buffer);
    void UnlockBuffer(HostBufferID buffer);
    void FreeBuffer(HostBufferID buffer);
    int32_t BufferSpace() const;
    size_t LiveBufferCount() const;

    // Misuse seen so far (double disposal, unknown handles, use after disposal), one line each.
    const std::vector<std::string>& Problems() const { return problems; }

    static constexpr int32_t kLimit = 64 << 20;

private:
    struct Block;
    Block* Find(const void* key, const char* what);

    std::unordered_map<const void*, std::unique_ptr<Block>> blocks;
    std::vector<std::string> problems;
};
