#include "render/ddt/GridVerdictKernels.h"

#include "testing/InstructionSets.h"
#include "testing/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using ddt_test::DoubleBits;
using ddt_test::Xorshift;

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

// The same double, or not a number on both sides (whose payload is not compared).
::testing::AssertionResult SameDouble(double lanes, double plain)
{
    if ((std::isnan(lanes) && std::isnan(plain)) || DoubleBits(lanes) == DoubleBits(plain))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "lanes " << lanes << ", plain " << plain;
}

// Points of a batch's lanes: quads of the grid (steps of a pixel or two around one place) or of
// flipped meshes (steps of a few pixels, anywhere in a wide strip), with samples of one depth
// (8-bit, 16-bit, float of any sign and magnitude, or a few values, which makes flat and
// half-flat quads), and stored costs of the scale the quads' own costs take.
struct LaneMaker {
    Xorshift random;
    int32_t span = 2, baseX = 0, baseY = 0, depth = 0;
    void Quad(int round)
    {
        span = round % 3 == 0 ? 7 : 2;
        baseX = random.Below(20000);
        baseY = random.Below(20000);
        depth = round % 4;
    }
    int32_t X() { return baseX + random.Below(2 * span + 1) - span; }
    int32_t Y() { return baseY + random.Below(2 * span + 1) - span; }
    double Sample() { return random.Sample(depth); }
    double Cost()
    {
        const double scale = depth == 1 ? 65536.0 * 65536.0 : depth == 0 ? 256.0 * 256.0 : 1000.0;
        return random.Below(5) == 0 ? 0.0 : scale * static_cast<double>(random.Below(1000)) / 997.0;
    }
};

// The single flip's sums of every instruction set's kernel are the plain form's, bit for bit,
// for every count of lanes, with and without the outer edges, over grid and flipped quads of
// 8-bit, 16-bit and float samples; both verdicts occur, and pairs left open and closed.
TEST(GridVerdictKernels, SingleFlipSumsMatchThePlainFormOnEveryInstructionSet)
{
    using grid_verdict_kernels::OpenQuadLanes;
    using grid_verdict_kernels::OpenQuadSums;
    auto lanes = std::make_unique<OpenQuadLanes>();
    auto sums = std::make_unique<OpenQuadSums>();
    auto plain = std::make_unique<OpenQuadSums>();
    LaneMaker maker;
    int stays = 0, flips = 0, open = 0, closed = 0;
    testsupport::ForEachInstructionSet([&] {
        for (int round = 0; round < 200; ++round) {
            for (size_t i = 0; i < OpenQuadLanes::kLanes; ++i) {
                maker.Quad(round + static_cast<int>(i));
                for (int k = 0; k < OpenQuadLanes::kPoints; ++k) {
                    lanes->x[k][i] = maker.X();
                    lanes->y[k][i] = maker.Y();
                    lanes->sample[k][i] = maker.Sample();
                }
                for (auto& inner : lanes->inner)
                    inner[i] = maker.Cost();
                for (auto& outer : lanes->outer)
                    outer[i] = maker.Cost();
                lanes->pairConvex[i] = static_cast<uint8_t>(maker.random.Below(16));
            }
            const bool withOuter = round % 2 == 0;
            const size_t count = static_cast<size_t>(round) % (OpenQuadLanes::kLanes + 1);
            grid_verdict_kernels::SingleFlipSums(*lanes, count, withOuter, *sums);
            for (size_t i = 0; i < count; ++i) {
                grid_verdict_kernels::SingleFlipSumsAt(*lanes, i, withOuter, *plain);
                SCOPED_TRACE(::testing::Message() << "round " << round << " lane " << i);
                ASSERT_TRUE(SameDouble(sums->oldSum[i], plain->oldSum[i]));
                ASSERT_TRUE(SameDouble(sums->singleSum[i], plain->singleSum[i]));
                ASSERT_TRUE(SameDouble(sums->outerSum[i], plain->outerSum[i]));
                ASSERT_TRUE(SameDouble(sums->oldTotal[i], plain->oldTotal[i]));
                ASSERT_TRUE(SameDouble(sums->untouched[0][i], plain->untouched[0][i]));
                ASSERT_TRUE(SameDouble(sums->untouched[1][i], plain->untouched[1][i]));
                ASSERT_EQ(sums->stays[i], plain->stays[i]);
                ASSERT_EQ(sums->pairsOpen[i], plain->pairsOpen[i]);
                (plain->stays[i] ? stays : flips) += 1;
                for (int which = 0; which < 4; ++which)
                    if ((lanes->pairConvex[i] >> which) & 1u)
                        ((plain->pairsOpen[i] >> which) & 1u ? open : closed) += 1;
            }
        }
    });
    EXPECT_GT(stays, 1000);
    EXPECT_GT(flips, 1000);
    EXPECT_GT(open, 1000);
    EXPECT_GT(closed, 1000);
}

// Likewise the look-ahead pairs' new totals and verdicts, with and without the far corners
// across the outer edges.
TEST(GridVerdictKernels, PairedFlipWinsMatchThePlainFormOnEveryInstructionSet)
{
    using grid_verdict_kernels::PairLanes;
    auto lanes = std::make_unique<PairLanes>();
    LaneMaker maker;
    int wins = 0, losses = 0;
    testsupport::ForEachInstructionSet([&] {
        for (int round = 0; round < 200; ++round) {
            for (size_t i = 0; i < PairLanes::kLanes; ++i) {
                maker.Quad(round + static_cast<int>(i));
                for (int k = 0; k < PairLanes::kPoints; ++k) {
                    lanes->x[k][i] = maker.X();
                    lanes->y[k][i] = maker.Y();
                    lanes->sample[k][i] = maker.Sample();
                }
                lanes->farFound[0][i] = static_cast<uint8_t>(maker.random.Below(4) != 0);
                lanes->farFound[1][i] = static_cast<uint8_t>(maker.random.Below(4) != 0);
                lanes->untouched[i] = maker.Cost();
                lanes->outerSum[i] = 4 * maker.Cost();
                lanes->replaced[i] = maker.Cost();
                lanes->oldTotal[i] = 4 * maker.Cost();
            }
            const size_t count = static_cast<size_t>(round) % (PairLanes::kLanes + 1);
            uint8_t won[PairLanes::kLanes];
            double totals[PairLanes::kLanes];
            grid_verdict_kernels::PairedFlipWins(*lanes, count, won, totals);
            for (size_t i = 0; i < count; ++i) {
                double total;
                const bool plain = grid_verdict_kernels::PairedFlipWinsAt(*lanes, i, total);
                SCOPED_TRACE(::testing::Message() << "round " << round << " lane " << i);
                ASSERT_TRUE(SameDouble(totals[i], total));
                ASSERT_EQ(won[i], plain ? 1 : 0);
                (plain ? wins : losses) += 1;
            }
        }
    });
    EXPECT_GT(wins, 1000);
    EXPECT_GT(losses, 1000);
}

} // namespace
