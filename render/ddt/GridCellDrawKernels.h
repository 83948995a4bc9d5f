// Drawing of runs of grid cells that no flip has touched, a cell row at a time, compiled once per
// instruction set and chosen at run time. Each cell's two planes are set up with one lane per
// channel, from the cell's corner samples and output corners (what a side gives is worked out once
// for the two cells that share it, and the diagonal's steps once for each width), and its rows drawn
// straight away: the same samples, rounding and holding included, as drawing its two triangles one
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grid_cell_draw_kernels {

// One cell row of the mesh at output scale, with pixels of 3 or 4 samples of 8 or 16 bits.
struct GridRow {
    const void* upper = nullptr; // the source pixel of vertex column 0 on the cell row's upper side
    const void* lower = nullptr; // and on its lower side
    ptrdiff_t sourcePixel = 0; // samples from one source pixel to the next
    const uint8_t* flags = nullptr; // the row's cell flags, from cell 0
    uint8_t antiBit = 0; // the flag of a cell whose diagonal runs from its upper right corner
    const int64_t* columns = nullptr; // output x of every vertex column, fixed point (× 4096)
    int64_t top = 0; // output y of the cell row's sides, fixed point
    int64_t bottom = 0;
    void* data = nullptr; // the output's samples; pixel (x, ceil(top)) lies at
    ptrdiff_t rowOffset = 0; //   data + rowOffset + x · channels (in samples)
    ptrdiff_t rowStep = 0; // samples from one output row to the next
    int32_t lastPixel = 0; // the run's rightmost output column: its 3-sample pixels are stored alone
};

// Draws cells [first, end) of the row and returns the first it left undrawn (end when it drew
// them all): one whose planes do not fit the four-lanes form, or every one on an instruction set
// without the kernel. The caller vouches that the cells are untouched by flips, that their pixels
// [ceil(left), ceil(right)) and the rows [ceil(top), ceil(bottom)) (at least one) lie inside the
// output, that with 3 channels no corner is the source's last pixel (a corner is read as four
// samples), and that whatever lies right of a cell up to lastPixel is drawn after it.
// bytesPerSample 1 or 2, channels 3 or 4.
int32_t DrawGridRun(const GridRow& row, int bytesPerSample, int channels, int32_t first, int32_t end);

// The kernel's whole quotients of its planes' gradients, trunc(difference × factor ÷ area), into
// out for each of count differences (below 2^16 in magnitude), with a factor from 1 to 2^32 − 1
// and an area of at least 1, as DrawGridRun works them out on the chosen instruction set; false
// (out untouched) where that has no kernel. For tests.
bool GradientQuotients(const int32_t* differences, size_t count, int64_t factor, int64_t area, int64_t* out);

} // namespace grid_cell_draw_kernels
