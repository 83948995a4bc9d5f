// Shared steps of the image file codecs.
#include "app/CodecSupport.h"

#include "app/ImageIOException.h"
#include "app/PixelMemory.h"
#include "base/PoolWork.h"

#include <QFileDevice>
#include <QThreadPool>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Buffers from this size on are faulted in by the pool before the decode.
constexpr size_t kParallelFaultBytes = size_t(8) << 20;
// The pieces the pool takes: huge pages, so that no two threads fault the same one.
constexpr size_t kFaultPiece = size_t(2) << 20;
constexpr size_t kPageBytes = 4096;

// The pool's free threads take the faults of a part of the buffer side by side, with the
// calling thread among them (ForEachIndexOnPool, so any thread may load). The buffer is
// zero-filled, so writing a zero into each page keeps it as it is.
void FaultInPages(uint8_t* data, size_t bytes)
{
    if (!data || bytes == 0)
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
    // What the buffer will take is judged before it is taken.
    const QString shortfall = PixelMemoryShortfall(
        PixelMemorySubject::Image, width, height, 3 * bytesPerSample, limits.memoryBytes);
    if (!shortfall.isEmpty())
        throw ImageIOException(shortfall);
    return std::make_shared<QVImageBuffer>(
        IntRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)), 3, bytesPerSample);
}

DecodeRowFaulter::DecodeRowFaulter(QVImageBuffer& buffer)
    : data(buffer.data)
    , bytes(static_cast<size_t>(buffer.rowBytes) * static_cast<size_t>(std::max(0, buffer.bounds.Height())))
    , rowBytes(static_cast<size_t>(buffer.rowBytes))
{
    // Small buffers fault faster than the pool can be asked.
    if (!data || bytes < kParallelFaultBytes)
        faulted = bytes;
}

void DecodeRowFaulter::Reach(int64_t endRow)
{
    if (faulted >= bytes || endRow <= 0)
        return;
    const size_t reached = std::min(bytes, static_cast<size_t>(endRow) * rowBytes);
    if (reached <= faulted)
        return;
    const size_t end = std::min(bytes, reached + kWindowBytes);
    FaultInPages(data + faulted, end - faulted);
    faulted = end;
}

QString DeviceWriteFailure(QIODevice& device)
{
    auto* const file = qobject_cast<QFileDevice*>(&device);
    if (!file || file->error() == QFileDevice::NoError)
        return QString();
    file->flush();
    return file->errorString();
}

void InternalToFile16Row(const uint16_t* in, uint16_t* out, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    // For c = min(v, 32768), (c × 65535 + 16384) >> 15 is 2c − 1 when c > 16384 and 2c
    // otherwise, which 16-bit lanes give exactly (2 × 32768 − 1 wraps to 65535).
    const __m128i half = _mm_set1_epi16(16384);
    const __m128i full = _mm_set1_epi16(static_cast<short>(32768));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i c = _mm_sub_epi16(v, _mm_subs_epu16(v, full));
        const __m128i upToHalf = _mm_cmpeq_epi16(_mm_subs_epu16(c, half), zero);
        const __m128i twice = _mm_add_epi16(c, c);
        // Lanes above half add all ones, i.e. subtract one.
        const __m128i result = _mm_add_epi16(twice, _mm_andnot_si128(upToHalf, _mm_cmpeq_epi16(zero, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
    }
#endif
    for (; i < n; ++i)
        out[i] = InternalToFile16(in[i]);
}

void FileToInternal16Row(const uint16_t* in, uint16_t* out, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    // The rounding average with zero is (v + 1) >> 1 without overflow; lanes equal to 65534
    // compare to all ones, and subtracting that adds their one.
    const __m128i zero = _mm_setzero_si128();
    const __m128i exception = _mm_set1_epi16(static_cast<short>(65534));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i half = _mm_avg_epu16(v, zero);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i), _mm_sub_epi16(half, _mm_cmpeq_epi16(v, exception)));
    }
#endif
    for (; i < n; ++i)
        out[i] = FileToInternal16(in[i]);
}

} // namespace CodecSupport
