// Row kernels of the film grain, dispatched at run time to the widest instruction set the
// processor has. Each lane performs the scalar noise evaluation's operations in its order, so
// the rows are the scalar ones bit for bit, only several columns at once.
#pragma once

#include "base/SampleTraits.h"

#include <cstddef>
#include <cstdint>

namespace grain_kernels {

// Columns per block of the row layout. A kernel works on a block whole (eight lanes) or in two
// halves (four lanes).
constexpr int kBlockLanes = 8;

// A lattice corner's values g0, g1, g2 as the noise reads them, 0.5·g0 (the product made once
// here), g1 and g2, and a zero, for one aligned load.
struct alignas(16) CornerValues {
    float g[4];
};

// Lattice hashes are kept as byte offsets into the corner table (hash × sizeof(CornerValues));
// a hash and a row combine by exclusive or, which the scaling keeps.
constexpr int kCornerShift = 4;
static_assert(sizeof(CornerValues) == 1 << kCornerShift, "corner offsets are hashes shifted by kCornerShift");

// One octave's horizontal terms for a block of columns. lowCell is the corner offset of the
// low corner column's permutation entry, or, in an octave read from lattice row tables, the
// low corner column's index in those tables; highCell is the high corner column's corner
// offset (unused with tables). low and high are the offsets from the low and high corner
// columns, lowWeight and highWeight the fade weights of those columns (1 - fade and fade).
struct alignas(32) BlockTerms {
    int32_t lowCell[kBlockLanes];
    int32_t highCell[kBlockLanes];
    float low[kBlockLanes];
    float high[kBlockLanes];
    float lowWeight[kBlockLanes];
    float highWeight[kBlockLanes];
};

// One lattice row's terms of an octave for a block of columns: for the low and the high corner
// column of every column, the part of the corner's contribution that does not depend on the
// row's offset (0.5·g0 + dx·g1) and the corner's g2. Every output row that lies in a lattice row's
// cells reads them as they are.
struct alignas(32) RowTerms {
    float lowPart[kBlockLanes];
    float highPart[kBlockLanes];
    float lowG2[kBlockLanes];
    float highG2[kBlockLanes];
};

// One octave's terms for the row being worked on.
struct OctaveRow {
    // Masked lattice rows of the cell's low and high corners, as corner offsets.
    int32_t lowRow = 0;
    int32_t highRow = 0;
    // Offsets from those rows, fade weight of the high row and one minus it, octave weight.
    float low = 0;
    float high = 0;
    float fade = 0;
    float oneMinusFade = 0;
    float weight = 0;
    // The octave's terms of the low and the high lattice row, block by block, where they are
    // kept from row to row (else null: the terms are worked out and dropped). lowTermsMade and
    // highTermsMade say that they hold the row's terms already; otherwise the kernel works them
    // out and stores them there.
    RowTerms* lowTerms = nullptr;
    RowTerms* highTerms = nullptr;
    bool lowTermsMade = false;
    bool highTermsMade = false;
    // Set when the octave is read from lattice row tables: 0.5·g0, g1 and g2 of every table
    // column in the low and the high lattice row (needed only where that row's terms are to be
    // worked out), and the corner offset of every table column's permutation entry.
    const float* lowTable[3] = {};
    const float* highTable[3] = {};
    const int32_t* columnHash = nullptr;
    // The widest column span (last lane's low column minus first lane's) of any half block and
    // of any whole block; a table octave is read by lane shuffles where the span leaves the
    // high corner column inside the vector, and by its hashes otherwise.
    int32_t halfBlockSpan = 0;
    int32_t blockSpan = 0;
};

// Everything a noise row needs.
struct NoiseRowInputs {
    // Block b's terms of octave i at b × octaves + i; the last block's spare lanes repeat the
    // last column.
    const BlockTerms* blocks = nullptr;
    int columns = 0;
    int octaves = 0;
    OctaveRow rows[4];
    // The corner values of every lattice hash (0 .. 4095).
    const CornerValues* corners = nullptr;
    float amplitude = 0;
    // Room for the running octave sum of every column of the row's blocks (needed with more
    // than one octave).
    float* sums = nullptr;
};

// Writes the octave sum, held to [-amplitude, amplitude] as the scalar clamp does, for every
// column of the row into out[0 .. columns). The octaves are worked over the whole row one after
// another, the sum running in inputs.sums; lattice row terms not made yet are worked out and
// stored where the rows say.
void NoiseRow(const NoiseRowInputs& inputs, float* out);

// Fills one lattice row's table: the three corner values (0.5·g0, g1, g2) of the corner at
// columnOffsets[k] ^ rowOffset for k in 0 .. count (a multiple of kBlockLanes).
void FillRowTable(const CornerValues* corners, const int32_t* columnOffsets, int count, int32_t rowOffset,
    float* halfG0, float* g1, float* g2);

// One grained sample: the sum in float, widened, rounded half up and held to 0..full scale.
template <typename T> inline T GrainedSample(T sample, float grain)
{
    const double v = static_cast<double>(static_cast<float>(sample) + grain) + 0.5;
    return SampleTraits<T>::ClampToSample(v);
}

// Grains a row of width pixels of step samples each: every colour sample k (colourFirst <= k <
// colourEnd) of pixel i becomes GrainedSample(sample, grain[i]); the others stay as they are.
void GrainPixels(uint8_t* pixels, const float* grain, size_t width, int step, int colourFirst, int colourEnd);
void GrainPixels(uint16_t* pixels, const float* grain, size_t width, int step, int colourFirst, int colourEnd);

// The lanes the noise row kernel works with on this processor (8 or 4; 1 without vectors).
int NoiseRowLanes();

} // namespace grain_kernels
