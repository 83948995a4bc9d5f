// Triangle mesh over one source strip: every pixel a vertex, diagonals chosen by the luminance,
// edges flipped where the surface bends less, triangles drawn at output scale in fixed point.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"
#include "base/SingleChannelImage.h"
#include "base/ScratchArena.h"
#include "base/Vector2.h"
#include "render/ddt/MeshRecordCodes.h"
#include "render/ddt/QuadCost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

namespace ddt_detail {

// The sweeps' lanes for the grid check of open edges (GridEdgeCheck-inl.h).
struct OpenEdgeWork;

// Leaves plain records unset on resize: the mesh writes every entry itself, and zeroing arrays of
// fifty bytes per pixel first would only cost time. The arrays come through the thread's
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

// The three kinds of edge of the numbering below, in the order their indices run.
enum GridEdgeKind { kHorizontalEdge, kVerticalEdge, kDiagonalEdge };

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
// Layout: per triangle its three corners and its three edges, per edge its two triangles and
// its cost. Every index but the cost's is written as a small step from where the record's own
// triangle or edge was made (MeshRecordCodes.h): the flips of a photograph move edges and
// triangles no more than a few pixels (steps of six at most, on busy noise as on smooth
// shading), so a triangle's record takes 8 bytes and an edge's 2, about 46 bytes per
// source pixel with the costs (the luminance image and, from the sweeps on, a byte of flags per
// cell besides). A record whose steps do not fit is held in full beside the arrays, whatever the
// picture. An edge's ends are not stored: they are the corners k and k + 1 of its first triangle,
// where k is the edge's place among that triangle's edges.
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

    // An edge of the numbering: its index, its kind (ddt_detail::GridEdgeKind) and its (x, y),
    // packed (MeshRecordCodes.h).
    struct EdgePlace {
        int32_t id;
        int32_t kind;
        mesh_record_codes::PackedPoint at;
        int32_t X() const { return mesh_record_codes::PackedX(at); }
        int32_t Y() const { return mesh_record_codes::PackedY(at); }
    };
    // A triangle of the numbering: its index (2C or 2C + 1) and its cell C's (x, y), packed.
    struct TrianglePlace {
        int32_t id;
        mesh_record_codes::PackedPoint at;
        int32_t X() const { return mesh_record_codes::PackedX(at); }
        int32_t Y() const { return mesh_record_codes::PackedY(at); }
    };

    // Read-only arrays of the records as indices, worked out from the packed records on each
    // read: every triangle's corners (`triangles`) and edges (`triangleEdges`), every edge's
    // triangles (`edgeTriangles`, −1 for none) and ends (`edgeVertices`, smaller first).
    enum class Table { kCorners, kTriangleEdges, kEdgeTriangles, kEdgeVertices };
    template <Table table> class RecordTable {
    public:
        using Record = std::conditional_t<table == Table::kCorners || table == Table::kTriangleEdges, TriangleRecord,
            EdgePair>;
        explicit RecordTable(const DataDependentTriangulation* owner)
            : mesh(owner)
        {
        }
        RecordTable(const RecordTable&) = delete;
        RecordTable& operator=(const RecordTable&) = delete;
        Record operator[](int32_t index) const
        {
            if constexpr (table == Table::kCorners)
                return mesh->TriangleCorners(index);
            else if constexpr (table == Table::kTriangleEdges)
                return mesh->TriangleEdges(index);
            else if constexpr (table == Table::kEdgeTriangles)
                return mesh->EdgeTriangles(index);
            else
                return mesh->EdgeVertices(index);
        }
        size_t size() const
        {
            return static_cast<size_t>(
                table == Table::kCorners || table == Table::kTriangleEdges ? mesh->triangleCount : mesh->edgeCount);
        }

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
    // The records by index (any time; each read works out the record's place first). A
    // triangle's corners in its records' order: edge k joins corners k and (k + 1) mod 3.
    TriangleRecord TriangleCorners(int32_t triangle) const;
    TriangleRecord TriangleEdges(int32_t triangle) const;
    // The edge's triangles, −1 for none, and its ends, smaller index first.
    EdgePair EdgeTriangles(int32_t edge) const;
    EdgePair EdgeVertices(int32_t edge) const;
    EdgePlace EdgePlaceOf(int32_t edge) const;
    TrianglePlace TrianglePlaceOf(int32_t triangle) const
    {
        const int32_t cell = triangle >> 1;
        const int32_t y = static_cast<int32_t>(
            (static_cast<unsigned __int128>(static_cast<uint32_t>(cell)) * cellRowMagic) >> 63);
        return { triangle, mesh_record_codes::Pack(cell - y * cellColumns, y) };
    }
    // Gives this mesh the triangulation of other, a mesh over a rect of the same size, without
    // its cells' flags (for tests: the same triangles drawn one by one).
    void CopyRecordsFrom(const DataDependentTriangulation& other);

    // --- The packed records, read and written at a known place
    __attribute__((always_inline)) EdgePlace EdgeAt(int32_t kind, mesh_record_codes::PackedPoint at) const
    {
        const int32_t x = mesh_record_codes::PackedX(at), y = mesh_record_codes::PackedY(at);
        return { kindStart[kind] + y * kindRow[kind] + x, kind, at };
    }
    EdgePlace EdgeAt(int32_t kind, int32_t x, int32_t y) const
    {
        return EdgeAt(kind, mesh_record_codes::Pack(x, y));
    }
    __attribute__((always_inline)) TrianglePlace TriangleAt(mesh_record_codes::PackedPoint at, int32_t half) const
    {
        const int32_t x = mesh_record_codes::PackedX(at), y = mesh_record_codes::PackedY(at);
        return { 2 * (y * cellColumns + x) + half, at };
    }
    TrianglePlace TriangleAt(int32_t x, int32_t y, int32_t half) const
    {
        return TriangleAt(mesh_record_codes::Pack(x, y), half);
    }
    // How many triangles the edge has (fixed by where it lies: a border edge one, a strip one
    // pixel high or wide none).
    int32_t SideCount(const EdgePlace& edge) const
    {
        if (edge.kind == ddt_detail::kHorizontalEdge)
            return (edge.Y() > 0) + (edge.Y() < cellRows);
        if (edge.kind == ddt_detail::kVerticalEdge)
            return (edge.X() > 0) + (edge.X() < cellColumns);
        return 2;
    }
    // Whether the edge has two triangles, from its record.
    __attribute__((always_inline)) bool HasTwoSides(const EdgePlace& edge) const
    {
        return (edgeCodes[static_cast<size_t>(edge.id)] & mesh_record_codes::kTwoSides) != 0;
    }
    // The edge's triangle in slot (0 or 1, below SideCount).
    __attribute__((always_inline)) TrianglePlace Side(const EdgePlace& edge, int slot) const
    {
        return SideOf(edge, edgeCodes[static_cast<size_t>(edge.id)], slot);
    }
    __attribute__((always_inline)) TrianglePlace SideOf(const EdgePlace& edge, uint16_t code, int slot) const
    {
        namespace codes = mesh_record_codes;
        if (__builtin_expect((code & codes::kSidesHeld) != 0, 0))
            return heldSides.find(edge.id)->second.side[slot];
        const int at = slot * codes::kSideBits;
        return TriangleAt(edge.at + codes::kSteps.narrow[(code >> at) & 63], (code >> (at + 2 * codes::kSideStepBits)) & 1);
    }
    // The triangle across the edge from triangle from (one of its sides); id −1 for none.
    __attribute__((always_inline)) TrianglePlace OtherSide(const EdgePlace& edge, const TrianglePlace& from) const
    {
        namespace codes = mesh_record_codes;
        const uint16_t code = edgeCodes[static_cast<size_t>(edge.id)];
        if (!(code & codes::kTwoSides))
            return { -1, 0 };
        if (__builtin_expect((code & codes::kSidesHeld) != 0, 0)) {
            const TrianglePlace first = SideOf(edge, code, 0);
            return first.id == from.id ? SideOf(edge, code, 1) : first;
        }
        // The first slot's place and half, against from's, before either index is worked out.
        const codes::PackedPoint first = edge.at + codes::kSteps.narrow[code & 63];
        const bool firstIsFrom = first == from.at && ((code >> 6) & 1) == static_cast<uint32_t>(from.id & 1);
        const uint32_t field = firstIsFrom ? static_cast<uint32_t>(code) >> codes::kSideBits : code;
        return TriangleAt(firstIsFrom ? edge.at + codes::kSteps.narrow[field & 63] : first, (field >> 6) & 1);
    }
    // A triangle's record unpacked: its corners, and its edges' kinds and places (packed points,
    // MeshRecordCodes.h).
    struct TriangleView {
        mesh_record_codes::PackedPoint corner[3];
        int32_t kind[3];
        mesh_record_codes::PackedPoint edge[3];
    };
    __attribute__((always_inline)) TriangleView View(const TrianglePlace& triangle) const
    {
        namespace codes = mesh_record_codes;
        const uint64_t code = triangleCodes[static_cast<size_t>(triangle.id)];
        TriangleView view;
        if (__builtin_expect((code & codes::kTriangleHeld) != 0, 0)) {
            const HeldTriangle& held = heldTriangles.find(triangle.id)->second;
            for (int k = 0; k < 3; ++k) {
                view.corner[k] = held.corner[k];
                view.kind[k] = held.edge[k].kind;
                view.edge[k] = held.edge[k].at;
            }
            return view;
        }
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            view.corner[k]
                = triangle.at + codes::kSteps.wide[(code >> (codes::kCornerShift + k * codes::kCornerBits)) & 255];
            const int at = codes::kEdgeShift + k * codes::kEdgeBits;
            view.kind[k] = static_cast<int32_t>((code >> at) & 3);
            view.edge[k] = triangle.at + codes::kSteps.wide[(code >> (at + 2)) & 255];
        }
        return view;
    }
    // Only the corners of a triangle's record.
    __attribute__((always_inline)) void CornersAt(const TrianglePlace& triangle, mesh_record_codes::PackedPoint (&corners)[3]) const
    {
        namespace codes = mesh_record_codes;
        const uint64_t code = triangleCodes[static_cast<size_t>(triangle.id)];
        if (__builtin_expect((code & codes::kTriangleHeld) != 0, 0)) {
            const HeldTriangle& held = heldTriangles.find(triangle.id)->second;
            for (int k = 0; k < 3; ++k)
                corners[k] = held.corner[k];
            return;
        }
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            corners[k] = triangle.at + codes::kSteps.wide[(code >> (codes::kCornerShift + k * codes::kCornerBits)) & 255];
    }
    // Single fields of a packed triangle record at a known place (not held): corner k, the kind
    // and place of edge k, and which of its edges is the edge of this kind at this place.
    static __attribute__((always_inline)) mesh_record_codes::PackedPoint CornerField(
        uint64_t code, mesh_record_codes::PackedPoint at, int k)
    {
        namespace codes = mesh_record_codes;
        return at + codes::kSteps.wide[(code >> (codes::kCornerShift + k * codes::kCornerBits)) & 255];
    }
    __attribute__((always_inline)) EdgePlace EdgeField(uint64_t code, mesh_record_codes::PackedPoint at, int k) const
    {
        namespace codes = mesh_record_codes;
        const uint64_t field = code >> (codes::kEdgeShift + k * codes::kEdgeBits);
        return EdgeAt(static_cast<int32_t>(field & 3), at + codes::kSteps.wide[(field >> 2) & 255]);
    }
    static __attribute__((always_inline)) int EdgeSlotIn(uint64_t code, mesh_record_codes::PackedPoint at, const EdgePlace& edge)
    {
        namespace codes = mesh_record_codes;
        // The edge's field as the record would hold it: its kind, then its step from at as two
        // 4-bit parts (a step with x below 0 borrows one from y, given back by rounding).
        const codes::PackedPoint step = edge.at - at;
        const uint64_t field = static_cast<uint64_t>(edge.kind) | (step & 15) << 2
            | (((step + 0x80000000u) >> 32) & 15) << 6;
        const uint64_t mask = (uint64_t(1) << codes::kEdgeBits) - 1;
        return ((code >> codes::kEdgeShift) & mask) == field ? 0
            : ((code >> (codes::kEdgeShift + codes::kEdgeBits)) & mask) == field ? 1
                                                                                 : 2;
    }
    __attribute__((always_inline)) void Corners(const TrianglePlace& triangle, GridPoint (&corners)[3]) const
    {
        const TriangleView view = View(triangle);
        for (int k = 0; k < 3; ++k)
            corners[k] = GridPoint(mesh_record_codes::PackedX(view.corner[k]), mesh_record_codes::PackedY(view.corner[k]));
    }
    __attribute__((always_inline)) EdgePlace EdgeOf(const TrianglePlace& triangle, int k) const
    {
        const TriangleView view = View(triangle);
        return EdgeAt(view.kind[k], view.edge[k]);
    }
    // Rewrites the triangle's record: edge k joins corners k and (k + 1) mod 3.
    void WriteTriangle(const TrianglePlace& triangle, const mesh_record_codes::PackedPoint (&corners)[3],
        const EdgePlace (&edges)[3]);
    // Rewrites the edge's triangles (slots below its SideCount).
    void WriteSides(const EdgePlace& edge, const TrianglePlace& first, const TrianglePlace& second);
    // The edge's triangle oldTriangle replaced by newTriangle: slot 0 if it held oldTriangle,
    // else slot 1.
    __attribute__((always_inline)) void ReplaceSide(
        const EdgePlace& edge, const TrianglePlace& oldTriangle, const TrianglePlace& newTriangle)
    {
        namespace codes = mesh_record_codes;
        uint16_t& code = edgeCodes[static_cast<size_t>(edge.id)];
        const codes::PackedPoint newStep = newTriangle.at - edge.at;
        if (__builtin_expect(!(code & codes::kSidesHeld) && !codes::StepOutside(newStep, sideStepBias, sideStepMask), 1)) {
            // The slot whose field is the old triangle's takes the new one's.
            const uint64_t oldField = codes::NarrowStepBits(oldTriangle.at - edge.at) | uint64_t(oldTriangle.id & 1) << 6;
            const int at = (code & 127) == oldField ? 0 : codes::kSideBits;
            const uint64_t newField = codes::NarrowStepBits(newStep) | uint64_t(newTriangle.id & 1) << 6;
            code = static_cast<uint16_t>((code & ~(uint64_t(127) << at)) | newField << at);
            return;
        }
        TrianglePlace first = Side(edge, 0);
        TrianglePlace second = SideCount(edge) > 1 ? Side(edge, 1) : first;
        (first.id == oldTriangle.id ? first : second) = newTriangle;
        WriteSides(edge, first, second);
    }
    // For tests: records with a step that a field of this many bits (two's complement) cannot
    // hold are held in full, so that the held records' path runs on ordinary pictures (1 to 3;
    // the packed fields hold 4 bits for a triangle's steps and 3 for an edge's).
    void HoldRecordsWithStepsBeyond(int bits);
    // How many records are held in full.
    size_t HeldRecords() const { return heldTriangles.size() + heldSides.size(); }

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
    // Gives back what only the optimisation reads (the edge costs, the dirty marks and the
    // luminance image), for a mesh that is only drawn from then on: Rasterize draws it as before.
    void ReleaseOptimizationState();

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
    const RecordTable<Table::kCorners> triangles { this };
    const RecordTable<Table::kTriangleEdges> triangleEdges { this };
    const RecordTable<Table::kEdgeTriangles> edgeTriangles { this };
    const RecordTable<Table::kEdgeVertices> edgeVertices { this };
    Array<double> edgeCosts;
    std::vector<uint64_t> dirty;
    int32_t rowLength = 0;

private:
    // floor(2^63 / rowLength) + 1, for VertexPoint, and likewise for cellColumns.
    uint64_t rowMagic = 0;
    uint64_t cellRowMagic = 0;
    // Per kind of edge, the index of its first edge and its edges per row.
    int32_t kindStart[3] = {};
    int32_t kindRow[3] = {};

    // The packed records (MeshRecordCodes.h), by index, and the ones held in full.
    Array<uint64_t> triangleCodes;
    Array<uint16_t> edgeCodes;
    struct HeldTriangle {
        mesh_record_codes::PackedPoint corner[3];
        EdgePlace edge[3];
    };
    struct HeldSides {
        TrianglePlace side[2];
    };
    std::unordered_map<int32_t, HeldTriangle> heldTriangles;
    std::unordered_map<int32_t, HeldSides> heldSides;
    // The steps the packed fields take, as bias and mask for mesh_record_codes::StepOutside.
    uint64_t triangleStepBias = mesh_record_codes::Pack(8, 8);
    uint64_t triangleStepMask = ~mesh_record_codes::Pack(15, 15);
    uint64_t sideStepBias = mesh_record_codes::Pack(4, 4);
    uint64_t sideStepMask = ~mesh_record_codes::Pack(7, 7);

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
            // A flat quad costs 0.
            return ddt_detail::QuadCost(At(p0), At(p1), At(p2), At(p3), p0, p1, p2, p3);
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
    // SweepFlipEdge makes it; progress runs from..to, every 1000 edges. With work (integer
    // samples, gridStays in use), the verdicts of each word's open edges are worked out in its
    // lanes first (JudgeOpenGridEdges).
    void SweepDirtyEdges(const std::vector<uint64_t>& visit, ProgressUpdateSink& progress, double from, double to,
        AbortTester& abortTester, ddt_detail::OpenEdgeWork* work);
    // The edge flip (EdgeFlip.cpp), in steps: the quad around the edge, what lies beyond its four
    // sides, the sums before and after, and the records the single or paired flip writes.
    // One side of the quad: the quad edge, the quad's triangle that holds it (inner), the
    // triangle beyond it (outer, its index or −1 for none, at beyond) with its corners and its
    // far corner X, the edge's ends among P0/P2 (endA) and P1/P3 (endB), and once looked up the
    // outer triangle's two other edges, the one reaching endA (outerA) and the one reaching endB
    // (outerB). Points packed as MeshRecordCodes.h packs them, X also as a grid point.
    struct QuadSide {
        EdgePlace edge;
        TrianglePlace inner;
        int32_t outer;
        TrianglePlace beyond;
        mesh_record_codes::PackedPoint endA, endB, farCorner;
        GridPoint X;
        EdgePlace outerA;
        EdgePlace outerB;
    };
    // The edge, its triangles T0 and T1, the quad P0 (far corner of T0), P1 (the edge's smaller
    // end), P2 (far corner of T1), P3 (its other end), and the four sides a0 (P0–P1), b0 (P2–P1),
    // b1 (P2–P3) and a1 (P0–P3).
    struct FlipQuad {
        EdgePlace edge;
        TrianglePlace t0, t1;
        mesh_record_codes::PackedPoint p0, p1, p2, p3;
        GridPoint P0, P1, P2, P3;
        QuadSide A0, B0, B1, A1;
        bool outerEdgesFound;
    };
    // The edge's quad (an edge with two triangles).
    __attribute__((always_inline)) inline void ReadFlipQuad(const EdgePlace& edge, FlipQuad& quad) const;
    // The triangles beyond the quad's sides and their far corners.
    __attribute__((always_inline)) inline void ReadQuadSides(FlipQuad& quad) const;
    // The outer edges of every side with an outer triangle (once).
    __attribute__((always_inline)) inline void FindOuterEdges(FlipQuad& quad) const;
    // The texture gate's verdict from the textures' samples, for attempts made outside the sweeps.
    bool TextureIsFlatAround(const FlipQuad& quad) const;
    // Marks the two edges of the triangle beyond x (seen from triangle from) other than x.
    __attribute__((always_inline)) inline void MarkBeyond(const EdgePlace& x, const TrianglePlace& from);
    // The records, marks and costs of the single flip, and of the paired flip of side k (0..3
    // in the order a0, b0, a1, b1) with its five new costs.
    struct SingleFlipCosts {
        double edge, a0, b0, b1, a1;
    };
    void ApplySingleFlip(FlipQuad& quad, const SingleFlipCosts& costs);
    // Which of the single flip's new costs are worked out: the two sides a0 and b0 (above), the
    // two sides b1 and a1 (below).
    static constexpr uint32_t kAboveKnown = 1;
    static constexpr uint32_t kBelowKnown = 2;
    // The single flip's new costs of the sides in which (kAboveKnown, kBelowKnown), into costs.
    __attribute__((always_inline)) inline void SingleSideCosts(
        const FlipQuad& quad, SingleFlipCosts& costs, uint32_t which) const;
    struct PairedFlipCosts {
        double k, edge, other, outerA, outerB;
    };
    void ApplyPairedFlip(FlipQuad& quad, int which, const SingleFlipCosts& single, const PairedFlipCosts& costs);
    // The look-ahead flips of a quad whose single flip did not win (single holds its new costs
    // of the sides in known; settled is NewCostsSurelyNonNegative's answer, −1 when not yet
    // worked out).
    template <bool withFlatCorners>
    void TryPairedFlips(FlipQuad& quad, double oldSum, SingleFlipCosts& single, uint32_t known, int settled);
    // What TryPairedFlips works out once for its candidates: the surface, whether the strip is
    // narrow and within the exact cost span, and the sums: the old sum of the edge and its quad
    // edges, the stored cost of the outer edges (summed at the first candidate whose quad is
    // convex) and the two together.
    struct PairedTotals {
        LuminanceSurface surface;
        bool narrowStrip, stripWithinSpan;
        double oldSum, outerSum, oldTotal;
    };
    // A look-ahead candidate: which side k it flips (0..3 in the order a0, b0, a1, b1), k and the
    // quad's other side at k's P1/P3 end, k's ends A (P0 or P2) and B (P1 or P3), the corner C
    // opposite k after the single flip, the far corner F beyond the edge on the other side, and
    // A and B packed.
    struct PairedCandidate {
        int which;
        const QuadSide* side;
        const QuadSide* other;
        const GridPoint *A, *B, *C, *F;
        mesh_record_codes::PackedPoint endA, endB;
    };
    // TryPairedFlips in three steps. Gathering: false when candidate which has no outer triangle
    // or its quad is not convex, else the candidate, with the outer edges found and summed into
    // totals on the first call that gets this far.
    __attribute__((always_inline)) inline bool GatherPairedCandidate(
        FlipQuad& quad, int which, PairedTotals& totals, PairedCandidate& candidate) const;
    // The cost test: true when the candidate's paired flip lowers the total, its five new costs
    // then in paired; fills in the single flip's costs it reads (known) and settled on the way.
    __attribute__((always_inline)) inline bool PairedFlipWins(const FlipQuad& quad, const PairedCandidate& candidate,
        const PairedTotals& totals, SingleFlipCosts& single, uint32_t& known, int& settled,
        PairedFlipCosts& paired) const;
    // The commit: the cells marked as flipped and the paired flip's records and costs written.
    template <bool withFlatCorners>
    __attribute__((always_inline)) inline void CommitPairedFlip(
        FlipQuad& quad, const PairedCandidate& candidate, const SingleFlipCosts& single, const PairedFlipCosts& paired);
    template <bool withFlatCorners> void FlipEdge(const EdgePlace& edge);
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
    // The single flip's new costs of the four quad edges, when GridFlipStays worked them out.
    struct GridSingleCosts {
        double a0, b0, b1, a1;
        bool known;
    };
    // For GridEdgeStays: whether none of the paired flips marked in convexPairs (FlipEdge's
    // order) can win for the quad p (P0..P3, then the far corners beyond a0, b0, b1, a1) whose
    // single flip does not win, its old sum (after the texture gate) oldSum.
    bool GridPairsStay(
        const std::array<GridPoint, 8>& p, uint32_t convexPairs, double oldSum, const GridSingleCosts& single) const;
    // For GridEdgeStays: whether FlipEdge leaves the convex quad p of edge, on the untouched grid,
    // as it is, judged as FlipEdge judges it from the grid's positions and the stored costs:
    // flatQuad when all four corners are flat, surelyNonNegative as NewCostsSurelyNonNegative
    // gives it, convexPairs the paired flips whose quads are convex.
    bool GridFlipStays(const std::array<GridPoint, 8>& p, int32_t edge, bool flatQuad, bool surelyNonNegative,
        uint32_t convexPairs) const;
    // Just before the sweep attempts them: the grid check of the edges whose bits are set in
    // candidates (bits of gridStays' word `word`), for integer samples, setting in gridStays the
    // verdict of every one whose cells no flip has touched and that the check settles there as
    // staying (the convex quads that the table leaves open judged in lanes, a batch per kind: the
    // single flip first, then the look-ahead pairs that the stored costs leave open).
    // Returns the candidates judged to flip (their attempts may go straight to FlipEdge).
    uint64_t JudgeOpenGridEdges(size_t word, uint64_t candidates, ddt_detail::OpenEdgeWork& work);
    // For JudgeOpenGridEdges: edge (of the kind given, at (x, y)) left to its attempt (0), settled
    // on the grid as staying (1), or put in the single flip's lane `lane` (2).
    template <int kind>
    int PrepareOpenGridEdge(int32_t edge, int32_t x, int32_t y, ddt_detail::OpenEdgeWork& work, size_t lane) const;
    // For JudgeOpenGridEdges: the single flips of the batch's count diagonals judged, and the
    // look-ahead pairs of those it leaves standing; sets the verdicts of those that stay and
    // returns the edges found to flip.
    uint64_t JudgeOpenDiagonals(ddt_detail::OpenEdgeWork& work, size_t count);
    // The per-case tables of JudgeOpenGridEdges' gathers for this mesh's layout.
    void PlanOpenEdgeGathers(ddt_detail::OpenEdgeWork& work) const;
    // The index of the grid edge between two neighbouring grid points.
    int32_t GridEdgeBetween(const GridPoint& a, const GridPoint& b) const
    {
        const int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
        if (a.y == b.y)
            return top * cellColumns + left;
        if (a.x == b.x)
            return verticalEdgeStart + top * width + left;
        return diagonalEdgeStart + top * cellColumns + left;
    }
    // Debug check of GridEdgeSurelyStays: the quad P0..P3 and the far corners beyond a0, b0, b1
    // and a1 that it worked out from the grid are the ones the records give.
    bool GridPositionsMatchTheRecords(int32_t edge, const std::array<GridPoint, 8>& grid) const;
    // Marks triangle's cell as touched by a flip (and forgets the grid verdicts that read it).
    void MarkFlipped(int32_t triangle);

    // The sweeps' verdicts on the grid: an edge's bit is set when GridEdgeStays holds for it, set
    // for every edge ahead of the first sweep where it holds without the paired flips' costs (its
    // quad is not convex, or it is flat, settled and has no convex pair) and for the others as
    // the sweeps reach them (JudgeOpenGridEdges); it then stays true until a flip touches one of
    // the cells the check reads (for a diagonal with the look-ahead, the cells across the outer
    // edges as well). Only bits of the kinds' inner ranges are ever set. Empty outside sweeps in
    // index order.
    std::vector<uint64_t> gridStays;
    // Per edge, sized as gridStays: set where the grid check cannot judge the attempt, as its cells
    // reach past the strip or a flip has touched one of them (GridEdgeStays then answers false, so
    // the attempt goes straight to FlipEdge).
    std::vector<uint64_t> offGrid;
    void MarkGridVerdicts();
    // Clears the verdicts of every edge whose grid check reads cell (and a few beside them), and
    // marks the attempts that read it off the grid.
    void ForgetGridVerdicts(int32_t cell);
};

extern template class DataDependentTriangulation<uint8_t>;
extern template class DataDependentTriangulation<uint16_t>;
extern template class DataDependentTriangulation<float>;
