// The run object's answers to the render server's requests: the dialog's end, the final render's
// end, input and mask pixels, output tiles, progress and abort.
#include "plugin/filter/FilterGlobals.h"

#include "base/ConsoleWriter.h"
#include "base/Image.h"
#include "base/RegionCopy.h"
#include "ipc/InterProcessException.h"
#include "ipc/MessageFields.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/QVPhotoshopUtil.h"
#include "plugin/filter/ServerRequestChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

using ServerRequestChecks::SharedBlock;

namespace {

// What a handler's lambda returns for a request it turned down. Zero is the only success value
// below, so a refusal keeps an output tile out of the delivered rows, sets the mask answer's
// copied field to 0 and becomes status 1 for colour correction.
constexpr int32_t kRefused = -1;

// Logs why a request was refused; the caller answers it as a failure.
int32_t Refuse(int selector, const std::string& reason)
{
    // Logging and yielding the failure value in one call lets each check leave its lambda with a
    // single return statement.
    QV_WriteToConsole(("Refused request " + std::to_string(selector) + ": " + reason).c_str());
    return kRefused;
}

// Opens the server's buffer a request names into handle, unless handle already maps it under
// that name and reopen is clear. The reason when the name is not one the system makes or the
// buffer cannot be opened.
std::optional<std::string> OpenRequestBuffer(IPCMemoryBuffer& handle, const char (&field)[32], bool reopen)
{
    // The name is read before the handle is touched, so a bad name leaves the earlier mapping as
    // it was and a later request can still use it.
    const std::optional<std::string> name = ReadBufferName(field);
    if (!name)
        return std::string("a buffer name that is not one");
    // Tiles usually share one buffer, so a matching name skips the reopening. The name alone
    // cannot show that the server made a new buffer under the old name, which is why the request's
    // own flag can force a fresh mapping.
    if (!reopen && *name == handle.GetName() && handle.GetAddress() != nullptr)
        return std::nullopt;
    // The handle bears the new name before the open is tried, so a matching name does not prove
    // that a mapping exists. The reuse test above therefore looks at the address too.
    handle.SetName(*name);
    // Both exception types become text, so a failed open ends as a refusal with an answer to the
    // server rather than as an exception leaving the handler.
    try {
        handle.newBuffer();
    } catch (const InterProcessException& failure) {
        return "the buffer " + *name + " cannot be opened: " + failure.what();
    } catch (const std::runtime_error& failure) {
        return "the buffer " + *name + " cannot be opened: " + failure.what();
    }
    return std::nullopt;
}

// The block of a request in its opened buffer, checked against the mapping.
std::optional<std::string> CheckOpenedBlock(const SharedBlock& block, const IPCMemoryBuffer& handle)
{
    if (handle.GetAddress() == nullptr)
        return std::string("no buffer is open");
    return ServerRequestChecks::CheckBlockInBuffer(block, handle.GetSize());
}

// Whether the host's buffer for rect can be read or written as channels × sampleBytes pixels.
bool HostBlockUsable(const void* data, int32_t rowBytes, const IntRect& rect, int channels, int sampleBytes)
{
    // An empty rectangle has no pixels to reach, so null data or a zero row size does not count
    // against it.
    if (rect.IsEmpty())
        return true;
    // The product is formed in 64 bits so that a wide rectangle cannot overflow it. For 100 pixels
    // of 4 channels at 2 bytes a row needs 800 bytes: a stride of 801 is long enough but fails the
    // multiple-of-sample test, which keeps 16-bit samples aligned from row to row.
    const int64_t row = int64_t(rect.Width()) * channels * sampleBytes;
    return data != nullptr && rowBytes >= row && rowBytes % sampleBytes == 0;
}

// Clears the host's requests and advances its state so that it takes back whatever it handed out.
int16_t ReleaseHostBuffers()
{
    // The order matters: the advance acts on whatever the record requests at that moment, so the
    // requests must be empty first. The host's code is returned because a failure here is still a
    // failure of the tile.
    QVPhotoshopUtil::ClearImageRequests();
    return QVPhotoshopUtil::SafeAdvanceState();
}

// Copies the colour samples of every pixel of rect from source into destination and leaves the
// others, the transparency among them, as they are.
void CopyColourSamples(const QVImageBuffer& source, QVImageBuffer& destination, const IntRect& rect,
    int firstSample, int sampleCount)
{
    // Clipping to both buffers keeps every address computed below inside each of them, even when
    // the host's rectangle differs from the one requested.
    const IntRect r = rect.Intersection(source.bounds).Intersection(destination.bounds);
    if (r.IsEmpty() || sampleCount <= 0)
        return;
    // Both byte counts come from the source's sample size and are applied to the destination too,
    // so the two must have the same depth; the output handler checks this beforehand. With first
    // sample 0, 3 samples and 2 bytes each, 6 bytes are copied per pixel, and the last 2 of an
    // 8-byte destination pixel stay untouched.
    const std::size_t offset = std::size_t(firstSample) * std::size_t(source.bytesPerSample);
    const std::size_t length = std::size_t(sampleCount) * std::size_t(source.bytesPerSample);
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* from = source.PixelAddress(r.left, y);
        uint8_t* to = destination.PixelAddress(r.left, y);
        for (int x = r.left; x < r.right; ++x) {
            std::memcpy(to + offset, from + offset, length);
            // Each pointer moves by its own pixel size, since a tile without transparency has
            // smaller pixels than the host's buffer.
            from += source.pixelBytes;
            to += destination.pixelBytes;
        }
    }
}

} // namespace

// ---- The dialog's end and the render's end

void FilterGlobals::ProcessOnOK(msgBase*)
{
    if (!DialogUp()) {
        QV_WriteToConsole("Dropped the server's OK: no dialog is up.");
        return;
    }
    // The placeholder is taken down before the server is told. OK sends msgHideUI where cancel
    // sends msgQuit, and the value left in RemoteResult tells the two endings apart.
    CloseWindow();
    sendMessage(msgHideUI());
    RemoteResult = 0;
}

// The counterpart of ProcessOnOK, with the same test for a dialog. It leaves 1 in RemoteResult,
// distinct from the 0 of an accepted dialog and the -1 of a render that ended without its rows.
void FilterGlobals::ProcessOnCancel(msgBase*)
{
    if (!DialogUp()) {
        QV_WriteToConsole("Dropped the server's cancel: no dialog is up.");
        return;
    }
    CloseWindow();
    sendMessage(msgQuit());
    RemoteResult = 1;
}

// Ends the wait for the final render and settles the run's result. The two early returns leave
// serving and RemoteResult alone, so a stray notice cannot end a render that is still awaited.
void FilterGlobals::ProcessFinishedRenderingImage(msgBase* message)
{
    const auto notice = ReadRecord<msgFinishedRenderingImage>(message);
    if (!serving) {
        QV_WriteToConsole("Dropped the end of a render: none is awaited.");
        return;
    }
    if (notice.imageId != kImageId) {
        QV_WriteToConsole(("Dropped the end of a render of image " + std::to_string(notice.imageId)
            + ": image " + std::to_string(kImageId) + " is rendered.")
                              .c_str());
        return;
    }
    // Cleared before the result is judged, so the wait is over on success, on a reported error and
    // on missing rows alike.
    serving = false;
    const int32_t result = QVPhotoshopUtil::HostResultToQVResult(notice.result).Code();
    // Only a reported success is checked against the delivered rows; an error code passes through
    // unchanged. If 20 of 600 rows never reached the host, a reported 0 becomes -1.
    if (result == 0 && !delivered.Complete()) {
        // Whoever said so, the host does not hold the result: the run fails and the host keeps
        // its layer.
        QV_WriteToConsole(delivered.Rows() > 0
                ? ("The render was reported done with " + std::to_string(delivered.MissingRows()) + " of its "
                    + std::to_string(delivered.Rows()) + " rows not delivered; the filter fails.")
                      .c_str()
                : "The render was reported done, but the size of its result is not known; the filter fails.");
        RemoteResult = kRefused;
        return;
    }
    RemoteResult = result;
}

// ---- Input pixels

void FilterGlobals::ProcessReadScaledInputPixels(msgBase* message)
{
    const auto request = ReadRecord<msgReadScaledInputPixels>(message);
    constexpr int selector = msgReadScaledInputPixels::kSelector;
    msgReadScaledInputPixelsResponse response;
    // Each early return in the lambda only sets the response's value, so one answer is sent
    // whichever check fails. The checks run from the request's own numbers to the shared buffer
    // and then the host, so a malformed request causes no mapping and no host call.
    response.value = [&]() -> int32_t {
        const IntRect rect = FromWireRect(request.rect);
        const SharedBlock block { rect, request.rowBytes, request.bytesPerSample, request.channels };
        const int hostSampleBytes = QVPhotoshopUtil::BytesPerChannel();
        const int planes = QVPhotoshopUtil::InputChannels();
        // 16-bit host samples may be asked for as 8-bit ones; every other read keeps the host's size.
        const bool toByte = request.convertTo8Bit != 0 && hostSampleBytes == 2;
        // Built from unchecked request fields, but used only for a conversion to bytes, after its
        // channel count has been compared with the input planes.
        const PixelOrganization byteOrganization(static_cast<ColorSpace>(request.colorModel8Bit),
            request.colorChannels8Bit, request.hasAlpha8Bit != 0);
        const PixelOrganization hostOrganization = QVPhotoshopUtil::InputOrganization();

        if (auto refusal = ServerRequestChecks::CheckBlockLayout(block))
            return Refuse(selector, *refusal);
        if (auto refusal = ServerRequestChecks::CheckDivisor(request.samplingDivisor))
            return Refuse(selector, *refusal);
        // A 16-bit host asked to convert must be asked for 1 byte per sample, otherwise for 2. On
        // an 8-bit host the conversion flag changes nothing: 1 byte is expected and the samples
        // are copied as they are.
        if (request.bytesPerSample != (toByte ? 1 : hostSampleBytes))
            return Refuse(selector,
                std::to_string(request.bytesPerSample) + " bytes per sample from a host of "
                    + std::to_string(hostSampleBytes));
        // All input planes are requested from the host together, so the server's pixel must have
        // one channel for each of them.
        if (request.channels != planes)
            return Refuse(selector,
                std::to_string(request.channels) + " channels of " + std::to_string(planes)
                    + " input planes");
        // The conversion steps through both images by their organisation, not by the plane count.
        // A differing channel count would shift every pixel after the first and could run past the
        // row.
        if (toByte && (byteOrganization.channels != planes || hostOrganization.channels != planes))
            return Refuse(selector, "a pixel format that does not match the input planes");
        // The rectangle is in the coordinates of the reduced image, so the divisor is needed to
        // compare it with the full-size layer area.
        if (!ServerRequestChecks::InsideAtDivisor(
                rect, request.samplingDivisor, QVPhotoshopUtil::LayerArea()))
            return Refuse(selector, "a rectangle outside the layer");
        if (auto refusal = OpenRequestBuffer(inputBuffer, request.bufferName, request.firstBlock != 0))
            return Refuse(selector, *refusal);
        if (auto refusal = CheckOpenedBlock(block, inputBuffer))
            return Refuse(selector, *refusal);

        FilterRecord& record = *gFilterRecord;
        // Starting from cleared requests keeps an area left from another request from being served
        // along with this one.
        QVPhotoshopUtil::ClearImageRequests();
        record.inLoPlane = 0;
        record.inHiPlane = static_cast<int16_t>(planes - 1);
        // The host takes the rate as 16.16 fixed point: a divisor of 1 gives 65536, full size, and
        // 4 gives 262144, every fourth pixel.
        record.inputRate = request.samplingDivisor * 65536;
        QVPhotoshopUtil::SetInRect(rect);
        // The host fills in the data pointer and row size during this call, so neither may be read
        // from the record before it. If the call fails, its own error code goes to the server in
        // place of -1.
        const int16_t requested = QVPhotoshopUtil::SafeAdvanceState();
        if (requested != kHostNoError) {
            QVPhotoshopUtil::ClearImageRequests();
            return requested;
        }

        // The source is laid out by the rectangle the record holds after the advance, and the copy
        // works from that rather than assuming it equals the one asked for.
        const IntRect hostRect = QVPhotoshopUtil::GetInRect();
        if (!HostBlockUsable(record.inData, record.inRowBytes, hostRect, planes, hostSampleBytes)) {
            // The advance succeeded, so the host may hold a buffer for this request; it must be
            // given back before the refusal is returned.
            ReleaseHostBuffers();
            return Refuse(selector, "the host handed out no usable input");
        }
        auto* shared = static_cast<uint8_t*>(inputBuffer.GetAddress());
        // Conversion needs the colour organisation of both sides, while the plain copy needs only
        // channel count and sample size, since those already agree.
        if (toByte) {
            const Image<uint16_t> source
                = Image<uint16_t>::Wrap(record.inData, record.inRowBytes, hostRect, hostOrganization);
            Image<uint8_t> destination
                = Image<uint8_t>::Wrap(shared, request.rowBytes, rect, byteOrganization);
            QVImageUtils::CopyRegionToByte(source, destination);
        } else {
            const QVImageBuffer source = QVImageBuffer::View(
                static_cast<uint8_t*>(record.inData), record.inRowBytes, hostRect, planes, hostSampleBytes);
            QVImageBuffer destination = QVImageBuffer::View(
                shared, request.rowBytes, rect, request.channels, request.bytesPerSample);
            destination.CopyFrom(rect, source);
        }
        // The copy must be finished by now, because the host's input pointer is not to be used
        // after the release. A host error here is reported to the server even though the pixels
        // are already in the shared buffer.
        return ReleaseHostBuffers();
    }();
    sendResponse(response);
}

// ---- Mask pixels

void FilterGlobals::ProcessReadScaledMaskPixels(msgBase* message)
{
    const auto request = ReadRecord<msgReadScaledMaskPixels>(message);
    // ReadMaskPixels reads the same message again and sends its own response, so returning here
    // keeps the server from getting two answers.
    if (request.noMask == 0 && maskBuffer) {
        ReadMaskPixels(message);
        return;
    }
    // No mask: the server selects everything itself.
    msgReadScaledMaskPixelsResponse response;
    response.result = 0;
    response.copied = 0;
    sendResponse(response);
}

// Serves a tile from the run's own mask copy and never calls the host, so unlike the input and
// output handlers it has no requests to clear or buffers to give back.
void FilterGlobals::ReadMaskPixels(msgBase* message)
{
    const auto request = ReadRecord<msgReadScaledMaskPixels>(message);
    constexpr int selector = msgReadScaledMaskPixels::kSelector;
    msgReadScaledMaskPixelsResponse response;
    response.result = [&]() -> int32_t {
        if (!maskBuffer)
            return Refuse(selector, "no mask");
        const IntRect rect = FromWireRect(request.rect);
        const SharedBlock block { rect, request.rowBytes, request.bytesPerSample, request.channels };
        const int maskSampleBytes = maskBuffer->bytesPerSample;
        const bool toByte = maskSampleBytes == 2 && request.bytesPerSample == 1;
        if (auto refusal = ServerRequestChecks::CheckBlockLayout(block))
            return Refuse(selector, *refusal);
        // A 2-byte mask can be delivered as 1-byte samples, but a 1-byte mask asked for as 2-byte
        // samples is refused: there is no widening.
        if (request.bytesPerSample != maskSampleBytes && !toByte)
            return Refuse(selector,
                std::to_string(request.bytesPerSample) + " bytes per sample from a mask of "
                    + std::to_string(maskSampleBytes));
        if (request.channels != 1 || maskBuffer->channels != 1)
            return Refuse(selector, std::to_string(request.channels) + " channels of a one-channel mask");
        // The server asks for tiles of the selection's box, which is the mask's bounds.
        if (!ServerRequestChecks::InsideAtDivisor(rect, 1, maskBuffer->bounds))
            return Refuse(selector, "a rectangle outside the mask");
        if (auto refusal = OpenRequestBuffer(maskPixelBuffer, request.bufferName, request.firstBlock != 0))
            return Refuse(selector, *refusal);
        if (auto refusal = CheckOpenedBlock(block, maskPixelBuffer))
            return Refuse(selector, *refusal);

        auto* shared = static_cast<uint8_t*>(maskPixelBuffer.GetAddress());
        if (toByte) {
            const PixelOrganization single = PixelOrganization::MakeSingleChannel();
            const Image<uint16_t> source = Image<uint16_t>::View(*maskBuffer, single);
            Image<uint8_t> destination = Image<uint8_t>::Wrap(shared, request.rowBytes, rect, single);
            QVImageUtils::CopyRegionToByte(source, destination);
        } else {
            QVImageBuffer destination
                = QVImageBuffer::View(shared, request.rowBytes, rect, 1, request.bytesPerSample);
            destination.CopyFrom(rect, *maskBuffer);
        }
        return 0;
    }();
    // Derived from the result so that the two cannot disagree: copied is 1 just when the tile was
    // written. The answer for an absent mask also has copied 0, but with result 0 instead of -1.
    response.copied = response.result == 0 ? 1 : 0;
    sendResponse(response);
}

// ---- Output tiles

void FilterGlobals::ProcessWriteOutputPixels(msgBase* message)
{
    const auto request = ReadRecord<msgWriteOutputPixels>(message);
    constexpr int selector = msgWriteOutputPixels::kSelector;
    msgWriteOutputPixelsResponse acknowledgement;
    acknowledgement.value = [&]() -> int32_t {
        const IntRect rect = FromWireRect(request.rect);
        const SharedBlock block { rect, request.rowBytes, request.bytesPerSample, request.channels };
        const int hostSampleBytes = QVPhotoshopUtil::BytesPerChannel();
        const int planes = QVPhotoshopUtil::OutputChannels();
        if (auto refusal = ServerRequestChecks::CheckBlockLayout(block))
            return Refuse(selector, *refusal);
        // Output is never converted between depths, so the tile must already have the host's
        // sample size. CopyColourSamples relies on this as well.
        if (request.bytesPerSample != hostSampleBytes)
            return Refuse(selector,
                std::to_string(request.bytesPerSample) + " bytes per sample onto a host of "
                    + std::to_string(hostSampleBytes));
        // A tile may lack the layer's transparency plane, which then keeps its values.
        const bool keepTransparency = request.channels == planes - 1;
        // With 4 output planes, a 4-channel tile replaces whole pixels, a 3-channel tile leaves
        // the transparency alone, and a 2-channel tile is refused.
        if (request.channels != planes && !keepTransparency)
            return Refuse(selector,
                std::to_string(request.channels) + " channels onto " + std::to_string(planes)
                    + " output planes");
        // Result tiles are in full-size layer coordinates, hence the fixed divisor of 1.
        if (!ServerRequestChecks::InsideAtDivisor(rect, 1, QVPhotoshopUtil::LayerArea()))
            return Refuse(selector, "a rectangle outside the layer");
        if (auto refusal = OpenRequestBuffer(outputBuffer, request.bufferName, request.recreated != 0))
            return Refuse(selector, *refusal);
        if (auto refusal = CheckOpenedBlock(block, outputBuffer))
            return Refuse(selector, *refusal);

        FilterRecord& record = *gFilterRecord;
        QVPhotoshopUtil::ClearImageRequests();
        record.outLoPlane = 0;
        // Every plane is requested even for a tile without transparency, so the host's pixels are
        // always planes samples wide and the destination view below fits both cases.
        record.outHiPlane = static_cast<int16_t>(planes - 1);
        QVPhotoshopUtil::SetOutRect(rect);
        const int16_t requested = QVPhotoshopUtil::SafeAdvanceState();
        if (requested != kHostNoError) {
            QVPhotoshopUtil::ClearImageRequests();
            return requested;
        }

        const IntRect hostRect = QVPhotoshopUtil::GetOutRect();
        if (!HostBlockUsable(record.outData, record.outRowBytes, hostRect, planes, hostSampleBytes)) {
            ReleaseHostBuffers();
            return Refuse(selector, "the host handed out no usable output");
        }
        const QVImageBuffer source = QVImageBuffer::View(static_cast<uint8_t*>(outputBuffer.GetAddress()),
            request.rowBytes, rect, request.channels, request.bytesPerSample);
        QVImageBuffer destination = QVImageBuffer::View(
            static_cast<uint8_t*>(record.outData), record.outRowBytes, hostRect, planes, hostSampleBytes);
        if (keepTransparency) {
            const PixelOrganization layer = QVPhotoshopUtil::InputOrganization();
            const int first = layer.ColorOffset();
            // The smallest of the three keeps the copy inside both the tile's pixel and the
            // host's. For a layer of 3 colours plus transparency with the colours at offset 0,
            // this is the minimum of 3, 3 and 4, so 3 samples.
            const int count = std::min({ layer.colorChannels, request.channels - first, planes - first });
            CopyColourSamples(source, destination, rect, first, count);
        } else {
            destination.CopyFrom(rect, source);
        }
        // This advance hands the written pixels back to the host, so its result decides whether
        // the tile counts as delivered.
        return ReleaseHostBuffers();
    }();
    // Only tiles the host took are added. ProcessFinishedRenderingImage compares this tally with
    // the render area, so a refused tile later turns a reported success into a failure.
    if (acknowledgement.value == 0)
        delivered.Add(FromWireRect(request.rect));
    sendMessage(acknowledgement);
}

// ---- Progress and abort

void FilterGlobals::ProcessProgressAbort(msgBase* message)
{
    const auto request = ReadRecord<msgProgressAndAbort>(message);
    const FilterRecord* record = gFilterRecord;
    // One message serves two purposes: a done value of zero or more reports progress and gets no
    // reply, while a negative one asks whether the user wants to stop.
    if (request.done >= 0) {
        // A total of zero or less is dropped before it can become the divisor below.
        if (request.total <= 0 || record == nullptr || record->progressProc == nullptr)
            return;
        // Capped at the total, so a server that overshoots cannot push the bar past the end of
        // this run's share.
        const double done = std::min(request.done, request.total);
        // The run's share of the host's bar, held to 0..1.
        const auto share = [](double value, double fallback) {
            return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : fallback;
        };
        // The host's bar runs over 10000 steps, and this run fills the stretch from ProgressStart
        // to ProgressEnd. With 0.5 and 1.0, start is 5000 and span is 5000, so 25 of 100 done
        // shows as 6250.
        const int start = static_cast<int>(10000 * share(ProgressStart, 0.0));
        const int span = static_cast<int>(10000 * share(ProgressEnd, 1.0)) - start;
        record->progressProc(start + static_cast<int>(done / request.total * span), 10000);
        return;
    }
    // A message goes back only when the host reports an abort; silence means the render goes on.
    if (record == nullptr || record->abortProc == nullptr || record->abortProc() == 0)
        return;
    msgProgressAndAbort stop;
    stop.total = 1000;
    sendMessage(stop);
}

// ---- Colour requests

void FilterGlobals::ProcessPickColor(msgBase* message)
{
    const auto request = ReadRecord<msgPickColor>(message);
    msgPickColor answer;
    // Failure is assumed at the start and replaced in one place only, so cancelling, a failing
    // picker and a failing conversion all give the same status.
    answer.status = 1;
    ColorServicesInfo info {};
    info.infoSize = 56;
    info.selector = kColorServicesChooseColor;
    info.sourceSpace
        = QVPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(static_cast<ColorSpace>(request.colorSpace));
    // Leaves the choice of space to the user; after the call the host has put the space actually
    // picked into this field, which is read back below.
    info.resultSpace = kColorServicesChosenSpace;
    // The components travel as unsigned 16-bit values but the host's record has signed ones. The
    // bits survive both casts: 40000 becomes -25536 here and 40000 again in the answer.
    for (int i = 0; i < 4; ++i)
        info.colorComponents[i] = static_cast<int16_t>(request.color[i]);
    info.selectorParameter.pickerPrompt = nullptr;
    // The host's picker is modal: the placeholder steps aside while it is up.
    HideWindow();
    const int16_t picked = QVPhotoshopUtil::SafeColorServices(&info);
    // Runs before the result is looked at, so the placeholder returns after a cancel or an error
    // too.
    ShowWindow();
    if (picked == kHostNoError) {
        bool ok = true;
        const int16_t space = info.resultSpace;
        if (space == kColorServicesHSB || space == kColorServicesLab || space == kColorServicesHSL
            || space == kColorServicesXYZ) {
            // The same record is used again: the components the picker left in it are the input of
            // the conversion and are overwritten by the RGB result. Colours picked in other spaces
            // skip this step and are answered as they are.
            info.selector = kColorServicesConvertColor;
            info.sourceSpace = space;
            info.resultSpace = kColorServicesRGB;
            ok = QVPhotoshopUtil::SafeColorServices(&info) == kHostNoError;
        }
        if (ok) {
            // Read after the possible conversion, so the space named in the answer matches the
            // components sent with it.
            answer.colorSpace
                = static_cast<uint8_t>(QVPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(info.resultSpace));
            for (int i = 0; i < 4; ++i)
                answer.color[i] = static_cast<uint16_t>(info.colorComponents[i]);
            answer.status = 0;
        }
    }
    sendResponse(answer);
}

void FilterGlobals::ProcessConvertColor(msgBase* message)
{
    const auto request = ReadRecord<msgConvertColor>(message);
    short in[4];
    // Zeroed so that the answer has defined components even if the conversion writes none.
    short out[4] = { 0, 0, 0, 0 };
    for (int i = 0; i < 4; ++i)
        in[i] = static_cast<short>(request.color[i]);
    QVPhotoshopUtil::Convert_Color(request.sourceSpace, in, request.targetSpace, out);
    msgConvertColor answer;
    for (int i = 0; i < 4; ++i)
        answer.color[i] = static_cast<uint16_t>(out[i]);
    answer.status = 0;
    answer.targetSpace = request.targetSpace;
    sendResponse(answer);
}

void FilterGlobals::ProcessColorCorrect(msgBase* message)
{
    if (!colorCorrectThroughHost) {
        msgColorCorrectResponse answer;
        answer.value = 0;
        sendResponse(answer);
        return;
    }
    ProcessColorCorrectCocoa(message);
}

void FilterGlobals::ProcessColorCorrectCocoa(msgBase* message)
{
    constexpr int selector = msgColorCorrect::kSelector;
    const auto request = ReadRecord<msgColorCorrect>(message);
    msgColorCorrectResponse answer;
    // A refused request is answered with status 1: nothing was written.
    const int32_t status = [&]() -> int32_t {
        const IntRect tile = FromWireRect(request.rect);
        // Widened before subtracting, because the difference of two extreme 32-bit edges would not
        // fit in 32 bits.
        const int64_t w = int64_t(tile.right) - tile.left;
        const int64_t h = int64_t(tile.bottom) - tile.top;
        const int64_t rowBytes = request.rowBytes;
        const int64_t channels = request.channels;
        // The host draws from one byte per sample; every row the host and this handler touch
        // must lie inside the mapped buffers.
        if (request.bytesPerSample != 1)
            return Refuse(selector, "colour correction of more than one byte per sample");
        // The limits also keep the products below far inside 64 bits: 4 × 65536 × 65536 is 2^34.
        // Writing in place takes 3 bytes per pixel whatever the channel count, so a one-channel
        // tile 100 wide needs rows of 100 bytes in general but 300 in place.
        if (w <= 0 || h <= 0 || w > 65536 || h > 65536 || channels < 1 || channels > 16
            || rowBytes < w * channels || (request.inPlace != 0 && rowBytes < 3 * w))
            return Refuse(selector, "a colour-correction tile that does not fit its rows");
        if (auto refusal = OpenRequestBuffer(
                colorCorrectSourceBuffer, request.sourceBufferName, request.sourceRecreated != 0))
            return Refuse(selector, *refusal);
        // The last row needs only its pixels, not its padding. For 10 rows of 512 bytes with 100
        // pixels of 4 channels, 9 × 512 + 400 = 5008 bytes suffice, not 5120.
        if ((h - 1) * rowBytes + w * channels > int64_t(colorCorrectSourceBuffer.GetSize())
            || colorCorrectSourceBuffer.GetAddress() == nullptr)
            return Refuse(selector, "a colour-correction tile outside its buffer");
        // The result buffer is opened and measured only when it will be written; in place, its
        // fields in the request are ignored.
        if (request.inPlace == 0) {
            if (auto refusal = OpenRequestBuffer(
                    colorCorrectResultBuffer, request.resultBufferName, request.resultRecreated != 0))
                return Refuse(selector, *refusal);
            if (4 * w * h > int64_t(colorCorrectResultBuffer.GetSize())
                || colorCorrectResultBuffer.GetAddress() == nullptr)
                return Refuse(selector, "a colour-correction result outside its buffer");
        }
        FilterRecord* record = gFilterRecord;
        // Without a host drawing routine the tile stays as it is and the answer is 0, the same as
        // when the host declines to draw.
        if (record == nullptr || record->displayPixels == nullptr)
            return 0;
        // Only the size is compared, so tiles at different positions share one bitmap. Its old
        // contents remain until the host draws over them.
        if (!colorCorrectPixels || colorCorrectBounds.Width() != w || colorCorrectBounds.Height() != h) {
            colorCorrectPixels = std::make_shared<std::vector<uint8_t>>(size_t(w * h * 4), 0);
            colorCorrectBounds = IntRect(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
            ++colorCorrectContextsMade;
        }
        auto* source = static_cast<uint8_t*>(colorCorrectSourceBuffer.GetAddress());
        PSPixelMap map {};
        map.version = 0;
        map.bounds = QVPhotoshopUtil::IntRectToVRect(tile);
        map.imageMode = PixelOrgSpaceToImageMode(static_cast<ColorSpace>(request.colorModel));
        map.rowBytes = request.rowBytes;
        // The samples are interleaved: the next pixel lies channels bytes on, and the next sample
        // of the same pixel 1 byte on.
        map.colBytes = request.channels;
        map.planeBytes = 1;
        map.baseAddr = source;
        DisplayPixelsTarget target {};
        target.pixels = colorCorrectPixels->data();
        target.width = static_cast<int32_t>(w);
        target.height = static_cast<int32_t>(h);
        target.rowBytes = static_cast<int32_t>(4 * w);
        target.rect = map.bounds;
        const VRect sourceRect = map.bounds;
        // The host draws into the private bitmap, not the shared memory, so leaving here means
        // that no pixel of the server's buffers has changed.
        if (record->displayPixels(&map, &sourceRect, 0, 0, &target) != kHostNoError)
            return 0;
        const uint8_t* pixels = colorCorrectPixels->data();
        auto* result = static_cast<uint8_t*>(colorCorrectResultBuffer.GetAddress());
        for (int64_t i = 0; i < h; ++i) {
            // Turns the bitmap the right way up: with h = 4, output row 0 comes from bitmap row 3
            // and output row 3 from bitmap row 0.
            const uint8_t* from = pixels + (h - 1 - i) * 4 * w;
            uint8_t* sourceRow = source + i * rowBytes;
            for (int64_t x = 0; x < w; ++x) {
                const uint8_t* p = from + 4 * x;
                if (request.inPlace != 0) {
                    uint8_t* d = sourceRow + 3 * x;
                    // Byte 0 of the bitmap's pixel is alpha and is skipped; bytes 1 to 3 are red,
                    // green and blue.
                    d[0] = p[1];
                    d[1] = p[2];
                    d[2] = p[3];
                } else {
                    // Result rows are packed at 4 × w bytes with no padding, unlike the source
                    // rows, which follow the request's row size.
                    uint8_t* d = result + (i * w + x) * 4;
                    d[0] = p[3];
                    d[1] = p[2];
                    d[2] = p[1];
                    // Alpha comes from the last channel of the source pixel, not from the bitmap:
                    // with 4 channels, pixel 2 takes byte 11 of its row. The source is unmodified
                    // in this branch, so the value is the original one. Without alpha the pixel is
                    // made opaque.
                    d[3] = request.hasAlpha != 0 ? sourceRow[x * channels + channels - 1] : 255;
                }
            }
        }
        return 0;
    }();
    // The -1 of a refusal is turned into 1 here, since this answer uses just the two values 0 and
    // 1.
    answer.value = status == 0 ? 0 : 1;
    sendResponse(answer);
}
