// The remote host adapter: its making, serving and its failures, the slots, the image list, the
// pixels from the plug-in, progress and the end of the process. The plug-in's requests are in
// RemoteHostAdapterRequests.cpp, tiles and colour blocks to the plug-in in RemoteHostAdapterBlocks.cpp.
#include "app/RemoteHostAdapter.h"

#include "ipc/InterProcessException.h"
#include "ipc/MessageFields.h"
#include "ipc/ProxyChannel.h"
#include "ipc/SharedObjectNames.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

constexpr int kOutputBufferSize = 2097152;
constexpr int kCorrectionBufferSize = 3145728;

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
