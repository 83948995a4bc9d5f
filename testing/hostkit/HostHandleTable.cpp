// The stand-in host's handles and buffers.
#include "testing/hostkit/HostHandleTable.h"

#include <algorithm>
#include <cstring>

// Keeps handles and buffers as heap blocks whose address, cast to the opaque type, is both the map
// key and the value a plug-in holds. Disposing of one clears its live flag and drops its bytes but
// leaves the block in the map, so its address stays taken and Find can tell a stale pointer from
// an unknown one. Calls that go through Find add a line to the problem list on misuse, while
// Bytes, IsLive and LiveHandles look the block up without recording anything. Handles and buffers
// share one map and are told apart by isBuffer.
struct HostHandleTable::Block {
    bool isBuffer = false;
    bool live = true;
    int locks = 0;
    std::vector<char> bytes;
};

HostHandleTable::HostHandleTable() = default;
HostHandleTable::~HostHandleTable() = default;

HostHandleTable::Block* HostHandleTable::Find(const void* key, const char* what)
{
    const auto found = blocks.find(key);
    if (found == blocks.end()) {
        problems.push_back(std::string(what) + ": a handle or buffer the host never made");
        return nullptr;
    }
    if (!found->second->live) {
        problems.push_back(std::string(what) + ": used after it was disposed of");
        return nullptr;
    }
    return found->second.get();
}

HostHandle HostHandleTable::NewHandle(int32_t size)
{
    if (size < 0 || size > kLimit)
        return nullptr;
    auto block = std::make_unique<Block>();
    // One byte more than asked, so that an empty handle still has an address of its own.
    block->bytes.assign(size_t(size) + 1, 0);
    // Shrinking a vector keeps its storage, so for size 0 size() is 0 while data() still points at
    // the one byte reserved above.
    block->bytes.resize(size_t(size));
    // The address is taken before the move, because block is null afterwards.
    const void* key = block.get();
    blocks.emplace(key, std::move(block));
    return reinterpret_cast<HostHandle>(const_cast<void*>(key));
}

HostHandle HostHandleTable::NewHandleWithBytes(const std::vector<uint8_t>& bytes)
{
    // Checked as size_t, before the cast to int32_t below could change the value.
    if (bytes.size() > size_t(kLimit))
        return nullptr;
    HostHandle handle = NewHandle(static_cast<int32_t>(bytes.size()));
    if (handle != nullptr && !bytes.empty())
        std::memcpy(blocks.at(handle)->bytes.data(), bytes.data(), bytes.size());
    return handle;
}

void HostHandleTable::Dispose(HostHandle handle)
{
    if (handle == nullptr)
        return;
    Block* block = Find(handle, "dispose");
    if (block == nullptr || block->isBuffer)
        return;
    block->live = false;
    // Swapping with an empty vector gives the storage back at once; clear() would keep it
    // allocated for as long as the block stays in the map.
    std::vector<char>().swap(block->bytes);
}

int32_t HostHandleTable::Size(HostHandle handle)
{
    Block* block = Find(handle, "get handle size");
    return block != nullptr ? static_cast<int32_t>(block->bytes.size()) : 0;
}

HostError HostHandleTable::SetSize(HostHandle handle, int32_t size)
{
    Block* block = Find(handle, "set handle size");
    if (block == nullptr)
        return kHostErrGeneral;
    if (size < 0 || size > kLimit)
        return kHostErrOutOfMemory;
    // Resizing may move the bytes, which would leave the pointer a caller got from Lock dangling,
    // so a locked block is refused.
    if (block->locks > 0)
        return kHostErrGeneral;
    // Bytes up to the smaller of the two sizes are kept, and growth is filled with zeros.
    block->bytes.resize(size_t(size), 0);
    return kHostNoError;
}

char* HostHandleTable::Lock(HostHandle handle)
{
    Block* block = Find(handle, "lock handle");
    if (block == nullptr)
        return nullptr;
    // Locks nest: after two calls, SetSize is refused until Unlock has been called twice.
    ++block->locks;
    return block->bytes.data();
}

void HostHandleTable::Unlock(HostHandle handle)
{
    Block* block = Find(handle, "unlock handle");
    // A surplus unlock is ignored. A negative count would let a later Lock bring it only to 0, and
    // SetSize would then treat the block as unlocked.
    if (block != nullptr && block->locks > 0)
        --block->locks;
}

std::vector<uint8_t> HostHandleTable::Bytes(HostHandle handle) const
{
    const auto found = blocks.find(handle);
    if (found == blocks.end() || !found->second->live)
        return {};
    const std::vector<char>& bytes = found->second->bytes;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool HostHandleTable::IsLive(HostHandle handle) const
{
    const auto found = blocks.find(handle);
    return found != blocks.end() && found->second->live && !found->second->isBuffer;
}

// The order follows the hash map, so callers can't rely on order of creation.
std::vector<HostHandle> HostHandleTable::LiveHandles() const
{
    std::vector<HostHandle> live;
    for (const auto& entry : blocks) {
        if (entry.second->live && !entry.second->isBuffer)
            live.push_back(reinterpret_cast<HostHandle>(const_cast<void*>(entry.first)));
    }
    return live;
}

HostError HostHandleTable::AllocateBuffer(int32_t size, HostBufferID* buffer)
{
    if (buffer == nullptr)
        return kHostErrGeneral;
    *buffer = nullptr;
    // The output is already null here, so a refused size leaves the caller with no stale buffer.
    if (size < 0 || size > kLimit)
        return kHostErrOutOfMemory;
    auto block = std::make_unique<Block>();
    block->isBuffer = true;
    block->bytes.assign(size_t(size) + 1, 0);
    block->bytes.resize(size_t(size));
    const void* key = block.get();
    blocks.emplace(key, std::move(block));
    *buffer = reinterpret_cast<HostBufferID>(const_cast<void*>(key));
    return kHostNoError;
}

char* HostHandleTable::LockBuffer(HostBufferID buffer)
{
    Block* block = Find(buffer, "lock buffer");
    if (block == nullptr || !block->isBuffer)
        return nullptr;
    ++block->locks;
    return block->bytes.data();
}

void HostHandleTable::UnlockBuffer(HostBufferID buffer)
{
    Block* block = Find(buffer, "unlock buffer");
    if (block != nullptr && block->isBuffer && block->locks > 0)
        --block->locks;
}

void HostHandleTable::FreeBuffer(HostBufferID buffer)
{
    if (buffer == nullptr)
        return;
    Block* block = Find(buffer, "free buffer");
    if (block == nullptr || !block->isBuffer)
        return;
    block->live = false;
    std::vector<char>().swap(block->bytes);
}

// This is the limit for a single allocation, whatever is already allocated.
int32_t HostHandleTable::BufferSpace() const
{
    return kLimit;
}

size_t HostHandleTable::LiveBufferCount() const
{
    return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(),
        [](const auto& entry) { return entry.second->live && entry.second->isBuffer; }));
}
