// Counting the set bits of a word with the processor's own instruction where it has one.
#pragma once

#include <cstdint>

namespace ddt_detail {

// Whether the processor has POPCNT, asked once as the program starts (x86-64's baseline lacks
// it, so the build may not assume it).
#if defined(__x86_64__)
inline const bool kHasPopcnt = __builtin_cpu_supports("popcnt");

// The number of set bits of word by the POPCNT instruction: only where kHasPopcnt holds.
inline int PopCountInstruction(uint64_t word)
{
    uint64_t count;
    __asm__("popcntq %1, %0" : "=r"(count) : "rm"(word) : "cc");
    return static_cast<int>(count);
}
#endif

// The number of set bits of word by the compiler's portable count (a library call on the
// baseline).
inline int PopCountPortable(uint64_t word)
{
    return __builtin_popcountll(word);
}

// The number of set bits of word: the POPCNT instruction where the processor has it, else the
// portable count.
inline int PopCount(uint64_t word)
{
#if defined(__x86_64__)
    if (kHasPopcnt)
        return PopCountInstruction(word);
#endif
    return PopCountPortable(word);
}

} // namespace ddt_detail
