// Shared steps of the image file codecs.
#include "app/CodecSupport.h"

#include "app/ImageIOException.h"
#include "base/PoolWork.h"

#include <QThreadPool>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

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
    // Piece i is the buffer's part of the i-th huge page it touches.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t end = begin + bytes;
    const uintptr_t firstPiece = begin / kFaultPiece;
    const auto pieces = static_cast<int>((end - 1) / kFaultPiece - firstPiece + 1);
    ForEachIndexOnPool(pieces, QThreadPool::globalInstance()->maxThreadCount(), [=](int i) {
        const uintptr_t pieceBegin = std::max(begin, (firstPiece + uintptr_t(i)) * kFaultPiece);
        const uintptr_t pieceEnd = std::min(end, (firstPiece + uintptr_t(i) + 1) * kFaultPiece);
        for (uintptr_t at = pieceBegin; at < pieceEnd; at = (at / kPageBytes + 1) * kPageBytes)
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
