// Per-thread caches of large pixel blocks, and the heap allocation with huge-page advice.
#include "base/ScratchArena.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace {

// Large blocks are offered transparent huge pages: first-touch page faults are a large share of
// a render's time on big images. Only the whole huge pages inside the block are advised.
void AdviseHugePages(void* memory, size_t bytes)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (bytes < ScratchArena::kHugePageAdviceBytes)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Every block starts with a header that says how large it is and which cache lent it (none for
// a plain heap block), so a buffer releases it with nothing but its address. The header keeps
// the samples aligned as the heap aligns its blocks.
struct alignas(std::max_align_t) BlockHeader {
    size_t capacity;
    void* owner;
};
constexpr size_t kHeaderBytes = sizeof(BlockHeader);

BlockHeader* HeaderOf(void* data)
{
    return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(data) - kHeaderBytes);
}

// A heap block of capacity bytes after its header. calloc takes large blocks straight from fresh
// (already zero) pages instead of clearing them.
ScratchArena::Block HeapBlock(size_t capacity, bool cleared, void* owner)
{
    if (capacity > SIZE_MAX - kHeaderBytes)
        throw std::bad_alloc();
    const size_t total = capacity + kHeaderBytes;
    void* memory = cleared ? std::calloc(total, 1) : std::malloc(total);
    if (!memory)
        throw std::bad_alloc();
    AdviseHugePages(memory, total);
    auto* header = new (memory) BlockHeader { capacity, owner };
    return ScratchArena::Block { reinterpret_cast<uint8_t*>(header) + kHeaderBytes, capacity, owner };
}

void FreeHeapBlock(void* data)
{
    std::free(HeaderOf(data));
}

// The size a new cached block is given: a sixteenth more than asked, rounded up to an eighth of
// its power of two (at least a page), so strips whose working images differ by a few rows fit
// each other's blocks. The pages past the bytes asked for stay untouched (and so take no
// memory) until a larger request uses them.
size_t CapacityFor(size_t bytes)
{
    size_t power = 1;
    while (power <= bytes / 2)
        power *= 2;
    const size_t granule = std::max<size_t>(4096, power / 8);
    const size_t wanted = bytes + bytes / 16;
    const size_t rounded = (wanted + granule - 1) / granule * granule;
    return wanted >= bytes && rounded >= wanted ? rounded : bytes;
}

// A cached block serves a request of at least half its capacity, so one large block is not
// spent on a small plane while the large image that follows needs a new block.
bool Fits(size_t capacity, size_t bytes)
{
    return capacity >= bytes && capacity / 2 <= bytes;
}

struct ThreadCache {
    std::mutex mutex;
    // Blocks given back and not lent out again, oldest first.
    std::vector<ScratchArena::Block> cached;
    size_t cachedBytes = 0;
    size_t lentBytes = 0;
    // The most lent out at once since the last ReleaseCached: what the cache may hold in all.
    size_t peakBytes = 0;
    // Whether a live thread owns the cache (caches of ended threads wait for a new thread).
    bool owned = false;

    // Takes out every cached block; the caller frees them outside the lock.
    std::vector<ScratchArena::Block> TakeCached()
    {
        std::vector<ScratchArena::Block> taken;
        taken.swap(cached);
        cachedBytes = 0;
        return taken;
    }
};

void FreeBlocks(const std::vector<ScratchArena::Block>& blocks)
{
    for (const ScratchArena::Block& block : blocks)
        FreeHeapBlock(block.data);
}

// Caches live as long as the process (one per thread alive at once, reused by later threads),
// so a block can always find the cache it was lent from.
std::mutex& RegistryMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}
std::vector<ThreadCache*>& Registry()
{
    static std::vector<ThreadCache*>* caches = new std::vector<ThreadCache*>();
    return *caches;
}

ThreadCache* AdoptCache()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (ThreadCache* cache : Registry()) {
        std::lock_guard<std::mutex> cacheLock(cache->mutex);
        if (!cache->owned) {
            cache->owned = true;
            return cache;
        }
    }
    auto* cache = new ThreadCache();
    cache->owned = true;
    Registry().push_back(cache);
    return cache;
}

thread_local int tScopeDepth = 0;
thread_local ThreadCache* tCache = nullptr;
thread_local bool tThreadEnded = false;

// Gives the thread's cache up when the thread ends: its cached blocks are freed, and blocks it
// still lends out are freed wherever they are released.
struct CacheHolder {
    ThreadCache* cache = nullptr;
    ~CacheHolder()
    {
        tThreadEnded = true;
        tCache = nullptr;
        if (!cache)
            return;
        std::vector<ScratchArena::Block> blocks;
        {
            std::lock_guard<std::mutex> lock(cache->mutex);
            blocks = cache->TakeCached();
            cache->peakBytes = cache->lentBytes;
            cache->owned = false;
        }
        FreeBlocks(blocks);
    }
};

ThreadCache* CurrentCache()
{
    if (tCache || tThreadEnded)
        return tCache;
    thread_local CacheHolder holder;
    holder.cache = AdoptCache();
    tCache = holder.cache;
    return tCache;
}

} // namespace

ScratchArena::Scope::Scope()
{
    ++tScopeDepth;
}

ScratchArena::Scope::~Scope()
{
    --tScopeDepth;
}

ScratchArena::Block ScratchArena::Allocate(size_t bytes, bool cleared)
{
    ThreadCache* cache = tScopeDepth > 0 && bytes >= kSmallestBlock ? CurrentCache() : nullptr;
    if (!cache)
        return HeapBlock(bytes, cleared, nullptr);

    Block block;
    std::vector<Block> evicted;
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        // The smallest cached block that fits.
        auto best = cache->cached.end();
        for (auto it = cache->cached.begin(); it != cache->cached.end(); ++it) {
            if (Fits(it->capacity, bytes) && (best == cache->cached.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != cache->cached.end()) {
            block = *best;
            cache->cached.erase(best);
            cache->cachedBytes -= block.capacity;
            cache->lentBytes += block.capacity;
            cache->peakBytes = std::max(cache->peakBytes, cache->lentBytes);
        } else {
            // A new block: the oldest cached blocks make way so that the cache holds no more than
            // its peak, which the new block may raise.
            block.capacity = CapacityFor(bytes);
            block.owner = cache;
            const size_t lentAfter = cache->lentBytes + block.capacity;
            const size_t peak = std::max(cache->peakBytes, lentAfter);
            auto keep = cache->cached.begin();
            size_t cachedBytes = cache->cachedBytes;
            while (keep != cache->cached.end() && cachedBytes + lentAfter > peak) {
                cachedBytes -= keep->capacity;
                ++keep;
            }
            evicted.assign(cache->cached.begin(), keep);
            cache->cached.erase(cache->cached.begin(), keep);
            cache->cachedBytes = cachedBytes;
            cache->lentBytes = lentAfter;
            cache->peakBytes = peak;
        }
    }
    FreeBlocks(evicted);

    if (!block.data) {
        try {
            block = HeapBlock(block.capacity, false, cache);
        } catch (...) {
            std::lock_guard<std::mutex> lock(cache->mutex);
            cache->lentBytes -= block.capacity;
            throw;
        }
    }
    // Only the bytes asked for are cleared (and so touched).
    if (cleared)
        std::memset(block.data, 0, bytes);
    return block;
}

void ScratchArena::Release(void* data) noexcept
{
    if (!data)
        return;
    const BlockHeader& header = *HeaderOf(data);
    const Block block { static_cast<uint8_t*>(data), header.capacity, header.owner };
    auto* owner = static_cast<ThreadCache*>(block.owner);
    if (owner) {
        std::lock_guard<std::mutex> lock(owner->mutex);
        owner->lentBytes -= block.capacity;
        if (owner == tCache && tScopeDepth > 0) {
            try {
                owner->cached.push_back(block);
                owner->cachedBytes += block.capacity;
                return;
            } catch (...) {
                // No room to note it: free it below.
            }
        }
    }
    FreeHeapBlock(data);
}

bool ScratchArena::Active()
{
    return tScopeDepth > 0;
}

size_t ScratchArena::CachedBytes()
{
    ThreadCache* cache = tCache;
    if (!cache)
        return 0;
    std::lock_guard<std::mutex> lock(cache->mutex);
    return cache->cachedBytes;
}

size_t ScratchArena::LentBytes()
{
    ThreadCache* cache = tCache;
    if (!cache)
        return 0;
    std::lock_guard<std::mutex> lock(cache->mutex);
    return cache->lentBytes;
}

size_t ScratchArena::TotalCachedBytes()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    size_t total = 0;
    for (ThreadCache* cache : Registry()) {
        std::lock_guard<std::mutex> cacheLock(cache->mutex);
        total += cache->cachedBytes;
    }
    return total;
}

void ScratchArena::ReleaseCached()
{
    std::vector<Block> blocks;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        for (ThreadCache* cache : Registry()) {
            std::lock_guard<std::mutex> cacheLock(cache->mutex);
            std::vector<Block> taken = cache->TakeCached();
            cache->peakBytes = cache->lentBytes;
            blocks.insert(blocks.end(), taken.begin(), taken.end());
        }
    }
    FreeBlocks(blocks);
}
