// Fields and addressing shared by Image<T> and SingleChannelImage<T>: a typed view of a buffer.
#pragma once

#include "base/PixelOrganization.h"
#include "base/QVImageBuffer.h"

#include <cstddef>
#include <utility>

// Sample k of pixel (x, y) is element (y - top) × rowStep + (x - left) × pixelStep + k of the
// buffer's data read as T. Move-only; an owning image releases its samples once.
template <typename T> class ImageBase {
public:
    using SampleType = T;

    PixelOrganization format;
    QVImageBuffer buffer;
    // Steps in elements of T (equal to the buffer's, since its samples are of type T).
    ptrdiff_t pixelStep = 0;
    ptrdiff_t rowStep = 0;
    ptrdiff_t diagonalStep = 0;

    const IntRect& Bounds() const { return buffer.bounds; }
    int32_t Width() const { return buffer.bounds.Width(); }
    int32_t Height() const { return buffer.bounds.Height(); }
    int Channels() const { return format.channels; }
    bool IsEmpty() const { return buffer.bounds.IsEmpty() || buffer.data == nullptr; }
    bool OwnsData() const { return buffer.ownsData; }

    T* Data() { return reinterpret_cast<T*>(buffer.data); }
    const T* Data() const { return reinterpret_cast<const T*>(buffer.data); }
    // First sample of pixel (x, y); the pixel must lie inside Bounds().
    T* PixelAddress(int x, int y)
    {
        return Data() + (static_cast<ptrdiff_t>(y) - buffer.bounds.top) * rowStep
            + (static_cast<ptrdiff_t>(x) - buffer.bounds.left) * pixelStep;
    }
    const T* PixelAddress(int x, int y) const { return const_cast<ImageBase*>(this)->PixelAddress(x, y); }

protected:
    ImageBase() = default;
    ImageBase(const PixelOrganization& pixelFormat, QVImageBuffer&& samples)
        : format(pixelFormat)
        , buffer(std::move(samples))
    {
        format.UpdateChannels();
        UpdateSteps();
    }
    ImageBase(ImageBase&&) noexcept = default;
    ImageBase& operator=(ImageBase&&) noexcept = default;
    ~ImageBase() = default;

    void UpdateSteps()
    {
        pixelStep = buffer.pixelStep;
        rowStep = buffer.rowStep;
        diagonalStep = pixelStep + rowStep;
    }
};
