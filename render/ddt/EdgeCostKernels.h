// Row kernels of the edge cost pass over the initial grid mesh, for integer samples, dispatched
// at run time to the widest instruction set the processor has.
//
// On the grid every quad has unit steps in x and y, so the cost of LuminanceSurface::Cost
// takes a short form. With the quad's base p1 and its z steps pz, qz, rz (to p0, p3, p2):
//   horizontal edge (p3 = p1 + (1, 0), p0 = p1 + (a, −1), p2 = p1 + (b, 1)):
//     N = (−qz, pz − a·qz, 1), M = (−qz, b·qz − rz, 1)
//   vertical edge (p3 = p1 + (0, 1), p0 = p1 + (−1, c), p2 = p1 + (1, d)):
//     N = (c·qz − pz, qz, −1), M = (rz − d·qz, qz, −1)
//   anti-diagonal (p1 = (x+1, y), p3 = (x, y+1), p0 = (x, y), p2 = (x+1, y+1)):
//     N = (−pz, qz − pz, −1), M = (rz − qz, rz, −1)
//   main diagonal (p1 = (x, y), p3 = (x+1, y+1), p0 = (x+1, y), p2 = (x, y+1)):
//     N = (−pz, pz − qz, 1), M = (rz − qz, −rz, 1)
// (a, b, c, d each 0 or 1, set by the diagonals of the cells beside the edge), so nz·mz is
// exactly 1 and the cost is (√(|n|²·|m|²) − nx·mx) − ny·my over the x and y parts.
// For samples of at most 16 bits every part is a whole number below 2^18 in magnitude: the z
// steps, the parts, their squares, the sums of squares and the products nx·mx and ny·my are
// all exact in double, in any order and whatever sign a zero carries. The rounded steps — the
// product of the two sums, its root and the two subtractions — are the same operations on the
// same values as in Cost, so the result is the same double, bit for bit: the minuend of each
// subtraction is a root of a non-negative number or a difference, never −0, so a zero product
// of either sign leaves it as it is, and dividing by 1 changes nothing. Flipping the signs of
// both ny and my (as the main diagonal's short form below does) leaves ny² and ny·my alone, and
// a flat quad gives +0 here as Cost's early return does.
//
// Each kernel fills out[0, count) and reads its rows only at the indices its scalar form reads.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace edge_cost_kernels {

// The cost from the x and y parts of the two normals (nz·mz = 1).
inline double GridQuadCost(double nx, double ny, double mx, double my)
{
    return (std::sqrt((nx * nx + ny * ny) * (mx * mx + my * my)) - nx * mx) - ny * my;
}

// Horizontal edge i, from row[i] to row[i + 1], between cell i of the row of cells above
// (antiAbove[i] is 1 when that cell has its anti-diagonal, 0 for the main one) and cell i of
// the row below. above and below are the luminance rows around row.
template <typename T>
inline double HorizontalEdgeCost(const T* above, const T* row, const T* below, const uint8_t* antiAbove,
    const uint8_t* antiBelow, ptrdiff_t i)
{
    const double l1 = static_cast<double>(row[i]);
    const double qz = static_cast<double>(row[i + 1]) - l1;
    // Far corner above: (x + 1, y − 1) beside an anti-diagonal, (x, y − 1) beside a main one.
    const bool antiUp = antiAbove[i] != 0;
    const bool antiDown = antiBelow[i] != 0;
    const double pz = static_cast<double>(antiUp ? above[i + 1] : above[i]) - l1;
    // Far corner below: (x, y + 1) beside an anti-diagonal, (x + 1, y + 1) beside a main one.
    const double rz = static_cast<double>(antiDown ? below[i] : below[i + 1]) - l1;
    const double nx = -qz;
    const double ny = antiUp ? pz - qz : pz;
    const double my = antiDown ? -rz : qz - rz;
    return GridQuadCost(nx, ny, nx, my);
}

// Vertical edge i, from row[i] to below[i], between cells i − 1 and i of the row of cells
// between the two luminance rows. Reads index i − 1 of all three: the edges of a row's first
// and last pixel have one cell only, and the caller starts past the first.
template <typename T>
inline double VerticalEdgeCost(const T* row, const T* below, const uint8_t* anti, ptrdiff_t i)
{
    const double l1 = static_cast<double>(row[i]);
    const double qz = static_cast<double>(below[i]) - l1;
    // Far corner left: (x − 1, y + 1) beside an anti-diagonal, (x − 1, y) beside a main one.
    const bool antiLeft = anti[i - 1] != 0;
    const bool antiRight = anti[i] != 0;
    const double pz = static_cast<double>(antiLeft ? below[i - 1] : row[i - 1]) - l1;
    // Far corner right: (x + 1, y) beside an anti-diagonal, (x + 1, y + 1) beside a main one.
    const double rz = static_cast<double>(antiRight ? row[i + 1] : below[i + 1]) - l1;
    const double nx = antiLeft ? qz - pz : -pz;
    const double mx = antiRight ? rz : rz - qz;
    return GridQuadCost(nx, qz, mx, qz);
}

// Diagonal of cell i of the row of cells between the two luminance rows.
template <typename T>
inline double DiagonalEdgeCost(const T* row, const T* below, const uint8_t* anti, ptrdiff_t i)
{
    const bool isAnti = anti[i] != 0;
    const double l1 = static_cast<double>(isAnti ? row[i + 1] : row[i]);
    const double qz = static_cast<double>(isAnti ? below[i] : below[i + 1]) - l1;
    const double pz = static_cast<double>(isAnti ? row[i] : row[i + 1]) - l1;
    const double rz = static_cast<double>(isAnti ? below[i + 1] : below[i]) - l1;
    return GridQuadCost(-pz, qz - pz, rz - qz, rz);
}

// The forms above for out[0, count).
void HorizontalEdgeCosts(const uint8_t* above, const uint8_t* row, const uint8_t* below,
    const uint8_t* antiAbove, const uint8_t* antiBelow, size_t count, double* out);
void HorizontalEdgeCosts(const uint16_t* above, const uint16_t* row, const uint16_t* below,
    const uint8_t* antiAbove, const uint8_t* antiBelow, size_t count, double* out);
void VerticalEdgeCosts(
    const uint8_t* row, const uint8_t* below, const uint8_t* anti, size_t count, double* out);
void VerticalEdgeCosts(
    const uint16_t* row, const uint16_t* below, const uint8_t* anti, size_t count, double* out);
void DiagonalEdgeCosts(
    const uint8_t* row, const uint8_t* below, const uint8_t* anti, size_t count, double* out);
void DiagonalEdgeCosts(
    const uint16_t* row, const uint16_t* below, const uint8_t* anti, size_t count, double* out);

} // namespace edge_cost_kernels
