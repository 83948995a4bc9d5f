// Shared steps of the image file codecs.
#include "app/CodecSupport.h"

#include "app/ImageIOException.h"
#include "base/PoolWork.h"

#include <QThreadPool>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Buffers from this size on are faulted in by the pool before the decode.
constexpr size_t kParallelFaultBytes = size_t(8) << 20;
// The pieces the pool takes: huge pages, so that no two threads fault the same one.
constexpr size_t kFaultPiece = size_t(2) << 20;
constexpr size_t kPageBytes = 4096;

// A decoder fills its buffer row by row on one thread, and the first write to each fresh page
// costs a fault that can take longer than the decoding itself (a 12-megapixel photograph spent
// more than half its decode on them). The pool's free threads take those faults side by side
// first, with the calling thread among them (ForEachIndexOnPool, so any thread may load). The
// buffer is zero-filled, so writing a zero into each page keeps it as it is.
void FaultInPages(uint8_t* data, size_t bytes)
{
    if (!data || bytes < kParallelFaultBytes)
        return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t end = begin + bytes;
    std::vector<uintptr_t> starts { begin };
    for (uintptr_t at = (begin / kFaultPiece + 1) * kFaultPiece; at < end; at += kFaultPiece)
        starts.push_back(at);
    ForEachIndexOnPool(static_cast<int>(starts.size()), QThreadPool::globalInstance()->maxThreadCount(),
        [&starts, end](int i) {
            const uintptr_t start = starts[static_cast<size_t>(i)];
            const uintptr_t pieceEnd = std::min<uintptr_t>(end, (start / kFaultPiece + 1) * kFaultPiece);
            for (uintptr_t at = start; at < pieceEnd; at = (at / kPageBytes + 1) * kPageBytes)
                *reinterpret_cast<volatile uint8_t*>(at) = 0;
        });
}

} // namespace

namespace CodecSupport {

std::shared_ptr<QVImageBuffer> AllocateRgb(
    uint64_t width, uint64_t height, int bytesPerSample, const DecodeLimits& limits)
{
    constexpr uint64_t kMaxSide = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (width == 0 || height == 0)
        throw ImageIOException::CannotReadProperties(QStringLiteral("image has no pixels"));
    if (width > kMaxSide || height > kMaxSide || limits.maxPixels <= 0
        || width > static_cast<uint64_t>(limits.maxPixels) / height)
        throw ImageIOException::TooLarge(width, height);
    auto buffer = std::make_shared<QVImageBuffer>(
        IntRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)), 3, bytesPerSample);
    FaultInPages(buffer->data, static_cast<size_t>(buffer->rowBytes) * static_cast<size_t>(height));
    return buffer;
}

} // namespace CodecSupport
