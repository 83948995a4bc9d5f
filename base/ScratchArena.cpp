// Per-thread caches of large blocks, and large blocks mapped on huge pages.
#include "base/ScratchArena.h"

#include "base/PageRelease.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kSmallPage = 4096;

// The bytes mapped for a large block of total bytes (header included): whole huge pages.
size_t HugeBlockBytes(size_t total)
{
    return (total + kHugePage - 1) / kHugePage * kHugePage;
}

// Offers transparent huge pages for the whole huge pages of the first used bytes of a mapping
// at memory: the rest stays on small pages, so the part of the last huge page that a block's
// requests never reach takes no memory (a huge page is faulted in whole at its first touch).
void AdviseHugePages(void* memory, size_t used)
{
    const size_t whole = used / kHugePage * kHugePage;
    if (whole > 0)
        madvise(memory, whole, MADV_HUGEPAGE);
}

// The shared pages: while a ScratchArena::SharedPages lives, the mappings that blocks give back
// are kept here, their pages present, instead of being unmapped, and new blocks are cut from them
// before anything is mapped afresh. Extents are huge-page aligned runs of whole huge pages,
// ordered by address, neighbours joined (a run may span what were several mappings: unmapping
// any part of any of them is allowed).
struct Extent {
    uint8_t* begin;
    size_t bytes;
};

struct SharedPool {
    std::mutex mutex;
    int users = 0;
    // The most the extents may hold: the sum of the users' bounds.
    size_t limit = 0;
    size_t bytes = 0;
    std::vector<Extent> extents;
};

SharedPool& Pool()
{
    static SharedPool* pool = new SharedPool();
    return *pool;
}

// Whether the pool keeps extents: read without its lock on every release to a cache.
std::atomic<bool> gPoolKeepsPages { false };

void UnmapExtents(const std::vector<Extent>& extents)
{
    for (const Extent& extent : extents)
        munmap(extent.begin, extent.bytes);
}

// A run of bytes (whole huge pages) cut from the smallest extent that holds it, or null. Where
// none does, the extents too small for it are unmapped: a pool that cannot serve what is asked
// for gives its pages back rather than hold them beside a fresh mapping.
void* TakeSharedPages(size_t bytes)
{
    std::vector<Extent> unmapped;
    void* memory = nullptr;
    {
        SharedPool& pool = Pool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.users == 0 || pool.extents.empty())
            return nullptr;
        auto best = pool.extents.end();
        for (auto it = pool.extents.begin(); it != pool.extents.end(); ++it)
            if (it->bytes >= bytes && (best == pool.extents.end() || it->bytes < best->bytes))
                best = it;
        if (best != pool.extents.end()) {
            memory = best->begin;
            best->begin += bytes;
            best->bytes -= bytes;
            pool.bytes -= bytes;
            if (best->bytes == 0)
                pool.extents.erase(best);
        } else {
            unmapped.swap(pool.extents);
            pool.bytes = 0;
        }
        gPoolKeepsPages.store(pool.bytes > 0, std::memory_order_relaxed);
    }
    UnmapExtents(unmapped);
    return memory;
}

// Keeps the mapping of bytes (whole huge pages) at memory in the pool while it has users, as far
// as their bound lets it (the rest is unmapped); false when it keeps none of it.
bool GiveSharedPages(void* memory, size_t bytes)
{
    SharedPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.users == 0 || pool.bytes >= pool.limit)
        return false;
    const size_t room = (pool.limit - pool.bytes) / kHugePage * kHugePage;
    if (room == 0)
        return false;
    if (bytes > room) {
        munmap(static_cast<uint8_t*>(memory) + room, bytes - room);
        bytes = room;
    }
    auto* begin = static_cast<uint8_t*>(memory);
    auto next = pool.extents.begin();
    while (next != pool.extents.end() && next->begin < begin)
        ++next;
    try {
        // Joined to the extent before it, or after it, where they touch.
        if (next != pool.extents.begin() && std::prev(next)->begin + std::prev(next)->bytes == begin) {
            Extent& before = *std::prev(next);
            before.bytes += bytes;
            if (next != pool.extents.end() && before.begin + before.bytes == next->begin) {
                before.bytes += next->bytes;
                pool.extents.erase(next);
            }
        } else if (next != pool.extents.end() && begin + bytes == next->begin) {
            next->begin = begin;
            next->bytes += bytes;
        } else {
            pool.extents.insert(next, Extent { begin, bytes });
        }
    } catch (...) {
        // No room to note it: unmapped here.
        munmap(memory, bytes);
        return true;
    }
    pool.bytes += bytes;
    gPoolKeepsPages.store(true, std::memory_order_relaxed);
    return true;
}

// Unmaps what the pool keeps once it is closed to new pages: a strip that gives a block back to
// its cache has mapped what it needs, and the next strips draw on their caches.
void DrainClosedPool()
{
    std::vector<Extent> unmapped;
    {
        SharedPool& pool = Pool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.limit > 0)
            return;
        unmapped.swap(pool.extents);
        pool.bytes = 0;
        gPoolKeepsPages.store(false, std::memory_order_relaxed);
    }
    UnmapExtents(unmapped);
}

// A mapping of HugeBlockBytes(total) bytes that starts on a huge-page bound, offered transparent
// huge pages for the whole ones among its first used bytes: cut from the shared pages where they
// serve (fresh is then false: the pages hold what they held), else mapped afresh, and zero as
// every fresh mapping is.
void* MapHugeBlock(size_t total, size_t used, bool& fresh)
{
    if (total > SIZE_MAX - 2 * kHugePage)
        throw std::bad_alloc();
    const size_t bytes = HugeBlockBytes(total);
    if (void* shared = TakeSharedPages(bytes)) {
        // Pages past the first used bytes are given back, as a fresh mapping has none there
        // until they are touched.
        const size_t kept = std::min(bytes, (used + kSmallPage - 1) / kSmallPage * kSmallPage);
        if (kept < bytes)
            madvise(static_cast<uint8_t*>(shared) + kept, bytes - kept, MADV_DONTNEED);
        fresh = false;
        return shared;
    }
    fresh = true;
    // The system aligns a mapping of whole huge pages on their bounds by itself where it offers
    // them; elsewhere the mapping is made a huge page longer and trimmed to the aligned part.
    // (Every unmapping interrupts the process's other threads, so the first try saves two.)
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    if (reinterpret_cast<uintptr_t>(memory) % kHugePage == 0) {
        AdviseHugePages(memory, std::min(used, bytes));
        return memory;
    }
    munmap(memory, bytes);
    const size_t mapped = bytes + kHugePage;
    memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t begin = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (begin > start)
        munmap(memory, begin - start);
    // begin lies less than a huge page past start, so a tail is always left over.
    munmap(reinterpret_cast<void*>(begin + bytes), start + mapped - (begin + bytes));
    AdviseHugePages(reinterpret_cast<void*>(begin), std::min(used, bytes));
    return reinterpret_cast<void*>(begin);
}

// Every block starts with a header that says how large it is and which cache lent it (none for
// a block no cache keeps), so a buffer releases it with nothing but its address, and how far its
// requests have reached (the bytes of it that may be resident). The header keeps the samples
// aligned as the heap aligns its blocks.
struct alignas(std::max_align_t) BlockHeader {
    size_t capacity;
    void* owner;
    size_t reached;
};
constexpr size_t kHeaderBytes = sizeof(BlockHeader);

BlockHeader* HeaderOf(void* data)
{
    return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(data) - kHeaderBytes);
}

// Whether a block is a mapping of its own on huge pages: every block a cache lends, and a plain
// block of at least kHugePageBlockBytes.
bool IsMapped(size_t capacity, const void* owner)
{
    return owner != nullptr || capacity >= ScratchArena::kHugePageBlockBytes - kHeaderBytes;
}

// A block of capacity bytes after its header, zero when cleared is set: a mapping of its own
// (fresh, so already zero) or a heap block, where calloc takes large blocks straight from fresh
// pages instead of clearing them. requested is what the caller asked for (at most capacity):
// a mapping has huge pages only as far as that reaches.
ScratchArena::Block NewBlock(size_t capacity, bool cleared, void* owner, size_t requested)
{
    if (capacity > SIZE_MAX - kHeaderBytes)
        throw std::bad_alloc();
    const size_t total = capacity + kHeaderBytes;
    void* memory = nullptr;
    if (IsMapped(capacity, owner)) {
        bool fresh = true;
        memory = MapHugeBlock(total, std::min(requested, capacity) + kHeaderBytes, fresh);
        // Shared pages are cleared as far as the caller asked, as a cached block is.
        if (cleared && !fresh)
            std::memset(static_cast<uint8_t*>(memory) + kHeaderBytes, 0, std::min(requested, capacity));
    } else {
        memory = cleared ? std::calloc(total, 1) : std::malloc(total);
        if (!memory)
            throw std::bad_alloc();
    }
    auto* header = new (memory) BlockHeader { capacity, owner, std::min(requested, capacity) };
    return ScratchArena::Block { reinterpret_cast<uint8_t*>(header) + kHeaderBytes, capacity, owner };
}

void FreeBlock(void* data)
{
    BlockHeader* header = HeaderOf(data);
    if (IsMapped(header->capacity, header->owner)) {
        const size_t bytes = HugeBlockBytes(header->capacity + kHeaderBytes);
        if (!GiveSharedPages(header, bytes))
            munmap(header, bytes);
    } else
        std::free(header);
}

// The size a new cached block is given: a sixteenth more than asked, so strips whose working
// images differ by a few rows fit each other's blocks, rounded up to fill its last huge page.
// Only whole huge pages inside the bytes asked for are huge (AdviseHugePages); the rest is on
// small pages, which take memory only as far as a request touches them.
size_t CapacityFor(size_t bytes)
{
    const size_t wanted = bytes + bytes / 16;
    if (wanted < bytes || wanted > SIZE_MAX - 2 * kHugePage)
        return bytes;
    return HugeBlockBytes(wanted + kHeaderBytes) - kHeaderBytes;
}

// A cached block serves any request it holds. Holding large blocks back for large requests made
// a strip's small planes take new blocks, and those, held to the peak, pushed out the large blocks
// that the next strip then mapped afresh.
bool Fits(size_t capacity, size_t bytes)
{
    return capacity >= bytes;
}

// How far a block's requests have reached: a cached block's memory is resident that far.
size_t ReachedBytes(const ScratchArena::Block& block)
{
    return HeaderOf(block.data)->reached;
}

// What serving a request of bytes costs a block whose requests have reached reach bytes: the
// pages it adds, or a quarter of the resident bytes it holds past the request (bytes that a
// larger request of the strip could have used instead of pages of its own).
size_t ServingCost(size_t reach, size_t bytes)
{
    return bytes > reach ? bytes - reach : (reach - bytes) / 4;
}

// Whether cached block a serves a request of bytes better than b (both fit it): the one that
// costs it less (ServingCost), and between blocks that cost as much, the smaller. What a thread
// keeps resident is the sum of its blocks' reaches, so each block should serve requests of
// about one size, whatever its capacity: a block that reaches a little short adds a few pages,
// one that reaches far past is left for the larger request that needs it, and one that reaches
// far short would grow to the size of another. Chosen by capacity first (blocks are rounded up
// to whole huge pages, so most of a strip's arrays fit several of them alike), the mesh's edge
// costs came to reach far into a block of their own beside the working image's, which they
// could as well have shared, and a thread held about half again the bytes its strips need at
// once.
bool ServesBetter(const ScratchArena::Block& a, const ScratchArena::Block& b, size_t bytes)
{
    const size_t costA = ServingCost(ReachedBytes(a), bytes);
    const size_t costB = ServingCost(ReachedBytes(b), bytes);
    if (costA != costB)
        return costA < costB;
    return a.capacity < b.capacity;
}

// Whether cached block a, of those too small for a request, should give way to it before b: the
// one that reaches furthest.
bool GivesWayBefore(const ScratchArena::Block& a, const ScratchArena::Block& b)
{
    const size_t reachA = ReachedBytes(a);
    const size_t reachB = ReachedBytes(b);
    return reachA != reachB ? reachA > reachB : a.capacity > b.capacity;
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
        FreeBlock(block.data);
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
        return NewBlock(bytes, cleared, nullptr, bytes);

    Block block;
    std::vector<Block> evicted;
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        // The cached block that fits and serves best, else the one too small that gives way.
        auto best = cache->cached.end();
        auto givesWay = cache->cached.end();
        for (auto it = cache->cached.begin(); it != cache->cached.end(); ++it) {
            if (Fits(it->capacity, bytes)) {
                if (best == cache->cached.end() || ServesBetter(*it, *best, bytes))
                    best = it;
            } else if (givesWay == cache->cached.end() || GivesWayBefore(*it, *givesWay))
                givesWay = it;
        }
        if (best != cache->cached.end()) {
            block = *best;
            cache->cached.erase(best);
            cache->cachedBytes -= block.capacity;
            cache->lentBytes += block.capacity;
            cache->peakBytes = std::max(cache->peakBytes, cache->lentBytes);
        } else {
            // A new block, for which the cached block too small for it that reaches furthest
            // makes way: a strip's later, larger request (its working image, after its mesh has
            // given back its edge costs) so takes the place of an earlier one instead of coming
            // beside it, where the earlier block would stay cached for requests that the new
            // block serves as well. (The new block's first huge pages come whole from fresh
            // memory: grown in place instead, the old block's small pages kept, it took more
            // page faults for no fewer pages.) The oldest other cached blocks make way so that
            // the cache holds no more than its peak, which the new block may raise, and the new
            // block. A strip whose later requests differ in size from its earlier ones (its
            // mesh's arrays, then a second working image) so keeps both sets for the next strip.
            if (givesWay != cache->cached.end()) {
                evicted.push_back(*givesWay);
                cache->cachedBytes -= givesWay->capacity;
                cache->cached.erase(givesWay);
            }
            block.capacity = CapacityFor(bytes);
            block.owner = cache;
            const size_t lentAfter = cache->lentBytes + block.capacity;
            const size_t peak = std::max(cache->peakBytes, lentAfter);
            auto keep = cache->cached.begin();
            size_t cachedBytes = cache->cachedBytes;
            while (keep != cache->cached.end() && cachedBytes + lentAfter > peak + block.capacity) {
                cachedBytes -= keep->capacity;
                ++keep;
            }
            evicted.insert(evicted.end(), cache->cached.begin(), keep);
            cache->cached.erase(cache->cached.begin(), keep);
            cache->cachedBytes = cachedBytes;
            cache->lentBytes = lentAfter;
            cache->peakBytes = peak;
        }
    }
    FreeBlocks(evicted);

    if (!block.data) {
        try {
            // A new block comes cleared from fresh pages.
            return NewBlock(block.capacity, cleared, cache, bytes);
        } catch (...) {
            std::lock_guard<std::mutex> lock(cache->mutex);
            cache->lentBytes -= block.capacity;
            throw;
        }
    }
    BlockHeader* header = HeaderOf(block.data);
    header->reached = std::max(header->reached, bytes);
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
    bool cached = false;
    if (owner) {
        std::lock_guard<std::mutex> lock(owner->mutex);
        owner->lentBytes -= block.capacity;
        if (owner == tCache && tScopeDepth > 0) {
            try {
                owner->cached.push_back(block);
                owner->cachedBytes += block.capacity;
                cached = true;
            } catch (...) {
                // No room to note it: free it below.
            }
        }
    }
    if (!cached) {
        FreeBlock(data);
        return;
    }
    if (gPoolKeepsPages.load(std::memory_order_relaxed))
        DrainClosedPool();
}

void ScratchArena::GiveBackPages(void* data, size_t from, size_t to) noexcept
{
    if (!data)
        return;
    const BlockHeader& header = *HeaderOf(data);
    if (!IsMapped(header.capacity, header.owner))
        return;
    to = std::min(to, header.capacity);
    if (from >= to)
        return;
    // The mapping starts on a huge-page bound, so whole pieces of it are whole huge pages.
    const auto start = reinterpret_cast<uintptr_t>(data);
    page_release::GiveBackWholePieces(start + from, start + to, kHugePage);
}

ScratchArena::SharedPages::SharedPages(size_t mostBytes)
    : bound(mostBytes)
{
    SharedPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    ++pool.users;
}

void ScratchArena::SharedPages::Open()
{
    SharedPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (!opened)
        pool.limit += bound;
    opened = true;
}

void ScratchArena::SharedPages::Close()
{
    SharedPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (opened)
        pool.limit -= bound;
    opened = false;
}

ScratchArena::SharedPages::~SharedPages()
{
    std::vector<Extent> unmapped;
    {
        SharedPool& pool = Pool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (opened)
            pool.limit -= bound;
        if (--pool.users == 0) {
            unmapped.swap(pool.extents);
            pool.bytes = 0;
            gPoolKeepsPages.store(false, std::memory_order_relaxed);
        }
    }
    UnmapExtents(unmapped);
}

size_t ScratchArena::SharedBytes()
{
    SharedPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.bytes;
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

void ScratchArena::ReleaseThreadCached()
{
    ThreadCache* cache = tCache;
    if (!cache)
        return;
    std::vector<Block> blocks;
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        blocks = cache->TakeCached();
        cache->peakBytes = cache->lentBytes;
    }
    FreeBlocks(blocks);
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
