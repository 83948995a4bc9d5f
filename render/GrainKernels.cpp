// Row kernels of the film grain, compiled once per instruction set and chosen at run time.
// Multiplies and adds stay separate and in the scalar order.
#include "render/GrainKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/GrainKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "render/SampleRounding-inl.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace grain_kernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Eight lanes where the processor has 256-bit vectors, else four.
using NoiseTag = hn::CappedTag<float, kBlockLanes>;

#if HWY_TARGET == HWY_SCALAR

void NoiseRowImpl(const NoiseRowInputs& in, float* out)
{
    for (int n = 0; n < in.columns; ++n) {
        const int lane = n % kBlockLanes;
        const BlockTerms* block = in.blocks + static_cast<size_t>(n / kBlockLanes) * static_cast<size_t>(in.octaves);
        float sum = 0.0f;
        for (int i = 0; i < in.octaves; ++i, ++block) {
            const OctaveRow& r = in.rows[i];
            int32_t lowHash = block->lowCell[lane];
            int32_t highHash = block->highCell[lane];
            if (r.columnHash) {
                highHash = r.columnHash[lowHash + 1];
                lowHash = r.columnHash[lowHash];
            }
            // g[0] is 0.5·g0 already.
            auto corner = [&](int32_t hash, int32_t row, float dx, float dy) {
                const float* g = in.corners[(hash ^ row) >> kCornerShift].g;
                return g[0] + dx * g[1] + dy * g[2];
            };
            const float c00 = corner(lowHash, r.lowRow, block->low[lane], r.low);
            const float c10 = corner(highHash, r.lowRow, block->high[lane], r.low);
            const float c01 = corner(lowHash, r.highRow, block->low[lane], r.high);
            const float c11 = corner(highHash, r.highRow, block->high[lane], r.high);
            const float u = block->highWeight[lane];
            const float oneMinusU = block->lowWeight[lane];
            const float v = c00 * oneMinusU * r.oneMinusFade + c10 * u * r.oneMinusFade + c01 * oneMinusU * r.fade
                + c11 * u * r.fade;
            sum += v * r.weight;
        }
        out[n] = sum < -in.amplitude ? -in.amplitude : (in.amplitude < sum ? in.amplitude : sum);
    }
}

void FillRowTableImpl(const CornerValues* corners, const int32_t* columnOffsets, int count, int32_t rowOffset,
    float* halfG0, float* g1, float* g2)
{
    for (int k = 0; k < count; ++k) {
        const float* g = corners[(columnOffsets[k] ^ rowOffset) >> kCornerShift].g;
        halfG0[k] = g[0];
        g1[k] = g[1];
        g2[k] = g[2];
    }
}

int NoiseRowLanesImpl() { return 1; }

#else

constexpr size_t kLanes = hn::MaxLanes(NoiseTag());
static_assert(kLanes == 4 || kLanes == 8, "the corner loads are written for four or eight lanes");
using V = hn::Vec<NoiseTag>;

// The corner values (0.5·g0, g1, g2) of the corners at the given byte offsets, one lane each:
// the corners' four values are loaded whole and transposed (within 128-bit blocks, which is why
// an eight-lane vector holds lanes 0 and 4 in its first rows).
struct CornerTerms {
    V halfG0, g1, g2;
};

// For the corners whose values lie at at(0) .. at(kLanes - 1).
template <class Address>
HWY_INLINE CornerTerms LoadCornersAt(const Address& at)
{
    const NoiseTag d;
    const hn::Repartition<double, NoiseTag> dd;
    auto load = [&](int j) {
        if constexpr (kLanes == 8) {
            const hn::Half<NoiseTag> dh;
            return hn::Combine(d, hn::Load(dh, at(j + 4)), hn::Load(dh, at(j)));
        } else {
            return hn::Load(d, at(j));
        }
    };
    const V r0 = load(0);
    const V r1 = load(1);
    const V r2 = load(2);
    const V r3 = load(3);
    const auto t0 = hn::BitCast(dd, hn::InterleaveLower(d, r0, r1));
    const auto t1 = hn::BitCast(dd, hn::InterleaveLower(d, r2, r3));
    const auto t2 = hn::BitCast(dd, hn::InterleaveUpper(d, r0, r1));
    const auto t3 = hn::BitCast(dd, hn::InterleaveUpper(d, r2, r3));
    return { hn::BitCast(d, hn::InterleaveLower(dd, t0, t1)), hn::BitCast(d, hn::InterleaveUpper(dd, t0, t1)),
        hn::BitCast(d, hn::InterleaveLower(dd, t2, t3)) };
}

HWY_INLINE CornerTerms LoadCorners(const CornerValues* corners, const int32_t* offsets)
{
    const char* bytes = reinterpret_cast<const char*>(corners);
    // Offsets lie in 0 .. 4095 × 16, so the index needs no sign extension.
    return LoadCornersAt([&](int j) {
        return reinterpret_cast<const float*>(bytes + static_cast<uint32_t>(offsets[j]));
    });
}

// 0.5 g0 + dx g1, in that order, from the product 0.5 g0 made before.
HWY_INLINE V RowPart(const V halfG0, const V g1, const V dx)
{
    return hn::Add(halfG0, hn::Mul(dx, g1));
}

// A corner's contribution 0.5 g0 + dx g1 + dy g2, in that order, from its row part.
HWY_INLINE V Contribution(const V rowPart, const V g2, const V dy)
{
    return hn::Add(rowPart, hn::Mul(dy, g2));
}

// Where a lattice row's terms come from: the kept terms (made for an earlier row), the row's
// table (table octaves), or the lattice hashes combined with the row's offset.
enum class Source { kKept, kTable, kHash };

// The corner values of the corners at offsets[j] ^ rowOffset. The offsets are combined in
// general registers, each straight into its load's address (no lane extraction from vectors).
HWY_INLINE CornerTerms LoadCornersAtRow(
    const CornerValues* corners, const int32_t* offsets, int32_t rowOffset)
{
    const char* bytes = reinterpret_cast<const char*>(corners);
    return LoadCornersAt([&](int j) {
        return reinterpret_cast<const float*>(bytes + static_cast<uint32_t>(offsets[j] ^ rowOffset));
    });
}

// The same, the offsets combined in one vector and read back lane by lane: fewer instructions,
// and no slower where a loop does nothing but these loads (the row tables' fill).
HWY_INLINE CornerTerms LoadCornersAtRowFromVector(
    const CornerValues* corners, const int32_t* offsets, int32_t rowOffset)
{
    const hn::RebindToSigned<NoiseTag> di;
    HWY_ALIGN int32_t at[kLanes];
    hn::Store(hn::Xor(hn::LoadU(di, offsets), hn::Set(di, rowOffset)), di, at);
    return LoadCorners(corners, at);
}

// One lattice row's terms for kLanes columns: for the low and the high corner column, the part
// of the contribution apart from the row's offset (0.5 g0 + dx g1) and g2.
struct SideTerms {
    V lowPart, highPart, lowG2, highG2;
};

// The block's horizontal terms a pass reads, loaded once (before any kept terms are stored).
struct ColumnTerms {
    V dxLow, dxHigh, u, oneMinusU;
};

// What a pass reads of the inputs for one lattice row, copied out before the loop (the stores of
// sums and kept terms could otherwise alias the inputs and have them read again every block).
struct LatticeRow {
    const CornerValues* corners;
    const int32_t* columnHash;
    int32_t span;
    int32_t rowOffset;
    const float* table[3];
};

HWY_INLINE LatticeRow MakeLatticeRow(
    const NoiseRowInputs& in, const OctaveRow& r, int32_t rowOffset, const float* const* table)
{
    return { in.corners, r.columnHash, kLanes == 8 ? r.blockSpan : r.halfBlockSpan, rowOffset,
        { table[0], table[1], table[2] } };
}

// A lattice row's terms for the kLanes columns from lane `first` of a block: read from the kept
// terms or worked out from the row's table or the hashes.
template <Source From>
HWY_INLINE SideTerms RowSide(const LatticeRow& row, const BlockTerms& block, const RowTerms* kept,
    const ColumnTerms& columns, size_t first)
{
    const float* const* table = row.table;
    const int32_t rowOffset = row.rowOffset;
    const NoiseTag d;
    const hn::RebindToSigned<NoiseTag> di;
    if constexpr (From == Source::kKept) {
        return { hn::Load(d, kept->lowPart + first), hn::Load(d, kept->highPart + first),
            hn::Load(d, kept->lowG2 + first), hn::Load(d, kept->highG2 + first) };
    } else if constexpr (From == Source::kTable) {
        if (row.span <= static_cast<int32_t>(kLanes) - 2) {
            // Every lane's low and high corner column lies within kLanes table columns of the
            // first lane's: load those and pick each lane's by shuffling.
            const int32_t base = block.lowCell[first];
            const auto lowIndex = hn::Sub(hn::Load(di, block.lowCell + first), hn::Set(di, base));
            const auto lowPick = hn::IndicesFromVec(d, lowIndex);
            const auto highPick = hn::IndicesFromVec(d, hn::Add(lowIndex, hn::Set(di, 1)));
            const V halfG0 = hn::LoadU(d, table[0] + base);
            const V g1 = hn::LoadU(d, table[1] + base);
            const V g2 = hn::LoadU(d, table[2] + base);
            const V lowHalfG0 = hn::TableLookupLanes(halfG0, lowPick);
            const V highHalfG0 = hn::TableLookupLanes(halfG0, highPick);
            const V lowG1 = hn::TableLookupLanes(g1, lowPick);
            const V highG1 = hn::TableLookupLanes(g1, highPick);
            return { RowPart(lowHalfG0, lowG1, columns.dxLow), RowPart(highHalfG0, highG1, columns.dxHigh),
                hn::TableLookupLanes(g2, lowPick), hn::TableLookupLanes(g2, highPick) };
        }
        // Else by the table columns' hashes.
        HWY_ALIGN int32_t lowFromTable[kLanes];
        HWY_ALIGN int32_t highFromTable[kLanes];
        for (size_t j = 0; j < kLanes; ++j) {
            const int32_t column = block.lowCell[first + j];
            lowFromTable[j] = row.columnHash[column] ^ rowOffset;
            highFromTable[j] = row.columnHash[column + 1] ^ rowOffset;
        }
        const CornerTerms low = LoadCorners(row.corners, lowFromTable);
        const CornerTerms high = LoadCorners(row.corners, highFromTable);
        return { RowPart(low.halfG0, low.g1, columns.dxLow), RowPart(high.halfG0, high.g1, columns.dxHigh),
            low.g2, high.g2 };
    } else {
        const CornerTerms low = LoadCornersAtRow(row.corners, block.lowCell + first, rowOffset);
        const CornerTerms high = LoadCornersAtRow(row.corners, block.highCell + first, rowOffset);
        return { RowPart(low.halfG0, low.g1, columns.dxLow), RowPart(high.halfG0, high.g1, columns.dxHigh),
            low.g2, high.g2 };
    }
}

// Stores a lattice row's terms worked out for the columns from lane `first`.
HWY_INLINE void KeepSide(const SideTerms& terms, RowTerms* kept, size_t first)
{
    const NoiseTag d;
    hn::Store(terms.lowPart, d, kept->lowPart + first);
    hn::Store(terms.highPart, d, kept->highPart + first);
    hn::Store(terms.lowG2, d, kept->lowG2 + first);
    hn::Store(terms.highG2, d, kept->highG2 + first);
}

// The scalar clamp's comparisons, so that NaN and any amplitude give what it gives; stores the
// kLanes columns from n (fewer at the row's end).
HWY_INLINE void StoreHeld(const V sum, const V lower, const V upper, size_t n, size_t columns, float* out)
{
    const NoiseTag d;
    const V inner = hn::IfThenElse(hn::Lt(upper, sum), upper, sum);
    const V held = hn::IfThenElse(hn::Lt(sum, lower), lower, inner);
    if (n + kLanes <= columns) {
        hn::StoreU(held, d, out + n);
    } else {
        HWY_ALIGN float last[kLanes];
        hn::Store(held, d, last);
        std::copy(last, last + (columns - n), out + n);
    }
}

// Octave i over the whole row: sums (the octaves before, unless i is the first) plus the
// octave's noise times its weight, into sums, or after the last octave, held to the amplitude
// into out. With Keep the rows' terms worked out are stored where the rows say (the octave
// keeps its lattice rows' terms); without, they are dropped.
template <Source FromLow, Source FromHigh, bool Keep>
void OctavePass(const NoiseRowInputs& in, size_t i, float* sums, float* out)
{
    const NoiseTag d;
    const OctaveRow& r = in.rows[i];
    const size_t octaves = static_cast<size_t>(in.octaves);
    const size_t columns = static_cast<size_t>(in.columns);
    const bool firstOctave = i == 0;
    const bool lastOctave = i + 1 == octaves;
    const V dyLow = hn::Set(d, r.low);
    const V dyHigh = hn::Set(d, r.high);
    const V t = hn::Set(d, r.fade);
    const V oneMinusT = hn::Set(d, r.oneMinusFade);
    const V weight = hn::Set(d, r.weight);
    const V upper = hn::Set(d, in.amplitude);
    const V lower = hn::Set(d, -in.amplitude);
    const LatticeRow lowRow = MakeLatticeRow(in, r, r.lowRow, r.lowTable);
    const LatticeRow highRow = MakeLatticeRow(in, r, r.highRow, r.highTable);
    const BlockTerms* block = in.blocks + i;
    RowTerms* lowKept = Keep ? r.lowTerms : nullptr;
    RowTerms* highKept = Keep ? r.highTerms : nullptr;
    for (size_t start = 0; start < columns; start += kBlockLanes, block += octaves) {
        // A whole block, or its halves (the second only where the row reaches it).
        for (size_t first = 0; first < kBlockLanes; first += kLanes) {
            const size_t n = start + first;
            if (kLanes < kBlockLanes && n >= columns)
                break;
            const bool bothKept = FromLow == Source::kKept && FromHigh == Source::kKept;
            const ColumnTerms terms { bothKept ? hn::Zero(d) : hn::Load(d, block->low + first),
                bothKept ? hn::Zero(d) : hn::Load(d, block->high + first),
                hn::Load(d, block->highWeight + first), hn::Load(d, block->lowWeight + first) };
            const SideTerms lowSide = RowSide<FromLow>(lowRow, *block, lowKept, terms, first);
            const SideTerms highSide = RowSide<FromHigh>(highRow, *block, highKept, terms, first);
            const V c00 = Contribution(lowSide.lowPart, lowSide.lowG2, dyLow);
            const V c10 = Contribution(lowSide.highPart, lowSide.highG2, dyLow);
            const V c01 = Contribution(highSide.lowPart, highSide.lowG2, dyHigh);
            const V c11 = Contribution(highSide.highPart, highSide.highG2, dyHigh);
            V v = hn::Mul(hn::Mul(c00, terms.oneMinusU), oneMinusT);
            v = hn::Add(v, hn::Mul(hn::Mul(c10, terms.u), oneMinusT));
            v = hn::Add(v, hn::Mul(hn::Mul(c01, terms.oneMinusU), t));
            v = hn::Add(v, hn::Mul(hn::Mul(c11, terms.u), t));
            // The octaves summed in order from zero, as the scalar sum is.
            const V sum = hn::Add(firstOctave ? hn::Zero(d) : hn::LoadU(d, sums + n), hn::Mul(v, weight));
            if constexpr (Keep && FromLow != Source::kKept)
                KeepSide(lowSide, lowKept, first);
            if constexpr (Keep && FromHigh != Source::kKept)
                KeepSide(highSide, highKept, first);
            if (lastOctave)
                StoreHeld(sum, lower, upper, n, columns, out);
            else
                hn::StoreU(sum, d, sums + n);
        }
        if constexpr (Keep) {
            ++lowKept;
            ++highKept;
        }
    }
}

template <Source FromLow>
void OctavePassFrom(Source fromHigh, const NoiseRowInputs& in, size_t i, float* sums, float* out)
{
    switch (fromHigh) {
    case Source::kKept:
        return OctavePass<FromLow, Source::kKept, true>(in, i, sums, out);
    case Source::kTable:
        return OctavePass<FromLow, Source::kTable, true>(in, i, sums, out);
    case Source::kHash:
        return OctavePass<FromLow, Source::kHash, true>(in, i, sums, out);
    }
}

void NoiseRowImpl(const NoiseRowInputs& in, float* out)
{
    const size_t columns = static_cast<size_t>(std::max(in.columns, 0));
    if (in.octaves <= 0) {
        const NoiseTag d;
        for (size_t n = 0; n < columns; n += kLanes)
            StoreHeld(hn::Zero(d), hn::Set(d, -in.amplitude), hn::Set(d, in.amplitude), n, columns, out);
        return;
    }
    for (size_t i = 0; i < static_cast<size_t>(in.octaves); ++i) {
        const OctaveRow& r = in.rows[i];
        auto from = [&r](const RowTerms* kept, bool made) {
            return kept && made ? Source::kKept : (r.columnHash ? Source::kTable : Source::kHash);
        };
        if (!r.lowTerms || !r.highTerms) {
            // Nothing kept: both lattice rows are worked out afresh.
            if (r.columnHash)
                OctavePass<Source::kTable, Source::kTable, false>(in, i, in.sums, out);
            else
                OctavePass<Source::kHash, Source::kHash, false>(in, i, in.sums, out);
            continue;
        }
        const Source fromHigh = from(r.highTerms, r.highTermsMade);
        switch (from(r.lowTerms, r.lowTermsMade)) {
        case Source::kKept:
            OctavePassFrom<Source::kKept>(fromHigh, in, i, in.sums, out);
            break;
        case Source::kTable:
            OctavePassFrom<Source::kTable>(fromHigh, in, i, in.sums, out);
            break;
        case Source::kHash:
            OctavePassFrom<Source::kHash>(fromHigh, in, i, in.sums, out);
            break;
        }
    }
}

void FillRowTableImpl(const CornerValues* corners, const int32_t* columnOffsets, int count, int32_t rowOffset,
    float* halfG0, float* g1, float* g2)
{
    const NoiseTag d;
    for (size_t k = 0; k + kLanes <= static_cast<size_t>(std::max(count, 0)); k += kLanes) {
        const CornerTerms c = LoadCornersAtRowFromVector(corners, columnOffsets + k, rowOffset);
        hn::StoreU(c.halfG0, d, halfG0 + k);
        hn::StoreU(c.g1, d, g1 + k);
        hn::StoreU(c.g2, d, g2 + k);
    }
}

int NoiseRowLanesImpl() { return static_cast<int>(kLanes); }

#endif

// ---------------------------------------------------------------------------------------------
// Grained samples

// GrainedSample for every lane of sample + grain: a sum below one half (or NaN) gives 0 and one
// above full scale gives full scale, as the widened sum's rounding does. Between those the
// float sum plus one half is exact (the half fits the sum's precision there, and the result stays
// below 2^16), so truncating it rounds half up; below one half that sum can round up to 1.
template <class DF, class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> RoundToSamples(DF df, VF v, float unit)
{
    const hn::RebindToSigned<DF> di;
    const auto half = hn::Set(df, 0.5f);
    v = hn::IfThenElseZero(hn::Ge(v, half), v);
    v = hn::Min(v, hn::Set(df, unit));
    return sample_rounding::HWY_NAMESPACE::TruncateInRange(di, hn::Add(v, half));
}

// Vector q of a run of whole vectors from pixel i: grain plus samples, rounded and, with Keep,
// the samples that are not colour put back (vector q holds samples of pixels i + q / Step ×
// lanes .., its colour pattern being that of vector q % Step).
template <int Step, bool Keep, typename T, class Indices, class Mask>
HWY_INLINE auto GrainedVector(const T* pixels, const float* grain, size_t i, size_t q, const Indices* picks,
    const Mask* keeps, float unit)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<T, decltype(df)> dt;
    const size_t lanes = hn::Lanes(df);
    const size_t m = q % Step;
    const auto g = hn::LoadU(df, grain + i + q / Step * lanes);
    const auto samples = hn::PromoteTo(di, hn::LoadU(dt, pixels + i * Step + q * lanes));
    const auto spread = Step == 1 ? g : hn::TableLookupLanes(g, picks[m]);
    auto grained = RoundToSamples(df, hn::Add(hn::ConvertTo(df, samples), spread), unit);
    if constexpr (Keep)
        grained = hn::IfThenElse(keeps[m], samples, grained);
    return grained;
}

// The vectors' loop of GrainPixelsT, for rows with samples to keep (Keep) or without.
template <int Step, bool Keep, typename T, class Indices, class Mask>
HWY_INLINE size_t GrainVectors(
    T* pixels, const float* grain, size_t width, const Indices* picks, const Mask* keeps, float unit)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<T, decltype(df)> dt;
    const size_t lanes = hn::Lanes(df);
    size_t i = 0;
#if HWY_TARGET == HWY_AVX2
    if constexpr (sizeof(T) == 1) {
        // Four pixel vectors at a time, their 4 × Step sample vectors narrowed four at once:
        // two signed packs to 16 bits, one unsigned pack to bytes, and one lane permutation
        // that puts the four vectors' bytes back in order.
        const auto order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; i + 4 * lanes <= width; i += 4 * lanes) {
#pragma GCC unroll 4
            for (size_t k = 0; k < static_cast<size_t>(Step); ++k) {
                const auto a = GrainedVector<Step, Keep>(pixels, grain, i, 4 * k, picks, keeps, unit);
                const auto b = GrainedVector<Step, Keep>(pixels, grain, i, 4 * k + 1, picks, keeps, unit);
                const auto c = GrainedVector<Step, Keep>(pixels, grain, i, 4 * k + 2, picks, keeps, unit);
                const auto e = GrainedVector<Step, Keep>(pixels, grain, i, 4 * k + 3, picks, keeps, unit);
                const __m256i low = _mm256_packs_epi32(a.raw, b.raw);
                const __m256i high = _mm256_packs_epi32(c.raw, e.raw);
                const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i * Step + 4 * k * lanes), bytes);
            }
        }
    } else {
        // Two pixel vectors at a time, their sample vectors narrowed in pairs: one unsigned pack
        // and one permutation of 64-bit quarters.
        for (; i + 2 * lanes <= width; i += 2 * lanes) {
#pragma GCC unroll 4
            for (size_t k = 0; k < static_cast<size_t>(Step); ++k) {
                const auto a = GrainedVector<Step, Keep>(pixels, grain, i, 2 * k, picks, keeps, unit);
                const auto b = GrainedVector<Step, Keep>(pixels, grain, i, 2 * k + 1, picks, keeps, unit);
                const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a.raw, b.raw), 0xD8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i * Step + 2 * k * lanes), words);
            }
        }
    }
#endif
    for (; i + lanes <= width; i += lanes) {
#pragma GCC unroll 4
        for (size_t m = 0; m < static_cast<size_t>(Step); ++m) {
            // Results and kept samples lie in 0 .. the type's maximum: the narrowing keeps them.
            const auto grained = GrainedVector<Step, Keep>(pixels, grain, i, m, picks, keeps, unit);
            hn::StoreU(hn::DemoteTo(dt, grained), dt, pixels + i * Step + m * lanes);
        }
    }
    return i;
}

// Whole vectors of pixels of Step samples; returns how many pixels were done. The samples are
// read in order, a vector at a time: each vector's grain is picked from the pixels' grain by a
// fixed shuffle (lane j of vector m carries pixel (m × lanes + j) / Step's), and samples that
// are not colour are put back by a fixed mask.
template <int Step, typename T>
HWY_INLINE size_t GrainPixelsT(T* pixels, const float* grain, size_t width, int colourFirst, int colourEnd)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    const size_t lanes = hn::Lanes(df);
    const float unit = static_cast<float>(SampleTraits<T>::unit);
    HWY_ALIGN int32_t pick[Step * kMaxLanes];
    HWY_ALIGN int32_t kept[Step * kMaxLanes];
    bool keepAny = false;
    for (size_t n = 0; n < Step * lanes; ++n) {
        const int k = static_cast<int>(n % Step);
        pick[n] = static_cast<int32_t>(n / Step % lanes);
        kept[n] = k >= colourFirst && k < colourEnd ? 0 : -1;
        keepAny = keepAny || kept[n] != 0;
    }
    using Indices = decltype(hn::IndicesFromVec(df, hn::Zero(di)));
    Indices picks[Step];
    hn::Mask<decltype(di)> keeps[Step];
    for (int m = 0; m < Step; ++m) {
        picks[m] = hn::IndicesFromVec(df, hn::Load(di, pick + static_cast<size_t>(m) * lanes));
        keeps[m] = hn::MaskFromVec(hn::Load(di, kept + static_cast<size_t>(m) * lanes));
    }
    return keepAny ? GrainVectors<Step, true>(pixels, grain, width, picks, keeps, unit)
                   : GrainVectors<Step, false>(pixels, grain, width, picks, keeps, unit);
}

template <typename T>
HWY_INLINE void GrainPixelsRow(T* pixels, const float* grain, size_t width, int step, int colourFirst, int colourEnd)
{
    size_t done = 0;
    switch (step) {
    case 1:
        done = GrainPixelsT<1>(pixels, grain, width, colourFirst, colourEnd);
        break;
    case 2:
        done = GrainPixelsT<2>(pixels, grain, width, colourFirst, colourEnd);
        break;
    case 3:
        done = GrainPixelsT<3>(pixels, grain, width, colourFirst, colourEnd);
        break;
    case 4:
        done = GrainPixelsT<4>(pixels, grain, width, colourFirst, colourEnd);
        break;
    default:
        break;
    }
    const int first = std::max(colourFirst, 0);
    const int end = std::min(colourEnd, step);
    for (size_t i = done; i < width; ++i) {
        T* p = pixels + i * static_cast<size_t>(step);
        for (int k = first; k < end; ++k)
            p[k] = GrainedSample(p[k], grain[i]);
    }
}

void GrainPixels8(uint8_t* pixels, const float* grain, size_t width, int step, int colourFirst, int colourEnd)
{
    GrainPixelsRow(pixels, grain, width, step, colourFirst, colourEnd);
}

void GrainPixels16(uint16_t* pixels, const float* grain, size_t width, int step, int colourFirst, int colourEnd)
{
    GrainPixelsRow(pixels, grain, width, step, colourFirst, colourEnd);
}

} // namespace HWY_NAMESPACE
} // namespace grain_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grain_kernels {

HWY_EXPORT(NoiseRowImpl);
HWY_EXPORT(NoiseRowLanesImpl);
HWY_EXPORT(FillRowTableImpl);
HWY_EXPORT(GrainPixels8);
HWY_EXPORT(GrainPixels16);

void GrainPixels(uint8_t* pixels, const float* grain, size_t width, int step, int colourFirst, int colourEnd)
{
    HWY_DYNAMIC_DISPATCH(GrainPixels8)(pixels, grain, width, step, colourFirst, colourEnd);
}

void GrainPixels(uint16_t* pixels, const float* grain, size_t width, int step, int colourFirst, int colourEnd)
{
    HWY_DYNAMIC_DISPATCH(GrainPixels16)(pixels, grain, width, step, colourFirst, colourEnd);
}

void NoiseRow(const NoiseRowInputs& inputs, float* out) { HWY_DYNAMIC_DISPATCH(NoiseRowImpl)(inputs, out); }

void FillRowTable(const CornerValues* corners, const int32_t* columnOffsets, int count, int32_t rowOffset,
    float* halfG0, float* g1, float* g2)
{
    HWY_DYNAMIC_DISPATCH(FillRowTableImpl)(corners, columnOffsets, count, rowOffset, halfG0, g1, g2);
}

int NoiseRowLanes() { return HWY_DYNAMIC_DISPATCH(NoiseRowLanesImpl)(); }

} // namespace grain_kernels
#endif // HWY_ONCE
