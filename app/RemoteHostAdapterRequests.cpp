// The remote host adapter's handlers of the plug-in's requests: the environment, the window's
// commands, the image, the parameter maps both ways, the new-layer answer, tile answers and the
// abort.
#include "app/RemoteHostAdapter.h"

#include "base/ParameterBlob.h"
#include "base/ParameterKeys.h"
#include "ipc/InterProcessException.h"
#include "ipc/MessageFields.h"
#include "ipc/ProxyChannel.h"
#include "ipc/SharedBufferLimit.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kNewImageSeed = 10075;
constexpr const char* kOutputOnNewLayerPreference = "FilterDialog/Output On New Layer";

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
