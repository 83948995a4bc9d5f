// The sweeps' bit count: the processor's instruction and the portable count each agree with a
// count bit by bit on every kind of word, both run on every machine (the instruction where the
// processor has it), whichever of them the sweeps pick.
#include "render/ddt/BitCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

int CountedOneByOne(uint64_t word)
{
    int count = 0;
    for (; word != 0; word >>= 1)
        count += int(word & 1u);
    return count;
}

// Words with bits in both halves, in the high half only and in the low half only, and random
// words of every density, each also shifted into the high half.
std::vector<uint64_t> Words()
{
    std::vector<uint64_t> words = { 0, 1, uint64_t(1) << 31, uint64_t(1) << 32, uint64_t(1) << 63, ~uint64_t(0),
        0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull, 0x8000000000000001ull, 0x5555555555555555ull,
        0x0123456789ABCDEFull, 0xF000000000000000ull, 0x0000000100000000ull };
    uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 1000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const uint64_t word = state & (state >> (i % 64));
        words.push_back(word);
        words.push_back(word << 32);
    }
    return words;
}

TEST(BitCount, EveryWayCountsEverySetBitOfTheWholeWord)
{
    std::vector<std::pair<std::string, std::function<int(uint64_t)>>> ways = {
        { "portable", ddt_detail::PopCountPortable },
        { "chosen", ddt_detail::PopCount },
    };
#if defined(__x86_64__)
    if (ddt_detail::kHasPopcnt)
        ways.emplace_back("instruction", ddt_detail::PopCountInstruction);
    else
        std::printf("This processor has no POPCNT: its instruction is not counted with\n");
#endif
    const std::vector<uint64_t> words = Words();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.first);
        for (const uint64_t word : words)
            ASSERT_EQ(way.second(word), CountedOneByOne(word)) << std::hex << word;
    }
}

} // namespace
