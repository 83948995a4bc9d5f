// Scratch arena: reuse within a thread, cleared reuse, alignment, growth within the peak,
// separation between threads, and release.
#include "base/QVImageBuffer.h"
#include "base/ScratchArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMiB = size_t(1) << 20;
// A size the arena keeps, a whole huge page.
constexpr size_t kBlock = 2 * kMiB;
static_assert(kBlock >= ScratchArena::kSmallestBlock, "the arena keeps blocks of this size");

class ScratchArenaTest : public ::testing::Test {
protected:
    void SetUp() override { ScratchArena::ReleaseCached(); }
    void TearDown() override { ScratchArena::ReleaseCached(); }
};

TEST_F(ScratchArenaTest, OutsideAScopeBlocksComeFromTheHeap)
{
    ASSERT_FALSE(ScratchArena::Active());
    const ScratchArena::Block block = ScratchArena::Allocate(kBlock, true);
    EXPECT_EQ(block.owner, nullptr);
    EXPECT_EQ(block.capacity, kBlock);
    ScratchArena::Release(block.data);
    EXPECT_EQ(ScratchArena::CachedBytes(), 0u);
    EXPECT_EQ(ScratchArena::TotalCachedBytes(), 0u);
}

TEST_F(ScratchArenaTest, ReleasedBlocksServeLaterRequestsTheyHold)
{
    // first request, later request, whether the later one gets the first one's block.
    const struct {
        size_t first, later;
        bool reused;
    } cases[] = {
        { kBlock, kBlock, true },
        { kBlock + kMiB, kBlock + kMiB - 4096, true }, // a strip a few rows shorter
        { kBlock, kBlock + 1000, true }, // a few bytes longer fits the rounded capacity
        { kBlock, 3 * kBlock, false }, // too large
        { 3 * kBlock, kBlock, true }, // a smaller plane
        { ScratchArena::kSmallestBlock / 2, ScratchArena::kSmallestBlock / 2, false }, // left to the heap
    };
    for (const auto& c : cases) {
        ScratchArena::ReleaseCached();
        ScratchArena::Scope scope;
        const ScratchArena::Block first = ScratchArena::Allocate(c.first, false);
        ScratchArena::Release(first.data);
        const ScratchArena::Block later = ScratchArena::Allocate(c.later, false);
        EXPECT_GE(later.capacity, c.later);
        // The heap may hand a freed address out again, so reuse is the same cached block.
        const bool reused = later.owner && later.data == first.data && later.capacity == first.capacity;
        EXPECT_EQ(reused, c.reused) << c.first << " then " << c.later;
        EXPECT_EQ(ScratchArena::LentBytes(), later.owner ? later.capacity : 0u);
        ScratchArena::Release(later.data);
    }
}

TEST_F(ScratchArenaTest, ReusedBuffersAreClearedUnlessAskedNotTo)
{
    ScratchArena::Scope scope;
    const IntRect rect(0, 0, 1000, int(kBlock / 3000) + 1);
    uint8_t* first = nullptr;
    {
        QVImageBuffer dirty(rect, 3, 1);
        first = dirty.data;
        std::memset(dirty.data, 0xA5, dirty.ByteCount());
    }
    {
        QVImageBuffer cleared(rect, 3, 1);
        ASSERT_EQ(cleared.data, first);
        EXPECT_TRUE(
            std::all_of(cleared.data, cleared.data + cleared.ByteCount(), [](uint8_t b) { return b == 0; }));
        std::memset(cleared.data, 0x5A, cleared.ByteCount());
    }
    QVImageBuffer uncleared = QVImageBuffer::Uncleared(rect, 3, 1);
    EXPECT_EQ(uncleared.data, first);
    EXPECT_EQ(uncleared.data[0], 0x5A);
}

TEST_F(ScratchArenaTest, BlocksAreAlignedForAnySample)
{
    ScratchArena::Scope scope;
    for (size_t bytes : { kBlock / 2 + 3, kBlock, kBlock + 12, 2 * kBlock + 7 }) {
        const ScratchArena::Block block = ScratchArena::Allocate(bytes, false);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data) % alignof(std::max_align_t), 0u) << bytes;
        ScratchArena::Release(block.data);
    }
}

TEST_F(ScratchArenaTest, TheCacheHoldsNoMoreThanTheMostLentAtOnceAndOneBlock)
{
    ScratchArena::Scope scope;
    const ScratchArena::Block a = ScratchArena::Allocate(kBlock, false);
    const ScratchArena::Block b = ScratchArena::Allocate(kBlock, false);
    size_t peak = a.capacity + b.capacity;
    ScratchArena::Release(a.data);
    ScratchArena::Release(b.data);
    EXPECT_EQ(ScratchArena::CachedBytes(), peak);

    // A larger block than any cached one: one of them makes way for it, and the other stays.
    const ScratchArena::Block large = ScratchArena::Allocate(3 * kBlock, false);
    EXPECT_GT(large.capacity, a.capacity);
    peak = std::max(peak, large.capacity);
    EXPECT_EQ(ScratchArena::CachedBytes(), b.capacity);
    EXPECT_LE(ScratchArena::CachedBytes() + ScratchArena::LentBytes(), peak + large.capacity);
    std::memset(large.data, 0x5A, 3 * kBlock);
    ScratchArena::Release(large.data);

    // Larger again: the larger cached block makes way, and the new block comes cleared.
    const ScratchArena::Block grown = ScratchArena::Allocate(4 * kBlock, true);
    EXPECT_GE(grown.capacity, 4 * kBlock);
    peak = std::max(peak, grown.capacity);
    EXPECT_EQ(ScratchArena::CachedBytes(), b.capacity);
    EXPECT_LE(ScratchArena::CachedBytes() + ScratchArena::LentBytes(), peak + grown.capacity);
    EXPECT_TRUE(std::all_of(grown.data, grown.data + 4 * kBlock, [](uint8_t v) { return v == 0; }));
    ScratchArena::Release(grown.data);
    EXPECT_EQ(ScratchArena::CachedBytes(), b.capacity + grown.capacity);

    // Past the bound while the cached blocks are lent: the oldest cached blocks make way.
    const ScratchArena::Block first = ScratchArena::Allocate(4 * kBlock, false);
    const ScratchArena::Block second = ScratchArena::Allocate(kBlock, false);
    const ScratchArena::Block fresh = ScratchArena::Allocate(6 * kBlock, true);
    peak = std::max(peak, first.capacity + second.capacity + fresh.capacity);
    EXPECT_EQ(ScratchArena::CachedBytes(), 0u);
    EXPECT_TRUE(std::all_of(fresh.data, fresh.data + 6 * kBlock, [](uint8_t v) { return v == 0; }));
    for (const ScratchArena::Block& block : { first, second, fresh })
        ScratchArena::Release(block.data);
    EXPECT_LE(ScratchArena::CachedBytes(), peak);
}

TEST_F(ScratchArenaTest, ALargerRequestTakesThePlaceOfTheBlockThatAnEarlierOneGaveBack)
{
    // A strip's requests in order: three mesh arrays, the largest (edge costs) given back before
    // a larger working image, then the other two given back and two planes and a ring taken while
    // the working image lives. The edge costs' block makes way for the working image's, which
    // from the second strip on the edge costs take: the thread keeps four blocks, none of them
    // for the edge costs alone.
    const auto runStrip = [](double rows, uint8_t*& edgeCosts, uint8_t*& working) {
        const auto bytes = [rows](double perRow) { return size_t(perRow * rows); };
        const ScratchArena::Block mesh = ScratchArena::Allocate(bytes(1000), false);
        const ScratchArena::Block flags = ScratchArena::Allocate(bytes(380), false);
        const ScratchArena::Block costs = ScratchArena::Allocate(bytes(1500), false);
        edgeCosts = costs.data;
        ScratchArena::Release(costs.data);
        const ScratchArena::Block image = ScratchArena::Allocate(bytes(2500), true);
        working = image.data;
        ScratchArena::Release(flags.data);
        ScratchArena::Release(mesh.data);
        std::vector<ScratchArena::Block> planes;
        for (double perRow : { 830.0, 850.0, 250.0 })
            planes.push_back(ScratchArena::Allocate(bytes(perRow), false));
        for (const ScratchArena::Block& block : planes)
            ScratchArena::Release(block.data);
        ScratchArena::Release(image.data);
    };
    ScratchArena::Scope scope;
    uint8_t* edgeCosts = nullptr;
    uint8_t* working = nullptr;
    runStrip(1180, edgeCosts, working);
    const size_t cached = ScratchArena::CachedBytes();
    for (double rows : { 1200.0, 1150.0, 1190.0, 1120.0 }) {
        runStrip(rows, edgeCosts, working);
        EXPECT_EQ(edgeCosts, working) << rows << " rows";
        EXPECT_EQ(ScratchArena::CachedBytes(), cached) << rows << " rows";
    }
}

TEST_F(ScratchArenaTest, StripsOfVaryingSizeSettleOnTheFirstStripsBlocks)
{
    // A strip's requests in order (a working image, four mesh arrays given back together, then
    // planes and a second working image), for strips that differ by a few rows. Blocks kept
    // back for larger requests once made each strip map new ones and push older ones out.
    const auto runStrip = [](double rows, std::vector<uint8_t*>& seen) {
        const auto bytes = [rows](double perRow) { return size_t(perRow * rows); };
        std::vector<ScratchArena::Block> lent;
        const auto take = [&](size_t size) {
            lent.push_back(ScratchArena::Allocate(size, false));
            seen.push_back(lent.back().data);
        };
        take(bytes(4344));
        for (int i = 0; i < 4; ++i)
            take(bytes(2400));
        for (int i = 0; i < 4; ++i) {
            ScratchArena::Release(lent.back().data);
            lent.pop_back();
        }
        take(bytes(1448));
        take(bytes(1480));
        take(bytes(4344));
        for (const ScratchArena::Block& block : lent)
            ScratchArena::Release(block.data);
    };
    ScratchArena::Scope scope;
    std::vector<uint8_t*> first;
    runStrip(1180, first);
    std::sort(first.begin(), first.end());
    for (double rows : { 1200.0, 1150.0, 1190.0, 1120.0 }) {
        std::vector<uint8_t*> later;
        runStrip(rows, later);
        for (uint8_t* data : later)
            EXPECT_TRUE(std::binary_search(first.begin(), first.end(), data)) << rows << " rows";
    }
}

TEST_F(ScratchArenaTest, BlocksAsLargeGoToTheRequestsTheirPagesAlreadyReach)
{
    // Two blocks of one capacity, one met a large request and one a small; each later request
    // takes the one whose resident pages come nearest its size: a few pages short rather than
    // far past, so that neither block grows resident pages it need not and the large one stays
    // for the large requests.
    const size_t large = kBlock * 3 / 4;
    const size_t small = kBlock / 5;
    const struct {
        size_t request;
        bool getsLarge;
    } cases[] = {
        { small - 4096, false },
        { small, false },
        { small + 4096, false },
        { kBlock / 2, true },
        { large, true },
        { large + 4096, true },
    };
    for (const auto& c : cases) {
        ScratchArena::ReleaseCached();
        ScratchArena::Scope scope;
        const ScratchArena::Block a = ScratchArena::Allocate(large, false);
        const ScratchArena::Block b = ScratchArena::Allocate(small, false);
        ASSERT_EQ(a.capacity, b.capacity);
        ScratchArena::Release(a.data);
        ScratchArena::Release(b.data);
        const ScratchArena::Block later = ScratchArena::Allocate(c.request, false);
        EXPECT_EQ(later.data, c.getsLarge ? a.data : b.data) << c.request;
        ScratchArena::Release(later.data);
    }
    // Between a larger block that reaches far past a request and a smaller that reaches about
    // as far, the smaller: the larger stays for the requests that only it holds.
    ScratchArena::ReleaseCached();
    ScratchArena::Scope scope;
    const ScratchArena::Block big = ScratchArena::Allocate(kBlock * 2, false);
    const ScratchArena::Block smaller = ScratchArena::Allocate(large, false);
    ASSERT_GT(big.capacity, smaller.capacity);
    ScratchArena::Release(big.data);
    ScratchArena::Release(smaller.data);
    const ScratchArena::Block later = ScratchArena::Allocate(large + 4096, false);
    EXPECT_EQ(later.data, smaller.data);
    ScratchArena::Release(later.data);
}

TEST_F(ScratchArenaTest, ThreadsKeepSeparateCaches)
{
    ScratchArena::Block mainBlock;
    {
        ScratchArena::Scope scope;
        mainBlock = ScratchArena::Allocate(kBlock, false);
        ScratchArena::Release(mainBlock.data);
    }
    ASSERT_EQ(ScratchArena::CachedBytes(), mainBlock.capacity);

    ScratchArena::Block lentToOther;
    std::thread other([&] {
        ScratchArena::Scope scope;
        // The other thread does not see this thread's cached block.
        const ScratchArena::Block block = ScratchArena::Allocate(kBlock, false);
        EXPECT_NE(block.data, mainBlock.data);
        EXPECT_NE(block.owner, mainBlock.owner);
        EXPECT_EQ(ScratchArena::CachedBytes(), 0u);
        ScratchArena::Release(block.data);
        EXPECT_EQ(ScratchArena::CachedBytes(), block.capacity);
        lentToOther = ScratchArena::Allocate(kBlock, false);
        EXPECT_EQ(lentToOther.data, block.data);
    });
    other.join();
    // The thread ended: its cache went back to the system, and this thread's is untouched.
    EXPECT_EQ(ScratchArena::TotalCachedBytes(), mainBlock.capacity);
    EXPECT_EQ(ScratchArena::CachedBytes(), mainBlock.capacity);

    // A block of the ended thread released here is freed, not taken into this thread's cache.
    ScratchArena::Scope scope;
    std::memset(lentToOther.data, 1, kBlock);
    ScratchArena::Release(lentToOther.data);
    EXPECT_EQ(ScratchArena::CachedBytes(), mainBlock.capacity);
    EXPECT_EQ(ScratchArena::LentBytes(), 0u);
}

TEST_F(ScratchArenaTest, ReleaseCachedFreesEveryThreadsCacheButNotLentBlocks)
{
    ScratchArena::Scope scope;
    const ScratchArena::Block cached = ScratchArena::Allocate(kBlock, false);
    const ScratchArena::Block lent = ScratchArena::Allocate(2 * kBlock, false);
    ScratchArena::Release(cached.data);

    bool otherCached = false;
    std::thread other([&] {
        ScratchArena::Scope otherScope;
        ScratchArena::Release(ScratchArena::Allocate(kBlock, false).data);
        otherCached = ScratchArena::CachedBytes() > 0;
        ScratchArena::ReleaseCached();
        EXPECT_EQ(ScratchArena::CachedBytes(), 0u);
    });
    other.join();
    EXPECT_TRUE(otherCached);
    EXPECT_EQ(ScratchArena::TotalCachedBytes(), 0u);
    EXPECT_EQ(ScratchArena::CachedBytes(), 0u);

    // The lent block stays valid and returns to the cache as before.
    std::memset(lent.data, 7, 2 * kBlock);
    ScratchArena::Release(lent.data);
    EXPECT_EQ(ScratchArena::CachedBytes(), lent.capacity);
}

TEST_F(ScratchArenaTest, BlocksReleasedOutsideAScopeGoBackToTheSystem)
{
    ScratchArena::Block block;
    {
        ScratchArena::Scope scope;
        block = ScratchArena::Allocate(kBlock, false);
        EXPECT_NE(block.owner, nullptr);
    }
    EXPECT_EQ(ScratchArena::LentBytes(), block.capacity);
    ScratchArena::Release(block.data);
    EXPECT_EQ(ScratchArena::LentBytes(), 0u);
    EXPECT_EQ(ScratchArena::CachedBytes(), 0u);
}

TEST_F(ScratchArenaTest, SharedPagesPassAReleasedPlaneToTheNextBlocksCutToSize)
{
    // A plane of 24 MiB written in full and released, as the texture response is, serves a strip
    // thread's cached block and a cleared plain block, both cut from its pages.
    const size_t plane = 24 * kMiB;
    {
        ScratchArena::SharedPages pages(4 * plane);
        // Closed, it keeps nothing.
        const ScratchArena::Block early = ScratchArena::Allocate(plane, false);
        ScratchArena::Release(early.data);
        EXPECT_EQ(ScratchArena::SharedBytes(), 0u);
        pages.Open();
        const ScratchArena::Block response = ScratchArena::Allocate(plane, false);
        std::memset(response.data, 0xa5, plane);
        ScratchArena::Release(response.data);
        EXPECT_GE(ScratchArena::SharedBytes(), plane);
        pages.Close();
        const size_t kept = ScratchArena::SharedBytes();

        const ScratchArena::Block cleared = ScratchArena::Allocate(6 * kMiB, true);
        EXPECT_GE(cleared.data, response.data);
        EXPECT_LT(cleared.data, response.data + plane);
        // The pages held the plane's samples: a cleared block is zero all the same.
        EXPECT_TRUE(std::all_of(cleared.data, cleared.data + 6 * kMiB, [](uint8_t v) { return v == 0; }));
        {
            ScratchArena::Scope scope;
            const ScratchArena::Block cached = ScratchArena::Allocate(5 * kMiB, false);
            EXPECT_NE(cached.owner, nullptr);
            EXPECT_GE(cached.data, response.data);
            EXPECT_LT(cached.data, response.data + plane);
            EXPECT_LT(ScratchArena::SharedBytes(), kept - 6 * kMiB);
            std::memset(cached.data, 1, 5 * kMiB);
            // A block back in its thread's cache: the strip has what it needs, and the closed
            // pool's pages go back to the system.
            ScratchArena::Release(cached.data);
            EXPECT_EQ(ScratchArena::SharedBytes(), 0u);
        }
        // Closed, the pool keeps no block given back after.
        const size_t before = ScratchArena::SharedBytes();
        ScratchArena::Release(cleared.data);
        EXPECT_EQ(ScratchArena::SharedBytes(), before);
        // A request larger than every kept extent sends them back to the system first.
        const ScratchArena::Block large = ScratchArena::Allocate(3 * plane, false);
        EXPECT_EQ(ScratchArena::SharedBytes(), 0u);
        ScratchArena::Release(large.data);
        EXPECT_EQ(ScratchArena::SharedBytes(), 0u);
        ScratchArena::ReleaseCached();
    }
    // Pages beyond the bound go back to the system at once.
    {
        ScratchArena::SharedPages pages(10 * kMiB);
        pages.Open();
        const ScratchArena::Block response = ScratchArena::Allocate(plane, false);
        std::memset(response.data, 1, plane);
        ScratchArena::Release(response.data);
        EXPECT_EQ(ScratchArena::SharedBytes(), 10 * kMiB);
    }
    // The last user gone, nothing is kept, and a released block is not kept any more.
    EXPECT_EQ(ScratchArena::SharedBytes(), 0u);
    const ScratchArena::Block block = ScratchArena::Allocate(plane, false);
    ScratchArena::Release(block.data);
    EXPECT_EQ(ScratchArena::SharedBytes(), 0u);
}

// Pages given back read as zero, and only the whole huge pages inside the range go: the bytes
// around them, and blocks on the heap, keep what they hold.
TEST_F(ScratchArenaTest, GivenBackPagesReadAsZeroAndOnlyWholeHugePagesGo)
{
    struct Case {
        size_t bytes;
        bool scope;
        bool mapped;
    };
    const Case cases[] = {
        { 8 * kMiB, false, true }, // a plain block mapped on its own
        { 8 * kMiB, true, true }, // a cached block
        { kBlock, false, false }, // a plain block on the heap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " scope " << c.scope);
        std::unique_ptr<ScratchArena::Scope> scope;
        if (c.scope)
            scope = std::make_unique<ScratchArena::Scope>();
        const ScratchArena::Block block = ScratchArena::Allocate(c.bytes, false);
        std::memset(block.data, 7, c.bytes);
        const size_t from = kMiB / 2, to = c.bytes - kMiB / 2;
        ScratchArena::GiveBackPages(block.data, from, to);
        size_t zeros = 0;
        for (size_t i = 0; i < c.bytes; i += 4096) {
            if (i < from || i + 4096 > to) {
                ASSERT_EQ(block.data[i], 7) << i;
            }
            zeros += block.data[i] == 0;
        }
        // The block starts a little past its mapping's start, so all its huge pages but the first
        // and the last lie inside the range.
        EXPECT_EQ(zeros * 4096, c.mapped ? c.bytes - 2 * kBlock : 0);
        ScratchArena::Release(block.data);
    }
}

} // namespace
