// Filter-type dispatch of resampling and the kernel tables of the tap filters.
#include "imaging/ResampleImage.h"

#include "imaging/ResampleFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

constexpr int kLastEntry = kResampleKernelTableSize - 1;
constexpr double kPi = 3.141592654;

// Tap distance of entry i: the table spans 0..2 for 4 taps and 0..4 for 8 taps.
float TapDistance(int entry, float span)
{
    // The divisor is fixed rather than taken from kLastEntry, so the table size and this number
    // have to change together. With span 2, entry 5000 stands for distance 10000 / 9999, about
    // 1.0001.
    return (static_cast<float>(entry) * span) / 9999.0f;
}

// Tent that falls from 1 / f at distance 0 to zero at distance f, where the clamp holds it. For f
// = 1.5, distance 0.75 gives t = 0.5 and an entry of about 0.333. The resamplers divide each tap
// set by its sum, so the 1 / f scale cancels out there.
void FillTriangle(std::vector<float>& table, float f)
{
    const float inverse = 1.0f / f;
    for (int i = 0; i <= kLastEntry; ++i) {
        const float t = std::min(TapDistance(i, 2.0f), f) / f;
        table[static_cast<size_t>(i)] = (1.0f - t) * inverse;
    }
}

// Piecewise cubic that is 1 at distance 0 and 0 at 1 and 2, so a position exactly on a source
// pixel reproduces it. Halfway between pixels the four taps get -0.0625, 0.5625, 0.5625 and
// -0.0625, which sum to 1. It takes no factor and never widens.
void FillBicubic(std::vector<float>& table)
{
    for (int i = 0; i <= kLastEntry; ++i) {
        const float x = TapDistance(i, 2.0f);
        float value = 0.0f;
        if (x <= 1.0f)
            value = (1.5f * x * x * x) + (-2.5f * x * x) + 1.0f;
        else if (x <= 2.0f)
            value = (-0.5f * x * x * x) + (2.5f * x * x) + (-4.0f * x) + 2.0f;
        table[static_cast<size_t>(i)] = value;
    }
}

// The table spans distances up to 4, but the curve reaches zero at f, so a larger f brings more of
// the eight taps into play.
void FillWindowedSinc(std::vector<float>& table, float f)
{
    const float inverse = 1.0f / f;
    for (int i = 0; i <= kLastEntry; ++i) {
        const float t = std::min(TapDistance(i, 4.0f), f) / f;
        double value = 1.0;
        // At t = 0 the formula would be 0 / 0; the limit, 1, is used instead.
        if (t != 0.0f) {
            // sinc(t) × sinc(t / 2); beyond t = 1 it stays at its value at 1, zero but for the
            // rounding of pi.
            const double a = t * kPi;
            value = (2.0 * std::sin(a)) * std::sin(0.5 * a) / (a * kPi * t);
        }
        table[static_cast<size_t>(i)] = static_cast<float>(value) * inverse;
    }
}

std::shared_ptr<const std::vector<float>> BuildTable(int filterType, float f)
{
    auto table = std::make_shared<std::vector<float>>(kResampleKernelTableSize, 0.0f);
    switch (filterType) {
    case kResampleTriangle:
        FillTriangle(*table, f);
        break;
    case kResampleBicubic:
        FillBicubic(*table);
        break;
    case kResampleWindowedSinc:
    case kResampleWindowedSincUnwidened:
        FillWindowedSinc(*table, f);
        break;
    default:
        return nullptr;
    }
    return table;
}

// Tables shared across calls and threads, keyed by type and the factor's bit pattern. The cache
// is cleared when it grows past a few dozen factors.
class KernelTableCache {
public:
    std::shared_ptr<const std::vector<float>> Get(int filterType, float f)
    {
        // Comparing bits gives the map a strict order for every float, NaN included; factors that
        // differ in the last bit get separate tables.
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        const std::pair<int, uint32_t> key(filterType, bits);
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = tables.find(key);
            if (found != tables.end())
                return found->second;
        }
        // Built outside the lock; two threads may build the same table, and both are equal.
        std::shared_ptr<const std::vector<float>> table = BuildTable(filterType, f);
        std::lock_guard<std::mutex> lock(mutex);
        // Callers hold shared pointers, so clearing leaves tables in use alive.
        if (tables.size() >= kMaxTables)
            tables.clear();
        // If another thread stored this key meanwhile, emplace keeps that entry and this caller
        // uses its own equal table.
        tables.emplace(key, table);
        return table;
    }

private:
    static constexpr size_t kMaxTables = 64;
    std::mutex mutex;
    std::map<std::pair<int, uint32_t>, std::shared_ptr<const std::vector<float>>> tables;
};

KernelTableCache& TableCache()
{
    static KernelTableCache cache;
    return cache;
}

} // namespace

// The axis with the stronger reduction sets one factor for both axes. Reducing 201 × 101 to 101 ×
// 101 gives ratios 2 and 1, hence 1.8. Enlargements stay at 1, and the cap of 2 matches the reach
// of the 4-tap table.
float ResampleSupportFactor(const IntRect& sourceRect, const IntRect& destinationRect)
{
    auto ratio = [](int sourceLength, int destinationLength) {
        // Spans count the steps between pixel centres; the floor of 1 keeps a one-pixel side from
        // dividing by zero.
        const int sourceSpan = std::max(sourceLength - 1, 1);
        const int destinationSpan = std::max(destinationLength - 1, 1);
        return static_cast<float>(sourceSpan) / static_cast<float>(destinationSpan);
    };
    const float rx = ratio(sourceRect.Width(), destinationRect.Width());
    const float ry = ratio(sourceRect.Height(), destinationRect.Height());
    const float f = 0.9f * std::max(rx, ry);
    return std::min(std::max(f, 1.0f), 2.0f);
}

std::shared_ptr<const std::vector<float>> ResampleKernelTable(int filterType, float supportFactor)
{
    switch (filterType) {
    case kResampleTriangle:
    case kResampleWindowedSinc:
        return TableCache().Get(filterType, supportFactor);
    case kResampleBicubic:
    case kResampleWindowedSincUnwidened:
        // A constant factor lets every scale share one cached table per type.
        return TableCache().Get(filterType, 1.0f);
    default:
        return nullptr;
    }
}

template <typename T>
void ResampleImage(Image<T>& destination, const Image<T>& source, const IntRect& sourceRect,
    const IntRect& destinationRect, int filterType)
{
    // Equal sizes skip the filters for every filterType, even an unknown one.
    if (sourceRect.Width() == destinationRect.Width() && sourceRect.Height() == destinationRect.Height()) {
        destination.CopyFrom(source, source.Bounds());
        return;
    }
    switch (static_cast<uint32_t>(filterType)) {
    case kResampleNearestNeighbor:
        QVImageUtils::ScaleImageNearestNeighbor(destination, source, sourceRect, destinationRect);
        break;
    case kResampleTriangle:
    case kResampleBicubic: {
        // Holding the pointer here keeps the table alive while rows are filtered, even if another
        // thread clears the cache. It is not null for the types that reach this case.
        const auto table
            = ResampleKernelTable(filterType, ResampleSupportFactor(sourceRect, destinationRect));
        QVImageUtils::ScaleImage4tap(destination, source, sourceRect, destinationRect, *table);
        break;
    }
    case kResampleWindowedSinc:
    case kResampleWindowedSincUnwidened: {
        const auto table
            = ResampleKernelTable(filterType, ResampleSupportFactor(sourceRect, destinationRect));
        QVImageUtils::ScaleImage8tap(destination, source, sourceRect, destinationRect, *table);
        break;
    }
    case kResampleNearestNeighborShift:
        QVImageUtils::ScaleImageNearestNeighborShift(destination, source, sourceRect, destinationRect);
        break;
    // An unknown type leaves the destination untouched and reports nothing.
    default:
        break;
    }
}

// The template body lives in this source file, so another sample type needs its own instantiation
// here to link.
template void ResampleImage<uint8_t>(
    Image<uint8_t>&, const Image<uint8_t>&, const IntRect&, const IntRect&, int);
template void ResampleImage<uint16_t>(
    Image<uint16_t>&, const Image<uint16_t>&, const IntRect&, const IntRect&, int);
