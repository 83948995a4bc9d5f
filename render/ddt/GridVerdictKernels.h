// Row kernel of the sweeps' verdicts ahead of the first sweep: for every edge of a row whose quad
// is on the grid, whether the attempt is sure to leave the mesh as it is, read from a table of
// what the flip's exact tests decide for each arrangement of the cells' diagonals around the
// edge and whether its block of vertices is flat. Dispatched at run time to the widest
// instruction set the processor has; every instruction set gives the same bytes (the kernel
// only moves and combines bits).
#pragma once

#include <cstddef>
#include <cstdint>

namespace grid_verdict_kernels {

// The table's form: lo is the diagonal flags (bit 0 of each byte; other bits are ignored) of
// cells 0, 1 and 2 as bits 0, 1, 2; hi those of cells 3, 4, 5 as bits 0, 1, 2 and the flat mark
// (0 or 1) as bit 3. The verdict is bit lo of table[hi].
inline uint8_t VerdictAt(const uint8_t* const cells[6], const uint8_t* flat, const uint8_t table[16], size_t i)
{
    const unsigned lo = (cells[0][i] & 1u) | (cells[1][i] & 1u) << 1 | (cells[2][i] & 1u) << 2;
    const unsigned hi
        = (cells[3][i] & 1u) | (cells[4][i] & 1u) << 1 | (cells[5][i] & 1u) << 2 | (flat[i] & 1u) << 3;
    return static_cast<uint8_t>((table[hi] >> lo) & 1u);
}

// out[i] = VerdictAt(cells, flat, table, i) for i in [0, count): cells[k] + i and flat + i are
// read for every i.
void VerdictRow(const uint8_t* const cells[6], const uint8_t* flat, const uint8_t table[16], size_t count,
    uint8_t* out);

} // namespace grid_verdict_kernels
