// The remote host adapter's blocks to the plug-in through shared memory: finished tiles, each
// acknowledged before the next, the result a render ends with once its last tile is settled, and
// the colour conversions and corrections the host makes.
#include "app/RemoteHostAdapter.h"

#include "ipc/MessageFields.h"
#include "ipc/SharedBufferLimit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr int32_t kHostCancelled = -128;

// Makes sure a shared buffer the adapter owns is mapped and holds bytes; true when it got a new
// name (the peer must re-open it). Creation failures propagate.
bool EnsureSharedBuffer(IPCMemoryBuffer& buffer, int64_t bytes)
{
    if (bytes > kLargestSharedBuffer)
        throw std::runtime_error("A block is too large for a shared buffer");
    bool recreated = false;
    if (buffer.GetAddress() == nullptr) {
        // An earlier resize failed and left nothing mapped.
        buffer.newBuffer();
        recreated = true;
    }
    return buffer.ResizeIfNeeded(static_cast<int>(bytes)) || recreated;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The render's result

int RemoteHostAdapter::RefusedWriteResult() const
{
    if (refusedWrite == 0)
        return QVResult::kSuccess;
    return refusedWrite == kHostCancelled ? QVResult::kAborted : QVResult::kFailed;
}

int RemoteHostAdapter::UnsentTileResult()
{
    tileUnsent = true;
    return RefusedWriteResult();
}

int RemoteHostAdapter::SettleLastTile(int result)
{
    // The last tile's answer is still on its way when the render returns.
    if (awaitingAcknowledgement && WaitForAcknowledgement() != QVResult::kSuccess
        && result == QVResult::kSuccess)
        result = QVResult::kFailed;
    const int refused = RefusedWriteResult();
    // A render that the host's refusal stopped was not finished, whatever it reported.
    if (refused != QVResult::kSuccess && (result == QVResult::kSuccess || result == QVResult::kAborted))
        result = refused;
    // Nor was one whose tiles after the host's stop went unsent: a render that did not poll for
    // the stop again before its end took them for written.
    if (result == QVResult::kSuccess && tileUnsent)
        result = QVResult::kAborted;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Pixels to the plug-in

void RemoteHostAdapter::PackRows(const QVImageBuffer& source, uint8_t* target, int64_t rowBytes)
{
    const IntRect& bounds = source.bounds;
    const std::size_t used = static_cast<std::size_t>(bounds.Width()) * source.pixelBytes;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        uint8_t* row = target + (y - bounds.top) * rowBytes;
        std::memcpy(row, source.PixelAddress(bounds.left, y), used);
        std::memset(row + used, 0, static_cast<std::size_t>(rowBytes) - used);
    }
}

void RemoteHostAdapter::UnpackRows(const uint8_t* source, int64_t rowBytes, QVImageBuffer& target)
{
    const IntRect& bounds = target.bounds;
    const std::size_t used = static_cast<std::size_t>(bounds.Width()) * target.pixelBytes;
    for (int y = bounds.top; y < bounds.bottom; ++y)
        std::memcpy(target.PixelAddress(bounds.left, y), source + (y - bounds.top) * rowBytes, used);
}

int RemoteHostAdapter::WaitForAcknowledgement()
{
    const std::uint64_t waitStart = serving.Now();
    const std::uint64_t limit
        = static_cast<std::uint64_t>(std::max(serving.Timing().acknowledgementLimitMs, 0)) * 1000u;
    while (awaitingAcknowledgement) {
        // A plug-in that has quit or detached acknowledges nothing more.
        if (clientGoneFound || peerHasLeft())
            return QVResult::kFailed;
        const std::uint64_t before = serving.Now();
        if (before - waitStart > limit) {
            qWarning("The filter plug-in did not acknowledge the previous tile.");
            return QVResult::kFailed;
        }
        if (serving.ServeOneRequest(settings().acknowledgementServeMs))
            continue;
        if (EndIfClientGone())
            return QVResult::kFailed;
        if (serving.Now() == before) {
            qWarning(
                "The acknowledgement of the previous tile cannot be waited for: the clock does not move.");
            return QVResult::kFailed;
        }
    }
    return QVResult::kSuccess;
}

int RemoteHostAdapter::WriteOutputPixels(const QVImageBuffer& src)
{
    // After a stop nothing more is sent; a tile the host refused fails every later one.
    if (abortFlag)
        return UnsentTileResult();
    try {
        serving.ServeOneRequest(0);
        if (WaitForAcknowledgement() != QVResult::kSuccess)
            return QVResult::kFailed;
    } catch (...) {
        RecordFailure(std::current_exception());
        return QVResult::kFailed;
    }
    // A stop or a refusal that arrived while waiting ends the render here.
    if (abortFlag)
        return UnsentTileResult();
    if (src.bounds.IsEmpty() || src.data == nullptr)
        return QVResult::kSuccess;

    try {
        const int64_t rowBytes = RemotePaddedRowBytes(src.bounds.Width(), src.pixelBytes);
        const bool recreated = EnsureSharedBuffer(*outputBuffer, rowBytes * src.bounds.Height());

        const PixelOrganization format = GetPixelFormat(nullptr);
        msgWriteOutputPixels record;
        record.rect = ToWireRect(src.bounds);
        record.rowBytes = static_cast<int32_t>(rowBytes);
        record.bytesPerSample = src.bytesPerSample;
        record.channels = src.channels;
        record.colorModel = static_cast<int32_t>(format.colorSpace);
        record.colorChannels = format.colorChannels;
        record.hasAlpha = format.hasAlpha ? 1 : 0;
        WriteBufferName(record.bufferName, outputBuffer->GetName());
        record.recreated = recreated ? 1 : 0;
        // Row by row: the tile may be a view into a buffer with longer rows.
        PackRows(src, static_cast<uint8_t*>(outputBuffer->GetAddress()), rowBytes);
        sendMessage(record);
        awaitingAcknowledgement = true;
        return QVResult::kSuccess;
    } catch (const std::bad_alloc&) {
        return QVResult::kOutOfMemory;
    } catch (const std::exception& error) {
        // A post that found the plug-in gone while it waited for room is its end.
        if (EndIfClientGone())
            return QVResult::kFailed;
        qWarning("A tile could not be delivered to the host: %s", error.what());
        return QVResult::kFailed;
    }
}

// ---------------------------------------------------------------------------------------------
// Colours

void RemoteHostAdapter::ConvertColor(
    int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4])
{
    if (fromSpace == toSpace) {
        std::copy(in, in + 4, out);
        return;
    }
    // The record carries a space in one byte; a space beyond it is not one the host knows.
    if (fromSpace < 0 || fromSpace > 255 || toSpace < 0 || toSpace > 255)
        return;
    QMutexLocker lock(&colorMutex);
    msgConvertColor request;
    request.sourceSpace = static_cast<uint8_t>(fromSpace);
    std::copy(in, in + 4, request.color);
    request.targetSpace = static_cast<uint8_t>(toSpace);
    const auto answer = callRemoteFunction<msgConvertColor, msgConvertColor>(request);
    std::copy(std::begin(answer->color), std::end(answer->color), out);
}

void RemoteHostAdapter::ColorCorrect(Image<unsigned char>& block, Vector2<int> position, unsigned char* out)
{
    QVImageBuffer& pixels = block.buffer;
    if (pixels.bounds.IsEmpty() || pixels.data == nullptr)
        return;
    const int width = pixels.bounds.Width();
    const int height = pixels.bounds.Height();
    const int64_t rowBytes = RemotePaddedRowBytes(width, pixels.pixelBytes);

    msgColorCorrect request;
    IntRect place;
    place.left = std::max(position.x, 0);
    place.top = std::max(position.y, 0);
    place.right = place.left + width;
    place.bottom = place.top + height;
    request.rect = ToWireRect(place);
    request.sourceRecreated = EnsureSharedBuffer(*correctSourceBuffer, rowBytes * height) ? 1 : 0;
    request.rowBytes = static_cast<int32_t>(rowBytes);
    request.bytesPerSample = pixels.bytesPerSample;
    request.channels = pixels.channels;
    request.bytesPerPixel = pixels.pixelBytes;
    request.colorModel = static_cast<uint8_t>(block.format.colorSpace);
    request.colorChannels = static_cast<uint8_t>(block.format.colorChannels);
    request.hasAlpha = block.format.hasAlpha ? 1 : 0;
    WriteBufferName(request.sourceBufferName, correctSourceBuffer->GetName());
    PackRows(pixels, static_cast<uint8_t*>(correctSourceBuffer->GetAddress()), rowBytes);
    const int64_t resultBytes = static_cast<int64_t>(width) * height * 4;
    if (out == nullptr) {
        request.inPlace = 1;
    } else {
        request.resultRecreated = EnsureSharedBuffer(*correctResultBuffer, resultBytes) ? 1 : 0;
        WriteBufferName(request.resultBufferName, correctResultBuffer->GetName());
    }

    callRemoteFunction<msgColorCorrect, msgColorCorrectResponse>(request);

    if (out == nullptr)
        UnpackRows(static_cast<const uint8_t*>(correctSourceBuffer->GetAddress()), rowBytes, pixels);
    else
        std::memcpy(out, correctResultBuffer->GetAddress(), static_cast<std::size_t>(resultBytes));
}
