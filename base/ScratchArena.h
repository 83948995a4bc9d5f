// Per-thread reuse of large pixel blocks between the strips and tiles of a render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

// While a ScratchArena::Scope lives on a thread, the large blocks that thread allocates
// (QVImageBuffer's owned samples and ScratchAllocator's arrays, such as the triangulation's mesh,
// of at least kSmallestBlock bytes) come from the thread's own cache of blocks it released
// earlier, and go back to it when released on that thread. A strip that follows another on the
// same thread so finds its working images and its mesh already mapped: no page faults and no
// kernel page clearing once the first strip has run.
//
// Bounds: the blocks a thread's cache holds, lent out and cached together, never exceed the
// most that thread had lent out at once plus its largest block, so the cache adds at most one
// block to the thread's own peak working set. ReleaseCached (at the end of a render) hands every
// cached block back to the system. Blocks are separate heap blocks or mappings: one released
// outside a scope, or on another thread, is simply freed, so a block may outlive its scope or
// change threads safely.
class ScratchArena {
public:
    // The least size a cache keeps; smaller blocks are left to the heap, which recycles them
    // within its own arenas. Cached blocks are mappings of their own, their capacity rounded up
    // to whole transparent huge pages, so that their first touch faults in 2 MiB at a time (with
    // 4 KiB pages, the faults of a thread's first strip took longer than its triangulation); the
    // part of the last huge page that the first request does not fill is left on small pages,
    // which take memory only where touched.
    static constexpr size_t kSmallestBlock = size_t(256) << 10;
    // Outside a scope, blocks at least this large are such mappings too. Smaller ones come from
    // the heap, so that a small image held for long (a thumbnail, say) takes no whole huge page.
    static constexpr size_t kHugePageBlockBytes = size_t(4) << 20;

    // A block of at least the bytes asked for (capacity bytes at data). owner is the cache it
    // was lent from, or null for a block no cache keeps.
    struct Block {
        uint8_t* data = nullptr;
        size_t capacity = 0;
        void* owner = nullptr;
    };

    // Makes the calling thread's allocations use its cache until destroyed. Scopes nest.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // A block of at least bytes bytes (bytes > 0), the first bytes all zero when cleared is
    // set, aligned for any type. Outside a scope, or for small blocks, a block of its own that
    // no cache keeps. In a scope, the smallest cached block that holds it, and of blocks as
    // large the one whose earlier requests have made resident as much as it needs, or nearest it.
    // Throws std::bad_alloc when memory runs out.
    static Block Allocate(size_t bytes, bool cleared);
    // Gives back the block at data (from Allocate; null does nothing): to the calling thread's
    // cache when it came from it and a scope is active, else to the system.
    static void Release(void* data) noexcept;
    // Gives the whole huge pages that bytes [from, to) of the block at data (from Allocate) cover
    // back to the system, for a block that is a mapping of its own (every cached block, and
    // plain ones of at least kHugePageBlockBytes); they read as zero from then on, and take
    // memory again where written. Other blocks, small ones on the heap, are left as they are.
    static void GiveBackPages(void* data, size_t from, size_t to) noexcept;

    // While one of these is open (on any thread), the mappings of large blocks given back (plain
    // ones of at least kHugePageBlockBytes, and cached ones the caches let go) keep their pages
    // present and serve the next large blocks, cut to size, before anything is mapped afresh: a
    // render's whole-input passes hand the pages of their temporary plane (the texture response)
    // to its strips, which so start without fresh pages to clear. A request that the kept pages
    // cannot serve makes them go back to the system first. The pages kept are held to the sum of
    // the open ones' mostBytes (what the blocks mapped next are sure to take, so kept pages do not
    // sit beside them unused and add to the peak); the last one to end gives every kept page back.
    class SharedPages {
    public:
        explicit SharedPages(size_t mostBytes);
        ~SharedPages();
        SharedPages(const SharedPages&) = delete;
        SharedPages& operator=(const SharedPages&) = delete;
        // From now on blocks given back are kept (until then they go to the system as ever),
        // until Close: the pages kept then serve the next blocks, and no more are kept.
        void Open();
        void Close();

    private:
        size_t bound;
        bool opened = false;
    };
    // The bytes kept by the shared pages.
    static size_t SharedBytes();

    // Whether a scope is active on the calling thread.
    static bool Active();
    // The bytes cached (not lent out) by the calling thread's cache.
    static size_t CachedBytes();
    // The bytes the calling thread's cache has lent out and not had back.
    static size_t LentBytes();
    // The bytes cached by every thread's cache.
    static size_t TotalCachedBytes();
    // Frees the cached blocks of every thread (blocks lent out stay valid) and forgets the
    // peaks, so the next render starts its bounds afresh.
    static void ReleaseCached();
    // The same for the calling thread's cache alone.
    static void ReleaseThreadCached();
};

// A standard allocator whose arrays come through ScratchArena: in a scope, a container's large
// array is taken from and given back to the thread's cache, so the next strip finds it mapped.
template <typename U> struct ScratchAllocator {
    using value_type = U;

    ScratchAllocator() = default;
    template <typename V> ScratchAllocator(const ScratchAllocator<V>&) noexcept { }

    U* allocate(size_t count)
    {
        static_assert(alignof(U) <= alignof(std::max_align_t), "scratch blocks align as the heap does");
        if (count == 0)
            return nullptr;
        if (count > std::numeric_limits<size_t>::max() / sizeof(U))
            throw std::bad_alloc();
        return reinterpret_cast<U*>(ScratchArena::Allocate(count * sizeof(U), false).data);
    }
    void deallocate(U* data, size_t) noexcept { ScratchArena::Release(data); }

    template <typename V> bool operator==(const ScratchAllocator<V>&) const noexcept { return true; }
    template <typename V> bool operator!=(const ScratchAllocator<V>&) const noexcept { return false; }
};
