// Typed multi-channel image over a QVImageBuffer (T = uint8_t, uint16_t, float).
#pragma once

#include "base/ImageBase.h"
#include "base/Pixel.h"

#include <cstdint>
#include <memory>

// Allocated images are zero-filled and own their samples; View, Wrap and SubImage make
// non-owning views whose owner must outlive them. Images are held in std::shared_ptr.
template <typename T> class Image : public ImageBase<T> {
public:
    // Scan iterators (ImageIterators.h): abstract interfaces and the concrete walks.
    class IteratorInterface;
    class ConstIteratorInterface;
    class LeftToRightTopToBottomIterator;
    class LeftToRightTopToBottomConstIterator;
    class TopToBottomLeftToRightIterator;

    // An empty image without samples.
    Image() = default;
    // Allocates a zero-filled image over bounds (see QVImageBuffer for the errors thrown).
    Image(const IntRect& bounds, const PixelOrganization& pixelFormat);
    static std::shared_ptr<Image> Create(const IntRect& bounds, const PixelOrganization& pixelFormat);
    // An image whose samples start undefined (QVImageBuffer::Uncleared), for working images
    // that are written in full before they are read.
    static Image Uncleared(const IntRect& bounds, const PixelOrganization& pixelFormat);
    // A view of an existing buffer of samples of type T with pixelFormat.channels channels
    // (std::invalid_argument when they differ).
    static Image View(const QVImageBuffer& samples, const PixelOrganization& pixelFormat);
    // A view of memory that lives elsewhere (a host's or a decoder's rows).
    static Image Wrap(
        void* data, ptrdiff_t rowBytes, const IntRect& bounds, const PixelOrganization& pixelFormat);
    // A view of the part rect of this image (inside Bounds(), else std::invalid_argument);
    // writes through the view land in this image.
    Image SubImage(const IntRect& rect) const;
    std::shared_ptr<Image> SharedSubImage(const IntRect& rect) const;
    // An owning copy of the pixels and format.
    std::shared_ptr<Image> Clone() const;

    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    // Copies the pixels of rect that both images hold. Formats that match copy sample for
    // sample (moving alpha when its position differs); formats that do not match copy the
    // colour samples both have, in order, without conversion, and leave alpha alone.
    void CopyFrom(const Image& source, const IntRect& rect);
    // The same over the overlap of both images.
    void CopyFrom(const Image& source) { CopyFrom(source, source.Bounds()); }
    // Sets every sample of every pixel of rect to value. Not clipped: rect must lie inside
    // Bounds() (std::out_of_range otherwise, nothing written). An empty rect does nothing.
    void Fill(const T& value, const IntRect& rect);
    void Fill(const T& value) { Fill(value, this->Bounds()); }

    // A view of pixel (x, y), which must lie inside Bounds().
    Pixel<T> PixelAt(int x, int y) { return Pixel<T>(this->format, this->PixelAddress(x, y)); }
    // Sample k of pixel (x, y).
    T& At(int x, int y, int k) { return this->PixelAddress(x, y)[k]; }
    const T& At(int x, int y, int k) const { return this->PixelAddress(x, y)[k]; }

private:
    Image(const PixelOrganization& pixelFormat, QVImageBuffer&& samples)
        : ImageBase<T>(pixelFormat, std::move(samples))
    {
    }
};

extern template class Image<uint8_t>;
extern template class Image<uint16_t>;
extern template class Image<float>;

#include "base/ImageIterators.h"
