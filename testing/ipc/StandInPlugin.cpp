// The stand-in plug-in's filter run and its answers to the application's requests.
#include "testing/ipc/StandInPlugin.h"

#include "base/ParameterBlob.h"
#include "ipc/InterProcessException.h"
#include "ipc/MessageFields.h"

#include <QVariantMap>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace ipcstandin {

namespace {

    // Plays the plug-in's side of a filter session: it connects to a peer, sends any scripted raw
    // records, announces the environment, image and parameters, and then answers requests for
    // pixels and colours. Control runs from Run through FilterRun into proxy.Serve, and the
    // registered handlers report back through shared flags such as stopServing, accepted and
    // quitSent, which FilterRun reads when Serve returns. The script can turn a named step or a
    // selector into silence, a kill or an exit, and can falsify some answers. Progress is logged
    // to standard output line by line, so the order of log calls is part of the behaviour.
    std::string RectText(const WireRect& rect)
    {
        const IntRect r = FromWireRect(rect);
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
            + std::to_string(r.bottom);
    }

    std::string ParametersText(const FilterParameters& parameters)
    {
        std::string text;
        for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
            // The separator goes in only once there is text, so two entries give a=1;b=2 and an
            // empty map gives an empty string.
            if (!text.empty())
                text += ";";
            text += FourCharCodeText(it.key()).toStdString() + "=" + it.value().toString().toStdString();
        }
        return text;
    }

} // namespace

void LogLine(const std::string& text)
{
    // Written in one call and flushed at once, so that a reader on a pipe sees each line
    // immediately and the last line survives the SIGKILL raised in Step, which would discard
    // buffered output.
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// In the initialisers script names the constructor's parameter, not the member, so host and proxy
// do not depend on the member being initialised before them.
StandInPlugin::StandInPlugin(const StandInScript& script)
    : script(script)
    , host(script.host)
    , proxy(script.settings)
{
}

StandInPlugin::~StandInPlugin() = default;

// Reduces the application's render result to the plug-in's own set: 0, 1, -108 and -1 pass
// through, -12100 becomes -108, and -128 becomes 1, the value OnCancel also sets. Anything else,
// for example -50, becomes -1.
int StandInPlugin::MapFinishedResult(int result)
{
    switch (result) {
    case 0:
    case 1:
    case -108:
    case -1:
        return result;
    case -12100:
        return -108;
    case -128:
        return 1;
    default:
        return -1;
    }
}

// Runs the whole session and returns the exit code: 0 when it ran through, 1 after an exception,
// whose text is logged, and 3 after a scripted exit. The checksum, result and end lines follow in
// each of these cases; a scripted kill skips them.
int StandInPlugin::Run()
{
    int exitCode = 0;
    try {
        proxy.ChooseServerName(script.serverName);
        // The own channel is created before the peer is launched or the ready line is logged, so
        // it exists by the time the peer can look for it.
        proxy.CreateOwnChannel();
        if (!script.launchProgram.empty()) {
            proxy.Launch(script.launchProgram, script.launchArguments);
            LogLine("launched " + std::to_string(proxy.remoteProcessId()));
        } else {
            // Without a program to launch, the peer is a process that already runs; the ready line
            // gives it this process's id.
            proxy.SetPeer(script.peerPid);
            LogLine("ready " + std::to_string(proxy.processId()));
        }
        proxy.PingAndOpenPeerChannel();
        LogLine("connected " + proxy.serverName() + " " + std::to_string(proxy.remoteProcessId()));
        // Registered before the first record goes out, so that requests the peer sends in return
        // find their handlers.
        RegisterHandlers();
        SendRawRecords();
        if (script.serveOnly) {
            // stopServing is set by OnOK, OnCancel and OnFinished, so any of the three ends this
            // mode.
            proxy.Serve([this] { return stopServing; });
        } else {
            FilterRun(true);
            // Only a run with newLayer detaches. The second run joins the same server by name and
            // process id, and passes false because that server already has the environment, image
            // and parameters.
            if (detached && script.attachAgain) {
                proxy.Attach(proxy.serverName(), proxy.remoteProcessId());
                LogLine("connected " + proxy.serverName() + " " + std::to_string(proxy.remoteProcessId()));
                FilterRun(false);
            }
        }
    } catch (const ExitRequested&) {
        exitCode = 3;
    } catch (const std::exception& failure) {
        LogLine(std::string("error ") + failure.what());
        exitCode = 1;
    }
    const auto checksum = host.OutputChecksum();
    char hex[32];
    // The zero is only a placeholder for formatting; without tiles the next line logs "none"
    // instead of hex.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(checksum.value_or(0)));
    LogLine(checksum ? std::string("checksum ") + hex : std::string("checksum none"));
    LogLine("result " + std::to_string(filterResult));
    LogLine("end");
    return exitCode;
}

// Blocks until a line that is exactly "go" arrives. End of input also returns, so a closed
// standard input does not hang the process.
void StandInPlugin::WaitForGo()
{
    std::string line;
    while (std::getline(std::cin, line))
        if (line == "go")
            return;
}

// Called ahead of each stage of FilterRun, so a fault strikes before that stage's record is sent.
// The three checks run in order: a step named both silent and kill waits for "go" first and then
// dies.
void StandInPlugin::Step(const std::string& name)
{
    if (name == script.silentAt) {
        LogLine("silent " + name);
        WaitForGo();
    }
    if (name == script.killAt) {
        LogLine("kill " + name);
        // SIGKILL cannot be caught, so no destructor runs and no closing lines are logged.
        std::raise(SIGKILL);
    }
    if (name == script.exitAt) {
        LogLine("exit " + name);
        // Unwinds through FilterRun to Run, which still logs the closing lines and returns 3.
        throw ExitRequested();
    }
}

// The counterpart of Step for incoming requests, keyed by selector. It runs before the handler, so
// the handler's recv line and its reply are missing when the process is killed or exits here.
void StandInPlugin::BeforeHandling(int selector)
{
    if (selector == script.silentOn) {
        LogLine("silent " + std::to_string(selector));
        WaitForGo();
    }
    if (selector == script.killOn) {
        LogLine("kill " + std::to_string(selector));
        std::raise(SIGKILL);
    }
    if (selector == script.exitOn) {
        LogLine("exit " + std::to_string(selector));
        throw ExitRequested();
    }
}

void StandInPlugin::Handle(int selector, const std::function<void(msgBase*)>& handler)
{
    // The lambda outlives this call, so it holds its own copies of selector and handler.
    proxy.mapSelectorToFunction(selector, [this, selector, handler](msgBase* record) {
        BeforeHandling(selector);
        // The stray record goes out before the handler runs, so the application meets an answer
        // with the wrong selector while it waits for the right one.
        if (selector == script.wrongResponseOn) {
            // An answer to no call of the application's, ahead of the answer to this one.
            msgValueRecord<99> wrong;
            proxy.sendResponse(wrong);
            LogLine("reply 99 0");
        }
        handler(record);
    });
}

// Each registration goes through Handle, so the scripted faults work for all of these selectors
// alike.
void StandInPlugin::RegisterHandlers()
{
    Handle(msgOnOK::kSelector, [this](msgBase*) { OnOK(); });
    Handle(msgOnCancel::kSelector, [this](msgBase*) { OnCancel(); });
    Handle(msgReadScaledInputPixels::kSelector, [this](msgBase* record) { OnReadInput(record); });
    Handle(msgReadScaledMaskPixels::kSelector, [this](msgBase* record) { OnReadMask(record); });
    Handle(msgWriteOutputPixels::kSelector, [this](msgBase* record) { OnWriteOutput(record); });
    Handle(msgFinishedRenderingImage::kSelector, [this](msgBase* record) { OnFinished(record); });
    Handle(msgPickColor::kSelector, [this](msgBase* record) { OnPickColor(record); });
    Handle(msgConvertColor::kSelector, [this](msgBase* record) { OnConvertColor(record); });
    Handle(msgColorCorrect::kSelector, [this](msgBase* record) { OnColorCorrect(record); });
    Handle(msgProgressAndAbort::kSelector, [this](msgBase* record) { OnProgressAndAbort(record); });
}

// Sends the script's raw records in their given order, before the environment and image. The kinds
// that use callRemoteFunction expect an answer; the others only send.
void StandInPlugin::SendRawRecords()
{
    for (const std::string& kind : script.raw) {
        if (kind == "unknown-selector") {
            // The record is nothing but the 4-byte selector, with no fields after it.
            const int32_t selector = 99;
            proxy.SendRaw(&selector, sizeof selector);
            LogLine("send 99");
        } else if (kind == "unknown-request") {
            // A request of a newer plug-in that the application does not know.
            LogLine("call 98");
            const auto answer
                = proxy.callRemoteFunction<msgBareRecord<98>, msgValueRecord<99>>(msgBareRecord<98>());
            LogLine("answer 99 " + std::to_string(answer->value));
        } else if (kind == "bad-set-name" || kind == "unterminated-set-name") {
            // Two ways to spoil the buffer name: a text containing a path, or a field filled to
            // its last byte with no terminating zero.
            msgSetParameters request;
            if (kind == "bad-set-name")
                WriteTextField(request.bufferName, "../x");
            else
                std::memset(request.bufferName, 'a', sizeof request.bufferName);
            LogLine("call 9");
            const auto answer = proxy.callRemoteFunction<msgSetParameters, msgSetParametersResponse>(request);
            LogLine("answer 10 " + std::to_string(answer->value));
        } else if (kind == "bad-image") {
            // Several fields are wrong at once: 3 bytes per channel, 9 colour channels, a
            // rectangle whose right and bottom lie before its left and top, and a name of 0xFF
            // bytes, which is neither terminated nor valid UTF-8.
            msgSendOneImage image;
            image.imageId = 1;
            image.bytesPerChannel = 3;
            image.colorChannels = 9;
            image.layerRect = ToWireRect(IntRect(50, 50, 10, 10));
            std::memset(image.documentName, 0xFF, sizeof image.documentName);
            proxy.sendMessage(image);
            LogLine("send 3");
        } else {
            // An unknown kind ends the session: Run catches this, logs it and returns 1.
            throw std::invalid_argument("unknown raw record " + kind);
        }
    }
}

// One filter run: announce the image if the server is new, show the dialog if asked, read the
// parameters back, then either detach for a new layer or render, and finally quit. Which later
// stages happen depends on the flags the handlers set while Serve was running.
void StandInPlugin::FilterRun(bool newServer)
{
    // A second run must not see the first one's flags. tileCount, inputBlock and abortTests are
    // not reset here, so ackFaultTile, ackMissingTile and abortAfter count across both runs.
    windowOpen = stopServing = accepted = cancelled = finished = quitSent = detached = false;
    filterResult = 0;
    if (newServer) {
        Step("environment");
        msgSendEnvironment environment;
        environment.standaloneHost = 0;
        environment.reserved5 = 1;
        environment.reserved6 = 1;
        environment.reserved7 = 0;
        environment.outputOnNewLayerAvailable = script.outputOnNewLayerAvailable ? 1 : 0;
        environment.reserved9 = 0;
        environment.imagesRemovable = 0;
        environment.reserved11 = 1;
        environment.maskFromTransparency = script.maskFromTransparency ? 1 : 0;
        environment.scriptedParameters = script.scripted ? 1 : 0;
        environment.reserved14 = 1;
        for (uint16_t& component : environment.background)
            component = 255;
        proxy.sendMessage(environment);
        LogLine("send 2");

        Step("image");
        msgSendOneImage image;
        image.imageId = 1;
        image.bytesPerChannel = static_cast<uint8_t>(host.spec().bytesPerChannel);
        image.hasMask = host.spec().hasMask ? 1 : 0;
        // SelectionRect falls back to the whole document, so this flag is what tells a missing
        // selection from one that covers everything.
        image.selectionExists = host.spec().selection ? 1 : 0;
        WriteDocumentName(image, host.spec().documentName);
        image.layerRect = ToWireRect(host.DocumentRect());
        image.documentRect = ToWireRect(host.DocumentRect());
        image.selectionRect = ToWireRect(host.SelectionRect());
        image.colorModel = 0; // RGB
        image.colorChannels = 3;
        image.hasAlpha = host.HasAlpha() ? 1 : 0;
        proxy.sendMessage(image);
        LogLine("send 3");

        Step("parameters");
        SetParameters(script.parameters);
    }

    if (script.dialog) {
        Step("show-ui");
        proxy.sendMessage(msgShowUI());
        LogLine("send 6");
        windowOpen = true;
        LogLine("window open");
        // Returns after OnOK, which sets accepted, or OnCancel, which sets cancelled and has
        // already sent the quit message.
        proxy.Serve([this] { return stopServing; });
    } else {
        // Without a dialog nobody can confirm, so the run counts as accepted at once.
        accepted = true;
    }

    // Accepted runs read the parameters back; a cancelled one has already sent msgQuit.
    if (accepted) {
        Step("get-parameters");
        hostParameters = GetParameters();
        LogLine("parameters " + ParametersText(hostParameters));
    }

    if (script.newLayer) {
        Step("new-layer");
        GetNewLayerParameters();
        Step("detach");
        proxy.Detach();
        LogLine("send 26 600");
        // Keeps the render below from starting and lets Run attach again.
        detached = true;
    }

    if (!detached && !cancelled && script.render) {
        Step("render-all");
        // Still true from OnOK after a dialog; without this reset the condition for leaving Serve
        // would already hold before any pixel request was answered. OnFinished sets it again.
        stopServing = false;
        proxy.sendMessage(msgRenderAll());
        LogLine("send 22");
        proxy.Serve([this] { return stopServing; });
    }

    // No second quit after OnCancel, and none after a detach that followed a dialog, so that
    // server is left running for Attach. A detach without a dialog still disconnects here.
    if (!quitSent && !(detached && script.dialog)) {
        Step("quit");
        proxy.Disconnect();
        LogLine("send 24");
        quitSent = true;
    }
}

void StandInPlugin::SetParameters(const FilterParameters& parameters)
{
    const ParameterBlob blob = EncodeParameterMap(parameters);
    // Named after this process's id. The local buffer lives until the method returns, so it is
    // still there while the application reads it and answers the call.
    IPCMemoryBuffer buffer(
        "SetParams", std::to_string(proxy.processId()), static_cast<int>(blob.size()), true);
    // An empty blob may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!blob.empty())
        std::memcpy(buffer.GetAddress(), blob.data(), blob.size());
    msgSetParameters request;
    WriteBufferName(request.bufferName, buffer.GetName());
    LogLine("call 9 " + buffer.GetName());
    const auto answer = proxy.callRemoteFunction<msgSetParameters, msgSetParametersResponse>(request);
    LogLine("answer 10 " + std::to_string(answer->value)); // the status is not acted on
}

// Takes two calls: the first asks for the size, the second has the application fill a buffer of
// that size made here. A size of zero or less, or a nonzero status, gives an empty map.
FilterParameters StandInPlugin::GetParameters()
{
    LogLine("call 13");
    const int32_t size
        = proxy
              .callRemoteFunction<msgGetParametersSize, msgGetParametersSizeResponse>(msgGetParametersSize())
              ->value;
    LogLine("answer 14 " + std::to_string(size));
    if (size <= 0)
        return FilterParameters();
    IPCMemoryBuffer buffer("GetParams", std::to_string(proxy.processId()), size, true);
    msgGetParameters request;
    WriteBufferName(request.bufferName, buffer.GetName());
    LogLine("call 11 " + buffer.GetName());
    const int32_t status
        = proxy.callRemoteFunction<msgGetParameters, msgGetParametersResponse>(request)->value;
    LogLine("answer 12 " + std::to_string(status));
    if (status != 0)
        return FilterParameters();
    // The plug-in's reader starts from an empty map: drop the defaults the shared reader puts in,
    // unless a record of the blob replaced them.
    FilterParameters parameters = DecodeParameterMap(
        static_cast<const uint8_t*>(buffer.GetAddress()), static_cast<std::size_t>(buffer.GetSize()));
    // erase returns the iterator after the removed entry, so the loop advances by itself only when
    // it keeps one.
    for (auto it = parameters.begin(); it != parameters.end();) {
        if (it.value().userType() == QMetaType::QVariantMap)
            it = parameters.erase(it);
        else
            ++it;
    }
    return parameters;
}

void StandInPlugin::GetNewLayerParameters()
{
    LogLine("call 27");
    const auto answer = proxy.callRemoteFunction<msgGetNewLayerParameters, msgGetNewLayerParametersResponse>(
        msgGetNewLayerParameters());
    LogLine("answer 28 NLdu=" + std::to_string(answer->newLayerMode3) + ";NLde="
        + std::to_string(answer->newLayerMode4) + ";NLfn=" + ReadUtf8Field(answer->productName).toStdString()
        + ";NLfi=" + ReadUtf8Field(answer->fullName).toStdString()
        + ";NLln=" + ReadLayerName(answer->layerName).toStdString());
}

// Returns the mapped address of the buffer named in a request, or null after logging why. Each
// kind of buffer has its own view and remembered name, so consecutive blocks in one buffer reuse
// the mapping. Callers turn null into kMismatch.
uint8_t* StandInPlugin::OpenView(
    IPCMemoryBuffer& view, std::string& openName, const char (&field)[32], bool reopen, int selector)
{
    const auto name = ReadBufferName(field);
    if (!name) {
        LogLine("bad-name " + std::to_string(selector));
        return nullptr;
    }
    // The sender's flag counts even when the name is the same, because a buffer recreated under
    // its old name would otherwise be reached through the stale mapping.
    if (reopen || *name != openName || view.GetAddress() == nullptr) {
        // Forgotten before the attempt, so that after a failed open the next request tries again
        // instead of trusting the old name.
        openName.clear();
        try {
            view.SetName(*name);
            view.newBuffer();
        } catch (const InterProcessException& failure) {
            LogLine(std::string("error ") + failure.what());
            return nullptr;
        }
        openName = *name;
    }
    return static_cast<uint8_t*>(view.GetAddress());
}

// Accepting only ends the dialog's Serve loop. FilterRun then sees accepted, reads the parameters
// back and may go on to render.
void StandInPlugin::OnOK()
{
    LogLine("recv 4");
    windowOpen = false;
    LogLine("window closed");
    stopServing = true;
    accepted = true;
    filterResult = 0;
    proxy.sendMessage(msgHideUI());
    LogLine("send 7");
}

// Sends the quit message itself and sets quitSent, so that FilterRun neither renders nor quits a
// second time.
void StandInPlugin::OnCancel()
{
    LogLine("recv 5");
    windowOpen = false;
    LogLine("window closed");
    stopServing = true;
    cancelled = true;
    filterResult = 1;
    proxy.sendMessage(msgQuit());
    LogLine("send 24");
    quitSent = true;
}

void StandInPlugin::OnReadInput(msgBase* record)
{
    const auto request = ReadRecord<msgReadScaledInputPixels>(record);
    LogLine("recv 15 rect=" + RectText(request.rect) + " divisor=" + std::to_string(request.samplingDivisor)
        + " convert=" + std::to_string(request.convertTo8Bit) + " first=" + std::to_string(request.firstBlock)
        + " rowbytes=" + std::to_string(request.rowBytes) + " bps=" + std::to_string(request.bytesPerSample)
        + " channels=" + std::to_string(request.channels) + " name=" + ReadTextField(request.bufferName));
    // Counting restarts with each first block, so an inputFaultBlock of 3 hits the third block of
    // every pass, not just the third of the session.
    if (request.firstBlock)
        inputBlock = 0;
    ++inputBlock;
    msgReadScaledInputPixelsResponse response;
    // The scripted fault answers with its code without opening the view or writing pixels.
    if (inputBlock == script.inputFaultBlock) {
        response.value = script.inputFaultCode;
    } else {
        uint8_t* data = OpenView(inputView, inputName, request.bufferName, request.firstBlock != 0, 15);
        // The view's own size is passed as the limit, so a request whose layout exceeds the mapped
        // buffer gets kMismatch.
        response.value = data
            ? host.ReadInput(FromWireRect(request.rect), request.samplingDivisor, request.convertTo8Bit != 0,
                request.bytesPerSample, request.channels, request.rowBytes, data, inputView.GetSize())
            : StandInHost::kMismatch;
    }
    proxy.sendResponse(response);
    LogLine("reply 16 " + std::to_string(response.value));
}

void StandInPlugin::OnReadMask(msgBase* record)
{
    const auto request = ReadRecord<msgReadScaledMaskPixels>(record);
    LogLine("recv 17 rect=" + RectText(request.rect) + " nomask=" + std::to_string(request.noMask)
        + " first=" + std::to_string(request.firstBlock) + " rowbytes=" + std::to_string(request.rowBytes)
        + " bps=" + std::to_string(request.bytesPerSample) + " channels=" + std::to_string(request.channels)
        + " name=" + ReadTextField(request.bufferName));
    msgReadScaledMaskPixelsResponse response;
    // When the request wants no mask, the host has none or the script withholds it, the response
    // goes out as constructed and the buffer is not opened.
    if (!request.noMask && host.spec().hasMask && !script.noMaskPixels) {
        uint8_t* data = OpenView(maskView, maskName, request.bufferName, request.firstBlock != 0, 17);
        response.result = data ? host.ReadMask(FromWireRect(request.rect), request.bytesPerSample,
                              request.channels, request.rowBytes, data, maskView.GetSize())
                               : StandInHost::kMismatch;
        // Set only when pixels were really written, so the application can tell a filled buffer
        // from an untouched one.
        response.copied = response.result == 0 ? 1 : 0;
    }
    proxy.sendResponse(response);
    LogLine("reply 18 " + std::to_string(response.result) + " " + std::to_string(response.copied));
}

void StandInPlugin::OnWriteOutput(msgBase* record)
{
    const auto request = ReadRecord<msgWriteOutputPixels>(record);
    ++tileCount;
    LogLine("recv 19 rect=" + RectText(request.rect) + " rowbytes=" + std::to_string(request.rowBytes)
        + " bps=" + std::to_string(request.bytesPerSample) + " channels=" + std::to_string(request.channels)
        + " alpha=" + std::to_string(request.hasAlpha) + " recreated=" + std::to_string(request.recreated)
        + " name=" + ReadTextField(request.bufferName));
    // Used only for the tile numbered ackFaultTile. That tile never reaches the host, so it is
    // missing from the checksum as well.
    int result = script.ackFaultCode;
    if (tileCount != script.ackFaultTile) {
        uint8_t* data = OpenView(outputView, outputName, request.bufferName, request.recreated != 0, 19);
        result = data
            ? host.WriteOutput(FromWireRect(request.rect), request.bytesPerSample, request.channels,
                request.colorChannels, request.hasAlpha != 0, request.rowBytes, data, outputView.GetSize())
            : StandInHost::kMismatch;
    }
    // This tile has already been passed to the host; only its acknowledgement is held back,
    // leaving the application waiting.
    if (tileCount == script.ackMissingTile) {
        LogLine("ack-missing " + std::to_string(tileCount));
        return;
    }
    msgWriteOutputPixelsResponse acknowledgement;
    acknowledgement.value = result;
    // Acknowledgements go out with sendMessage, while the other pixel handlers answer with
    // sendResponse.
    proxy.sendMessage(acknowledgement);
    LogLine("send 20 " + std::to_string(result));
}

// Ends the render's Serve loop. The result line at the end of Run shows the mapped code, while the
// finished line here shows both the received and the mapped one.
void StandInPlugin::OnFinished(msgBase* record)
{
    const auto request = ReadRecord<msgFinishedRenderingImage>(record);
    LogLine("recv 23 image=" + std::to_string(request.imageId) + " result=" + std::to_string(request.result));
    filterResult = MapFinishedResult(request.result);
    finished = true;
    stopServing = true;
    LogLine("finished " + std::to_string(request.result) + " " + std::to_string(filterResult));
}

void StandInPlugin::OnPickColor(msgBase* record)
{
    auto request = ReadRecord<msgPickColor>(record);
    LogLine("recv 29 space=" + std::to_string(request.colorSpace)
        + " color=" + std::to_string(request.color[0]) + "," + std::to_string(request.color[1]) + ","
        + std::to_string(request.color[2]) + "," + std::to_string(request.color[3]));
    LogLine("window hidden");
    // Starting from the request keeps its colour in the answer when the pick is cancelled or the
    // script names no colour.
    msgPickColor response = request;
    if (script.pickCancels) {
        response.status = 1;
    } else {
        response.status = 0;
        // Copies every entry of pickedColor, so it must not hold more than response.color has room
        // for.
        if (script.pickedColor)
            std::copy(script.pickedColor->begin(), script.pickedColor->end(), response.color);
    }
    LogLine("window shown");
    proxy.sendResponse(response);
    LogLine("reply 29 " + std::to_string(response.status));
}

void StandInPlugin::OnConvertColor(msgBase* record)
{
    const auto request = ReadRecord<msgConvertColor>(record);
    LogLine(
        "recv 30 from=" + std::to_string(request.sourceSpace) + " to=" + std::to_string(request.targetSpace));
    msgConvertColor response = request;
    // Reads from request and writes to response, which otherwise echoes the request's fields.
    StandInHost::ConvertColor(request.sourceSpace, request.color, request.targetSpace, response.color);
    response.status = 0;
    proxy.sendResponse(response);
    LogLine("reply 30 0");
}

void StandInPlugin::OnColorCorrect(msgBase* record)
{
    const auto request = ReadRecord<msgColorCorrect>(record);
    LogLine("recv 31 rect=" + RectText(request.rect) + " inplace=" + std::to_string(request.inPlace)
        + " source=" + ReadTextField(request.sourceBufferName)
        + " result=" + ReadTextField(request.resultBufferName));
    uint8_t* source = OpenView(
        correctSourceView, correctSourceName, request.sourceBufferName, request.sourceRecreated != 0, 31);
    uint8_t* result = nullptr;
    // The result buffer is opened only for a separate result; for an in-place request its name is
    // never looked at.
    if (source && !request.inPlace)
        result = OpenView(
            correctResultView, correctResultName, request.resultBufferName, request.resultRecreated != 0, 31);
    msgColorCorrectResponse response;
    // Any view that is needed but could not be opened leads to kMismatch, so the application still
    // gets an answer.
    if (source && (request.inPlace || result)) {
        const IntRect block = FromWireRect(request.rect);
        response.value = host.ColorCorrect(block, request.bytesPerSample, request.channels,
            request.bytesPerPixel, request.colorChannels, request.hasAlpha != 0, request.rowBytes, source,
            correctSourceView.GetSize(), request.inPlace != 0, result,
            result ? correctResultView.GetSize() : 0);
    } else {
        response.value = StandInHost::kMismatch;
    }
    proxy.sendResponse(response);
    LogLine("reply 32 " + std::to_string(response.value));
}

// One record carries two meanings: done of zero or more reports progress, and a negative done asks
// whether to stop. Progress is only logged, never answered.
void StandInPlugin::OnProgressAndAbort(msgBase* record)
{
    const auto request = ReadRecord<msgProgressAndAbort>(record);
    LogLine("recv 33 done=" + std::to_string(request.done) + " total=" + std::to_string(request.total));
    if (request.done >= 0) {
        // Also keeps the division below from dividing by zero.
        if (request.total <= 0)
            return;
        // Progress start 0.0 and end 1.0: e = 0 and f = 10000.
        const int start = 0;
        const int span = 10000;
        // Dividing as double first keeps the fraction: 1 of 3 gives 3333, where integer division
        // would give 0. The cast cuts off the rest.
        const int progress
            = start + static_cast<int>(static_cast<double>(request.done) / request.total * span);
        LogLine("progress " + std::to_string(progress));
        return;
    }
    ++abortTests;
    // With abortAfter 2 the first test continues, and the second and all later ones stop; 0 never
    // stops.
    const bool stop = script.abortAfter > 0 && abortTests >= script.abortAfter;
    LogLine("abort-test " + std::to_string(abortTests) + (stop ? " stop" : " continue"));
    // Only a stop is sent back. When the run may continue, the application receives nothing.
    if (stop) {
        msgProgressAndAbort stopped;
        stopped.done = 0;
        stopped.total = 1000;
        proxy.sendMessage(stopped);
        LogLine("send 33");
    }
}

} // namespace ipcstandin
