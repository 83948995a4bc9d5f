// Lattice hash tables, gradient noise evaluation and the fractal octave sum of the grain.
#include "render/NoiseField.h"

#include "imaging/RandomGenerator.h"
#include "render/GrainKernels.h"

#include <algorithm>
#include <cmath>
#include <utility>


namespace {

constexpr int kValueIndexRange = 256;
// Fixed shift of each octave's sample point, so that the octaves do not share lattice lines.
constexpr float kOctaveOffsets[FBMFieldFast::kMaxOctaves][2]
    = { { 0.0f, 0.0f }, { 23.1f, 32.3f }, { 57.5f, 69.2f }, { 117.4f, 138.6f } };
// Lattice rows per output row below which an octave keeps its lattice rows' terms.
constexpr float kKeptRowStep = 1.5f;

// One coordinate of a sample point split at its lattice cell: the cell index, the offsets from
// the cell's low and high corner, and the fade weight of the high corner.
struct AxisTerms {
    int64_t cell;
    float low;
    float high;
    float fade;
};

inline AxisTerms SplitAxis(float v, bool quintic)
{
    const float cellStart = std::floor(v);
    // Through int64 so that a coordinate beyond the int range stays defined; the hash only
    // looks at the low 12 bits.
    const int64_t cell = static_cast<int64_t>(cellStart);
    const float f = v - static_cast<float>(cell);
    const float f2 = f * f;
    const float fade = quintic ? (6.0f * f2 - 15.0f * f + 10.0f) * (f2 * f) : (-2.0f * f + 3.0f) * f2;
    return { cell, f, v - static_cast<float>(cell + 1), fade };
}

// A lattice hash or masked row (0 .. 4095) as a byte offset into the row kernels' corner table.
inline int32_t CornerOffset(int32_t hash)
{
    return hash << grain_kernels::kCornerShift;
}

inline float CornerContribution(const float* g, float dx, float dy)
{
    return 0.5f * g[0] + dx * g[1] + dy * g[2];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// NewField

NewField::NewField(int seed)
{
    for (int k = 0; k < kTableSize; ++k) {
        permutation[k] = k;
        valueIndex[k] = k % kValueIndexRange;
    }
    RandomGenerator generator(seed);
    for (int k = 0; k < kTableSize; ++k) {
        const int j = generator.NextInt(kTableSize);
        std::swap(permutation[k], permutation[j]);
        std::swap(valueIndex[k], valueIndex[j]);
    }
}

NewField::~NewField() = default;

// ---------------------------------------------------------------------------------------------
// NoiseField<float>

NoiseField<float>::NoiseField(int seed, const Vector2<float>& cellSize, float amplitudeBound)
    : NewField(seed)
{
    Initialize(seed, true, cellSize, amplitudeBound, 1.0f);
}

NoiseField<float>::~NoiseField() = default;

void NoiseField<float>::Initialize(
    int seed, bool quintic, const Vector2<float>& cellSize, float amplitudeBound, float divisor)
{
    const int32_t count = indexRange + 2;
    // Allocated before any field changes, so a failure leaves the field as it was.
    std::unique_ptr<float[]> table(new float[count]);
    const double span = 2.0 * static_cast<double>(amplitudeBound);
    for (int k = 0; k < count; ++k) {
        const float f = static_cast<float>(span * (k / static_cast<double>(count - 1)));
        table[k] = (f - amplitudeBound) * 1.2f;
    }
    RandomGenerator generator(seed);
    for (int k = 0; k < count; ++k) {
        const int j = generator.NextInt(count);
        std::swap(table[k], table[j]);
    }

    quinticFade = quintic;
    amplitude = amplitudeBound;
    valueCount = count;
    values = std::move(table);
    scale = Vector2<float>(cellSize.x / divisor, cellSize.y / divisor);
    inverseScale = Vector2<float>(1.0f / scale.x, 1.0f / scale.y);
}

float NoiseField<float>::Evaluate(float X, float Y, bool quintic) const
{
    const AxisTerms ax = SplitAxis(X, quintic);
    const AxisTerms ay = SplitAxis(Y, quintic);
    const float c00 = CornerContribution(CornerValues(ax.cell, ay.cell), ax.low, ay.low);
    const float c10 = CornerContribution(CornerValues(ax.cell + 1, ay.cell), ax.high, ay.low);
    const float c01 = CornerContribution(CornerValues(ax.cell, ay.cell + 1), ax.low, ay.high);
    const float c11 = CornerContribution(CornerValues(ax.cell + 1, ay.cell + 1), ax.high, ay.high);
    const float u = ax.fade;
    const float t = ay.fade;
    return c00 * (1.0f - u) * (1.0f - t) + c10 * u * (1.0f - t) + c01 * (1.0f - u) * t + c11 * u * t;
}

float NoiseField<float>::LatticeValue(const Vector2<float>& point) const
{
    return Evaluate(point.x, point.y, quinticFade);
}

float NoiseField<float>::Value(const Vector2<float>& point) const
{
    return ClampToAmplitude(RawValue(point));
}

float NoiseField<float>::RawValue(const Vector2<float>& point) const
{
    return LatticeValue(Vector2<float>(point.x * inverseScale.x, point.y * inverseScale.y));
}

float NoiseField<float>::Value(const Vector2<int>& point) const
{
    return Value(Vector2<float>(point));
}

float NoiseField<float>::RawValue(const Vector2<int>& point) const
{
    return RawValue(Vector2<float>(point));
}

// ---------------------------------------------------------------------------------------------
// FBMFieldFast

FBMFieldFast::FBMFieldFast(
    int seed, const Vector2<float>& cellSize, float amplitudeBound, float persistenceRatio)
    : NoiseField<float>(seed, cellSize, amplitudeBound)
    , persistence(persistenceRatio)
{
    const float p = persistenceRatio;
    const float p2 = p * p;
    const float p3 = p2 * p;
    const float sum = ((p + 1.0f) + p2) + p3;
    const float provisional[kMaxOctaves] = { 1.0f / sum, p / sum, p2 / sum, p3 / sum };
    octaveCount = 0;
    while (octaveCount < kMaxOctaves && provisional[octaveCount] >= kSmallestWeight)
        ++octaveCount;
    float keptSum = 0.0f;
    for (int i = 0; i < octaveCount; ++i)
        keptSum += provisional[i];
    for (int i = 0; i < kMaxOctaves; ++i) {
        octaveWeights[i] = provisional[i];
        if (i < octaveCount)
            octaveWeights[i] = provisional[i] / keptSum * kKeptWeightSum;
        octaveOffsets[i] = Vector2<float>(kOctaveOffsets[i][0], kOctaveOffsets[i][1]);
    }
}

FBMFieldFast::~FBMFieldFast() = default;

float FBMFieldFast::FractalValue(int x, int y) const
{
    Vector2<float> q(static_cast<float>(x) * inverseScale.x, static_cast<float>(y) * inverseScale.y);
    float sum = 0.0f;
    for (int i = 0; i < octaveCount; ++i) {
        sum += FastLatticeValue(octaveOffsets[i] + q) * octaveWeights[i];
        q = q + q;
    }
    return ClampToAmplitude(sum);
}

// The sampler's tables: the block-ordered horizontal terms, the corner values by hash, and for
// each octave whose lattice rows are shared by several output rows, the terms of the two lattice
// rows in use (for the octaves read from lattice row tables, also those tables).
struct FBMFieldFast::RowSampler::Tables {
    struct OctaveTables {
        // Read from lattice row tables.
        bool enabled = false;
        // Corner offset of the permutation entry of every table column (lattice column
        // origin + k).
        std::vector<int32_t> columnHash;
        int32_t halfBlockSpan = 0;
        int32_t blockSpan = 0;
        // Two tables, each 0.5·g0, g1, g2 of every table column in one lattice row: those of the
        // low and the high lattice row whose terms the row worked on makes.
        std::vector<float> values;
        // Two slots of a lattice row's terms, block by block (empty where the terms are not
        // kept); the lattice row each holds (masked, as a corner offset), or -1.
        std::vector<grain_kernels::RowTerms> terms;
        int32_t termsRow[2] = { -1, -1 };

        size_t Size() const { return columnHash.size(); }
        float* Table(int side, int g) { return values.data() + (static_cast<size_t>(side) * 3 + g) * Size(); }
        grain_kernels::RowTerms* Terms(int slot)
        {
            return terms.data() + static_cast<size_t>(slot) * terms.size() / 2;
        }
    };

    std::vector<grain_kernels::BlockTerms> blocks;
    std::vector<grain_kernels::CornerValues> corners;
    // The running octave sum of the row being worked on.
    std::vector<float> sums;
    OctaveTables octave[kMaxOctaves];

    // Fills a side's table with the corner values of a lattice row (masked, as a corner offset).
    void Fill(OctaveTables& o, int side, int32_t row) const
    {
        grain_kernels::FillRowTable(corners.data(), o.columnHash.data(), static_cast<int>(o.Size()), row,
            o.Table(side, 0), o.Table(side, 1), o.Table(side, 2));
    }
};

FBMFieldFast::RowSampler::RowSampler(const FBMFieldFast& noiseField, int xFirst, int count)
    : field(noiseField)
    , columns(std::max(count, 0))
    , octaves(std::min(std::max(noiseField.octaveCount, 0), kMaxOctaves))
    , tables(new Tables)
{
    using grain_kernels::kBlockLanes;
    const size_t blockCount = (static_cast<size_t>(columns) + kBlockLanes - 1) / kBlockLanes;
    tables->blocks.resize(blockCount * static_cast<size_t>(octaves));
    tables->sums.resize(blockCount * kBlockLanes);

    // Value indices outside the table (never made by the constructor) read entry 0 rather than
    // past the end. The first value is kept as the product 0.5·g0 that every evaluation makes.
    const int32_t indexCount = std::max(field.valueCount - 2, 0);
    tables->corners.resize(kTableSize);
    for (int h = 0; h < kTableSize; ++h) {
        const int32_t index = field.valueIndex[h];
        const int32_t at = index >= 0 && index < indexCount ? index : 0;
        const float* g = indexCount > 0 ? &field.values[at] : nullptr;
        tables->corners[static_cast<size_t>(h)]
            = { { g ? 0.5f * g[0] : 0.0f, g ? g[1] : 0.0f, g ? g[2] : 0.0f, 0.0f } };
    }

    const int lanes = grain_kernels::NoiseRowLanes();
    std::vector<int64_t> cells(blockCount * kBlockLanes);
    for (int i = 0; i < octaves; ++i) {
        for (size_t b = 0; b < blockCount; ++b) {
            grain_kernels::BlockTerms& terms = tables->blocks[b * static_cast<size_t>(octaves) + static_cast<size_t>(i)];
            for (int lane = 0; lane < kBlockLanes; ++lane) {
                const int n = std::min(static_cast<int>(b) * kBlockLanes + lane, columns - 1);
                // The same doubling sequence as FractalValue, so every octave sees the same point.
                float qx = static_cast<float>(xFirst + n) * field.inverseScale.x;
                for (int k = 0; k < i; ++k)
                    qx = qx + qx;
                const AxisTerms ax = SplitAxis(field.octaveOffsets[i].x + qx, false);
                cells[b * kBlockLanes + static_cast<size_t>(lane)] = ax.cell;
                terms.lowCell[lane] = CornerOffset(field.permutation[ax.cell & kTableMask]);
                terms.highCell[lane] = CornerOffset(field.permutation[(ax.cell + 1) & kTableMask]);
                terms.low[lane] = ax.low;
                terms.high[lane] = ax.high;
                terms.lowWeight[lane] = 1.0f - ax.fade;
                terms.highWeight[lane] = ax.fade;
            }
        }
        if (blockCount == 0 || lanes < 4)
            continue;

        // A lattice row's terms are kept where output rows share it: the lattice steps less than
        // kKeptRowStep rows from one output row to the next, so that on average the terms made
        // for a row are read again by later rows. Table octaves keep theirs always (making them
        // from a table costs little beside reading them).
        Tables::OctaveTables& o = tables->octave[i];
        float rowStep = std::fabs(field.inverseScale.y);
        for (int k = 0; k < i; ++k)
            rowStep = rowStep + rowStep;
        if (rowStep < kKeptRowStep)
            o.terms.resize(2 * blockCount);

        // Lattice row tables pay where neighbouring columns share lattice columns: the cells
        // must rise with the column, and every vector's low and high corner columns must lie
        // within one vector's width of its first lane's.
        bool rising = true;
        for (size_t k = 1; k < cells.size(); ++k)
            rising = rising && cells[k] >= cells[k - 1];
        const int64_t origin = cells.front();
        const int64_t extent = cells.back() - origin;
        if (!rising || extent > static_cast<int64_t>(cells.size()))
            continue;
        int64_t halfSpan = 0;
        int64_t blockSpan = 0;
        for (size_t b = 0; b < blockCount; ++b) {
            const int64_t* c = &cells[b * kBlockLanes];
            halfSpan = std::max({ halfSpan, c[3] - c[0], c[7] - c[4] });
            blockSpan = std::max(blockSpan, c[7] - c[0]);
        }
        if ((lanes == 8 ? blockSpan : halfSpan) > lanes - 2)
            continue;

        o.enabled = true;
        o.terms.resize(2 * blockCount);
        o.halfBlockSpan = static_cast<int32_t>(halfSpan);
        o.blockSpan = static_cast<int32_t>(blockSpan);
        // Columns origin .. origin + extent + 1 are read, and a vector's load from any low
        // corner column reads kBlockLanes columns; the tables are filled a block at a time.
        const size_t tableColumns = static_cast<size_t>(extent) + kBlockLanes + 1;
        o.columnHash.resize((tableColumns + kBlockLanes - 1) / kBlockLanes * kBlockLanes);
        for (size_t k = 0; k < o.columnHash.size(); ++k)
            o.columnHash[k] = CornerOffset(field.permutation[(origin + static_cast<int64_t>(k)) & kTableMask]);
        o.values.assign(2 * 3 * o.Size(), 0.0f);
        for (size_t b = 0; b < blockCount; ++b) {
            grain_kernels::BlockTerms& terms = tables->blocks[b * static_cast<size_t>(octaves) + static_cast<size_t>(i)];
            for (int lane = 0; lane < kBlockLanes; ++lane)
                terms.lowCell[lane] = static_cast<int32_t>(cells[b * kBlockLanes + static_cast<size_t>(lane)] - origin);
        }
    }
}

FBMFieldFast::RowSampler::~RowSampler() = default;

void FBMFieldFast::RowSampler::Row(int y, float* out)
{
    grain_kernels::NoiseRowInputs inputs;
    inputs.blocks = tables->blocks.data();
    inputs.columns = columns;
    inputs.octaves = octaves;
    inputs.corners = tables->corners.data();
    inputs.amplitude = field.amplitude;
    inputs.sums = tables->sums.data();
    float qy = static_cast<float>(y) * field.inverseScale.y;
    for (int i = 0; i < octaves; ++i) {
        const AxisTerms ay = SplitAxis(field.octaveOffsets[i].y + qy, false);
        qy = qy + qy;
        grain_kernels::OctaveRow& r = inputs.rows[i];
        r.lowRow = CornerOffset(static_cast<int32_t>(ay.cell & kTableMask));
        r.highRow = CornerOffset(static_cast<int32_t>((ay.cell + 1) & kTableMask));
        r.low = ay.low;
        r.high = ay.high;
        r.fade = ay.fade;
        r.oneMinusFade = 1.0f - ay.fade;
        r.weight = field.octaveWeights[i];

        Tables::OctaveTables& o = tables->octave[i];
        if (o.terms.empty())
            continue;
        // Two slots: going down the rows, the high lattice row's terms become the next low ones.
        // A row not in either is made in a slot the other side does not use.
        auto find = [&o](int32_t row) { return o.termsRow[0] == row ? 0 : (o.termsRow[1] == row ? 1 : -1); };
        int lowSlot = find(r.lowRow);
        int highSlot = find(r.highRow);
        r.lowTermsMade = lowSlot >= 0;
        r.highTermsMade = highSlot >= 0;
        if (lowSlot < 0) {
            lowSlot = highSlot == 0 ? 1 : 0;
            o.termsRow[lowSlot] = r.lowRow;
        }
        if (highSlot < 0) {
            highSlot = 1 - lowSlot;
            o.termsRow[highSlot] = r.highRow;
        }
        r.lowTerms = o.Terms(lowSlot);
        r.highTerms = o.Terms(highSlot);
        if (!o.enabled)
            continue;
        if (!r.lowTermsMade)
            tables->Fill(o, 0, r.lowRow);
        if (!r.highTermsMade)
            tables->Fill(o, 1, r.highRow);
        for (int g = 0; g < 3; ++g) {
            r.lowTable[g] = o.Table(0, g);
            r.highTable[g] = o.Table(1, g);
        }
        r.columnHash = o.columnHash.data();
        r.halfBlockSpan = o.halfBlockSpan;
        r.blockSpan = o.blockSpan;
    }
    grain_kernels::NoiseRow(inputs, out);
}
