// Giving memory back to the system a whole piece at a time.
#pragma once

#include <cstdint>

#include <sys/mman.h>

namespace page_release {

// The whole pieces of piece bytes (pieces counted from address 0) inside [from, to), given back
// to the system: they read as zeros afterwards. Returns the end of what was given back, or from
// where no whole piece lies inside. Advice only: where the system refuses, the memory stays as it
// is.
inline uintptr_t GiveBackWholePieces(uintptr_t from, uintptr_t to, uintptr_t piece)
{
    const uintptr_t begin = (from + piece - 1) / piece * piece;
    const uintptr_t end = to / piece * piece;
    if (end <= begin)
        return from;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    return end;
}

} // namespace page_release
