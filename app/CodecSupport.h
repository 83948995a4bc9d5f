// Shared steps of the image file codecs: the decode buffer and the 16-bit sample scales.
#pragma once

#include "app/ImageProperties.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

class QIODevice;

namespace CodecSupport {

// A zeroed RGB buffer of width × height at 1 or 2 bytes per sample, bounds (0, 0, w, h).
// Throws ImageIOException when the size is zero, cannot be addressed or exceeds limits, and
// before any memory is taken when the pixels need more than the memory limits allow. The buffer
// is taken from the system only as its pages are first written: see DecodeRowFaulter.
std::shared_ptr<QVImageBuffer> AllocateRgb(
    uint64_t width, uint64_t height, int bytesPerSample, const DecodeLimits& limits);

// A decoder fills its buffer row by row on one thread, and the first write to each fresh page
// costs a fault that can take longer than the decoding itself (a 12-megapixel photograph spent
// more than half its decode on them). The faulter has the pool's free threads take those
// faults side by side, a window ahead of the rows the decoder has reached, never the whole
// buffer at once: a file whose data ends early (a header that claims a huge image) fails
// having taken only the memory of the rows it held.
class DecodeRowFaulter {
public:
    explicit DecodeRowFaulter(QVImageBuffer& buffer);
    // The decoder is about to write rows before endRow (counted from the buffer's top).
    void Reach(int64_t endRow);
    static constexpr size_t kWindowBytes = size_t(32) << 20;

private:
    uint8_t* data;
    size_t bytes;
    size_t rowBytes;
    size_t faulted = 0;
};

// A file's 16-bit sample (0..65535) on the system's scale (0..32768): (v × 32768 + 32768) / 65535.
// Over 16-bit values that quotient is (v + 1) / 2 but at 65534, which it takes to 32768: the form
// here, free of the division, lets the compiler convert a row's samples in vector registers.
inline uint16_t FileToInternal16(uint16_t v)
{
    return static_cast<uint16_t>(((static_cast<uint32_t>(v) + 1u) >> 1) + (v == 65534u ? 1u : 0u));
}

// A system sample (0..32768; larger values count as 32768) on the file's scale: (v × 65535 + 16384) >> 15.
inline uint16_t InternalToFile16(uint16_t v)
{
    const uint32_t clamped = std::min<uint32_t>(v, 32768u);
    return static_cast<uint16_t>((clamped * 65535u + 16384u) >> 15);
}

// FileToInternal16 of n samples, in to out (the two may not overlap).
void FileToInternal16Row(const uint16_t* in, uint16_t* out, size_t n);

// InternalToFile16 of n samples, in to out (the two may not overlap).
void InternalToFile16Row(const uint16_t* in, uint16_t* out, size_t n);

// Why a write to device failed, in the system's words ("File too large", "No space left on
// device"); empty when device is no file or none of its writes failed. A file that took only
// part of its buffered bytes fails without a reason; flushing the rest once more meets the
// system's.
QString DeviceWriteFailure(QIODevice& device);

// Orientation values a file may carry: 1..8; anything else counts as 1.
inline int ValidOrientation(uint32_t v)
{
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
}

} // namespace CodecSupport
