#include "render/ddt/GridCellDrawKernels.h"

#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The row kernel's gradients are whole quotients worked out by one product with a ratio in
// place of a division: on every instruction set with the kernel they must be the truncated
// quotients exactly, for every sample difference of 16 bits either way, at the cell sizes of
// whole factors (where many quotients are whole, the case a ratio a hair too small would get
// wrong), uneven ones, slivers and the largest sides, with both triangles' areas.
TEST(GridCellDrawKernels, GradientQuotientsAreTheTruncatedQuotients)
{
    std::vector<int32_t> differences;
    for (int32_t d = -65535; d <= 65535; ++d)
        differences.push_back(d);
    struct Cell {
        int64_t width, height; // fixed point (× 4096)
    };
    const int64_t one = 4096;
    const int64_t largest = (int64_t(1) << 20) - 1;
    const Cell cells[] = { { 2 * one, 2 * one }, { 4 * one, 4 * one }, { 8 * one, 8 * one }, { 7 * one / 2, 7 * one / 2 },
        { 3 * one + 1, 3 * one - 1 }, { 14336, 14335 }, { 4097, 4095 }, { 1, one * 200 }, { one * 200, 1 },
        { 65, 64 }, { 1000003, 999983 }, { largest, largest }, { largest, 4096 }, { 12345, 54321 } };
    std::vector<int64_t> quotients(differences.size());
    testsupport::ForEachInstructionSet([&] {
        for (const Cell& cell : cells) {
            const int64_t upperArea = (cell.width * cell.height) >> 12;
            const int64_t lowerArea = -((-cell.width * cell.height) >> 12);
            for (const int64_t factor : { cell.height * one, cell.width * one }) {
                for (const int64_t area : { upperArea, lowerArea }) {
                    if (area < 1)
                        continue;
                    if (!grid_cell_draw_kernels::GradientQuotients(
                            differences.data(), differences.size(), factor, area, quotients.data()))
                        return; // no kernel on this instruction set
                    for (size_t i = 0; i < differences.size(); ++i)
                        ASSERT_EQ(quotients[i], differences[i] * factor / area)
                            << "difference " << differences[i] << " × " << factor << " ÷ " << area;
                }
            }
        }
    });
}

} // namespace
