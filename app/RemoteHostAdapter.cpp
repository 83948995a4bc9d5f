// The remote host adapter: the plug-in's requests, the image list, tiles and colours through
// shared memory, progress and the end of the process.
#include "app/RemoteHostAdapter.h"

#include "base/ParameterBlob.h"
#include "base/ParameterKeys.h"
#include "ipc/InterProcessException.h"
#include "ipc/MessageFields.h"
#include "ipc/ProxyChannel.h"
#include "ipc/SharedBufferLimit.h"
#include "ipc/SharedObjectNames.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

constexpr int kOutputBufferSize = 2097152;
constexpr int kCorrectionBufferSize = 3145728;
constexpr int kNewImageSeed = 10075;
constexpr int32_t kHostCancelled = -128;
constexpr const char* kOutputOnNewLayerPreference = "FilterDialog/Output On New Layer";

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

// A shared buffer the plug-in named in a record, opened; null (logged) for a name that fails the
// check or names no usable file.
std::unique_ptr<IPCMemoryBuffer> OpenNamedBuffer(const char (&field)[32], const char* purpose)
{
    const auto name = ReadBufferName(field);
    if (!name) {
        qWarning("Refused a request to %s: the buffer name is not valid.", purpose);
        return nullptr;
    }
    auto buffer = std::make_unique<IPCMemoryBuffer>(false);
    buffer->SetName(*name);
    try {
        buffer->newBuffer();
    } catch (const InterProcessException& error) {
        qWarning("Refused a request to %s: %s.", purpose, error.what());
        return nullptr;
    }
    return buffer;
}

} // namespace

// A shared object that cannot be made (a full runtime folder, a file-size limit) leaves as a
// runtime error that names the file and the system's reason, so that the program's last message
// says what failed instead of blaming the installation.
RemoteHostAdapter::RemoteHostAdapter(const QString& serverName, int clientPid,
    const ConnectionSettings& settings, RemoteHostAdapterTiming timing_)
try : IHostAdapter(nullptr)
    , ClientProxy(serverName.toStdString(), clientPid, settings)
    , server(serverName)
    , clientProcessId(clientPid)
    , serving(*this, std::move(timing_))
    , blocks(serverName.toStdString(),
          RemoteBlockSource { [this] { return CurrentImage(); },
              [this](const msgReadScaledInputPixels& request) {
                  return callRemoteFunction<msgReadScaledInputPixels, msgReadScaledInputPixelsResponse>(request)
                      ->value;
              },
              [this](const msgReadScaledMaskPixels& request) {
                  return *callRemoteFunction<msgReadScaledMaskPixels, msgReadScaledMaskPixelsResponse>(request);
              },
              [this] { QueueCancel(); } })
{

    const std::string suffix = serverName.toStdString();
    using SharedObjectNames::Buffer;
    using SharedObjectNames::BufferPrefix;
    outputBuffer
        = std::make_unique<IPCMemoryBuffer>(BufferPrefix(Buffer::Output), suffix, kOutputBufferSize, true);
    correctSourceBuffer = std::make_unique<IPCMemoryBuffer>(
        BufferPrefix(Buffer::ColorSource), suffix, kCorrectionBufferSize, true);
    correctResultBuffer = std::make_unique<IPCMemoryBuffer>(
        BufferPrefix(Buffer::ColorResult), suffix, kCorrectionBufferSize, true);

    connect(&blocks.Pyramid(), &ImagePyramid::PyramidCompleted, this, &RemoteHostAdapter::PyramidCompleted);

    RegisterHandler(msgSendEnvironment::kSelector, &RemoteHostAdapter::ProcessSendEnvironment);
    RegisterHandler(msgShowUI::kSelector, &RemoteHostAdapter::ProcessShowUI);
    RegisterHandler(msgHideUI::kSelector, &RemoteHostAdapter::ProcessHideUI);
    RegisterHandler(msgBringToFront::kSelector, &RemoteHostAdapter::ProcessBringToFront);
    RegisterHandler(msgQuit::kSelector, &RemoteHostAdapter::ProcessQuit);
    RegisterHandler(msgDetaching::kSelector, &RemoteHostAdapter::ProcessDetaching);
    RegisterHandler(msgSendOneImage::kSelector, &RemoteHostAdapter::ProcessSendOneImage);
    RegisterHandler(msgRenderAll::kSelector, &RemoteHostAdapter::ProcessRenderAll);
    RegisterHandler(msgSetParameters::kSelector, &RemoteHostAdapter::ProcessSetParameters);
    RegisterHandler(msgGetParameters::kSelector, &RemoteHostAdapter::ProcessGetParameters);
    RegisterHandler(msgGetParametersSize::kSelector, &RemoteHostAdapter::ProcessGetParametersSize);
    RegisterHandler(msgGetNewLayerParameters::kSelector, &RemoteHostAdapter::ProcessGetNewLayerParameters);
    RegisterHandler(
        msgWriteOutputPixelsResponse::kSelector, &RemoteHostAdapter::ProcessWriteOutputPixelsResponse);
    RegisterHandler(msgProgressAndAbort::kSelector, &RemoteHostAdapter::ProcessProgressAndAbort);

    connect(&serving.Timer(), &QTimer::timeout, this, &RemoteHostAdapter::processClientMessage);
    serving.Timer().start();
} catch (const InterProcessException& failure) {
    throw std::runtime_error(failure.what());
}

RemoteHostAdapter::~RemoteHostAdapter()
{
    serving.Timer().stop();
    blocks.StopPyramid();
}

void RemoteHostAdapter::RegisterHandler(int selector, void (RemoteHostAdapter::*handler)(msgBase*))
{
    mapSelectorToFunction(selector, [this, handler](msgBase* record) { (this->*handler)(record); });
}

template <typename Body> void RemoteHostAdapter::Guarded(Body&& body)
{
    try {
        body();
    } catch (...) {
        RecordFailure(std::current_exception());
    }
}

namespace {

// The failure kept for the end of the process. A runtime error or a lack of memory already says
// what failed; anything else (a corrupt queue, say) is kept as a runtime error with its text, so
// that the program's last message names the failure instead of blaming the start-up.
std::exception_ptr ServingFailure(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const std::runtime_error&) {
        return exception;
    } catch (const std::bad_alloc&) {
        return exception;
    } catch (const std::exception& error) {
        return std::make_exception_ptr(
            std::runtime_error(std::string("Serving the filter plug-in failed: ") + error.what()));
    } catch (...) {
        return std::make_exception_ptr(std::runtime_error("Serving the filter plug-in failed."));
    }
}

} // namespace

void RemoteHostAdapter::RecordFailure(std::exception_ptr exception)
{
    // A failure while the plug-in is gone (a call that found it gone, a post nobody takes) is its
    // end, with nobody to tell of it.
    if (EndIfClientGone())
        return;
    if (!failure)
        failure = ServingFailure(exception);
    serving.Timer().stop();
    abortFlag = true;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        qWarning("Serving the filter plug-in failed: %s", error.what());
    } catch (...) {
        qWarning("Serving the filter plug-in failed.");
    }
    QCoreApplication::exit(-1);
}

// ---------------------------------------------------------------------------------------------
// Serving

void RemoteHostAdapter::logServing(const std::string& line)
{
    qWarning("%s", line.c_str());
}

void RemoteHostAdapter::processClientMessage()
{
    Guarded([this] {
        // Not while the pyramid's wait spins the event loop inside a handler, nor once stopped.
        if (blocks.Clearing() || failure)
            return;
        const ServingTick tick = serving.Tick(settings().serveTickMs);
        if (tick == ServingTick::DeadlinePassed) {
            // Quit in order, so that the buffers and both channels are removed.
            emit exitApplication();
            return;
        }
        if (tick != ServingTick::PeerGone)
            return;
        // With a deadline pending the user has closed the host and no window is up.
        EndForGoneClient(!serving.DetachDeadline());
    });
}

bool RemoteHostAdapter::EndIfClientGone()
{
    if (clientGoneFound)
        return true;
    if (serving.PeerRunning())
        return false;
    EndForGoneClient(!serving.DetachDeadline());
    return true;
}

void RemoteHostAdapter::EndForGoneClient(bool told)
{
    if (clientGoneFound)
        return;
    clientGoneFound = true;
    abortFlag = true;
    serving.Timer().stop();
    markPeerGone();
    // Its end can no longer remove its channel; this end's destruction does.
    if (ProxyChannel* channel = incomingChannel())
        channel->setOwnership(true);
    if (told)
        qWarning("%s (the filter plug-in's process %d has ended)",
            qUtf8Printable(tr("An unexpected error has occurred.  The filter will now exit.")),
            clientProcessId);
    emit exitApplication();
}

// ---------------------------------------------------------------------------------------------
// Requests of the plug-in

void RemoteHostAdapter::ProcessSendEnvironment(msgBase* record)
{
    environment = ReadRecord<msgSendEnvironment>(record);
}

void RemoteHostAdapter::ProcessShowUI(msgBase*)
{
    serving.Timer().start();
    // The dialog would open on other settings than the host's.
    if (parametersUnread) {
        qWarning("The parameters the filter plug-in sent could not be read; the filter is cancelled.");
        if (!cancelQueued)
            QueueCancel();
        return;
    }
    SetCurrentImage(currentId, true);
    if (!blocks.InputFailed()) {
        emit showUI();
        return;
    }
    // A cancel in the host has already queued its own.
    if (!cancelQueued) {
        qWarning("The image could not be read from the host; the filter is cancelled.");
        QueueCancel();
    }
}

void RemoteHostAdapter::ProcessHideUI(msgBase*)
{
    emit hideUI();
}

void RemoteHostAdapter::ProcessBringToFront(msgBase*)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->isVisible()) {
            window->raise();
            window->requestActivate();
        }
    }
}

void RemoteHostAdapter::ProcessQuit(msgBase*)
{
    // Nobody takes a tile or a result any more: a render under way stops and sends nothing more.
    abortFlag = true;
    emit exitApplication();
}

void RemoteHostAdapter::ProcessDetaching(msgBase* record)
{
    const auto request = ReadRecord<msgDetaching>(record);
    // The plug-in has let go of its channel: this end removes it from now on.
    if (ProxyChannel* channel = incomingChannel())
        channel->setOwnership(true);
    serving.SetDetachDeadline(request.seconds);
}

void RemoteHostAdapter::ProcessSendOneImage(msgBase* record)
{
    const auto request = ReadRecord<msgSendOneImage>(record);
    QString reason;
    const auto image = ReadRemoteImageDescription(request, &reason);
    if (!image) {
        qWarning("Refused the description of image %d: %s.", request.imageId, qUtf8Printable(reason));
        blocks.MarkInputFailed();
        return;
    }
    images.insert(image->id, *image);
    parameterMaps.insert(image->id, MakeDefaultImageParameters());
    seeds.insert(image->id, kNewImageSeed);
    // The host's image may have changed under the same id.
    DropCaches(true);
    SetCurrentImage(image->id, false);
}

void RemoteHostAdapter::ProcessRenderAll(msgBase*)
{
    serving.Timer().start();
    // A render with other settings than the host's would be a picture nobody asked for.
    if (parametersUnread) {
        qWarning("The render is refused: the parameters the filter plug-in sent could not be read.");
        onFinishedRendering(currentId, QVResult::kFailed);
        return;
    }
    emit RenderFiles(GetImageIDs());
}

void RemoteHostAdapter::ProcessSetParameters(msgBase* record)
{
    const auto request = ReadRecord<msgSetParameters>(record);
    msgSetParametersResponse response;
    response.value = QVResult::kFailed;
    // Until a map is read, nothing is shown or rendered with the settings held from before.
    parametersUnread = true;
    if (const auto buffer = OpenNamedBuffer(request.bufferName, "set the parameters")) {
        try {
            // A copy first: the plug-in may still write into its buffer while the map is read.
            const auto* bytes = static_cast<const uint8_t*>(buffer->GetAddress());
            const ParameterBlob blob(bytes, bytes + buffer->GetSize());
            // A recorded map may hold only some keys (an action recorded by an older version, or
            // written by hand); the others keep the filter's defaults, as in the windowless batch,
            // rather than reading as 0.
            FilterParameters parameters = MakeDefaultImageParameters();
            if (filterObject.writeDefaults)
                filterObject.writeDefaults(parameters);
            const FilterParameters received = DecodeParameterMap(blob);
            for (auto it = received.constBegin(); it != received.constEnd(); ++it)
                parameters.insert(it.key(), it.value());
            SetImageParameters(currentId, parameters);
            response.value = QVResult::kSuccess;
            parametersUnread = false;
        } catch (const std::bad_alloc&) {
            qWarning("Refused a request to set the parameters: out of memory.");
            response.value = QVResult::kOutOfMemory;
        }
    }
    sendResponse(response);
}

FilterParameters RemoteHostAdapter::ParametersForPlugin()
{
    FilterParameters parameters = GetImageParameters(currentId);
    SetParameter(parameters, ParameterKeys::kCreateNewLayer,
        QSettings().value(QLatin1String(kOutputOnNewLayerPreference), true).toBool());
    return parameters;
}

void RemoteHostAdapter::ProcessGetParameters(msgBase* record)
{
    const auto request = ReadRecord<msgGetParameters>(record);
    msgGetParametersResponse response;
    response.value = QVResult::kFailed;
    if (const auto buffer = OpenNamedBuffer(request.bufferName, "get the parameters")) {
        const ParameterBlob blob = EncodeParameterMap(ParametersForPlugin());
        // A map that grew since its size was asked for arrives cut at the buffer's size.
        const std::size_t length = std::min(blob.size(), static_cast<std::size_t>(buffer->GetSize()));
        if (length > 0)
            std::memcpy(buffer->GetAddress(), blob.data(), length);
        response.value = QVResult::kSuccess;
    }
    sendResponse(response);
}

void RemoteHostAdapter::ProcessGetParametersSize(msgBase*)
{
    const ParameterBlob blob = EncodeParameterMap(ParametersForPlugin());
    msgGetParametersSizeResponse response;
    response.value = static_cast<int32_t>(std::min<std::size_t>(blob.size(), kLargestSharedBuffer));
    sendResponse(response);
}

void RemoteHostAdapter::ProcessGetNewLayerParameters(msgBase*)
{
    msgGetNewLayerParametersResponse response;
    FilterObjectNames names;
    if (filterObject.names && filterObject.names(names)) {
        WriteUtf8Field(response.productName, names.productName);
        WriteUtf8Field(response.fullName, names.fullName);
        response.newLayerMode3 = names.newLayerMode == 3 ? 1 : 0;
        response.newLayerMode4 = names.newLayerMode == 4 ? 1 : 0;
        WriteLayerName(response.layerName, names.displayName);
    }
    sendResponse(response);
}

void RemoteHostAdapter::ProcessWriteOutputPixelsResponse(msgBase* record)
{
    const auto acknowledgement = ReadRecord<msgWriteOutputPixelsResponse>(record);
    if (acknowledgement.value != 0) {
        // The tile is not in the host: the render stops, and ends as a failure (or as cancelled
        // when the user stopped the host while it wrote).
        abortFlag = true;
        if (refusedWrite == 0) {
            refusedWrite = acknowledgement.value;
            qWarning("The host did not take a tile (answer %d); the render stops.", acknowledgement.value);
        }
    }
    awaitingAcknowledgement = false;
}

void RemoteHostAdapter::ProcessProgressAndAbort(msgBase*)
{
    abortFlag = true;
}

// ---------------------------------------------------------------------------------------------
// Slots

void RemoteHostAdapter::onOK()
{
    Guarded([this] {
        if (!clientGoneFound && !peerHasLeft())
            sendMessage(msgOnOK());
    });
}

void RemoteHostAdapter::onCancel()
{
    Guarded([this] {
        if (!clientGoneFound && !peerHasLeft())
            sendMessage(msgOnCancel());
    });
}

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

void RemoteHostAdapter::onFinishedRendering(int ImageID, int result)
{
    Guarded([&] {
        if (clientGoneFound || peerHasLeft())
            return;
        msgFinishedRenderingImage message;
        message.imageId = ImageID;
        message.result = SettleLastTile(result);
        // The last tile's wait serves the plug-in's requests: a quit taken there ends the run.
        if (peerHasLeft())
            return;
        sendMessage(message);
    });
}

void RemoteHostAdapter::QueueCancel()
{
    cancelQueued = true;
    QTimer::singleShot(0, this, &RemoteHostAdapter::requestCancel);
}

void RemoteHostAdapter::requestCancel()
{
    Guarded([this] {
        cancelQueued = false;
        DestroyImagePyramid();
        onCancel();
    });
}

void RemoteHostAdapter::PyramidCompleted()
{
    emit ImagePyramidDone();
}

void RemoteHostAdapter::BuildImagePyramid()
{
    DestroyImagePyramid();
    try {
        blocks.FeedPyramid();
    } catch (...) {
        DestroyImagePyramid();
    }
}

void RemoteHostAdapter::DestroyImagePyramid()
{
    blocks.ClearPyramid();
}

// ---------------------------------------------------------------------------------------------
// The image list

const RemoteImageDescription* RemoteHostAdapter::CurrentImage() const
{
    const auto found = images.constFind(currentId);
    return found != images.constEnd() ? &found.value() : nullptr;
}

int RemoteHostAdapter::GetBytesPerChannel()
{
    const auto* image = CurrentImage();
    return image ? image->bytesPerChannel : 0;
}

IntRect RemoteHostAdapter::GetDocumentRect()
{
    const auto* image = CurrentImage();
    return image ? image->documentRect : IntRect();
}

QString RemoteHostAdapter::GetDocumentName()
{
    const auto* image = CurrentImage();
    return image ? image->documentName : QString();
}

IntRect RemoteHostAdapter::GetLayerRect()
{
    const auto* image = CurrentImage();
    return image ? image->layerRect : IntRect();
}

IntRect RemoteHostAdapter::GetSelectionRect()
{
    const auto* image = CurrentImage();
    return image ? image->selectionRect : IntRect();
}

bool RemoteHostAdapter::HasMask()
{
    const auto* image = CurrentImage();
    return image && image->hasMask;
}

bool RemoteHostAdapter::HasSelection()
{
    const auto* image = CurrentImage();
    return image && image->selectionExists;
}

PixelOrganization RemoteHostAdapter::GetPixelFormat(std::shared_ptr<QVImageBuffer>)
{
    return RemoteBlockCache::FormatOf(CurrentImage());
}

bool RemoteHostAdapter::SetCurrentImage(int id, bool load)
{
    if (!parameterMaps.contains(id))
        return false;
    if (id != currentId) {
        currentId = id;
        DropCaches(false);
        emit currentImageChanged(id);
    }
    if (load) {
        blocks.FetchInput();
        if (!blocks.InputFailed() && blocks.Input8Bit())
            BuildImagePyramid();
    }
    return true;
}

void RemoteHostAdapter::DropCaches(bool mask)
{
    DestroyImagePyramid();
    blocks.Drop(mask);
}

void RemoteHostAdapter::SetImageParameters(int id, const FilterParameters& parameters)
{
    if (images.contains(id))
        parameterMaps.insert(id, parameters);
}

FilterParameters RemoteHostAdapter::GetImageParameters(int id)
{
    const auto found = parameterMaps.constFind(id);
    return found != parameterMaps.constEnd() ? found.value() : MakeDefaultImageParameters();
}

QString RemoteHostAdapter::GetImagePath(int id)
{
    const auto found = images.constFind(id);
    return found != images.constEnd() ? found->documentName : QString();
}

int RemoteHostAdapter::GetImageSeed(int id)
{
    return seeds.value(id, 0);
}

bool RemoteHostAdapter::IsStandaloneHost()
{
    return environment && environment->standaloneHost != 0;
}

bool RemoteHostAdapter::HasScriptedParameters()
{
    return environment && environment->scriptedParameters != 0;
}

bool RemoteHostAdapter::IsOutputOnNewLayerAvailable()
{
    return environment && environment->outputOnNewLayerAvailable != 0;
}

bool RemoteHostAdapter::IsMaskFromTransparency()
{
    return environment && environment->maskFromTransparency != 0;
}

void RemoteHostAdapter::RemoveImages(const QList<int>& ids)
{
    if (!environment || environment->imagesRemovable == 0)
        return;
    QList<int> removed;
    for (int id : ids) {
        if (parameterMaps.remove(id) > 0) {
            images.remove(id);
            seeds.remove(id);
            removed << id;
        }
    }
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
}

void RemoteHostAdapter::GetBackgroundColor(int* status, unsigned short out[4])
{
    if (!environment)
        return;
    if (status)
        *status = 0;
    std::copy(std::begin(environment->background), std::end(environment->background), out);
}

void RemoteHostAdapter::GetForegroundColor(int* status, unsigned short out[4])
{
    if (!environment)
        return;
    if (status)
        *status = 0;
    std::copy(std::begin(environment->foreground), std::end(environment->foreground), out);
}

// ---------------------------------------------------------------------------------------------
// Pixels from the plug-in

int RemoteHostAdapter::ReadInputPixels(QVImageBuffer& dst)
{
    return blocks.ReadInputPixels(dst);
}

int RemoteHostAdapter::ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size)
{
    return blocks.ReadScaledInputPixels(dst, size);
}

int RemoteHostAdapter::ReadPreviewInputPixels(
    Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid)
{
    return blocks.ReadPreviewInputPixels(dst, size, usePyramid);
}

int RemoteHostAdapter::ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst)
{
    return blocks.ReadMaskPixels(rect, dst);
}

int RemoteHostAdapter::ReadPreviewMaskPixels(Image<unsigned char>& dst, const Vector2<int>& size)
{
    return blocks.ReadPreviewMaskPixels(dst, size);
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

// ---------------------------------------------------------------------------------------------
// Progress and abort

void RemoteHostAdapter::PostProgressRecord(int32_t done)
{
    msgProgressAndAbort record;
    record.done = done;
    record.total = 1000;
    try {
        // Never breaks the connection: a full queue, or another post on it under way, drops the
        // report.
        postOrDrop(record);
    } catch (const std::exception& error) {
        qWarning("A progress report to the filter plug-in was dropped: %s", error.what());
    }
}

bool RemoteHostAdapter::ShouldAbort()
{
    if (abortFlag)
        return true;
    if (isBroken())
        throw std::runtime_error("Coms are broken");
    PostProgressRecord(-1);
    // The plug-in's answer arrives later as a request and sets the flag when it is served.
    return abortFlag;
}

void RemoteHostAdapter::SetProgress(double fraction)
{
    if (abortFlag)
        return;
    if (isBroken())
        throw std::runtime_error("Coms are broken");
    const double held = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    PostProgressRecord(static_cast<int32_t>(held * 1000.0));
}
