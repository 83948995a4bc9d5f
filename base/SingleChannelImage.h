// Typed one-channel image (masks, luminance planes) over a QVImageBuffer
// (T = uint8_t, uint16_t, float, double).
#pragma once

#include "base/ImageBase.h"

#include <cstdint>
#include <memory>

// Format is always {Unspecified, 1, no alpha, 1, 1, 1}; pixelStep is 1. outsideValue (0 unless
// set) is what readers return for positions outside Bounds().
template <typename T> class SingleChannelImage : public ImageBase<T> {
public:
    class IteratorInterface;
    class ConstIteratorInterface;
    class LeftToRightTopToBottomIterator;
    class LeftToRightTopToBottomConstIterator;

    T outsideValue = T(0);

    SingleChannelImage() = default;
    // Allocates a zero-filled plane over bounds (see QVImageBuffer for the errors thrown).
    explicit SingleChannelImage(const IntRect& bounds);
    static std::shared_ptr<SingleChannelImage> Create(const IntRect& bounds);
    // A plane whose samples start undefined (QVImageBuffer::Uncleared), for working planes
    // that are written in full before they are read.
    static SingleChannelImage Uncleared(const IntRect& bounds);
    // A view of a one-channel buffer of samples of type T (std::invalid_argument otherwise).
    static SingleChannelImage View(const QVImageBuffer& samples);
    static SingleChannelImage Wrap(void* data, ptrdiff_t rowBytes, const IntRect& bounds);
    // A view of the part rect (inside Bounds(), else std::invalid_argument).
    SingleChannelImage SubImage(const IntRect& rect) const;
    std::shared_ptr<SingleChannelImage> SharedSubImage(const IntRect& rect) const;
    std::shared_ptr<SingleChannelImage> Clone() const;

    SingleChannelImage(SingleChannelImage&&) noexcept = default;
    SingleChannelImage& operator=(SingleChannelImage&&) noexcept = default;

    // Copies the pixels both images hold.
    void CopyFrom(const SingleChannelImage& source);
    // Sets every pixel of rect, which must lie inside Bounds() (std::out_of_range otherwise).
    void Fill(const T& value, const IntRect& rect);
    void Fill(const T& value) { Fill(value, this->Bounds()); }
    // True when every sample within Bounds() equals value (a NaN never does); an image without
    // samples is uniform.
    bool IsUniform(T value) const;

    // The sample at (x, y), which must lie inside Bounds().
    T& At(int x, int y) { return *this->PixelAddress(x, y); }
    const T& At(int x, int y) const { return *this->PixelAddress(x, y); }
    // The sample at (x, y), or outsideValue outside Bounds().
    T ValueOrOutside(int x, int y) const
    {
        return this->Bounds().Contains(x, y) && this->Data() ? *this->PixelAddress(x, y) : outsideValue;
    }

private:
    explicit SingleChannelImage(QVImageBuffer&& samples)
        : ImageBase<T>(PixelOrganization::MakeSingleChannel(), std::move(samples))
    {
    }
};

extern template class SingleChannelImage<uint8_t>;
extern template class SingleChannelImage<uint16_t>;
extern template class SingleChannelImage<float>;
extern template class SingleChannelImage<double>;

#include "base/SingleChannelImageIterators.h"
