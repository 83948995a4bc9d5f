// Texture pass: a structure-tensor response of the luminance gradients, mapped to a 0..1 band,
// smoothed, and stored as a mask at the image's depth.
#include "render/TexturePass.h"

#include "base/SampleTraits.h"
#include "base/AbortTester.h"
#include "base/PoolWork.h"
#include "render/RecursiveGaussianBlur.h"
#include "render/TextureMaskKernels.h"
#include "base/RenderException.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// Samples to 0..1: 1/255 at 8 bits, 2^-15 at 16 bits.
template <typename T> constexpr float kNormalise = 1.0f / static_cast<float>(SampleTraits<T>::unit);

// The smallest normaliser, so that an almost flat image does not blow its noise up to texture.
constexpr float kMinimumLargestResponse = 0.05f;
constexpr double kSmoothingSigma = 2.0;
// Rows handed to a thread at a time.
constexpr int kChunkRows = 32;

// Runs worker(take) on up to threadCount threads of the global pool (the calling thread takes
// part); take(rows) sets rows to the next chunk of kChunkRows rows of area (the last may be
// shorter) and returns true, or returns false once every chunk is taken. A thread held up by
// other work on the machine so delays no more than its own chunk. Returns when every worker has
// ended; the first exception a worker throws is rethrown then.
template <class Worker> void RunOverChunks(const IntRect& area, int threadCount, Worker&& worker)
{
    if (area.IsEmpty())
        return;
    const int chunks = (area.Height() + kChunkRows - 1) / kChunkRows;
    std::atomic<int> next { 0 };
    const auto take = [&](IntRect& rows) {
        const int chunk = next.fetch_add(1);
        if (chunk >= chunks)
            return false;
        const int top = area.top + chunk * kChunkRows;
        rows = IntRect(area.left, top, area.right, std::min(area.bottom, top + kChunkRows));
        return true;
    };
    const int workers = std::min(chunks, std::max(1, threadCount));
    ForEachIndexOnPool(workers, workers, [&](int) { worker(take); });
}

// Central differences of one row, with the one-pixel frame mirrored from inner: row y of
// the gradient planes over bounds, a frame row being a copy of its nearest inner row, with the
// gradients' products. Three of them roll down the image, so the gradients never take whole
// planes.
template <typename T> class GradientRows {
public:
    GradientRows(const SingleChannelImage<T>& luminance, const IntRect& inner)
        : source(luminance)
        , innerRect(inner)
        , width(luminance.Width())
        , stride((static_cast<size_t>(width) + kAlignFloats) / kAlignFloats * kAlignFloats)
        , storage(stride * 3 * kPlanes + kAlignFloats)
    {
        // Entry 1 of every row (inner's left edge) starts a cache line, so that the loads of
        // the response's own pixels are aligned and only their neighbours' straddle lines.
        const uintptr_t address = reinterpret_cast<uintptr_t>(storage.data() + 1);
        base = storage.data() + ((kAlignBytes - address % kAlignBytes) % kAlignBytes) / sizeof(float);
    }

    // Fills slot (0..2) with the gradients of row y (a row of bounds) and their products.
    void Fill(int slot, int y)
    {
        const int from = std::min(std::max(y, innerRect.top), innerRect.bottom - 1);
        float* gx = Plane(slot, 0);
        float* gy = Plane(slot, 1);
        texture_mask::GradientRow(source.PixelAddress(innerRect.left, from - 1),
            source.PixelAddress(innerRect.left, from), source.PixelAddress(innerRect.left, from + 1),
            innerRect.Width(), kNormalise<T>, gx + 1, gy + 1);
        gx[0] = gx[1];
        gy[0] = gy[1];
        gx[width - 1] = gx[width - 2];
        gy[width - 1] = gy[width - 2];
        texture_mask::GradientProducts(gx, gy, width, Plane(slot, 2), Plane(slot, 3), Plane(slot, 4));
    }

    // The planes of slot, from the column of inner's left edge.
    texture_mask::GradientPlanes Planes(int slot)
    {
        return { Plane(slot, 0) + 1, Plane(slot, 1) + 1, Plane(slot, 2) + 1, Plane(slot, 3) + 1,
            Plane(slot, 4) + 1 };
    }

private:
    // Per row: gx, gy, gx², gy², gx gy.
    static constexpr int kPlanes = 5;
    static constexpr size_t kAlignBytes = 64;
    static constexpr size_t kAlignFloats = kAlignBytes / sizeof(float);

    float* Plane(int slot, int plane)
    {
        return base + (static_cast<size_t>(plane) * 3 + static_cast<size_t>(slot)) * stride;
    }

    const SingleChannelImage<T>& source;
    const IntRect innerRect;
    const int width;
    // Floats between rows, a whole number of cache lines.
    const size_t stride;
    std::vector<float> storage;
    float* base = nullptr;
};

// The response vx vy - cv² - k (vx + vy)² of the centred 3 x 3 window statistics of the
// gradients at every pixel of inner; returns the largest response, at least
// kMinimumLargestResponse.
// Rows are the rows of inner to compute (all its columns); the frame is mirrored from the whole
// of inner, so bands of rows give the samples the whole would.
template <typename T>
float ComputeResponse(GradientRows<T>& gradients, const IntRect& inner, const IntRect& rows, float k,
    SingleChannelImage<float>& response)
{
    gradients.Fill(0, rows.top - 1);
    gradients.Fill(1, rows.top);
    float largest = kMinimumLargestResponse;
    for (int y = rows.top; y < rows.bottom; ++y) {
        // Row y + 1 goes into the slot that row y - 2 held.
        const int first = (y - rows.top) % 3;
        gradients.Fill((first + 2) % 3, y + 1);
        const texture_mask::GradientPlanes window[3]
            = { gradients.Planes(first), gradients.Planes((first + 1) % 3), gradients.Planes((first + 2) % 3) };
        largest = texture_mask::ResponseRow(
            window, inner.Width(), k, response.PixelAddress(inner.left, y), largest);
    }
    return largest;
}

void MapResponse(SingleChannelImage<float>& response, const IntRect& bounds, float largest)
{
    for (int y = bounds.top; y < bounds.bottom; ++y)
        texture_mask::BandWeightRow(response.PixelAddress(bounds.left, y), bounds.Width(), largest);
}

template <typename T>
void StoreMask(const SingleChannelImage<float>& smoothed, SingleChannelImage<T>& texture, const IntRect& bounds)
{
    for (int y = bounds.top; y < bounds.bottom; ++y)
        texture_mask::StoreMaskRow(smoothed.PixelAddress(bounds.left, y), texture.PixelAddress(bounds.left, y),
            bounds.Width());
}

} // namespace

// Moderate responses are texture; the strongest are isolated corners.
float TextureBandWeight(float h, float largest)
{
    const float t1 = 0.001f * largest;
    const float t2 = 0.4f * largest;
    const float t3 = 0.5f * largest;
    const float a = h < 0.0f ? 0.0f : h >= t1 ? 1.0f : h / t1;
    const float b = h < t2 ? 0.0f : h >= t3 ? 1.0f : (h - t2) / (t3 - t2);
    return a - b;
}

namespace {

// The response over bounds, its band and smoothing, and the mask from it.
template <typename T>
void MakeMask(const SingleChannelImage<T>& luminance, SingleChannelImage<T>& texture, AbortTester& abortTester,
    float strength, int threadCount, const IntRect& inner, SingleChannelImage<float>& response)
{
    const IntRect bounds = luminance.Bounds();
    const float k = 0.25f - 0.24f * strength;
    // The largest response is a maximum, so bands give the whole's; it is at least the
    // minimum, never not-a-number.
    float largest = kMinimumLargestResponse;
    std::mutex largestMutex;
    RunOverChunks(inner, threadCount, [&](const auto& take) {
        GradientRows<T> gradients(luminance, inner);
        float threadLargest = kMinimumLargestResponse;
        IntRect rows;
        while (take(rows)) {
            const float chunkLargest = ComputeResponse(gradients, inner, rows, k, response);
            threadLargest = chunkLargest > threadLargest ? chunkLargest : threadLargest;
        }
        std::lock_guard<std::mutex> lock(largestMutex);
        largest = threadLargest > largest ? threadLargest : largest;
    });
    MirrorPadFloatImage(response, inner);
    RunOverChunks(bounds, threadCount, [&](const auto& take) {
        IntRect rows;
        while (take(rows))
            MapResponse(response, rows, largest);
    });
    if (FloatImageGaussianBlurThreaded(response, abortTester, true, kSmoothingSigma, threadCount) != 0)
        throw RenderAbortException();
    RunOverChunks(bounds, threadCount, [&](const auto& take) {
        IntRect rows;
        while (take(rows))
            StoreMask(response, texture, rows);
    });
}

} // namespace

template <typename T>
void ApplyTexture(const SingleChannelImage<T>& luminance, SingleChannelImage<T>& texture,
    AbortTester& abortTester, float strength, int threadCount, ScratchArena::SharedPages* responsePages)
{
    const IntRect bounds = luminance.Bounds();
    if (texture.Bounds() != bounds)
        throw RenderException();
    if (texture.IsEmpty())
        return;
    if (luminance.IsEmpty())
        throw RenderException();
    const IntRect inner = bounds.Expanded(-1);
    if (inner.IsEmpty()) {
        texture.Fill(T(0));
        return;
    }

    // The response fills inner and its mirrored frame covers the rest: no clearing needed. Once
    // the mask is made it goes, and with responsePages its pages are kept for the blocks that
    // come next, those and no others (every page given back later goes to the system).
    {
        SingleChannelImage<float> response = SingleChannelImage<float>::Uncleared(bounds);
        MakeMask(luminance, texture, abortTester, strength, threadCount, inner, response);
        if (responsePages)
            responsePages->Open();
    }
    if (responsePages)
        responsePages->Close();
}

template void ApplyTexture<uint8_t>(const SingleChannelImage<uint8_t>&, SingleChannelImage<uint8_t>&, AbortTester&,
    float, int, ScratchArena::SharedPages*);
template void ApplyTexture<uint16_t>(const SingleChannelImage<uint16_t>&, SingleChannelImage<uint16_t>&, AbortTester&,
    float, int, ScratchArena::SharedPages*);
