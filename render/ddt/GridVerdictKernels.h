// Row kernels of the sweeps' verdicts on the grid. VerdictRow, ahead of the first sweep: for
// every edge of a row whose quad is on the grid, whether the attempt is sure to leave the mesh as
// it is, read from a table of what the flip's exact tests decide for each arrangement of the
// cells' diagonals around the edge and whether its block of vertices is flat. SingleFlipSums and
// PairedFlipWins, as the sweeps reach the edges that table leaves open: the flip's costs and sums
// for a batch of them, a lane each, the single flip's first and then the look-ahead pairs'.
// Dispatched at run time to the widest instruction set the processor has; every instruction set
// gives the same bytes (VerdictRow only moves and combines bits, and the others do the plain
// forms' IEEE operations lane for lane).
#pragma once

#include "render/ddt/QuadCost.h"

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

// The cost in each lane i of points a, b, c, d of a batch (Lanes: x, y, sample as below):
// QuadCostPlain of that quad.
template <typename Lanes> inline double LaneCost(const Lanes& lanes, size_t i, int a, int b, int c, int d)
{
    using P = Vector2<int>;
    return ddt_detail::QuadCostPlain(lanes.sample[a][i], lanes.sample[b][i], lanes.sample[c][i], lanes.sample[d][i],
        P(lanes.x[a][i], lanes.y[a][i]), P(lanes.x[b][i], lanes.y[b][i]), P(lanes.x[c][i], lanes.y[c][i]),
        P(lanes.x[d][i], lanes.y[d][i]));
}

// The flip's order of the look-ahead pairs: the side flipped after the edge (0..3 for a0, b0, b1,
// a1), the quad's other side at that side's end among P1/P3, the side's ends A (among P0/P2) and B
// (among P1/P3), the corner C opposite it after the single flip and the far corner F beyond the
// edge on the other side, as OpenQuadLanes points.
struct PairPoints {
    int side, other, A, B, C, F;
};
inline constexpr PairPoints kPairPoints[4] = {
    { 0, 1, 0, 1, 2, 3 },
    { 1, 0, 2, 1, 0, 3 },
    { 3, 2, 0, 3, 2, 1 },
    { 2, 3, 2, 3, 0, 1 },
};

// A batch of convex quads on the grid, a lane each (structures of arrays): the quad P0..P3 of an
// edge (P1–P3 the edge) and the far corners beyond its sides a0 (P0–P1), b0 (P2–P1), b1 (P2–P3)
// and a1 (P0–P3), every point as whole-number offsets from any one place, with its sample; the
// stored costs of the edge and of a0, b0, b1, a1 (all +0 where the texture gate holds: the old
// sum then counts as 0) and, for the look-ahead, of each side k's two outer edges, the one
// reaching its end among P0/P2 (2k) and the one reaching its end among P1/P3 (2k + 1), with
// bit `which` of pairConvex set where that look-ahead pair's quads are convex.
struct OpenQuadLanes {
    static constexpr size_t kLanes = 64;
    enum Point : int { kP0, kP1, kP2, kP3, kBeyond = 4, kPoints = 8 };
    alignas(64) int32_t x[kPoints][kLanes];
    alignas(64) int32_t y[kPoints][kLanes];
    alignas(64) double sample[kPoints][kLanes];
    alignas(64) double inner[5][kLanes];
    alignas(64) double outer[8][kLanes];
    alignas(64) uint8_t pairConvex[kLanes];
};

// What the single flip of each lane gives: 1 in stays where it does not lower the sum, the sums it
// compared (the old sum and the new one, in the flip's order) and, with the outer edges, their
// stored sum, the old total over them, and the single flip's new costs of the two sides a pair
// leaves alone (untouched[0] b1 + a1 for the pairs that flip a0 or b0, untouched[1] a0 + b0 for
// those that flip a1 or b1); and bit `which` of pairsOpen set where that pair's quads are convex
// and the old total is above the sum its five new costs would start from at 0 (every one is at
// least 0 with whole-number samples on the grid, so any other pair cannot win).
struct OpenQuadSums {
    static constexpr size_t kLanes = OpenQuadLanes::kLanes;
    alignas(64) double oldSum[kLanes];
    alignas(64) double singleSum[kLanes];
    alignas(64) double outerSum[kLanes];
    alignas(64) double oldTotal[kLanes];
    alignas(64) double untouched[2][kLanes];
    alignas(64) uint8_t stays[kLanes];
    alignas(64) uint8_t pairsOpen[kLanes];
};

// The plain form of lane i of SingleFlipSums: every cost as QuadCostPlain works it out, every sum
// in the flip's order.
inline void SingleFlipSumsAt(const OpenQuadLanes& lanes, size_t i, bool withOuter, OpenQuadSums& sums)
{
    using L = OpenQuadLanes;
    const double oldSum = lanes.inner[0][i] + lanes.inner[1][i] + lanes.inner[2][i] + lanes.inner[3][i]
        + lanes.inner[4][i];
    const double newEdge = LaneCost(lanes, i, L::kP1, L::kP0, L::kP3, L::kP2);
    const double a0 = LaneCost(lanes, i, L::kP2, L::kP1, L::kBeyond + 0, L::kP0);
    const double b0 = LaneCost(lanes, i, L::kP0, L::kP1, L::kBeyond + 1, L::kP2);
    const double b1 = LaneCost(lanes, i, L::kP0, L::kP3, L::kBeyond + 2, L::kP2);
    const double a1 = LaneCost(lanes, i, L::kP2, L::kP3, L::kBeyond + 3, L::kP0);
    const double singleSum = a0 + a1 + newEdge + b0 + b1;
    sums.oldSum[i] = oldSum;
    sums.singleSum[i] = singleSum;
    sums.stays[i] = !(oldSum > singleSum) ? 1 : 0;
    double outerSum = 0;
    if (withOuter)
        for (int k = 0; k < 4; ++k)
            outerSum += lanes.outer[2 * k][i] + lanes.outer[2 * k + 1][i];
    const double oldTotal = oldSum + outerSum;
    sums.outerSum[i] = outerSum;
    sums.oldTotal[i] = oldTotal;
    sums.untouched[0][i] = b1 + a1;
    sums.untouched[1][i] = a0 + b0;
    uint8_t open = 0;
    if (withOuter)
        for (int which = 0; which < 4; ++which) {
            const int side = kPairPoints[which].side;
            const double replaced = lanes.outer[2 * side][i] + lanes.outer[2 * side + 1][i];
            const double untouched = which < 2 ? sums.untouched[0][i] : sums.untouched[1][i];
            if (((lanes.pairConvex[i] >> which) & 1u) && oldTotal > 0.0 + untouched + outerSum - replaced)
                open |= static_cast<uint8_t>(1u << which);
        }
    sums.pairsOpen[i] = open;
}

// SingleFlipSumsAt for lanes [0, count), count at most OpenQuadLanes::kLanes; withOuter reads
// the outer edges' costs and the pairs' convexity (else outerSum is +0 and no pair is open).
void SingleFlipSums(const OpenQuadLanes& lanes, size_t count, bool withOuter, OpenQuadSums& sums);

// A batch of look-ahead pairs, a lane each: the pair's points (its side's ends A and B, the far
// corner X beyond that side, C and F as in PairPoints, the far corner beyond the other side, and
// the far corners across the outer edges from A and from B to X, each with a 1 in farFound where
// the strip has it), as offsets from any one place with their samples, and the sums the pair is
// judged by: the old total, the single flip's new costs of the two sides it leaves alone, the
// outer edges' stored sum and the stored costs of the two it replaces.
struct PairLanes {
    static constexpr size_t kLanes = 64;
    enum Point : int { kA, kX, kB, kC, kF, kOther, kFarA, kFarB, kPoints };
    alignas(64) int32_t x[kPoints][kLanes];
    alignas(64) int32_t y[kPoints][kLanes];
    alignas(64) double sample[kPoints][kLanes];
    alignas(64) uint8_t farFound[2][kLanes];
    alignas(64) double oldTotal[kLanes];
    alignas(64) double untouched[kLanes];
    alignas(64) double outerSum[kLanes];
    alignas(64) double replaced[kLanes];
};

// The plain form of lane i of PairedFlipWins: the pair's five new costs (the flipped side, the
// edge, the other side, and the two outer edges, +0 for one without a far corner), and its new
// total in the flip's order, into newTotal; true when it lowers the old total.
inline bool PairedFlipWinsAt(const PairLanes& lanes, size_t i, double& newTotal)
{
    using L = PairLanes;
    const double k = LaneCost(lanes, i, L::kA, L::kX, L::kB, L::kC);
    const double e = LaneCost(lanes, i, L::kX, L::kA, L::kF, L::kC);
    const double other = LaneCost(lanes, i, L::kX, L::kB, L::kOther, L::kC);
    const double outerA = lanes.farFound[0][i] ? LaneCost(lanes, i, L::kC, L::kA, L::kFarA, L::kX) : 0.0;
    const double outerB = lanes.farFound[1][i] ? LaneCost(lanes, i, L::kC, L::kB, L::kFarB, L::kX) : 0.0;
    newTotal = (k + e + other + outerA + outerB) + lanes.untouched[i] + lanes.outerSum[i] - lanes.replaced[i];
    return lanes.oldTotal[i] > newTotal;
}

// wins[i] = PairedFlipWinsAt(lanes, i, ·) (1 or 0) for i in [0, count), count at most
// PairLanes::kLanes; newTotals, when given, receives each lane's new total.
void PairedFlipWins(const PairLanes& lanes, size_t count, uint8_t* wins, double* newTotals = nullptr);

} // namespace grid_verdict_kernels
