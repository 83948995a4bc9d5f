// Separable tap resamplers with a ring of filtered rows, and nearest-neighbour copies.
#include "imaging/ResampleFilters.h"

#include "imaging/ResampleKernels.h"

#include "base/QVMath.h"
#include "base/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace {

// Source positions far outside any image are held to this before they become integers, so
// the conversion stays defined; they are clamped into the source afterwards anyway.
constexpr float kPositionLimit = 1.0e9f;

int TruncateToInt(float v)
{
    return static_cast<int>(std::max(-kPositionLimit, std::min(kPositionLimit, v)));
}

int FloorToInt(float v)
{
    return static_cast<int>(std::floor(std::max(-kPositionLimit, std::min(kPositionLimit, v))));
}

// Destination coordinate to source position along one axis, all in single precision.
struct AxisMapping {
    float scale;
    float sourceCentre;
    float destinationCentre;

    AxisMapping(int sourceStart, int sourceLength, int destinationStart, int destinationLength)
        : scale(static_cast<float>(sourceLength) / static_cast<float>(destinationLength))
        , sourceCentre(static_cast<float>(sourceStart) + (static_cast<float>(sourceLength) - 1.0f) * 0.5f)
        , destinationCentre(
              static_cast<float>(destinationStart) + (static_cast<float>(destinationLength) - 1.0f) * 0.5f)
    {
    }

    float SourcePosition(int destination) const
    {
        return (static_cast<float>(destination) - destinationCentre) * scale + sourceCentre;
    }
};

// Offset from start of coordinate q, mirrored once about the edge pixel without repeating it;
// positions that one mirroring does not bring inside are held to the nearest edge.
int MirrorOnce(int q, int start, int length)
{
    int64_t r = static_cast<int64_t>(q) - start;
    if (r < 0)
        r = -r;
    else if (r >= length)
        r = 2 * static_cast<int64_t>(length) - 2 - r;
    if (r < 0)
        r = 0;
    else if (r >= length)
        r = length - 1;
    return static_cast<int>(r);
}

void RequireSameLayout(ptrdiff_t sourcePixelStep, ptrdiff_t destinationPixelStep)
{
    if (sourcePixelStep != destinationPixelStep || sourcePixelStep <= 0)
        throw std::invalid_argument("resampling needs images with the same samples per pixel");
}

// Tap positions (mirrored, as offsets from the source's start) and normalised weights of every
// destination coordinate along one axis, Taps entries per coordinate.
template <int Taps>
void ComputeAxisTaps(const AxisMapping& mapping, int destinationStart, int destinationLength, int sourceStart,
    int sourceLength, const std::vector<float>& table, bool distanceFromFraction,
    std::vector<ptrdiff_t>& tapOffsets, std::vector<float>& weights, std::vector<int>* windowStarts)
{
    constexpr int half = Taps / 2;
    constexpr float lookupScale = Taps == 4 ? 0.5f : 0.25f;
    const int lastEntry = static_cast<int>(table.size()) - 1;
    const float lastEntryFloat = static_cast<float>(lastEntry);

    for (int index = 0; index < destinationLength; ++index) {
        const float p = mapping.SourcePosition(destinationStart + index);
        const int i = TruncateToInt(p);
        const int first = i - (half - 1);
        const float fraction = p - static_cast<float>(i);
        float raw[Taps];
        float sum = 0.0f;
        for (int k = 0; k < Taps; ++k) {
            // Columns measure from the fraction, rows from the tap's position; the two agree
            // but for rounding.
            const float distance = distanceFromFraction ? fraction + static_cast<float>(half - 1 - k)
                                                        : p - static_cast<float>(first + k);
            const float scaled = std::fabs(distance) * lookupScale * lastEntryFloat;
            const int entry = scaled >= lastEntryFloat ? lastEntry : static_cast<int>(scaled);
            raw[k] = table[static_cast<size_t>(entry)];
            sum += raw[k];
        }
        const float inverse = 1.0f / sum;
        for (int k = 0; k < Taps; ++k) {
            const size_t slot = static_cast<size_t>(index) * Taps + k;
            weights[slot] = raw[k] * inverse;
            tapOffsets[slot] = MirrorOnce(first + k, sourceStart, sourceLength);
        }
        if (windowStarts)
            (*windowStarts)[static_cast<size_t>(index)] = first;
    }
}

// One source row filtered horizontally into width × Channels floats.
// Channels = 0 means the count is only known at run time.
template <typename T, int Taps, int Channels>
void FilterRow(const T* sourceRow, float* out, int width, int runtimeChannels, const ptrdiff_t* columnOffsets,
    const float* weights)
{
    const int channels = Channels > 0 ? Channels : runtimeChannels;
    for (int x = 0; x < width; ++x) {
        const ptrdiff_t* taps = columnOffsets + static_cast<size_t>(x) * Taps;
        const float* w = weights + static_cast<size_t>(x) * Taps;
        float* target = out + static_cast<size_t>(x) * channels;
        for (int s = 0; s < channels; ++s) {
            float sum = 0.0f;
            for (int k = 0; k < Taps; ++k)
                sum += w[k] * static_cast<float>(sourceRow[taps[k] + s]);
            target[s] = sum;
        }
    }
}

// Sums the window's filtered rows with the row weights, in window order, and writes one
// destination row of n samples.
template <typename T, int Taps>
void VerticalPass(const float* const* rows, const float* w, T* out, size_t n)
{
    if constexpr (Taps == 4)
        ResampleKernels::WeightRows4(rows, w, out, n);
    else
        ResampleKernels::WeightRows8(rows, w, out, n);
}

// FilterThreeChannels over pixels first..last.
template <typename T, int Taps>
void FilterThreeChannelPixels(
    const T* sourceRow, float* out, int first, int last, const ptrdiff_t* columnOffsets, const float* weights)
{
    if (last <= first)
        return;
    const size_t at = static_cast<size_t>(first);
    if constexpr (Taps == 4)
        ResampleKernels::FilterThreeChannels4(sourceRow, out + at * 3, static_cast<size_t>(last - first),
            columnOffsets + at * Taps, weights + at * Taps);
    else
        ResampleKernels::FilterThreeChannels8(sourceRow, out + at * 3, static_cast<size_t>(last - first),
            columnOffsets + at * Taps, weights + at * Taps);
}

// FilterRow for three channels: the pixels whose taps leave a sample to spare in the source
// row and whose output leaves a float to spare in the row buffer go four lanes at a time, and
// among them those of adjacentStart..adjacentEnd, whose taps lie on consecutive source pixels,
// two pixels at a time.
template <typename T, int Taps>
void FilterThreeChannelRow(const T* sourceRow, float* out, int width, int vectorWidth, int adjacentStart,
    int adjacentEnd, const ptrdiff_t* columnOffsets, const float* weights)
{
    const int vectorCount = std::max(std::min(width, vectorWidth), 0);
    if constexpr (std::is_integral_v<T> && Taps == 4) {
        if (adjacentEnd > adjacentStart) {
            FilterThreeChannelPixels<T, Taps>(sourceRow, out, 0, adjacentStart, columnOffsets, weights);
            const size_t at = static_cast<size_t>(adjacentStart);
            ResampleKernels::FilterThreeChannelsAdjacent4(sourceRow, out + at * 3,
                static_cast<size_t>(adjacentEnd - adjacentStart), columnOffsets + at * Taps, weights + at * Taps);
            FilterThreeChannelPixels<T, Taps>(sourceRow, out, adjacentEnd, vectorCount, columnOffsets, weights);
        } else {
            FilterThreeChannelPixels<T, Taps>(sourceRow, out, 0, vectorCount, columnOffsets, weights);
        }
    } else {
        FilterThreeChannelPixels<T, Taps>(sourceRow, out, 0, vectorCount, columnOffsets, weights);
    }
    const int rest = width - vectorCount;
    FilterRow<T, Taps, 3>(sourceRow, out + static_cast<size_t>(vectorCount) * 3, rest, 3,
        columnOffsets + static_cast<size_t>(vectorCount) * Taps, weights + static_cast<size_t>(vectorCount) * Taps);
}

// FilterRow for one channel: the laid-out leading pixels through the vector kernel, the rest
// through the plain loop.
template <typename T, int Taps>
void FilterOneChannelRow(const T* sourceRow, float* out, int width, const ResampleKernels::OneChannelTaps& laidOut,
    const ptrdiff_t* columnOffsets, const float* weights)
{
    if (laidOut.count > 0)
        ResampleKernels::FilterOneChannel(sourceRow, out, laidOut);
    const int start = static_cast<int>(laidOut.count);
    FilterRow<T, Taps, 1>(sourceRow, out + start, width - start, 1,
        columnOffsets + static_cast<size_t>(start) * Taps, weights + static_cast<size_t>(start) * Taps);
}

} // namespace

namespace QVImageUtils {

// The working arrays of one separable resampling, and the ring of filtered source rows that
// consecutive destination rows share.
template <typename T, int Taps> struct TapRows {
    TapRows(const Image<T>& source, const IntRect& sourceRect, const IntRect& destinationRect, const IntRect& target,
        const std::vector<float>& kernelTable);
    // Destination row j of target (0 = its top) into out, whose samples follow one another.
    void Row(int j, T* out);

    const Image<T>& source;
    int channels;
    int width;
    size_t rowLength;
    std::vector<ptrdiff_t> columnOffsets;
    std::vector<float> columnWeights;
    std::vector<ptrdiff_t> rowOffsets;
    std::vector<float> rowWeights;
    std::vector<int> windowStarts;
    std::vector<float> ring;
    ResampleKernels::OneChannelTaps oneChannelTaps;
    int vectorWidth = 0;
    int adjacentStart = 0;
    int adjacentEnd = 0;
    void (*filterRow)(const T*, float*, int, int, const ptrdiff_t*, const float*) = nullptr;
    // Ring slot s holds the filtered window row whose number is s modulo Taps, so that
    // consecutive destination rows filter each shared source row once.
    int slotRow[Taps];
    bool slotFilled[Taps] = {};
};

template <typename T, int Taps>
TapRows<T, Taps>::TapRows(const Image<T>& source_, const IntRect& sourceRect, const IntRect& destinationRect,
    const IntRect& target, const std::vector<float>& kernelTable)
    : source(source_)
    , channels(static_cast<int>(source_.pixelStep))
    , width(target.Width())
    , rowLength(static_cast<size_t>(target.Width()) * static_cast<size_t>(source_.pixelStep))
{
    const IntRect sourceBounds = source.Bounds();
    if (source.IsEmpty())
        throw std::invalid_argument("resampling from an empty image");
    if (kernelTable.empty())
        throw std::invalid_argument("resampling needs a kernel table");
    if (sourceRect.IsEmpty() || destinationRect.IsEmpty())
        throw std::invalid_argument("resampling needs rectangles with area");
    const int height = target.Height();

    // Everything is allocated before the first destination sample is written.
    columnOffsets.resize(static_cast<size_t>(width) * Taps);
    columnWeights.resize(columnOffsets.size());
    rowOffsets.resize(static_cast<size_t>(height) * Taps);
    rowWeights.resize(rowOffsets.size());
    windowStarts.resize(static_cast<size_t>(height));
    ring.resize(rowLength * Taps);

    const AxisMapping xMapping(
        sourceRect.left, sourceRect.Width(), destinationRect.left, destinationRect.Width());
    const AxisMapping yMapping(
        sourceRect.top, sourceRect.Height(), destinationRect.top, destinationRect.Height());
    ComputeAxisTaps<Taps>(xMapping, target.left, width, sourceBounds.left, sourceBounds.Width(), kernelTable,
        true, columnOffsets, columnWeights, nullptr);
    ComputeAxisTaps<Taps>(yMapping, target.top, height, sourceBounds.top, sourceBounds.Height(), kernelTable,
        false, rowOffsets, rowWeights, &windowStarts);
    for (ptrdiff_t& offset : columnOffsets)
        offset *= channels;

    filterRow = &FilterRow<T, Taps, 0>;
    if (channels == 1)
        filterRow = &FilterRow<T, Taps, 1>;
    else if (channels == 4)
        filterRow = &FilterRow<T, Taps, 4>;
    // Three channels go four lanes at a time over the leading pixels whose taps all stay left
    // of the source's last column (the fourth lane reads the next pixel's first sample) and
    // that are not the row's last pixel (the fourth lane's result lands on the next pixel).
    // One channel goes a vector of pixels at a time over the leading pixels whose taps' 32-bit
    // words (an integer sample and the bytes after it) all stay inside the source row.
    if (channels == 1) {
        int oneChannelWidth = 0;
        const ptrdiff_t wordSamples = ResampleKernels::kOneChannelReadPast<T> + 1;
        const ptrdiff_t limit = static_cast<ptrdiff_t>(sourceBounds.Width()) - wordSamples;
        while (oneChannelWidth < width) {
            const ptrdiff_t* taps = columnOffsets.data() + static_cast<size_t>(oneChannelWidth) * Taps;
            if (*std::max_element(taps, taps + Taps) > limit)
                break;
            ++oneChannelWidth;
        }
        const std::vector<int32_t> narrowOffsets(
            columnOffsets.begin(), columnOffsets.begin() + static_cast<ptrdiff_t>(oneChannelWidth) * Taps);
        oneChannelTaps = ResampleKernels::LayOutOneChannelTaps<T>(
            Taps, narrowOffsets.data(), columnWeights.data(), static_cast<size_t>(oneChannelWidth));
    }
    if (channels == 3) {
        const ptrdiff_t lastColumn = static_cast<ptrdiff_t>(sourceBounds.Width() - 1) * channels;
        while (vectorWidth < width - 1) {
            const ptrdiff_t* taps = columnOffsets.data() + static_cast<size_t>(vectorWidth) * Taps;
            if (*std::max_element(taps, taps + Taps) >= lastColumn)
                break;
            ++vectorWidth;
        }
        // Among those, the run of pixels whose taps lie on consecutive source pixels (all but
        // the mirrored ones near the edges) with 16 samples from the first tap on inside the row.
        if constexpr (std::is_integral_v<T> && Taps == 4) {
            const ptrdiff_t rowSamples = static_cast<ptrdiff_t>(sourceBounds.Width()) * channels;
            auto adjacent = [&](int x) {
                const ptrdiff_t* taps = columnOffsets.data() + static_cast<size_t>(x) * Taps;
                for (int k = 1; k < Taps; ++k)
                    if (taps[k] != taps[0] + 3 * k)
                        return false;
                return taps[0] >= 0 && taps[0] + 16 <= rowSamples;
            };
            while (adjacentStart < vectorWidth && !adjacent(adjacentStart))
                ++adjacentStart;
            adjacentEnd = adjacentStart;
            while (adjacentEnd < vectorWidth && adjacent(adjacentEnd))
                ++adjacentEnd;
        }
    }
}

template <typename T, int Taps> void TapRows<T, Taps>::Row(int j, T* out)
{
    const T* sourceData = source.Data();
    const int windowStart = windowStarts[static_cast<size_t>(j)];
    const float* rows[Taps];
    for (int k = 0; k < Taps; ++k) {
        const int row = windowStart + k;
        const int slot = Positive_iMod(row, Taps);
        float* slotData = ring.data() + static_cast<size_t>(slot) * rowLength;
        if (!slotFilled[slot] || slotRow[slot] != row) {
            const T* sourceRow = sourceData + rowOffsets[static_cast<size_t>(j) * Taps + k] * source.rowStep;
            if (channels == 3)
                FilterThreeChannelRow<T, Taps>(sourceRow, slotData, width, vectorWidth, adjacentStart, adjacentEnd,
                    columnOffsets.data(), columnWeights.data());
            else if (channels == 1)
                FilterOneChannelRow<T, Taps>(
                    sourceRow, slotData, width, oneChannelTaps, columnOffsets.data(), columnWeights.data());
            else
                filterRow(sourceRow, slotData, width, channels, columnOffsets.data(), columnWeights.data());
            slotRow[slot] = row;
            slotFilled[slot] = true;
        }
        rows[k] = slotData;
    }
    const float* w = rowWeights.data() + static_cast<size_t>(j) * Taps;
    VerticalPass<T, Taps>(rows, w, out, rowLength);
}

template <typename T>
FourTapRows<T>::FourTapRows(const Image<T>& source, const IntRect& sourceRect, const IntRect& destinationRect,
    const IntRect& target, const std::vector<float>& kernelTable)
    : rows(std::make_unique<TapRows<T, 4>>(source, sourceRect, destinationRect, target, kernelTable))
    , height(target.Height())
{
}

template <typename T> FourTapRows<T>::~FourTapRows() = default;

template <typename T> void FourTapRows<T>::Next(T* out)
{
    if (next < height)
        rows->Row(next++, out);
}

} // namespace QVImageUtils

namespace {

template <typename T, int Taps>
void ScaleImageTaps(Image<T>& destination, const Image<T>& source, const IntRect& sourceRect,
    const IntRect& destinationRect, const std::vector<float>& kernelTable)
{
    const IntRect target = destination.Bounds();
    if (target.IsEmpty() || destination.Data() == nullptr)
        return;
    RequireSameLayout(source.pixelStep, destination.pixelStep);
    QVImageUtils::TapRows<T, Taps> rows(source, sourceRect, destinationRect, target, kernelTable);
    for (int j = 0; j < target.Height(); ++j)
        rows.Row(j, destination.PixelAddress(target.left, target.top + j));
}

void CopySamples(uint8_t* to, const uint8_t* from, size_t bytes)
{
    std::memcpy(to, from, bytes);
}

} // namespace

namespace QVImageUtils {

template <typename T>
void ScaleImage4tap(Image<T>& destination, const Image<T>& source, const IntRect& sourceRect,
    const IntRect& destinationRect, const std::vector<float>& kernelTable)
{
    ScaleImageTaps<T, 4>(destination, source, sourceRect, destinationRect, kernelTable);
}

template <typename T>
void ScaleImage8tap(Image<T>& destination, const Image<T>& source, const IntRect& sourceRect,
    const IntRect& destinationRect, const std::vector<float>& kernelTable)
{
    ScaleImageTaps<T, 8>(destination, source, sourceRect, destinationRect, kernelTable);
}

template <typename T>
void ScaleImageNearestNeighbor(
    Image<T>& destination, const Image<T>& source, const IntRect& sourceRect, const IntRect& destinationRect)
{
    const IntRect target = destination.Bounds();
    if (target.IsEmpty() || destination.Data() == nullptr)
        return;
    RequireSameLayout(source.pixelStep, destination.pixelStep);
    if (source.IsEmpty())
        throw std::invalid_argument("resampling from an empty image");
    if (sourceRect.IsEmpty() || destinationRect.IsEmpty())
        throw std::invalid_argument("resampling needs rectangles with area");

    IntRect readable = source.Bounds().Intersection(sourceRect);
    if (readable.IsEmpty())
        readable = source.Bounds();

    const AxisMapping xMapping(
        sourceRect.left, sourceRect.Width(), destinationRect.left, destinationRect.Width());
    const AxisMapping yMapping(
        sourceRect.top, sourceRect.Height(), destinationRect.top, destinationRect.Height());
    std::vector<int> columns(static_cast<size_t>(target.Width()));
    for (int x = target.left; x < target.right; ++x) {
        const int p = FloorToInt(xMapping.SourcePosition(x) + 0.5f);
        columns[static_cast<size_t>(x - target.left)]
            = std::min(std::max(p, readable.left), readable.right - 1);
    }
    const size_t pixelBytes = static_cast<size_t>(destination.pixelStep) * sizeof(T);
    for (int y = target.top; y < target.bottom; ++y) {
        const int p = FloorToInt(yMapping.SourcePosition(y) + 0.5f);
        const int sourceY = std::min(std::max(p, readable.top), readable.bottom - 1);
        T* out = destination.PixelAddress(target.left, y);
        for (int x = 0; x < target.Width(); ++x) {
            const T* in = source.PixelAddress(columns[static_cast<size_t>(x)], sourceY);
            CopySamples(reinterpret_cast<uint8_t*>(out + static_cast<ptrdiff_t>(x) * destination.pixelStep),
                reinterpret_cast<const uint8_t*>(in), pixelBytes);
        }
    }
}

template <typename T>
void ScaleImageNearestNeighborShift(
    Image<T>& destination, const Image<T>& source, const IntRect& sourceRect, const IntRect& destinationRect)
{
    const IntRect target = destination.Bounds();
    if (target.IsEmpty() || destination.Data() == nullptr)
        return;
    RequireSameLayout(source.pixelStep, destination.pixelStep);
    if (source.Bounds() == target) {
        destination.CopyFrom(source, source.Bounds());
        return;
    }
    if (source.IsEmpty())
        throw std::invalid_argument("resampling from an empty image");
    if (sourceRect.IsEmpty() || destinationRect.IsEmpty())
        throw std::invalid_argument("resampling needs rectangles with area");

    const IntRect sourceBounds = source.Bounds();
    const AxisMapping xMapping(
        sourceRect.left, sourceRect.Width(), destinationRect.left, destinationRect.Width());
    const AxisMapping yMapping(
        sourceRect.top, sourceRect.Height(), destinationRect.top, destinationRect.Height());
    // One byte offset per destination column and per destination row.
    std::vector<ptrdiff_t> columnOffsets(static_cast<size_t>(target.Width()));
    std::vector<ptrdiff_t> rowOffsets(static_cast<size_t>(target.Height()));
    const ptrdiff_t pixelBytes = source.buffer.pixelBytes;
    for (int x = target.left; x < target.right; ++x) {
        const int p = FloorToInt(xMapping.SourcePosition(x) + 0.5f) - sourceBounds.left;
        columnOffsets[static_cast<size_t>(x - target.left)]
            = std::min(std::max(p, 0), sourceBounds.Width() - 1) * pixelBytes;
    }
    for (int y = target.top; y < target.bottom; ++y) {
        const int p = FloorToInt(yMapping.SourcePosition(y) + 0.5f) - sourceBounds.top;
        rowOffsets[static_cast<size_t>(y - target.top)]
            = std::min(std::max(p, 0), sourceBounds.Height() - 1) * source.buffer.rowBytes;
    }
    const size_t copyBytes = static_cast<size_t>(destination.buffer.pixelBytes);
    const uint8_t* sourceData = source.buffer.data;
    for (int y = target.top; y < target.bottom; ++y) {
        uint8_t* out = destination.buffer.PixelAddress(target.left, y);
        const uint8_t* row = sourceData + rowOffsets[static_cast<size_t>(y - target.top)];
        for (size_t x = 0; x < columnOffsets.size(); ++x)
            CopySamples(out + x * copyBytes, row + columnOffsets[x], copyBytes);
    }
}

#define TOLVAN_INSTANTIATE_RESAMPLERS(T)                                                                     \
    template class FourTapRows<T>;                                                                           \
    template void ScaleImage4tap<T>(                                                                         \
        Image<T>&, const Image<T>&, const IntRect&, const IntRect&, const std::vector<float>&);              \
    template void ScaleImage8tap<T>(                                                                         \
        Image<T>&, const Image<T>&, const IntRect&, const IntRect&, const std::vector<float>&);              \
    template void ScaleImageNearestNeighbor<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&);  \
    template void ScaleImageNearestNeighborShift<T>(                                                         \
        Image<T>&, const Image<T>&, const IntRect&, const IntRect&);

TOLVAN_INSTANTIATE_RESAMPLERS(uint8_t)
TOLVAN_INSTANTIATE_RESAMPLERS(uint16_t)
TOLVAN_INSTANTIATE_RESAMPLERS(float)

#undef TOLVAN_INSTANTIATE_RESAMPLERS

} // namespace QVImageUtils
