// The sweeps' bit count: the processor's instruction and the portable count agree on every kind
// of word.
#include "render/ddt/BitCount.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

int CountedOneByOne(uint64_t word)
{
    int count = 0;
    for (; word != 0; word >>= 1)
        count += int(word & 1u);
    return count;
}

TEST(BitCount, CountsEverySetBitOfTheWholeWord)
{
    const uint64_t words[] = { 0, 1, uint64_t(1) << 63, ~uint64_t(0), 0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull,
        0x8000000000000001ull, 0x5555555555555555ull, 0x0123456789ABCDEFull };
    for (const uint64_t word : words)
        EXPECT_EQ(ddt_detail::PopCount(word), CountedOneByOne(word)) << std::hex << word;
    uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 1000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const uint64_t word = state & (state >> (i % 64));
        ASSERT_EQ(ddt_detail::PopCount(word), CountedOneByOne(word)) << std::hex << word;
    }
}

} // namespace
