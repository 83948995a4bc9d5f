// Fetching the current image's layer and mask from the plug-in in blocks, and serving every
// pixel read from what was fetched.
#include "app/RemoteBlockCache.h"

#include "base/QVResult.h"
#include "base/SingleChannelImage.h"
#include "imaging/ImageResize.h"
#include "imaging/ResampleImage.h"
#include "imaging/SourceDepth.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageFields.h"
#include "ipc/SharedBufferLimit.h"
#include "ipc/SharedObjectNames.h"

#include <QThread>
#include <QtGlobal>

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Serves layer and mask reads from local copies that are filled through a shared memory buffer,
// one block per request. The first read that needs a copy fetches it whole; later reads copy,
// convert or scale from it until Drop releases it. FeedPyramid builds reduced levels from the same
// pixels, and preview reads can use those instead of the full layer. inputFailed is shared by both
// fetches, so a failed mask read also stops input reads. The public reads report failures as
// QVResult codes, whereas FeedPyramid throws.
constexpr int32_t kHostCancelled = -128;

// Marks everything inside the mask's bounds as selected: 255 for one-byte samples, 32768 for the
// others, which are taken to be two bytes wide. memcpy writes the wide value because the row is
// addressed as bytes.
void FillMask(QVImageBuffer& mask)
{
    const uint16_t full = 32768;
    for (int y = mask.bounds.top; y < mask.bounds.bottom; ++y) {
        uint8_t* row = mask.PixelAddress(mask.bounds.left, y);
        for (int x = 0; x < mask.bounds.Width(); ++x) {
            if (mask.bytesPerSample == 1)
                row[x] = 255;
            else
                std::memcpy(row + 2 * x, &full, sizeof full);
        }
    }
}

} // namespace

RemoteBlockCache::RemoteBlockCache(std::string serverName, RemoteBlockSource source_)
    : server(std::move(serverName))
    , source(std::move(source_))
{
}

PixelOrganization RemoteBlockCache::FormatOf(const RemoteImageDescription* image)
{
    PixelOrganization format;
    format.straightAlpha = 1;
    format.alphaLast = 1;
    if (image) {
        format.colorSpace = static_cast<ColorSpace>(image->colorModel);
        format.colorChannels = image->colorChannels;
        format.hasAlpha = image->hasAlpha;
    } else {
        format.colorSpace = ColorSpace::Unspecified;
        format.colorChannels = 0;
        format.hasAlpha = false;
    }
    // Has to follow the assignments above, since it works from the fields they set.
    format.UpdateChannels();
    return format;
}

IntRect RemoteBlockCache::LayerRect() const
{
    const auto* image = CurrentImage();
    return image ? image->layerRect : IntRect();
}

// Releases the layer copies, and the mask only on request, so a mask can outlive a re-read of the
// pixels. Dropping the mask is also what permits another attempt after a failed mask read.
// inputFailed is left alone here; the next FetchInput clears it.
void RemoteBlockCache::Drop(bool mask)
{
    cachedInput.reset();
    cachedInput8.reset();
    if (mask) {
        cachedMask.reset();
        maskFailed = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Fetching

int RemoteBlockCache::FetchBlocks(QVImageBuffer& destination)
{
    // Room for one block's rows at the full row stride of the destination. The product is formed
    // in 64 bits and checked against the limit before it is narrowed to int for the buffer.
    const int64_t bufferSize = static_cast<int64_t>(destination.rowBytes) * kRemoteFetchBlockSide;
    if (bufferSize > kLargestSharedBuffer)
        return QVResult::kFailed;
    // A new buffer per fetch: its name ends in 0 again, and the first block tells the plug-in to
    // open it anew.
    IPCMemoryBuffer shared(SharedObjectNames::BufferPrefix(SharedObjectNames::Buffer::Layer), server,
        static_cast<int>(bufferSize), true);
    bool first = true;
    for (const IntRect& block : destination.bounds.DivideIntoBlocks(kRemoteFetchBlockSide)) {
        msgReadScaledInputPixels request;
        request.rect = ToWireRect(block);
        request.samplingDivisor = 1;
        request.convertTo8Bit = 0;
        request.firstBlock = first ? 1 : 0;
        request.rowBytes = static_cast<int32_t>(destination.rowBytes);
        request.bytesPerSample = destination.bytesPerSample;
        request.channels = destination.channels;
        WriteBufferName(request.bufferName, shared.GetName());
        first = false;

        int32_t answer = QVResult::kFailed;
        try {
            answer = source.readInputBlock(request);
        } catch (const std::exception& error) {
            qWarning("Reading the image from the host failed: %s", error.what());
            return QVResult::kFailed;
        }
        // A cancelled read is reported to the source and returned as kAborted, which keeps it
        // apart from a real failure.
        if (answer == kHostCancelled) {
            source.hostCancelled();
            return QVResult::kAborted;
        }
        if (answer != 0) {
            qWarning("Reading the image from the host failed with the result %d.", answer);
            return QVResult::kFailed;
        }
        // The view lies directly on the shared memory and uses the destination's stride. The
        // pixels must be copied out before the next request, because all blocks of a fetch arrive
        // in the same buffer.
        const QVImageBuffer arrived = QVImageBuffer::View(static_cast<uint8_t*>(shared.GetAddress()),
            destination.rowBytes, block, destination.channels, destination.bytesPerSample);
        destination.CopyFrom(block, arrived);
    }
    return QVResult::kSuccess;
}

int RemoteBlockCache::FetchInput()
{
    // While a copy exists the earlier result is repeated, even a failure, so a broken read is not
    // retried until Drop. If the allocation itself failed there is no copy, and the next call
    // tries again.
    if (cachedInput)
        return lastFetchResult;
    const auto* image = CurrentImage();
    if (!image)
        return QVResult::kFailed;
    inputFailed = false;
    try {
        cachedInput
            = std::make_shared<QVImageBuffer>(image->layerRect, image->Channels(), image->bytesPerChannel);
        // The cache stays whatever the result; the flag keeps a partial one from being served.
        lastFetchResult = FetchBlocks(*cachedInput);
    } catch (const std::bad_alloc&) {
        lastFetchResult = QVResult::kOutOfMemory;
    } catch (const std::exception& error) {
        qWarning("Reading the image from the host failed: %s", error.what());
        lastFetchResult = QVResult::kFailed;
    }
    if (lastFetchResult != QVResult::kSuccess)
        inputFailed = true;
    return lastFetchResult;
}

// Returns the cached layer itself when it is already 8-bit, otherwise a converted copy kept until
// Drop. It does not look at inputFailed, so callers have to check that before they use the pixels.
std::shared_ptr<QVImageBuffer> RemoteBlockCache::Input8Bit()
{
    if (!cachedInput)
        FetchInput();
    if (!cachedInput)
        return nullptr;
    if (cachedInput->bytesPerSample == 1)
        return cachedInput;
    if (!cachedInput8) {
        try {
            cachedInput8 = SourceAtDepth(cachedInput, 1);
        } catch (const std::exception& error) {
            qWarning("The 8-bit copy of the image could not be made: %s", error.what());
            return nullptr;
        }
    }
    return cachedInput8;
}

// Unlike the layer, the mask is cached only once it is complete, so a non-null cachedMask can be
// used without a further check. After a failure maskFailed makes later calls return false at once,
// until Drop is called with mask set.
bool RemoteBlockCache::FetchMask()
{
    if (cachedMask)
        return true;
    const auto* image = CurrentImage();
    if (maskFailed || !image)
        return false;
    try {
        auto mask = std::make_shared<QVImageBuffer>(image->selectionRect, 1, image->bytesPerChannel);
        const int64_t bufferSize = static_cast<int64_t>(mask->rowBytes) * kRemoteFetchBlockSide;
        if (bufferSize > kLargestSharedBuffer)
            throw std::runtime_error("the mask's rows do not fit a shared buffer");
        IPCMemoryBuffer shared(SharedObjectNames::BufferPrefix(SharedObjectNames::Buffer::Mask), server,
            static_cast<int>(bufferSize), true);
        // Only the first request carries the flag that has the new buffer opened; the later ones
        // reuse it.
        bool first = true;
        for (const IntRect& block : mask->bounds.DivideIntoBlocks(kRemoteFetchBlockSide)) {
            msgReadScaledMaskPixels request;
            request.rect = ToWireRect(block);
            request.noMask = 0;
            request.firstBlock = first ? 1 : 0;
            request.rowBytes = static_cast<int32_t>(mask->rowBytes);
            request.bytesPerSample = mask->bytesPerSample;
            request.channels = 1;
            WriteBufferName(request.bufferName, shared.GetName());
            first = false;

            const msgReadScaledMaskPixelsResponse answer = source.readMaskBlock(request);
            // A failed read is never taken for a full selection.
            if (answer.result != 0)
                throw std::runtime_error("the host answered " + std::to_string(answer.result));
            // This answer settles the whole mask, not just the current block, so the fill covers
            // all of it and the loop ends.
            if (answer.copied == 0) {
                // The plug-in holds no mask: everything is selected.
                FillMask(*mask);
                break;
            }
            const QVImageBuffer arrived = QVImageBuffer::View(
                static_cast<uint8_t*>(shared.GetAddress()), mask->rowBytes, block, 1, mask->bytesPerSample);
            mask->CopyFrom(block, arrived);
        }
        // Reached after the last block or after the fill; an exception on the way leaves
        // cachedMask empty.
        cachedMask = std::move(mask);
        return true;
    } catch (const std::bad_alloc&) {
        qWarning("Reading the selection from the host failed: out of memory.");
    } catch (const std::exception& error) {
        qWarning("Reading the selection from the host failed: %s", error.what());
    }
    // The image as the host holds it cannot be had: treated as a failed input.
    maskFailed = true;
    inputFailed = true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reads

int RemoteBlockCache::ReadInputPixels(QVImageBuffer& dst)
{
    if (!cachedInput)
        FetchInput();
    if (!cachedInput || inputFailed)
        return QVResult::kFailed;
    std::shared_ptr<QVImageBuffer> pixels = cachedInput;
    // Depth is only ever reduced: an 8-bit destination can be filled from a deeper layer, but a
    // deeper destination cannot be filled from an 8-bit one.
    if (dst.bytesPerSample != pixels->bytesPerSample) {
        if (dst.bytesPerSample != 1)
            return QVResult::kFailed;
        pixels = Input8Bit();
    }
    if (!pixels || dst.channels != pixels->channels)
        return QVResult::kFailed;
    try {
        dst.CopyFrom(dst.bounds, *pixels);
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
    return QVResult::kSuccess;
}

// size is what the whole layer measures after scaling, not the size of dst, which may cover just a
// part of it. A layer of 4000 × 3000 with size 1000 × 750 is read at a quarter of its scale. When
// size equals the layer's own size the pixels are copied without resampling.
int RemoteBlockCache::ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size)
{
    const IntRect layer = LayerRect();
    if (size.x == layer.Width() && size.y == layer.Height())
        return ReadInputPixels(dst);
    if (size.x <= 0 || size.y <= 0)
        return QVResult::kFailed;
    if (!cachedInput)
        FetchInput();
    if (!cachedInput || inputFailed)
        return QVResult::kFailed;
    // Stays null when dst is deeper than the cached layer, and the test below turns that into a
    // failure.
    std::shared_ptr<QVImageBuffer> pixels;
    if (dst.bytesPerSample == cachedInput->bytesPerSample)
        pixels = cachedInput;
    else if (dst.bytesPerSample == 1)
        pixels = Input8Bit();
    if (!pixels || dst.channels != pixels->channels)
        return QVResult::kFailed;
    try {
        return ImageResize::ScaleBuffer(dst, *pixels, dst.bytesPerSample, FormatOf(CurrentImage()), layer,
            IntRect(0, 0, size.x, size.y), QThread::idealThreadCount())
            .Code();
    } catch (const std::bad_alloc&) {
        return QVResult::kOutOfMemory;
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
}

int RemoteBlockCache::ReadPreviewInputPixels(
    Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid)
{
    if (dst.Bounds().IsEmpty())
        return QVResult::kSuccess;
    // Without any pyramid level the read falls back to scaling the full layer, which fetches it if
    // necessary.
    if (!usePyramid || pyramid.LevelCounter() == 0)
        return ReadScaledInputPixels(dst.buffer, size);
    // This path does not fetch: the levels were built from pixels read earlier, so only the
    // failure flag is checked.
    if (inputFailed || size.x <= 0 || size.y <= 0)
        return QVResult::kFailed;
    const std::shared_ptr<Image<uint8_t>> level = pyramid.GetImageLevel(IntRect(0, 0, size.x, size.y));
    if (!level || level->Channels() != dst.Channels())
        return QVResult::kFailed;
    try {
        // The level covers the whole layer at its own reduced size, so its full bounds are mapped
        // onto the requested size.
        return ImageResize::ScaleBuffer(dst.buffer, level->buffer, 1, FormatOf(CurrentImage()),
            level->Bounds(), IntRect(0, 0, size.x, size.y), QThread::idealThreadCount())
            .Code();
    } catch (const std::bad_alloc&) {
        return QVResult::kOutOfMemory;
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
}

int RemoteBlockCache::ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst)
{
    if (!FetchMask())
        return QVResult::kFailed;
    // The reference stays valid because FetchMask has just succeeded and cachedMask is not
    // replaced during the copy.
    const QVImageBuffer& mask = *cachedMask;
    if (dst.channels != 1)
        return QVResult::kFailed;
    try {
        return CopySourceAtDepth(mask, dst, rect) ? QVResult::kSuccess : QVResult::kFailed;
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
}

int RemoteBlockCache::ReadPreviewMaskPixels(Image<unsigned char>& dst, const Vector2<int>& size)
{
    if (dst.Bounds().IsEmpty())
        return QVResult::kSuccess;
    // Clearing first makes everything outside the scaled selection read as unselected, also on the
    // early returns below.
    dst.Fill(0);
    if (!FetchMask())
        return QVResult::kFailed;
    const IntRect layer = LayerRect();
    if (layer.Width() <= 0 || size.x <= 0 || size.y <= 0)
        return QVResult::kFailed;
    const auto* image = CurrentImage();
    // The width ratio is applied to both axes. With a layer 4000 wide and size.x 1000 the scale is
    // 0.25, so a selection 32 pixels wide becomes 8, falls under the limit below and leaves dst
    // all zero with a success result.
    const double scale = static_cast<double>(size.x) / layer.Width();
    IntRect target = (image ? image->selectionRect : IntRect()).ScaledWithRounding(scale);
    target.Intersect(IntRect(0, 0, size.x, size.y));
    // A selection this thin shows nothing at preview scale.
    if (target.Width() <= 9 || target.Height() <= 9)
        return QVResult::kSuccess;
    try {
        const PixelOrganization single = PixelOrganization::MakeSingleChannel();
        const std::shared_ptr<QVImageBuffer> narrowMask = SourceAtDepth(cachedMask, 1);
        if (!narrowMask)
            return QVResult::kFailed;
        // The view does not own its pixels, so narrowMask has to stay in scope until the
        // resampling is done.
        const Image<uint8_t> narrow = Image<uint8_t>::View(*narrowMask, single);
        const auto scaled = Image<uint8_t>::Create(target, single);
        // The layer rectangle, not the selection, is mapped onto the requested size. That keeps
        // the mask aligned with input pixels scaled to the same size, while target limits the work
        // to the selected part.
        ResampleImage(*scaled, narrow, layer, IntRect(0, 0, size.x, size.y), kResampleTriangle);
        dst.CopyFrom(*scaled);
        return QVResult::kSuccess;
    } catch (const std::bad_alloc&) {
        return QVResult::kOutOfMemory;
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
}

// ---------------------------------------------------------------------------------------------
// The pyramid

void RemoteBlockCache::FeedPyramid()
{
    // Does not start a fetch: without a complete cached layer the pyramid is left as it is.
    if (!cachedInput || inputFailed)
        return;
    const std::shared_ptr<QVImageBuffer> pixels = Input8Bit();
    if (!pixels)
        return;
    const auto* image = CurrentImage();
    const PixelOrganization format = FormatOf(image);
    // A view of the 8-bit pixels that keeps them alive while the pyramid holds it.
    const std::shared_ptr<Image<uint8_t>> view(
        new Image<uint8_t>(Image<uint8_t>::View(*pixels, format)), [pixels](Image<uint8_t>* v) { delete v; });
    // Stays null when the image has no mask, and Build is then called without one.
    std::shared_ptr<SingleChannelImage<uint8_t>> mask;
    if (image && image->hasMask) {
        mask = SingleChannelImage<uint8_t>::Create(image->selectionRect);
        // A mask that cannot be read throws before Build is reached, so no pyramid is built as if
        // everything were selected.
        QVResult(ReadMaskPixels(image->selectionRect, mask->buffer)).ThrowIfNotSucceeded();
    }
    pyramid.Build(view, mask).ThrowIfNotSucceeded();
}

void RemoteBlockCache::ClearPyramid()
{
    // Clearing waits for a running level with the event loop turning: the poll timer must not
    // serve a request inside the handler that is clearing.
    ++pyramidClearing;
    // The count is restored on both ways out; if it stayed raised after an exception, clearing
    // would seem to be still in progress.
    try {
        pyramid.Clear();
    } catch (...) {
        --pyramidClearing;
        throw;
    }
    --pyramidClearing;
}

// Raises the count as ClearPyramid does but does not lower it again, so it remains above zero
// after the pyramid has been cleared.
void RemoteBlockCache::StopPyramid()
{
    ++pyramidClearing;
    pyramid.Clear();
}
