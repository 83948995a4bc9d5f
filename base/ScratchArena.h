// Per-thread reuse of large pixel blocks between the strips and tiles of a render.
#pragma once

#include <cstddef>
#include <cstdint>

// While a ScratchArena::Scope lives on a thread, the large pixel blocks that thread allocates
// (QVImageBuffer's owned samples of at least kSmallestBlock bytes) come from the thread's own
// cache of blocks it released earlier, and go back to it when released on that thread. A strip
// that follows another on the same thread so finds its working images already mapped: no page
// faults and no kernel page clearing once the first strip has run.
//
// Bounds: the blocks a thread's cache holds, lent out and cached together, never exceed the
// most that thread had lent out at once, so the cache adds no memory beyond the thread's own
// peak working set. ReleaseCached (at the end of a render) hands every cached block back to the
// system. Blocks are separate heap blocks: one released outside a scope, or on another thread,
// is simply freed, so a block may outlive its scope or change threads safely.
class ScratchArena {
public:
    // Smaller blocks are left to the heap: it keeps blocks under its own mapping threshold
    // (32 MiB at most) in its arenas and recycles them between strips without page faults, and
    // it shares them with a strip's other allocations (the triangulation's meshes), so holding
    // them here would only add a second pool and raise the peak memory. Larger blocks the heap
    // maps afresh for every strip and unmaps when freed: those the arena keeps.
    static constexpr size_t kSmallestBlock = size_t(32) << 20;
    // Blocks at least this large are offered transparent huge pages.
    static constexpr size_t kHugePageAdviceBytes = size_t(4) << 20;

    // A block of at least the bytes asked for (capacity bytes at data). owner is the cache it
    // was lent from, or null for a plain heap block.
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
    // set, aligned for any type. Outside a scope, or for small blocks, a plain heap block.
    // Throws std::bad_alloc when memory runs out.
    static Block Allocate(size_t bytes, bool cleared);
    // Gives back the block at data (from Allocate; null does nothing): to the calling thread's
    // cache when it came from it and a scope is active, else to the system.
    static void Release(void* data) noexcept;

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
};
