// Construction, copies and fills of multi-channel images.
#include "base/Image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Builds typed images over sample buffers and copies or fills their pixels. The factories run
// UpdateChannels on a copy of the format first, because the channel count sizes or checks the
// buffer before the base class updates its own copy. Copying clips to what both images hold, while
// filling rejects a rectangle that does not fit.
PixelOrganization Normalized(PixelOrganization format)
{
    format.UpdateChannels();
    return format;
}

} // namespace

template <typename T>
Image<T>::Image(const IntRect& bounds, const PixelOrganization& pixelFormat)
    : ImageBase<T>(pixelFormat, QVImageBuffer(bounds, Normalized(pixelFormat).channels, sizeof(T)))
{
}

template <typename T>
std::shared_ptr<Image<T>> Image<T>::Create(const IntRect& bounds, const PixelOrganization& pixelFormat)
{
    return std::make_shared<Image<T>>(bounds, pixelFormat);
}

template <typename T> Image<T> Image<T>::Uncleared(const IntRect& bounds, const PixelOrganization& pixelFormat)
{
    return Image(pixelFormat, QVImageBuffer::Uncleared(bounds, Normalized(pixelFormat).channels, sizeof(T)));
}

template <typename T>
Image<T> Image<T>::View(const QVImageBuffer& samples, const PixelOrganization& pixelFormat)
{
    const PixelOrganization format = Normalized(pixelFormat);
    // Steps are counted in elements of T, so the sample size must agree too: a row step of 100 is
    // 200 bytes for uint16_t but 400 for float, and addresses would land on the wrong rows.
    if (samples.bytesPerSample != static_cast<int>(sizeof(T)) || samples.channels != format.channels)
        throw std::invalid_argument("Image view: buffer layout does not match the pixel format");
    return Image(format,
        QVImageBuffer::View(
            samples.data, samples.rowBytes, samples.bounds, samples.channels, samples.bytesPerSample));
}

template <typename T>
Image<T> Image<T>::Wrap(
    void* data, ptrdiff_t rowBytes, const IntRect& bounds, const PixelOrganization& pixelFormat)
{
    // Only the format is known here, not the size of the memory. The caller must make sure that
    // rowBytes and bounds describe rows that really exist, with samples of type T.
    const PixelOrganization format = Normalized(pixelFormat);
    return Image(format,
        QVImageBuffer::View(static_cast<uint8_t*>(data), rowBytes, bounds, format.channels, sizeof(T)));
}

template <typename T> Image<T> Image<T>::SubImage(const IntRect& rect) const
{
    return Image(this->format, this->buffer.SubView(rect));
}

template <typename T> std::shared_ptr<Image<T>> Image<T>::SharedSubImage(const IntRect& rect) const
{
    // make_shared cannot reach the private constructor, so the view is built as a temporary and
    // then moved into the shared object.
    return std::make_shared<Image<T>>(SubImage(rect));
}

template <typename T> std::shared_ptr<Image<T>> Image<T>::Clone() const
{
    // The new image has the same bounds, so the copy below clips nothing, and it gets its own
    // samples even when this image is a view. An image without samples makes CopyFrom return
    // early.
    auto copy = Create(this->Bounds(), this->format);
    copy->CopyFrom(*this, this->Bounds());
    return copy;
}

template <typename T> void Image<T>::CopyFrom(const Image& source, const IntRect& rect)
{
    // Both images share one coordinate system: pixel (x, y) goes to (x, y), never shifted. With
    // rect columns 0 to 10, a target of 0 to 8 and a source of 3 to 12, columns 3 to 7 are copied.
    const IntRect r = rect.Intersection(this->Bounds()).Intersection(source.Bounds());
    if (r.IsEmpty() || !this->Data() || !source.Data())
        return;
    const PixelOrganization& from = source.format;
    const PixelOrganization& to = this->format;
    const int32_t width = r.Width();

    if (from.Matches(to)) {
        // Where alpha sits matters only when there is an alpha. The flags are compared as zero or
        // nonzero, so two different nonzero values count as the same side.
        if (!to.hasAlpha || (from.alphaLast != 0) == (to.alphaLast != 0)) {
            // Same layout: one block per row.
            const size_t rowSamples = static_cast<size_t>(width) * static_cast<size_t>(to.channels);
            for (int32_t y = r.top; y < r.bottom; ++y)
                std::memmove(
                    this->PixelAddress(r.left, y), source.PixelAddress(r.left, y), rowSamples * sizeof(T));
            return;
        }
        // Same samples, alpha on the other side of the colour.
        const int fromColor = from.ColorOffset(), toColor = to.ColorOffset();
        const int fromAlpha = from.AlphaOffset(), toAlpha = to.AlphaOffset();
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const T* s = source.PixelAddress(r.left, y);
            T* d = this->PixelAddress(r.left, y);
            for (int32_t x = 0; x < width; ++x, s += source.pixelStep, d += this->pixelStep) {
                // Alpha is read before the colour moves because source and target may be the same
                // pixel. Turning alpha-first into alpha-last with three colours moves samples 1 to
                // 3 onto 0 to 2, which overwrites the alpha at 0.
                const T alpha = s[fromAlpha];
                std::memmove(d + toColor, s + fromColor, static_cast<size_t>(to.colorChannels) * sizeof(T));
                d[toAlpha] = alpha;
            }
        }
        return;
    }

    // Different formats: the colour samples both have, unconverted; alpha stays as it was.
    // Each image advances by its own pixel, so a source with fewer channels is never overrun.
    const int n = std::min(to.colorChannels, from.colorChannels);
    // From three colour samples to one, n is 1 and just the first is copied. With no colour on
    // either side there is nothing to share.
    if (n < 1)
        return;
    const int fromColor = from.ColorOffset(), toColor = to.ColorOffset();
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const T* s = source.PixelAddress(r.left, y) + fromColor;
        T* d = this->PixelAddress(r.left, y) + toColor;
        for (int32_t x = 0; x < width; ++x, s += source.pixelStep, d += this->pixelStep) {
            for (int k = 0; k < n; ++k)
                d[k] = s[k];
        }
    }
}

template <typename T> void Image<T>::Fill(const T& value, const IntRect& rect)
{
    if (rect.IsEmpty())
        return;
    // An empty rectangle has already returned, so its position does not matter. The test comes
    // before the first write, so a throw leaves the pixels unchanged; a missing buffer throws as
    // well.
    if (!rect.EnclosedBy(this->Bounds()) || !this->Data())
        throw std::out_of_range("Image::Fill: rectangle outside the image");
    const size_t rowSamples = static_cast<size_t>(rect.Width()) * static_cast<size_t>(this->format.channels);
    T* first = this->PixelAddress(rect.left, rect.top);
    // Without gaps between pixels the row is one run: 10 pixels of 3 channels are 30 samples, set
    // by a single fill.
    if (this->pixelStep == this->format.channels) {
        std::fill(first, first + rowSamples, value);
    } else {
        T* p = first;
        for (int32_t x = rect.left; x < rect.right; ++x, p += this->pixelStep)
            std::fill(p, p + this->format.channels, value);
    }
    // The top row is the source of these copies, so the loop begins one row below it and does not
    // run for a rectangle one row high.
    for (int32_t y = rect.top + 1; y < rect.bottom; ++y)
        std::memcpy(this->PixelAddress(rect.left, y), first, rowSamples * sizeof(T));
}

// The member bodies above are visible only in this file, so another sample type needs its own line
// here, or code using it will not link.
template class Image<uint8_t>;
template class Image<uint16_t>;
template class Image<float>;
