// Pixel buffer allocation, views and byte copies.
#include "base/QVImageBuffer.h"

#include "base/ImageSizeException.h"
#include "base/ScratchArena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Allocates, views, moves and copies rectangular blocks of packed pixels. Both allocating forms
// end in one private constructor, which checks the layout, works out the padded row length and
// takes memory from ScratchArena. The two view forms fill the same fields over existing memory and
// leave ownsData false. That flag decides whether Release hands the block back, so a move passes
// it on together with the pointer. Code that sets a new layout must call UpdateSteps afterwards,
// because the sample steps are derived from the byte sizes.
constexpr int64_t kMaxAddressable = std::numeric_limits<ptrdiff_t>::max();

void CheckLayout(int channelCount, int sampleBytes)
{
    if (channelCount < 1 || channelCount > 4096)
        throw std::invalid_argument(
            "Image buffer needs 1 to 4096 channels, got " + std::to_string(channelCount));
    if (sampleBytes != 1 && sampleBytes != 2 && sampleBytes != 4 && sampleBytes != 8)
        throw std::invalid_argument(
            "Image buffer sample size must be 1, 2, 4 or 8 bytes, got " + std::to_string(sampleBytes));
}

} // namespace

ptrdiff_t QVImageBuffer::PaddedRowBytes(int64_t width, int64_t pixelByteCount)
{
    if (width <= 0)
        return 0;
    // width < 2^31 and pixelByteCount <= 4096 × 8: the product fits comfortably in 64 bits.
    int64_t bytes = width * pixelByteCount;
    // Five 3-byte pixels take 15 bytes and are padded to 16; four take 12 and need no padding.
    if (bytes % 4 != 0)
        bytes += 4 - bytes % 4;
    if (bytes > kMaxAddressable)
        throw ImageSizeException(
            "Image rows of " + std::to_string(width) + " pixels are too long to address");
    return static_cast<ptrdiff_t>(bytes);
}

QVImageBuffer::QVImageBuffer(const IntRect& rect, int channelCount, int sampleBytes)
    : QVImageBuffer(rect, channelCount, sampleBytes, true)
{
}

QVImageBuffer QVImageBuffer::Uncleared(const IntRect& rect, int channelCount, int sampleBytes)
{
    return QVImageBuffer(rect, channelCount, sampleBytes, false);
}

QVImageBuffer::QVImageBuffer(const IntRect& rect, int channelCount, int sampleBytes, bool cleared)
{
    CheckLayout(channelCount, sampleBytes);
    bytesPerSample = sampleBytes;
    channels = channelCount;
    pixelBytes = channelCount * sampleBytes;
    bounds = rect;
    // Edges may lie far apart: take the extent in 64 bits and refuse what int32 cannot hold.
    const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
    const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
    if (width > INT32_MAX || height > INT32_MAX) {
        throw ImageSizeException("Image of " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels is too large to address");
    }
    // The row length must be set before UpdateSteps divides it, and both come before the early
    // return so that an empty buffer still has its layout and steps.
    rowBytes = PaddedRowBytes(width, pixelBytes);
    UpdateSteps();
    if (rect.IsEmpty())
        return;
    // Dividing the limit avoids forming the product first: nearly 2^31 rows of up to about 2^46
    // bytes would overflow 64 bits.
    if (height > kMaxAddressable / rowBytes) {
        throw ImageSizeException("Image of " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels is too large to address");
    }
    // Zero-filled pixel memory, so pixels that no later step writes are still deterministic;
    // working buffers of a strip come from the thread's scratch arena when one is active.
    data = ScratchArena::Allocate(static_cast<size_t>(height * rowBytes), cleared).data;
    // An empty rectangle returns before this point, with null data and nothing owned.
    ownsData = true;
}

QVImageBuffer QVImageBuffer::View(
    uint8_t* pixels, ptrdiff_t rowByteCount, const IntRect& rect, int channelCount, int sampleBytes)
{
    CheckLayout(channelCount, sampleBytes);
    // Ten pixels of four 2-byte channels need 80 bytes: 79 is too short, 81 splits a sample, and
    // 82 is accepted. A negative row length always fails the first test.
    const int64_t minimumRow
        = rect.IsEmpty() ? 0 : static_cast<int64_t>(rect.Width()) * channelCount * sampleBytes;
    if (rowByteCount < minimumRow || rowByteCount % sampleBytes != 0)
        throw std::invalid_argument("Image buffer view: row bytes do not hold a row of whole samples");
    QVImageBuffer view;
    view.data = pixels;
    view.rowBytes = rowByteCount;
    view.bytesPerSample = sampleBytes;
    view.channels = channelCount;
    view.pixelBytes = channelCount * sampleBytes;
    view.bounds = rect;
    view.ownsData = false;
    view.UpdateSteps();
    return view;
}

QVImageBuffer QVImageBuffer::SubView(const IntRect& rect) const
{
    if (!rect.EnclosedBy(bounds))
        throw std::invalid_argument("Image view rectangle lies outside the image");
    QVImageBuffer view;
    // An empty rectangle has no first pixel, so the base pointer is kept instead of computing an
    // address that may fall outside the block.
    view.data = rect.IsEmpty() ? data : PixelAddress(rect.left, rect.top);
    // The stride stays that of the parent, so one row down in the view skips the parent's pixels
    // beside rect.
    view.rowBytes = rowBytes;
    view.bytesPerSample = bytesPerSample;
    view.channels = channels;
    view.pixelBytes = bytesPerSample * channels;
    view.bounds = rect;
    view.ownsData = false;
    view.UpdateSteps();
    return view;
}

// The default member values leave data null and ownsData false, so the Release inside the
// assignment finds nothing to free.
QVImageBuffer::QVImageBuffer(QVImageBuffer&& other) noexcept
{
    *this = std::move(other);
}

QVImageBuffer& QVImageBuffer::operator=(QVImageBuffer&& other) noexcept
{
    // Without this test a self-move would release the pixels and then keep a null pointer.
    if (this == &other)
        return *this;
    Release();
    data = other.data;
    rowBytes = other.rowBytes;
    pixelBytes = other.pixelBytes;
    bytesPerSample = other.bytesPerSample;
    channels = other.channels;
    bounds = other.bounds;
    ownsData = other.ownsData;
    pixelStep = other.pixelStep;
    rowStep = other.rowStep;
    diagonalStep = other.diagonalStep;
    // Clearing pointer and flag keeps the other destructor from releasing the block a second time.
    // Its bounds and layout stay as they were, so they do not show whether it still has pixels.
    other.data = nullptr;
    other.ownsData = false;
    return *this;
}

QVImageBuffer::~QVImageBuffer()
{
    Release();
}

void QVImageBuffer::Release() noexcept
{
    if (ownsData && data)
        ScratchArena::Release(data);
    data = nullptr;
    ownsData = false;
}

void QVImageBuffer::UpdateSteps()
{
    pixelStep = bytesPerSample ? pixelBytes / bytesPerSample : 0;
    // Exact for allocated buffers: padding to 4 suits 1- and 2-byte samples, and rows of 4- or
    // 8-byte samples are whole multiples already. View refuses row lengths that would leave a
    // remainder.
    rowStep = bytesPerSample ? rowBytes / bytesPerSample : 0;
    diagonalStep = pixelStep + rowStep;
}

size_t QVImageBuffer::ByteCount() const
{
    if (bounds.IsEmpty())
        return 0;
    return static_cast<size_t>(bounds.Height()) * static_cast<size_t>(rowBytes);
}

void QVImageBuffer::CopyFrom(const IntRect& rect, const QVImageBuffer& source)
{
    const IntRect r = rect.Intersection(source.bounds).Intersection(bounds);
    if (r.IsEmpty())
        return;
    // Checked only once there are shared pixels, so buffers that do not overlap return quietly
    // whatever their layouts. Only the pixel size is compared: four 1-byte channels match one
    // 4-byte channel.
    if (source.pixelBytes != pixelBytes)
        throw std::invalid_argument("Image buffer copy between different pixel layouts");
    const size_t rowLength = static_cast<size_t>(r.Width()) * static_cast<size_t>(pixelBytes);
    // Each buffer resolves the same document coordinate through its own bounds and stride. memmove
    // permits the two rows to share memory, as views of one block can.
    for (int y = r.top; y < r.bottom; ++y)
        std::memmove(PixelAddress(r.left, y), source.PixelAddress(r.left, y), rowLength);
}
