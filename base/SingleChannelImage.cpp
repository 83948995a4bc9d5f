// Construction, copies and fills of single-channel images.
#include "base/SingleChannelImage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// Builds one-channel images either over storage of their own or as views of existing samples, and
// copies, fills and tests their pixels. The owning paths hand the base class a new buffer; the
// view paths and Uncleared go through the private constructor that takes a finished buffer. The
// pixel loops work row by row and ask PixelAddress for each row's start, because a row stride may
// be longer than the visible row.
template <typename T>
SingleChannelImage<T>::SingleChannelImage(const IntRect& bounds)
    : ImageBase<T>(PixelOrganization::MakeSingleChannel(), QVImageBuffer(bounds, 1, sizeof(T)))
{
}

template <typename T> SingleChannelImage<T> SingleChannelImage<T>::Uncleared(const IntRect& bounds)
{
    return SingleChannelImage(QVImageBuffer::Uncleared(bounds, 1, sizeof(T)));
}

template <typename T>
std::shared_ptr<SingleChannelImage<T>> SingleChannelImage<T>::Create(const IntRect& bounds)
{
    return std::make_shared<SingleChannelImage<T>>(bounds);
}

template <typename T> SingleChannelImage<T> SingleChannelImage<T>::View(const QVImageBuffer& samples)
{
    // PixelAddress hands the bytes out as T, so another sample size or channel count would misread
    // them.
    if (samples.bytesPerSample != static_cast<int>(sizeof(T)) || samples.channels != 1)
        throw std::invalid_argument("Single-channel view: buffer is not one channel of this sample type");
    return SingleChannelImage(
        QVImageBuffer::View(samples.data, samples.rowBytes, samples.bounds, 1, sizeof(T)));
}

template <typename T>
SingleChannelImage<T> SingleChannelImage<T>::Wrap(void* data, ptrdiff_t rowBytes, const IntRect& bounds)
{
    return SingleChannelImage(
        QVImageBuffer::View(static_cast<uint8_t*>(data), rowBytes, bounds, 1, sizeof(T)));
}

template <typename T> SingleChannelImage<T> SingleChannelImage<T>::SubImage(const IntRect& rect) const
{
    SingleChannelImage view(this->buffer.SubView(rect));
    // outsideValue belongs to the image and not to the buffer, so it is carried over by hand.
    // Positions outside rect now read as outside, even where the parent has pixels.
    view.outsideValue = outsideValue;
    return view;
}

template <typename T>
std::shared_ptr<SingleChannelImage<T>> SingleChannelImage<T>::SharedSubImage(const IntRect& rect) const
{
    return std::make_shared<SingleChannelImage<T>>(SubImage(rect));
}

template <typename T> std::shared_ptr<SingleChannelImage<T>> SingleChannelImage<T>::Clone() const
{
    // The copy has the same bounds, so the intersection taken in CopyFrom is the whole image.
    auto copy = Create(this->Bounds());
    copy->outsideValue = outsideValue;
    copy->CopyFrom(*this);
    return copy;
}

template <typename T> void SingleChannelImage<T>::CopyFrom(const SingleChannelImage& source)
{
    // Both bounds share one coordinate system: columns 0 to 9 here and 6 to 19 in source copy
    // columns 6 to 9, which is 8 bytes per row for uint16_t.
    const IntRect r = this->Bounds().Intersection(source.Bounds());
    if (r.IsEmpty() || !this->Data() || !source.Data())
        return;
    const size_t rowBytes = static_cast<size_t>(r.Width()) * sizeof(T);
    // memmove, unlike memcpy, permits the two row ranges to overlap, as views of one buffer may.
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::memmove(this->PixelAddress(r.left, y), source.PixelAddress(r.left, y), rowBytes);
}

template <typename T> void SingleChannelImage<T>::Fill(const T& value, const IntRect& rect)
{
    // Tested before the bounds check, so an empty rectangle lying outside the image does nothing
    // instead of throwing.
    if (rect.IsEmpty())
        return;
    if (!rect.EnclosedBy(this->Bounds()) || !this->Data())
        throw std::out_of_range("SingleChannelImage::Fill: rectangle outside the image");
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        T* row = this->PixelAddress(rect.left, y);
        std::fill(row, row + rect.Width(), value);
    }
}

template <typename T> bool SingleChannelImage<T>::IsUniform(T value) const
{
    const IntRect& r = this->Bounds();
    if (r.IsEmpty() || !this->Data())
        return true;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const T* row = this->PixelAddress(r.left, y);
        for (int32_t i = 0; i < r.Width(); ++i) {
            if (!(row[i] == value))
                return false;
        }
    }
    return true;
}

// The member bodies exist only in this source file, so a further sample type needs its own
// instantiation here to link.
template class SingleChannelImage<uint8_t>;
template class SingleChannelImage<uint16_t>;
template class SingleChannelImage<float>;
template class SingleChannelImage<double>;
