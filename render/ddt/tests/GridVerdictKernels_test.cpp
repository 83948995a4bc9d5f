#include "render/ddt/GridVerdictKernels.h"

#include "testing/InstructionSets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Every instruction set's row kernel gives the plain form's verdicts, for any table, with other
// bits than the diagonal flag set in the cells' bytes, for rows of every length around the
// vector widths and at any alignment.
TEST(GridVerdictKernels, RowsMatchThePlainFormOnEveryInstructionSet)
{
    uint64_t state = 7;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    const size_t longest = 200;
    std::vector<uint8_t> cellBytes[6];
    for (auto& row : cellBytes) {
        row.resize(longest + 8);
        for (uint8_t& b : row)
            b = static_cast<uint8_t>(next() & 3u); // diagonal flag and a touched bit
    }
    std::vector<uint8_t> flat(longest + 8);
    for (uint8_t& b : flat)
        b = static_cast<uint8_t>(next() & 1u);
    testsupport::ForEachInstructionSet([&] {
        for (int round = 0; round < 4; ++round) {
            uint8_t table[16];
            for (uint8_t& entry : table)
                entry = static_cast<uint8_t>(next());
            for (size_t count = 0; count <= longest; count += count < 70 ? 1 : 37) {
                const size_t start = count % 5;
                const uint8_t* cells[6];
                for (size_t k = 0; k < 6; ++k)
                    cells[k] = cellBytes[k].data() + start;
                std::vector<uint8_t> out(count + 1, 0xAB);
                grid_verdict_kernels::VerdictRow(cells, flat.data() + start, table, count, out.data());
                for (size_t i = 0; i < count; ++i)
                    ASSERT_EQ(out[i], grid_verdict_kernels::VerdictAt(cells, flat.data() + start, table, i))
                        << "count " << count << " lane " << i;
                EXPECT_EQ(out[count], 0xAB) << "count " << count;
            }
        }
    });
}

} // namespace
