// Untyped pixel buffer: rows of packed pixels with their rectangle in document coordinates.
#pragma once

#include "base/IntRect.h"

#include <cstddef>
#include <cstdint>

// Pixel (x, y) starts at data + (y - bounds.top) × rowBytes + (x - bounds.left) × pixelBytes.
// Exactly one buffer over a block of samples owns it (ownsData); views must not outlive it.
// Move-only, so ownership cannot be duplicated by accident. Sizes and offsets are 64-bit.
class QVImageBuffer {
public:
    uint8_t* data = nullptr;
    // Bytes from one row to the next (allocated buffers pad it to a multiple of 4).
    ptrdiff_t rowBytes = 0;
    // channels × bytesPerSample.
    int pixelBytes = 0;
    // 1 (8-bit), 2 (16-bit), 4 (float) or 8 (double).
    int bytesPerSample = 0;
    int channels = 0;
    IntRect bounds;
    bool ownsData = false;
    // Steps in samples: to the next pixel, the next row, and the lower-right neighbour.
    ptrdiff_t pixelStep = 0;
    ptrdiff_t rowStep = 0;
    ptrdiff_t diagonalStep = 0;

    QVImageBuffer() = default;
    // Allocates a zero-filled, owning buffer over rect. Throws ImageSizeException when the row
    // or total size cannot be addressed, std::invalid_argument for a bad channel count or
    // sample size, std::bad_alloc when memory runs out. An empty rect allocates nothing.
    QVImageBuffer(const IntRect& rect, int channelCount, int sampleBytes);
    // The same allocation without the zero fill: the samples start undefined. For working
    // planes that are written in full before anything reads them; it spares clearing memory
    // that the heap hands back from an earlier strip.
    static QVImageBuffer Uncleared(const IntRect& rect, int channelCount, int sampleBytes);
    // A non-owning buffer over memory that lives elsewhere. rowBytes must hold a row of
    // pixels and be a multiple of the sample size (std::invalid_argument otherwise).
    static QVImageBuffer View(
        uint8_t* pixels, ptrdiff_t rowByteCount, const IntRect& rect, int channelCount, int sampleBytes);
    // A non-owning buffer over the part rect of this one; rect must lie inside bounds
    // (std::invalid_argument otherwise). Writes through the view land in this buffer.
    QVImageBuffer SubView(const IntRect& rect) const;

    QVImageBuffer(QVImageBuffer&& other) noexcept;
    QVImageBuffer& operator=(QVImageBuffer&& other) noexcept;
    QVImageBuffer(const QVImageBuffer&) = delete;
    QVImageBuffer& operator=(const QVImageBuffer&) = delete;
    // Releases data when ownsData is set.
    virtual ~QVImageBuffer();

    // Copies, byte for byte, the pixels of rect that both buffers hold. Both must have the
    // same pixelBytes (std::invalid_argument otherwise).
    void CopyFrom(const IntRect& rect, const QVImageBuffer& source);

    // Address of pixel (x, y); the pixel must be inside bounds.
    uint8_t* PixelAddress(int x, int y) const
    {
        return data + (static_cast<ptrdiff_t>(y) - bounds.top) * rowBytes
            + (static_cast<ptrdiff_t>(x) - bounds.left) * pixelBytes;
    }
    // Total bytes of the rows, height × rowBytes (0 when empty).
    size_t ByteCount() const;

    // Row bytes of an allocated buffer: width × pixelBytes padded up to a multiple of 4.
    // Throws ImageSizeException when it cannot be addressed.
    static ptrdiff_t PaddedRowBytes(int64_t width, int64_t pixelByteCount);

private:
    QVImageBuffer(const IntRect& rect, int channelCount, int sampleBytes, bool cleared);
    void Release() noexcept;
    void UpdateSteps();
};
