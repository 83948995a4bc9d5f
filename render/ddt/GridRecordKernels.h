// Row writer of the grid's records, dispatched at run time to the widest instruction set the
// processor has. Along a row of the regular grid every record is the one before it with each
// index moved by its own fixed step, so a row is a few vectors of indices added to, again and again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grid_record_kernels {

// out[k·period + s] = first[s] + k·step[s] for k in [0, count), s in [0, period); period 2 or 6.
void FillSteppedRecords(int32_t* out, size_t count, const int32_t* first, size_t period, const int32_t* step);

} // namespace grid_record_kernels
