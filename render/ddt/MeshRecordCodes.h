// The bit layout of the mesh's packed records: a triangle's corners and edges, and an edge's
// triangles, each written as a small step from the cell or edge the record belongs to.
#pragma once

#include <cstdint>

namespace mesh_record_codes {

// Triangle record, 64 bits, of a triangle of cell (x, y): corner k lies at (x + dx, y + dy), with
// dx in bits 8k..8k+3 and dy in bits 8k+4..8k+7; edge k is the edge of kind K at (x + dx, y + dy),
// with K in bits 24+10k..25+10k, dx in the next four bits and dy in the four after them. Bit 63
// set: the record's steps do not fit, and the mesh holds it in full elsewhere.
inline constexpr int kCornerShift = 0;
inline constexpr int kCornerBits = 8;
inline constexpr int kEdgeShift = 24;
inline constexpr int kEdgeBits = 10;
inline constexpr int kTriangleStepBits = 4;
inline constexpr uint64_t kTriangleHeld = uint64_t(1) << 63;

// Edge record, 16 bits, of an edge at (x, y): its triangle s (0 or 1, the order of the edge's
// pair) is half h of cell (x + dx, y + dy), with dx in bits 7s..7s+2, dy in the next three and h
// in bit 7s+6. A slot the edge has no triangle for holds nothing of meaning. Bit 14 set: the edge
// has two triangles (as its place says). Bit 15 set: held in full elsewhere.
inline constexpr int kSideBits = 7;
inline constexpr int kSideStepBits = 3;
inline constexpr uint16_t kTwoSides = uint16_t(1) << 14;
inline constexpr uint16_t kSidesHeld = uint16_t(1) << 15;

// A grid point as one integer: x in the low 32 bits, y in the high ones. Coordinates are never
// below 0, so a step (dx + dy·2^32, in two's complement) adds to both at once, and the third
// corner of three is the exclusive or of all of them and the two known ones.
using PackedPoint = uint64_t;
__attribute__((always_inline)) inline constexpr PackedPoint Pack(int32_t x, int32_t y)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(x)) | static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32;
}
__attribute__((always_inline)) inline constexpr int32_t PackedX(PackedPoint p) { return static_cast<int32_t>(p); }
__attribute__((always_inline)) inline constexpr int32_t PackedY(PackedPoint p)
{
    return static_cast<int32_t>(p >> 32);
}

// The step of a byte of two 4-bit fields (dx low, dy high), and of six bits of two 3-bit fields.
struct StepTables {
    PackedPoint wide[256];
    PackedPoint narrow[64];
};
inline constexpr StepTables kSteps = [] {
    StepTables t {};
    for (int b = 0; b < 256; ++b) {
        const int64_t dx = (b & 15) >= 8 ? (b & 15) - 16 : (b & 15);
        const int64_t dy = (b >> 4) >= 8 ? (b >> 4) - 16 : (b >> 4);
        t.wide[b] = static_cast<uint64_t>(dx + dy * (int64_t(1) << 32));
    }
    for (int b = 0; b < 64; ++b) {
        const int64_t dx = (b & 7) >= 4 ? (b & 7) - 8 : (b & 7);
        const int64_t dy = (b >> 3) >= 4 ? (b >> 3) - 8 : (b >> 3);
        t.narrow[b] = static_cast<uint64_t>(dx + dy * (int64_t(1) << 32));
    }
    return t;
}();

// The fields of a step between packed points (a step with x below 0 borrows one from y, given
// back by rounding): two 4-bit parts as a byte (x low), and two 3-bit parts as six bits.
__attribute__((always_inline)) inline uint64_t WideStepByte(PackedPoint step)
{
    return (step & 15) | (((step + 0x80000000u) >> 28) & 0xF0);
}
__attribute__((always_inline)) inline uint64_t NarrowStepBits(PackedPoint step)
{
    return (step & 7) | (((step + 0x80000000u) >> 29) & 0x38);
}
// Whether both parts of a step lie in [−2^(bits − 1), 2^(bits − 1)): with bias = Pack(2^(bits − 1),
// 2^(bits − 1)) and mask = ~Pack(2^bits − 1, 2^bits − 1), the biased step has no bit of mask.
__attribute__((always_inline)) inline uint64_t StepOutside(PackedPoint step, uint64_t bias, uint64_t mask)
{
    return (step + bias) & mask;
}

// v in a field of bits bits at bit at (v must fit).
__attribute__((always_inline)) inline uint64_t Place(int32_t v, int at, int bits)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(v)) & ((uint64_t(1) << bits) - 1)) << at;
}

} // namespace mesh_record_codes
