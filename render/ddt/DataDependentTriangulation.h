// Triangle mesh over one source strip: every pixel a vertex, diagonals chosen by the luminance,
// edges flipped where the surface bends less, triangles drawn at output scale in fixed point.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/SingleChannelImage.h"
#include "base/ScratchArena.h"
#include "base/Vector2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

namespace ddt_detail {

// Leaves plain records unset on resize: the mesh writes every entry itself, and zeroing arrays of
// a hundred bytes per pixel first would only cost time. The arrays come through the thread's
// scratch cache, so a strip that follows another on the same thread finds its mesh's large
// arrays already mapped.
template <typename U> struct DefaultInitAllocator : ScratchAllocator<U> {
    template <typename V> struct rebind {
        using other = DefaultInitAllocator<V>;
    };
    DefaultInitAllocator() = default;
    template <typename V> DefaultInitAllocator(const DefaultInitAllocator<V>&) noexcept { }
    template <typename V> void construct(V* place) noexcept(std::is_nothrow_default_constructible<V>::value)
    {
        ::new (static_cast<void*>(place)) V;
    }
    template <typename V, typename... Arguments> void construct(V* place, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(place)) V(std::forward<Arguments>(arguments)...);
    }
};

} // namespace ddt_detail

// A vertex's grid position, in source pixels from the top-left corner of the mesh's rect.
using GridPoint = Vector2<int>;

// Numbering over a w × h strip (x, y from the top-left of rect):
//   vertex V(x, y) = y·w + x; cell C(x, y) = y·(w−1) + x with triangles 2C and 2C+1;
//   horizontal edge H(x, y) = y·(w−1) + x; vertical edge E(x, y) = verticalEdgeStart + y·w + x;
//   diagonal D(x, y) = diagonalEdgeStart + C(x, y).
// Counts and indices never change after construction; flips rewrite records in place.
// Invariants kept by every operation: an edge with one triangle has it in slot 0 and −1 in
// slot 1; edgeVertices holds the smaller index first; edge k of a triangle joins its corners
// k and (k + 1) mod 3. Triangles made by the grid and the diagonal vote are clockwise on
// screen (x right, y down); flipped ones may run either way.
//
// Layout: per triangle its three edges, per edge its two triangles, its two ends and its cost
// (about 96 bytes per source pixel; the luminance image and, from the sweeps on, a byte of
// flags per cell besides). A triangle's corners are not stored: the last invariant makes
// corner 1 the end shared by its edges 0 and 1, and corners 0 and 2 those edges' other ends,
// so `triangles` reads them from the edges.
//
// One mesh serves one strip on one thread: construct, Optimize, Rasterize, destroy.
template <typename T> class DataDependentTriangulation {
public:
    struct TriangleRecord {
        int32_t v[3];
    };
    struct EdgePair {
        int32_t v[2];
    };
    template <typename U> using Array = std::vector<U, ddt_detail::DefaultInitAllocator<U>>;

    // Read-only array of every triangle's corners, worked out from its edges on each read.
    class TriangleCornerTable {
    public:
        explicit TriangleCornerTable(const DataDependentTriangulation* owner)
            : mesh(owner)
        {
        }
        TriangleCornerTable(const TriangleCornerTable&) = delete;
        TriangleCornerTable& operator=(const TriangleCornerTable&) = delete;
        TriangleRecord operator[](int32_t triangle) const { return mesh->TriangleCorners(triangle); }
        size_t size() const { return static_cast<size_t>(mesh->triangleCount); }

    private:
        const DataDependentTriangulation* mesh;
    };

    // Stores the two images (not owned; they outlive the mesh) and builds the regular grid
    // over rect, the rectangle of source (std::invalid_argument when rect reaches outside it).
    // Throws ImageSizeException when the mesh's counts cannot be held in 32 bits, std::bad_alloc
    // when memory runs out.
    DataDependentTriangulation(
        const Image<T>& source, const SingleChannelImage<T>& textureLuminance, const IntRect& rect);
    ~DataDependentTriangulation();
    DataDependentTriangulation(const DataDependentTriangulation&) = delete;
    DataDependentTriangulation& operator=(const DataDependentTriangulation&) = delete;

    // Builds the grid: every cell split by its anti-diagonal V(x+1, y)–V(x, y+1).
    void Initialize();
    // Builds luminance, votes the diagonals (level ≥ 1), then either runs the flip sweeps
    // (level ≥ 3) or computes every edge's cost once.
    void Optimize(int level, int sweeps, ProgressUpdateSink& progress, AbortTester& abortTester);
    // Switches a cell to its main diagonal when the luminance steps of its 3 × 3 block of
    // cells favour it. Reads only luminance, so the order of cells does not matter.
    void ChooseInitialDiagonals(int level, ProgressUpdateSink& progress, AbortTester& abortTester);
    // Replaces luminance by the plain pixel luminance of source (no division by alpha).
    void BuildLuminanceSource(AbortTester& abortTester);

    // --- Edge costs and flip sweeps
    // The corners of the edge's quad: P0 far corner of its first triangle, P1 its first end,
    // P2 far corner of its second triangle, P3 its second end. False (points untouched) for
    // an edge with fewer than two triangles.
    bool GetEdgeQuad(const int& edge, GridPoint& p0, GridPoint& p1, GridPoint& p2, GridPoint& p3) const;
    // Cost of the diagonal p1–p3 of the quad p0, p1, p2, p3 over the luminance surface:
    // |g1|·|g2|·(1 − cos θ) for the gradients of the two triangles, in squared sample units.
    double EdgeCost(const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3) const
    {
        return Surface().Cost(p0, p1, p2, p3);
    }
    // Sizes edgeCosts and fills it: the cost of every two-sided edge, 0 for the others. Only for
    // the grid as Initialize and the diagonal vote leave it, before any flip: the quads are read
    // from the grid, not the mesh (debug builds check that they agree). Leaves each cell's
    // diagonal flag (kAntiDiagonal or 0, as CellDiagonalFlags gives it) in cellFlags, not held.
    void ComputeAllEdgeCosts(ProgressUpdateSink& progress, AbortTester& abortTester);
    void MarkAllEdgesDirty(AbortTester& abortTester);
    // Sets useSecondRing (level > 3) and sortByCost (level > 4), computes every cost, then
    // runs sweeps passes of TryFlipEdge over the edges marked dirty.
    void RunFlipSweeps(int level, int sweeps, ProgressUpdateSink& progress, AbortTester& abortTester);

    // --- Edge flip
    // Replaces the edge by the other diagonal of its quad when the quad is strictly convex
    // and that lowers the summed cost of the edge and its four quad edges; with
    // useSecondRing, otherwise tries the flip paired with one quad edge's flip.
    void TryFlipEdge(int edge, AbortTester& abortTester);
    // True when the four points, in this order, form a strictly convex quadrilateral.
    static bool IsConvexQuad(
        const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3);

    // --- Drawing
    // Draws every triangle into output at output scale. sourceRect places the strip in source
    // document coordinates, cropRect is the part of the source that maps onto outputRect (the
    // whole output). Writes only inside output's bounds; pixels no triangle covers keep their
    // content. output must have source's channel count (1 to 6), else TriangulationException.
    // Float meshes draw planes in floating point and write them unclamped.
    void Rasterize(Image<T>& output, const IntRect& sourceRect, const IntRect& cropRect,
        const IntRect& outputRect, ProgressUpdateSink& progress, AbortTester& abortTester) const;
    // The same drawing done the plain way, as a reference for Rasterize: every pixel of each
    // triangle's bounding box is tested against the triangle's edges, exactly and with the same
    // ownership rule, so it covers exactly the pixels Rasterize covers; the value is the plane
    // through the three corners' samples evaluated in double and truncated (held to the sample
    // range; float samples unclamped). Reports progress and polls the abort tester at every
    // triangle. Much slower than Rasterize.
    void RasterizeByBoundingBox(Image<T>& output, const IntRect& sourceRect, const IntRect& cropRect,
        const IntRect& outputRect, ProgressUpdateSink& progress, AbortTester& abortTester) const;
    // min(1, 2 |a| |b|).
    static double UnitClampedProduct(double a, double b)
    {
        return std::min(1.0, 2.0 * std::fabs(a) * std::fabs(b));
    }

    // --- Helpers over the numbering
    GridPoint VertexPoint(int32_t vertex) const
    {
        // The row is vertex / rowLength, by a multiplication with the rounded-up 2^63 / rowLength:
        // the excess stays below 1 / rowLength for any 31-bit index, so the quotient is exact.
        const int32_t y = static_cast<int32_t>(
            (static_cast<unsigned __int128>(static_cast<uint32_t>(vertex)) * rowMagic) >> 63);
        return GridPoint(vertex - y * rowLength, y);
    }
    // The corners of a triangle, in the order its edges give them.
    TriangleRecord TriangleCorners(int32_t triangle) const
    {
        const TriangleRecord& sides = triangleEdges[static_cast<size_t>(triangle)];
        const EdgePair& first = edgeVertices[static_cast<size_t>(sides.v[0])];
        const EdgePair& second = edgeVertices[static_cast<size_t>(sides.v[1])];
        const int32_t shared
            = first.v[0] == second.v[0] || first.v[0] == second.v[1] ? first.v[0] : first.v[1];
        return { { first.v[0] ^ first.v[1] ^ shared, shared, second.v[0] ^ second.v[1] ^ shared } };
    }
    bool IsDirty(int32_t edge) const { return (dirty[static_cast<size_t>(edge) >> 6] >> (edge & 63)) & 1u; }
    void SetDirty(int32_t edge) { dirty[static_cast<size_t>(edge) >> 6] |= uint64_t(1) << (edge & 63); }
    // Per cell C, after Optimize: kAntiDiagonal when the cell's diagonal is V(x+1, y)–V(x, y+1),
    // kFlipped when a flip has rewritten one of its two triangles. A cell without kFlipped still
    // holds the grid's two triangles over its diagonal, corners in the grid's order. Null when
    // the flags are not known (before Optimize, or after a TryFlipEdge).
    static constexpr uint8_t kAntiDiagonal = 1;
    static constexpr uint8_t kFlipped = 2;
    const uint8_t* GridCellFlags() const { return cellFlagsHeld ? cellFlags.data() : nullptr; }
    // Bytes held by the mesh's arrays and its luminance image.
    size_t MemoryBytes() const;

    // --- State (read by tests and the drawing; changed only through the operations above)
    float diagonalThreshold = 0;
    float flipThreshold = 0;
    bool useSecondRing = false;
    bool sortByCost = false;
    const Image<T>* source = nullptr;
    const SingleChannelImage<T>* textureLuminance = nullptr;
    std::shared_ptr<SingleChannelImage<T>> luminance;
    IntRect rect;
    int32_t width = 0;
    int32_t cellColumns = 0;
    int32_t height = 0;
    int32_t cellRows = 0;
    int32_t verticalEdgeStart = 0;
    int32_t diagonalEdgeStart = 0;
    int32_t triangleCount = 0;
    int32_t edgeCount = 0;
    int32_t vertexCount = 0;
    const TriangleCornerTable triangles { this };
    Array<TriangleRecord> triangleEdges;
    Array<EdgePair> edgeTriangles;
    Array<EdgePair> edgeVertices;
    Array<double> edgeCosts;
    std::vector<uint64_t> dirty;
    int32_t rowLength = 0;

private:
    // floor(2^63 / rowLength) + 1, for VertexPoint, and likewise for cellColumns.
    uint64_t rowMagic = 0;
    uint64_t cellRowMagic = 0;

    // The luminance surface over the grid, read straight through the image's row step.
    struct LuminanceSurface {
        const T* origin;
        ptrdiff_t rowStep;

        double At(const GridPoint& p) const { return static_cast<double>(origin[p.y * rowStep + p.x]); }
        // N and M are normals of the two triangles' planes of the quad; their z parts are twice
        // the signed areas, of equal sign because p0 and p2 lie on opposite sides of the edge.
        // Flat when the quad is: both normals then point straight up (and are not worked out).
        struct QuadNormals {
            bool flat;
            double nx, ny, nz, mx, my, mz;
        };
        __attribute__((always_inline)) QuadNormals Normals(
            const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3) const
        {
            const double l1 = At(p1);
            const double pz = At(p0) - l1, qz = At(p3) - l1, rz = At(p2) - l1;
            if (pz == 0 && qz == 0 && rz == 0)
                return QuadNormals { true, 0, 0, 0, 0, 0, 0 };
            const double px = p0.x - p1.x, py = p0.y - p1.y;
            const double qx = p3.x - p1.x, qy = p3.y - p1.y;
            const double rx = p2.x - p1.x, ry = p2.y - p1.y;
            return QuadNormals { false, py * qz - pz * qy, pz * qx - px * qz, px * qy - py * qx, qy * rz - qz * ry,
                qz * rx - qx * rz, qx * ry - qy * rx };
        }
        __attribute__((always_inline)) double Cost(
            const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3) const
        {
            const QuadNormals n = Normals(p0, p1, p2, p3);
            // A flat quad costs 0.
            if (n.flat)
                return 0.0;
            return (std::sqrt((n.nx * n.nx + n.ny * n.ny) * (n.mx * n.mx + n.my * n.my)) - n.nx * n.mx - n.ny * n.my)
                / (n.nz * n.mz);
        }
        // True when Cost(p0, p1, p2, p3) is sure to be +0 or more, found without its root and
        // division. For integer samples only: every part of N and M is then a whole number, and
        // below 2^52 the product is exact, so the rounded root is at least N·M and the numerator
        // cannot drop below 0; a positive denominator keeps the sign.
        __attribute__((always_inline)) bool CostIsNonNegative(
            const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3) const
        {
            const QuadNormals n = Normals(p0, p1, p2, p3);
            if (n.flat)
                return true;
            return n.nz * n.mz > 0 && (n.nx * n.nx + n.ny * n.ny) * (n.mx * n.mx + n.my * n.my) < 0x1p52;
        }
    };
    LuminanceSurface Surface() const
    {
        return { luminance->PixelAddress(rect.left, rect.top), luminance->rowStep };
    }
    void SwitchCellToMainDiagonal(int32_t x, int32_t y);
    // SwitchCellToMainDiagonal for every cell x of row y with votes[x] set (votes has cellColumns
    // entries of 0 or 1).
    void SwitchRowToMainDiagonals(int32_t y, const uint8_t* votes);
    // 1 for each cell C(x, y) split by its anti-diagonal V(x+1, y)–V(x, y+1), 0 for the main one,
    // read from the diagonals' records: the grid's state until the first flip.
    std::vector<uint8_t> CellDiagonalFlags() const;
    // True when every edge's quad is the one the cost pass reads off the grid, given each
    // cell's diagonal (antiFlags[C(x, y)] is 1 for the anti-diagonal): checked in debug builds.
    bool CostQuadsFollowTheGrid(const std::vector<uint8_t>& antiFlags) const;

    // TryFlipEdge as the sweeps run it: judged on the grid where GridEdgeSurelyStays can, else
    // with the texture gate read from flatCorners.
    void SweepFlipEdge(int32_t edge, AbortTester& abortTester);
    // One sweep in index order over the edges whose bits are set in visit, each attempt as
    // SweepFlipEdge makes it; progress runs from..to, every 1000 edges.
    void SweepDirtyEdges(const std::vector<uint64_t>& visit, ProgressUpdateSink& progress, double from, double to,
        AbortTester& abortTester);
    template <bool withFlatCorners> void FlipEdge(int edge);
    // Fills flatCorners for the current flipThreshold: a vertex's bit is set when it lies at least
    // one pixel inside the texture image and its texture step stays below the threshold (or is
    // not a number, which the gate's maximum passes over); no bit is set when the threshold is
    // not above 0, as the gate then never holds.
    void MarkFlatCorners();
    bool IsFlatCorner(int32_t vertex) const
    {
        return (flatCorners[static_cast<size_t>(vertex) >> 6] >> (vertex & 63)) & 1u;
    }
    // One bit per vertex, alive during the sweeps only.
    std::vector<uint64_t> flatCorners;
    // Fills flatBlocks (sized as flatCorners) from flatCorners: a vertex's bit is set when it and its eight neighbours
    // are flat corners (bits of vertices on the strip's border mix in the next or previous row
    // and mean nothing).
    void MarkFlatBlocks();
    bool IsFlatBlock(int32_t vertex) const
    {
        return (flatBlocks[static_cast<size_t>(vertex) >> 6] >> (vertex & 63)) & 1u;
    }
    std::vector<uint64_t> flatBlocks;

    // The sweeps' shortcut over the part of the mesh that is still the grid, and the drawing's
    // over the cells that still are. Per cell: kAntiDiagonal as CellDiagonalFlags gives it, and
    // kFlipped once a flip has rewritten one of the cell's two triangles. Optimize leaves them
    // for Rasterize with cellFlagsHeld set; Initialize, the diagonal vote and TryFlipEdge (whose
    // flips are not tracked) drop them. A triangle whose record was never
    // rewritten still has the grid's edges, none of them flipped (a flip rewrites both triangles
    // of its edge), so where no cell around an edge was touched its quad and the triangles beyond
    // its sides are the grid's, and an attempt can be judged from the cells' diagonals alone.
    std::vector<uint8_t> cellFlags;
    bool cellFlagsHeld = false;
    void DropCellFlags()
    {
        cellFlagsHeld = false;
        std::vector<uint8_t>().swap(cellFlags);
    }
    // True when no cell around the edge was touched and FlipEdge is sure to leave the mesh as it
    // is (a quad that is not convex, or a flat one that no single or paired flip can better);
    // false when that takes the full attempt.
    bool GridEdgeSurelyStays(int32_t edge) const;
    // GridEdgeSurelyStays for an edge of the kind given (horizontal, vertical, diagonal) at
    // (x, y), anywhere in the grid: false where the kind's cells would reach outside it.
    template <int kind> bool GridEdgeStays(int32_t edge, int32_t x, int32_t y) const;
    // GridEdgeStays with the kind chosen at run time.
    bool GridEdgeStaysAt(int kind, int32_t edge, int32_t x, int32_t y) const;
    // For GridEdgeStays: whether none of the paired flips marked in convexPairs (FlipEdge's
    // order) can win for the flat quad p (P0..P3, then the far corners beyond a0, b0, b1, a1).
    bool GridPairsStay(const std::array<GridPoint, 8>& p, uint32_t convexPairs) const;
    // Debug check of GridEdgeSurelyStays: the quad P0..P3 and the far corners beyond a0, b0, b1
    // and a1 that it worked out from the grid are the ones the records give.
    bool GridPositionsMatchTheRecords(int32_t edge, const std::array<GridPoint, 8>& grid) const;
    // Marks triangle's cell as touched by a flip (and forgets the grid verdicts that read it).
    void MarkFlipped(int32_t triangle);

    // The sweeps' verdicts on the grid, worked out for every edge ahead of the first sweep: an
    // edge's bit is set when GridEdgeStays holds for it without the paired flips' costs (its quad
    // is not convex, or it is flat, settled and has no convex pair), which then stays true until
    // a flip touches one of the cells the check reads. Only bits of the kinds' inner ranges are
    // ever set. Empty outside sweeps in index order.
    std::vector<uint64_t> gridStays;
    void MarkGridVerdicts();
    // Clears the verdicts of every edge whose grid check reads cell (and a few beside them).
    void ForgetGridVerdicts(int32_t cell);
};

extern template class DataDependentTriangulation<uint8_t>;
extern template class DataDependentTriangulation<uint16_t>;
extern template class DataDependentTriangulation<float>;
