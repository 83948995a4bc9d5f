// The remote host adapter: the plug-in's requests, the image list, pixels and colours through
// shared memory, progress and the end of the process.
#include "app/RemoteHostAdapter.h"

#include "app/ProductIdentity.h"
#include "base/AlertPresenter.h"
#include "base/ParameterBlob.h"
#include "base/ParameterKeys.h"
#include "base/SingleChannelImage.h"
#include "imaging/ImageResize.h"
#include "imaging/ResampleImage.h"
#include "imaging/SourceDepth.h"
#include "filter/Filter.h"
#include "ipc/InterProcessException.h"
#include "ipc/MessageFields.h"
#include "ipc/ProxyChannel.h"
#include "ipc/SharedBufferLimit.h"
#include "settings/GeneralFilter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QThread>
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

Stopwatch::Clock ClockOrDefault(const Stopwatch::Clock& clock)
{
    return clock ? clock : Stopwatch::Clock(MonotonicMicroseconds);
}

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

RemoteHostAdapter::RemoteHostAdapter(const QString& serverName, int clientPid,
    const ConnectionSettings& settings, RemoteHostAdapterTiming timing_)
    : IHostAdapter(nullptr)
    , ClientProxy(serverName.toStdString(), clientPid, settings)
    , silence(ClockOrDefault(timing_.clock))
    , server(serverName)
    , clientProcessId(clientPid)
    , timing(std::move(timing_))
{
    timing.clock = ClockOrDefault(timing.clock);
    if (!timing.livenessProbe)
        timing.livenessProbe = [this] { return isRemoteProcessRunning(); };

    const std::string suffix = serverName.toStdString();
    outputBuffer = std::make_unique<IPCMemoryBuffer>("OutData", suffix, kOutputBufferSize, true);
    correctSourceBuffer
        = std::make_unique<IPCMemoryBuffer>("CCOutBuffer", suffix, kCorrectionBufferSize, true);
    correctResultBuffer
        = std::make_unique<IPCMemoryBuffer>("CCInBuffer", suffix, kCorrectionBufferSize, true);

    connect(&pyramid, &ImagePyramid::PyramidCompleted, this, &RemoteHostAdapter::PyramidCompleted);

    servedSelectors.insert(msgPing::kSelector);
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

    pollTimer.setInterval(timing.pollIntervalMs);
    connect(&pollTimer, &QTimer::timeout, this, &RemoteHostAdapter::processClientMessage);
    pollTimer.start();
    silence.Start();
}

RemoteHostAdapter::~RemoteHostAdapter()
{
    pollTimer.stop();
    ++pyramidClearing;
    pyramid.Clear();
}

void RemoteHostAdapter::RegisterHandler(int selector, void (RemoteHostAdapter::*handler)(msgBase*))
{
    servedSelectors.insert(selector);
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
    if (!failure)
        failure = ServingFailure(exception);
    pollTimer.stop();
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

bool RemoteHostAdapter::ServeOneRequest(int ms)
{
    ProxyChannel* channel = incomingChannel();
    if (!channel)
        return false;
    MessageSlot slot;
    unsigned long size = 0;
    bool received = false;
    try {
        received = channel->tryReceiveRequest(slot.bytes, sizeof slot.bytes, size);
        if (!received && ms > 0)
            received = channel->timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, ms);
    } catch (const InterProcessException&) {
        throw; // a corrupt queue cannot be served any more
    } catch (const std::runtime_error& error) {
        // The queue's lock stayed taken: a peer died inside it, or it is slow. Nothing came.
        qWarning("No request received from the filter plug-in: %s", error.what());
        return false;
    }
    if (!received)
        return false;

    const bool hadDeadline = detachDeadline.has_value();
    if (servedSelectors.count(slot.base.selector) == 0)
        qWarning("Dropped a record of the filter plug-in with the unknown selector %d.", slot.base.selector);
    else
        routeIncomingRequest(&slot.base);
    silence.Start();
    // Only a detach that set or removed the deadline leaves it as it is; any other request (a
    // re-attaching plug-in's ping, say) or a second detach cancels the exit.
    if (detachDeadline.has_value() == hadDeadline)
        detachDeadline.reset();
    return true;
}

void RemoteHostAdapter::processClientMessage()
{
    Guarded([this] {
        // Not while the pyramid's wait spins the event loop inside a handler, nor once stopped.
        if (pyramidClearing > 0 || failure)
            return;
        if (ServeOneRequest(settings().serveTickMs))
            return;
        if (detachDeadline && Now() >= *detachDeadline) {
            // Quit in order, so that the buffers and both channels are removed.
            pollTimer.stop();
            emit exitApplication();
            return;
        }
        if (silence.ElapsedMilliseconds() < static_cast<std::uint32_t>(std::max(timing.silenceLimitMs, 0)))
            return;
        if (timing.livenessProbe()) {
            silence.Start();
            return;
        }
        pollTimer.stop();
        abortFlag = true;
        if (detachDeadline) {
            // The user has closed the host and no window is up: nobody to tell.
            emit exitApplication();
            return;
        }
        AlertRequest alert;
        alert.windowTitle = GetProductName();
        alert.messageText = tr("An unexpected error has occurred.  The filter will now exit.");
        alert.warning = true;
        CurrentAlertPresenter()->Present(alert);
        emit exitApplication();
    });
}

// ---------------------------------------------------------------------------------------------
// Requests of the plug-in

void RemoteHostAdapter::ProcessSendEnvironment(msgBase* record)
{
    environment = ReadRecord<msgSendEnvironment>(record);
}

void RemoteHostAdapter::ProcessShowUI(msgBase*)
{
    pollTimer.start();
    SetCurrentImage(currentId, true);
    if (!inputFailed) {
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
    emit exitApplication();
}

void RemoteHostAdapter::ProcessDetaching(msgBase* record)
{
    const auto request = ReadRecord<msgDetaching>(record);
    // The plug-in has let go of its channel: this end removes it from now on.
    if (ProxyChannel* channel = incomingChannel())
        channel->setOwnership(true);
    if (request.seconds >= 1)
        detachDeadline = Now() + static_cast<std::uint64_t>(request.seconds) * 1000000u;
    else
        detachDeadline.reset();
}

void RemoteHostAdapter::ProcessSendOneImage(msgBase* record)
{
    const auto request = ReadRecord<msgSendOneImage>(record);
    QString reason;
    const auto image = ReadRemoteImageDescription(request, &reason);
    if (!image) {
        qWarning("Refused the description of image %d: %s.", request.imageId, qUtf8Printable(reason));
        inputFailed = true;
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
    pollTimer.start();
    emit RenderFiles(GetImageIDs());
}

void RemoteHostAdapter::ProcessSetParameters(msgBase* record)
{
    const auto request = ReadRecord<msgSetParameters>(record);
    msgSetParametersResponse response;
    response.value = QVResult::kFailed;
    if (const auto buffer = OpenNamedBuffer(request.bufferName, "set the parameters")) {
        try {
            // A copy first: the plug-in may still write into its buffer while the map is read.
            const auto* bytes = static_cast<const uint8_t*>(buffer->GetAddress());
            const ParameterBlob blob(bytes, bytes + buffer->GetSize());
            // A recorded map may hold only some keys (an action recorded by an older version, or
            // written by hand); the others keep the filter's defaults, as in the windowless batch,
            // rather than reading as 0.
            FilterParameters parameters = MakeDefaultImageParameters();
            if (gGeneralFilter && gGeneralFilter->GetFilter())
                gGeneralFilter->GetFilter()->GetDefaultParameters(parameters);
            const FilterParameters received = DecodeParameterMap(blob);
            for (auto it = received.constBegin(); it != received.constEnd(); ++it)
                parameters.insert(it.key(), it.value());
            SetImageParameters(currentId, parameters);
            response.value = QVResult::kSuccess;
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
    if (gGeneralFilter) {
        WriteUtf8Field(response.productName, gGeneralFilter->ProductName());
        WriteUtf8Field(response.fullName, gGeneralFilter->FullName());
        const int mode = gGeneralFilter->NewLayerMode();
        response.newLayerMode3 = mode == 3 ? 1 : 0;
        response.newLayerMode4 = mode == 4 ? 1 : 0;
        WriteLayerName(response.layerName, gGeneralFilter->DisplayName());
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
    Guarded([this] { sendMessage(msgOnOK()); });
}

void RemoteHostAdapter::onCancel()
{
    Guarded([this] { sendMessage(msgOnCancel()); });
}

int RemoteHostAdapter::RefusedWriteResult() const
{
    if (refusedWrite == 0)
        return QVResult::kSuccess;
    return refusedWrite == kHostCancelled ? QVResult::kAborted : QVResult::kFailed;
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
    return result;
}

void RemoteHostAdapter::onFinishedRendering(int ImageID, int result)
{
    Guarded([&] {
        msgFinishedRenderingImage message;
        message.imageId = ImageID;
        message.result = SettleLastTile(result);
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
    if (!cachedInput || inputFailed)
        return;
    try {
        const std::shared_ptr<QVImageBuffer> pixels = Input8Bit();
        if (!pixels)
            return;
        const PixelOrganization format = GetPixelFormat(nullptr);
        // A view of the 8-bit pixels that keeps them alive while the pyramid holds it.
        const std::shared_ptr<Image<uint8_t>> source(
            new Image<uint8_t>(Image<uint8_t>::View(*pixels, format)),
            [pixels](Image<uint8_t>* view) { delete view; });
        std::shared_ptr<SingleChannelImage<uint8_t>> mask;
        if (HasMask()) {
            mask = SingleChannelImage<uint8_t>::Create(GetSelectionRect());
            QVResult(ReadMaskPixels(GetSelectionRect(), mask->buffer)).ThrowIfNotSucceeded();
        }
        pyramid.Build(source, mask).ThrowIfNotSucceeded();
    } catch (...) {
        DestroyImagePyramid();
    }
}

void RemoteHostAdapter::DestroyImagePyramid()
{
    // Clearing waits for a running level with the event loop turning: the poll timer must not
    // serve a request inside the handler that is clearing.
    ++pyramidClearing;
    try {
        pyramid.Clear();
    } catch (...) {
        --pyramidClearing;
        throw;
    }
    --pyramidClearing;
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
    PixelOrganization format;
    format.straightAlpha = 1;
    format.alphaLast = 1;
    if (const auto* image = CurrentImage()) {
        format.colorSpace = static_cast<ColorSpace>(image->colorModel);
        format.colorChannels = image->colorChannels;
        format.hasAlpha = image->hasAlpha;
    } else {
        format.colorSpace = ColorSpace::Unspecified;
        format.colorChannels = 0;
        format.hasAlpha = false;
    }
    format.UpdateChannels();
    return format;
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
        FetchInput();
        if (!inputFailed && Input8Bit())
            BuildImagePyramid();
    }
    return true;
}

void RemoteHostAdapter::DropCaches(bool mask)
{
    DestroyImagePyramid();
    cachedInput.reset();
    cachedInput8.reset();
    if (mask) {
        cachedMask.reset();
        maskFailed = false;
    }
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

int RemoteHostAdapter::FetchBlocks(QVImageBuffer& destination)
{
    const int64_t bufferSize = static_cast<int64_t>(destination.rowBytes) * kRemoteFetchBlockSide;
    if (bufferSize > kLargestSharedBuffer)
        return QVResult::kFailed;
    // A new buffer per fetch: its name ends in 0 again, and the first block tells the plug-in to
    // open it anew.
    IPCMemoryBuffer shared("In", server.toStdString(), static_cast<int>(bufferSize), true);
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
            answer = callRemoteFunction<msgReadScaledInputPixels, msgReadScaledInputPixelsResponse>(request)
                         ->value;
        } catch (const std::exception& error) {
            qWarning("Reading the image from the host failed: %s", error.what());
            return QVResult::kFailed;
        }
        if (answer == kHostCancelled) {
            QueueCancel();
            return QVResult::kAborted;
        }
        if (answer != 0) {
            qWarning("Reading the image from the host failed with the result %d.", answer);
            return QVResult::kFailed;
        }
        const QVImageBuffer arrived = QVImageBuffer::View(static_cast<uint8_t*>(shared.GetAddress()),
            destination.rowBytes, block, destination.channels, destination.bytesPerSample);
        destination.CopyFrom(block, arrived);
    }
    return QVResult::kSuccess;
}

int RemoteHostAdapter::FetchInput()
{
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

std::shared_ptr<QVImageBuffer> RemoteHostAdapter::Input8Bit()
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

bool RemoteHostAdapter::FetchMask()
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
        IPCMemoryBuffer shared("MaskBuffer", server.toStdString(), static_cast<int>(bufferSize), true);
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

            const auto answer
                = callRemoteFunction<msgReadScaledMaskPixels, msgReadScaledMaskPixelsResponse>(request);
            // A failed read is never taken for a full selection.
            if (answer->result != 0)
                throw std::runtime_error("the host answered " + std::to_string(answer->result));
            if (answer->copied == 0) {
                // The plug-in holds no mask: everything is selected.
                FillMask(*mask);
                break;
            }
            const QVImageBuffer arrived = QVImageBuffer::View(
                static_cast<uint8_t*>(shared.GetAddress()), mask->rowBytes, block, 1, mask->bytesPerSample);
            mask->CopyFrom(block, arrived);
        }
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

int RemoteHostAdapter::ReadInputPixels(QVImageBuffer& dst)
{
    if (!cachedInput)
        FetchInput();
    if (!cachedInput || inputFailed)
        return QVResult::kFailed;
    std::shared_ptr<QVImageBuffer> source = cachedInput;
    if (dst.bytesPerSample != source->bytesPerSample) {
        if (dst.bytesPerSample != 1)
            return QVResult::kFailed;
        source = Input8Bit();
    }
    if (!source || dst.channels != source->channels)
        return QVResult::kFailed;
    try {
        dst.CopyFrom(dst.bounds, *source);
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
    return QVResult::kSuccess;
}

int RemoteHostAdapter::ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size)
{
    const IntRect layer = GetLayerRect();
    if (size.x == layer.Width() && size.y == layer.Height())
        return ReadInputPixels(dst);
    if (size.x <= 0 || size.y <= 0)
        return QVResult::kFailed;
    if (!cachedInput)
        FetchInput();
    if (!cachedInput || inputFailed)
        return QVResult::kFailed;
    std::shared_ptr<QVImageBuffer> source;
    if (dst.bytesPerSample == cachedInput->bytesPerSample)
        source = cachedInput;
    else if (dst.bytesPerSample == 1)
        source = Input8Bit();
    if (!source || dst.channels != source->channels)
        return QVResult::kFailed;
    try {
        return ImageResize::ScaleBuffer(dst, *source, dst.bytesPerSample, GetPixelFormat(nullptr), layer,
            IntRect(0, 0, size.x, size.y), QThread::idealThreadCount())
            .Code();
    } catch (const std::bad_alloc&) {
        return QVResult::kOutOfMemory;
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
}

int RemoteHostAdapter::ReadPreviewInputPixels(
    Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid)
{
    if (dst.Bounds().IsEmpty())
        return QVResult::kSuccess;
    if (!usePyramid || pyramid.LevelCounter() == 0)
        return ReadScaledInputPixels(dst.buffer, size);
    if (inputFailed || size.x <= 0 || size.y <= 0)
        return QVResult::kFailed;
    const std::shared_ptr<Image<uint8_t>> level = pyramid.GetImageLevel(IntRect(0, 0, size.x, size.y));
    if (!level || level->Channels() != dst.Channels())
        return QVResult::kFailed;
    try {
        return ImageResize::ScaleBuffer(dst.buffer, level->buffer, 1, GetPixelFormat(nullptr),
            level->Bounds(), IntRect(0, 0, size.x, size.y), QThread::idealThreadCount())
            .Code();
    } catch (const std::bad_alloc&) {
        return QVResult::kOutOfMemory;
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
}

int RemoteHostAdapter::ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst)
{
    if (!FetchMask())
        return QVResult::kFailed;
    const QVImageBuffer& mask = *cachedMask;
    if (dst.channels != 1)
        return QVResult::kFailed;
    try {
        return CopySourceAtDepth(mask, dst, rect) ? QVResult::kSuccess : QVResult::kFailed;
    } catch (const std::exception&) {
        return QVResult::kFailed;
    }
}

int RemoteHostAdapter::ReadPreviewMaskPixels(Image<unsigned char>& dst, const Vector2<int>& size)
{
    if (dst.Bounds().IsEmpty())
        return QVResult::kSuccess;
    dst.Fill(0);
    if (!FetchMask())
        return QVResult::kFailed;
    const IntRect layer = GetLayerRect();
    if (layer.Width() <= 0 || size.x <= 0 || size.y <= 0)
        return QVResult::kFailed;
    const double scale = static_cast<double>(size.x) / layer.Width();
    IntRect target = GetSelectionRect().ScaledWithRounding(scale);
    target.Intersect(IntRect(0, 0, size.x, size.y));
    // A selection this thin shows nothing at preview scale.
    if (target.Width() <= 9 || target.Height() <= 9)
        return QVResult::kSuccess;
    try {
        const PixelOrganization single = PixelOrganization::MakeSingleChannel();
        const std::shared_ptr<QVImageBuffer> narrowMask = SourceAtDepth(cachedMask, 1);
        if (!narrowMask)
            return QVResult::kFailed;
        const Image<uint8_t> narrow = Image<uint8_t>::View(*narrowMask, single);
        const auto scaled = Image<uint8_t>::Create(target, single);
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
    const std::uint64_t waitStart = Now();
    const std::uint64_t limit
        = static_cast<std::uint64_t>(std::max(timing.acknowledgementLimitMs, 0)) * 1000u;
    while (awaitingAcknowledgement) {
        if (Now() - waitStart > limit) {
            qWarning("The filter plug-in did not acknowledge the previous tile.");
            return QVResult::kFailed;
        }
        ServeOneRequest(settings().acknowledgementServeMs);
    }
    return QVResult::kSuccess;
}

int RemoteHostAdapter::WriteOutputPixels(const QVImageBuffer& src)
{
    // After a stop nothing more is sent; a tile the host refused fails every later one.
    if (abortFlag)
        return RefusedWriteResult();
    try {
        ServeOneRequest(0);
        if (WaitForAcknowledgement() != QVResult::kSuccess)
            return QVResult::kFailed;
    } catch (...) {
        RecordFailure(std::current_exception());
        return QVResult::kFailed;
    }
    // A stop or a refusal that arrived while waiting ends the render here.
    if (abortFlag)
        return RefusedWriteResult();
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
        // Never waits and never breaks the connection: a full queue, or another post under way,
        // drops the report.
        postWithoutWaiting(record);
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
