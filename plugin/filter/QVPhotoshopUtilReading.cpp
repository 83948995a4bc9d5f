// Pixel reading through the filter record's request protocol: views of the host's buffers and
// owned copies of the current layer.
#include "plugin/filter/QVPhotoshopUtil.h"

#include "base/ImageSizeException.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/PluginAllocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// Reads pixels by writing rectangles, planes and a sampling rate into the current filter record
// and then calling SafeAdvanceState, after which the host's buffer pointers are in that record.
// Some readers return a view of the host's buffer, which lasts only until the next advanceState;
// others copy the rows into an image the caller owns. Buffer geometry is checked before either is
// handed out. The readers start from Current, which throws when there is no record, so they must
// run during a host call. The channel port functions near the end bypass this protocol and forward
// to the host's own read procedures.
FilterRecord& Current()
{
    if (gFilterRecord == nullptr)
        throw std::runtime_error("No filter record is current");
    return *gFilterRecord;
}

// A view of a buffer the host handed out, or none when its geometry cannot hold rect (no data,
// rows too short, a sample size the system has no type for).
std::unique_ptr<QVImageBuffer> HostView(
    void* data, int32_t rowBytes, const IntRect& rect, int channels, int sampleBytes)
{
    if (sampleBytes != 1 && sampleBytes != 2 && sampleBytes != 4)
        return nullptr;
    if (channels < 1)
        return nullptr;
    // An empty rectangle needs no bytes, so null data is accepted for it.
    if (!rect.IsEmpty() && data == nullptr)
        return nullptr;
    // The width is taken in 64 bits because the edges may lie far apart. For example, 100 pixels
    // of 4 channels at 2 bytes need rows of at least 800 bytes.
    const int64_t minimumRow
        = rect.IsEmpty() ? 0 : (int64_t(rect.right) - rect.left) * channels * sampleBytes;
    // Rows may be longer than needed, but must be a whole number of samples, so that each row
    // starts on a sample boundary. The test for negative values matters for an empty rectangle,
    // whose minimum is 0.
    if (rowBytes < 0 || rowBytes < minimumRow || rowBytes % sampleBytes != 0)
        return nullptr;
    return std::make_unique<QVImageBuffer>(
        QVImageBuffer::View(static_cast<uint8_t*>(data), rowBytes, rect, channels, sampleBytes));
}

// Bytes an owned image of rect takes, saturated at the largest 64-bit value.
uint64_t OwnedBytes(const IntRect& rect, int channels, int sampleBytes)
{
    // Returning early also keeps zero rows out of the division below.
    if (rect.IsEmpty())
        return 0;
    // Edges far apart overflow int32 widths: take the extents in 64 bits.
    uint64_t row = uint64_t(int64_t(rect.right) - rect.left) * uint64_t(channels) * uint64_t(sampleBytes);
    // Rows are padded to a multiple of four bytes: 10 pixels of 3 one-byte channels take 30 bytes,
    // counted as 32.
    row = (row + 3) / 4 * 4;
    const uint64_t rows = uint64_t(int64_t(rect.bottom) - rect.top);
    // Dividing the limit by rows detects an overflow before the multiplication could wrap to a
    // small size.
    if (row > std::numeric_limits<uint64_t>::max() / rows)
        return std::numeric_limits<uint64_t>::max();
    return row * rows;
}

// A new owned image over rect in the host's organisation: 0, -108 when memory runs out or the
// image cannot be addressed, -1 for an organisation without channels.
template <typename T>
QVResult AllocateOwnedImage(
    const IntRect& rect, const PixelOrganization& format, std::unique_ptr<Image<T>>& out)
{
    if (format.channels < 1)
        return QVResult(QVResult::kFailed);
    try {
        // Called before the image is built and inside the try, so a std::bad_alloc from it ends as
        // kOutOfMemory like one from the image itself.
        PluginAllocation::BeforeAllocation(OwnedBytes(rect, format.channels, sizeof(T)));
        out = std::make_unique<Image<T>>(rect, format);
        return QVResult(QVResult::kSuccess);
    } catch (const std::bad_alloc&) {
    } catch (const ImageSizeException&) {
    }
    out.reset();
    return QVResult(QVResult::kOutOfMemory);
}

// Copies the host's input rows (hostSamples samples per pixel) into image over its bounds. A
// pixel keeps the samples both have, so the copy stays inside both rows whatever the counts.
// False when the host's buffer cannot hold the image's rectangle.
template <typename T> bool CopyHostRows(const void* data, int32_t rowBytes, int hostSamples, Image<T>& image)
{
    const IntRect& bounds = image.Bounds();
    if (bounds.IsEmpty())
        return true;
    if (data == nullptr || image.Data() == nullptr || hostSamples < 1)
        return false;
    // Counts the bytes of the pixels only. The host's rowBytes may add padding, which is stepped
    // over but not copied.
    const int64_t hostRow = int64_t(bounds.Width()) * hostSamples * int64_t(sizeof(T));
    // Rows are read through T pointers, so the start must be aligned for T, and a row length that
    // is a multiple of sizeof(T) keeps the later rows aligned too.
    if (rowBytes < hostRow || rowBytes % int64_t(sizeof(T)) != 0
        || reinterpret_cast<uintptr_t>(data) % alignof(T) != 0)
        return false;
    const int channels = image.Channels();
    const auto* source = static_cast<const uint8_t*>(data);
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        // The host's first row holds bounds.top, hence the offset from there. It is computed in 64
        // bits because a large buffer exceeds what int32 can count.
        const T* from = reinterpret_cast<const T*>(source + int64_t(y - bounds.top) * rowBytes);
        T* to = image.PixelAddress(bounds.left, y);
        if (hostSamples == channels) {
            std::memcpy(to, from, size_t(hostRow));
            continue;
        }
        // With 5 host samples and 4 in the image, 4 are copied while the source advances by 5 and
        // the target by 4. With 3 host samples the image's fourth keeps the value it had after
        // construction.
        const int common = std::min(hostSamples, channels);
        for (int32_t x = 0; x < bounds.Width(); ++x)
            std::memcpy(
                to + int64_t(x) * channels, from + int64_t(x) * hostSamples, size_t(common) * sizeof(T));
    }
    return true;
}

// Names the input request of all input planes of rect: mask and out rectangles empty.
void RequestAllInputPlanes(FilterRecord& record, const IntRect& rect, int planes)
{
    QVPhotoshopUtil::SetMaskRect(IntRect());
    QVPhotoshopUtil::SetOutRect(IntRect());
    QVPhotoshopUtil::SetInRect(rect);
    // Planes are an inclusive range: 4 planes are requested as 0 to 3. Callers check for at least
    // one plane first, since 0 would give a last plane of -1. The sampling rate is left to them.
    record.inLoPlane = 0;
    record.inHiPlane = static_cast<int16_t>(planes - 1);
}

// The whole part of a sampling scale as a zoom factor: at least 1, like the rate.
int ZoomOfScale(double scale)
{
    // The limits match those of RateFromScale. They are tested before the cast because converting
    // an out-of-range double to int is undefined.
    if (!std::isfinite(scale) || scale < 1.0)
        return 1;
    return scale >= 32767.0 ? 32767 : static_cast<int>(scale);
}

} // namespace

HostFixed QVPhotoshopUtil::RateFromScale(double scale)
{
    // Infinity and NaN both become 1.0; only a finite scale is capped at the upper limit.
    if (!std::isfinite(scale) || scale < 1.0)
        scale = 1.0;
    scale = std::min(scale, 32767.0);
    // The rate is fixed point with 16 fraction bits: 1.5 becomes 98304. The cap makes the largest
    // value 32767 * 65536 = 2147418112, which still fits a signed 32-bit number.
    return static_cast<HostFixed>(std::floor(scale * 65536.0 + 0.5));
}

// Reports failure by throwing and replaces out only on success. The result is a view, so it must
// be used or copied before anything else advances the host. The request and the rate stay in the
// record afterwards.
void QVPhotoshopUtil::Read_Layer(std::unique_ptr<QVImageBuffer>& out, const IntRect& rect, double scale)
{
    FilterRecord& record = Current();
    const int planes = InputChannels();
    if (planes < 1)
        QVResult(QVResult::kFailed).ThrowIfNotSucceeded();
    RequestAllInputPlanes(record, rect, planes);
    record.inputRate = RateFromScale(scale);
    HostResultToQVResult(SafeAdvanceState()).ThrowIfNotSucceeded();
    auto view = HostView(record.inData, record.inRowBytes, rect, planes, BytesPerChannel());
    if (!view)
        QVResult(QVResult::kFailed).ThrowIfNotSucceeded();
    out = std::move(view);
}

// Takes the last input plane as the opacity, so 4 input planes lead to a request for plane 3
// alone. Failures are returned as a result, and out is then left as it was.
QVResult QVPhotoshopUtil::RequestInputOpacityChannel(std::unique_ptr<QVImageBuffer>& out, const IntRect& rect)
{
    FilterRecord& record = Current();
    const int planes = InputChannels();
    if (planes < 1)
        return QVResult(QVResult::kFailed);
    ClearImageRequests();
    SetInRect(rect);
    record.inLoPlane = static_cast<int16_t>(planes - 1);
    record.inHiPlane = static_cast<int16_t>(planes - 1);
    // The code is kept in a local so that the requests can be withdrawn on success and failure
    // alike before it is examined.
    const int16_t hostResult = SafeAdvanceState();
    // The buffer stays valid until the next advanceState.
    ClearImageRequests();
    if (hostResult != kHostNoError)
        return HostResultToQVResult(hostResult);
    // One channel, because a single plane was requested; the full plane count would demand rows
    // longer than the host supplied.
    auto view = HostView(record.inData, record.inRowBytes, rect, 1, BytesPerChannel());
    if (!view)
        return QVResult(QVResult::kFailed);
    out = std::move(view);
    return QVResult(QVResult::kSuccess);
}

// Follows the same order as the opacity read: clear, set one rectangle, advance, clear again. The
// first clear keeps an earlier input or output request from being served along with the mask.
QVResult QVPhotoshopUtil::RequestMask(std::unique_ptr<QVImageBuffer>& out, const IntRect& rect)
{
    FilterRecord& record = Current();
    ClearImageRequests();
    SetMaskRect(rect);
    const int16_t hostResult = SafeAdvanceState();
    ClearImageRequests();
    if (hostResult != kHostNoError)
        return HostResultToQVResult(hostResult);
    // The mask has its own data pointer and row length in the record, and its sample size does not
    // follow the layer's depth.
    auto view = HostView(record.maskData, record.maskRowBytes, rect, 1, MaskBytesPerChannel());
    if (!view)
        return QVResult(QVResult::kFailed);
    out = std::move(view);
    return QVResult(QVResult::kSuccess);
}

int QVPhotoshopUtil::MaskBytesPerChannel()
{
    return 1;
}

// A null list counts as 0. The list must end in a null next, or the walk does not finish.
int QVPhotoshopUtil::CountChannels(const ReadChannelDesc* list)
{
    int count = 0;
    for (; list != nullptr; list = list->next)
        ++count;
    return count;
}

template <typename T> std::unique_ptr<Image<T>> QVPhotoshopUtil::ReadCurrentLayer()
{
    const Vector2<int> whole = GetWholeSize();
    return ReadCurrentLayer<T>(IntRect(0, 0, whole.x, whole.y), 1.0);
}

// The failures tested here come back as null without a reason; the overload taking a shared_ptr
// reports which one it was. The rate set here also stays in the record, while that overload
// restores it.
template <typename T>
std::unique_ptr<Image<T>> QVPhotoshopUtil::ReadCurrentLayer(const IntRect& rect, double scale)
{
    FilterRecord& record = Current();
    // The rows are copied sample for sample: a type of another size would read past them.
    if (int(sizeof(T)) != BytesPerChannel())
        return nullptr;
    const int planes = InputChannels();
    if (planes < 1)
        return nullptr;
    std::unique_ptr<Image<T>> image;
    // Allocated before the host is asked, so running out of memory costs no host call.
    if (!AllocateOwnedImage<T>(rect, InputOrganization(), image).Succeeded())
        return nullptr;
    RequestAllInputPlanes(record, rect, planes);
    record.inputRate = RateFromScale(scale);
    if (SafeAdvanceState() != kHostNoError)
        return nullptr;
    if (!CopyHostRows<T>(record.inData, record.inRowBytes, planes, *image))
        return nullptr;
    return image;
}

template <typename T>
QVResult QVPhotoshopUtil::ReadEntireCurrentLayer(std::shared_ptr<Image<T>>& image, double scale)
{
    const Vector2<int> whole = GetWholeSize();
    IntRect rect(0, 0, whole.x, whole.y);
    // The host takes the rectangle in the coordinates of the reduced image, so it shrinks along
    // with the rate. At scale 2.0 the zoom is 2 and the rate 131072.
    rect.ZoomOutSafe(ZoomOfScale(scale));
    return ReadCurrentLayer<T>(rect, image, scale);
}

template <typename T>
QVResult QVPhotoshopUtil::ReadCurrentLayer(
    const IntRect& rect, std::shared_ptr<Image<T>>& image, double scale)
{
    FilterRecord& record = Current();
    if (int(sizeof(T)) != BytesPerChannel())
        return QVResult(QVResult::kFailed);
    const int planes = InputChannels();
    if (planes < 1)
        return QVResult(QVResult::kFailed);
    RequestAllInputPlanes(record, rect, planes);
    // The rate is put back right after the call and before the result is looked at, so a failed
    // read does not leave later requests scaled.
    const HostFixed previousRate = record.inputRate;
    record.inputRate = RateFromScale(scale);
    const int16_t hostResult = SafeAdvanceState();
    record.inputRate = previousRate;
    if (hostResult != kHostNoError)
        return HostResultToQVResult(hostResult);
    // Filled as a local copy, so the caller's image changes only when everything succeeded. No
    // advanceState happens between the read and the copy, which keeps the host's buffer valid.
    std::unique_ptr<Image<T>> copy;
    const QVResult allocated = AllocateOwnedImage<T>(rect, InputOrganization(), copy);
    if (!allocated.Succeeded())
        return allocated;
    if (!CopyHostRows<T>(record.inData, record.inRowBytes, planes, *copy))
        return QVResult(QVResult::kFailed);
    image = std::move(copy);
    return QVResult(QVResult::kSuccess);
}

bool QVPhotoshopUtil::ChannelPortsSuiteAvailable()
{
    const ReadImageDocumentDesc* document = Current().documentInfo;
    if (s_SPBasic == nullptr || s_SPBasic->AcquireSuite == nullptr || s_SPBasic->ReleaseSuite == nullptr)
        return false;
    // All four channel lists must be present, merged and target, for both colour and transparency.
    if (document == nullptr || document->targetCompositeChannels == nullptr
        || document->mergedCompositeChannels == nullptr || document->targetTransparency == nullptr
        || document->mergedTransparency == nullptr)
        return false;
    const void* suite = nullptr;
    if (s_SPBasic->AcquireSuite(kChannelPortsSuiteName, 2, &suite) != 0)
        return false;
    // The suite is acquired only to see whether it exists, so it is released at once to balance
    // the acquisition. Afterwards the pointer is compared with null and not used.
    s_SPBasic->ReleaseSuite(kChannelPortsSuiteName, 2);
    return suite != nullptr;
}

// Looks at the suite pointer already held and does not acquire anything. Of the document's lists
// it needs only the target colour channels.
bool QVPhotoshopUtil::ChannelPortsAvailable()
{
    const ReadImageDocumentDesc* document = Current().documentInfo;
    return document != nullptr && document->targetCompositeChannels != nullptr && s_SPChannelPorts != nullptr;
}

// Uses the callback in the record and passes the host's code on unchanged. A missing callback
// gives kHostErrGeneral instead of a call through null.
int16_t QVPhotoshopUtil::SafeReadPixels(ReadPixelsParameters* parameters)
{
    const ChannelPortProcs* procs = Current().channelPortProcs;
    if (parameters == nullptr || procs == nullptr || procs->readPixelsProc == nullptr)
        return kHostErrGeneral;
    return procs->readPixelsProc(parameters->port, parameters->scaling, parameters->writeRect,
        parameters->destination, parameters->wroteRect);
}

int16_t QVPhotoshopUtil::SafeReadPixels2(ReadPixelsParameters* parameters)
{
    if (parameters == nullptr || s_SPChannelPorts == nullptr || s_SPChannelPorts->ReadScaledPixels == nullptr)
        return kHostErrGeneral;
    // The suite takes the rectangle before the scaling, the reverse of the callback above, and is
    // not given wroteRect, which therefore stays as the caller set it.
    const SuiteError result = s_SPChannelPorts->ReadScaledPixels(
        parameters->port, parameters->writeRect, parameters->scaling, parameters->destination);
    // A plain cast would keep only the low 16 bits, so a code of 65536 would come out as 0.
    if (result < std::numeric_limits<int16_t>::min() || result > std::numeric_limits<int16_t>::max())
        return kHostErrGeneral;
    return static_cast<int16_t>(result);
}

// The reader templates are defined in this source file, so each sample type used elsewhere needs
// its instantiations from this macro.
#define TOLVAN_INSTANTIATE_LAYER_READERS(T)                                                                  \
    template std::unique_ptr<Image<T>> QVPhotoshopUtil::ReadCurrentLayer<T>();                               \
    template std::unique_ptr<Image<T>> QVPhotoshopUtil::ReadCurrentLayer<T>(const IntRect&, double);         \
    template QVResult QVPhotoshopUtil::ReadEntireCurrentLayer<T>(std::shared_ptr<Image<T>>&, double);        \
    template QVResult QVPhotoshopUtil::ReadCurrentLayer<T>(                                                  \
        const IntRect&, std::shared_ptr<Image<T>>&, double);

TOLVAN_INSTANTIATE_LAYER_READERS(uint8_t)
TOLVAN_INSTANTIATE_LAYER_READERS(uint16_t)
TOLVAN_INSTANTIATE_LAYER_READERS(float)
