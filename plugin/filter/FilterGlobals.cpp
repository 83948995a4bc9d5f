// The run object: construction, the messages that describe the host to the server, and the
// parameter maps that travel both ways.
#include "plugin/filter/FilterGlobals.h"

#include "base/ConsoleWriter.h"
#include "base/ParameterBlobRecords.h"
#include "base/PlatformHelpers.h"
#include "ipc/InterProcessException.h"
#include "ipc/MessageFields.h"
#include "ipc/SharedObjectNames.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/QVPhotoshopUtil.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

// The largest parameter blob taken from the server.
constexpr int32_t kLargestParameterBlob = 1 << 20;
// The largest host name property taken, in bytes of UTF-16.
constexpr int32_t kLargestDocumentName = 511;
// In bytes. A longer identity is treated like a missing one, which makes HostCorrectsColors answer
// false.
constexpr int32_t kLargestHostIdentity = 4096;
// The lowest version value HostCorrectsColors accepts; the bound itself is included.
constexpr intptr_t kColorCorrectingHostVersion = 0xC0000;

// Accepts null, so ReadComplexProperty can call it whatever the host returned. The handle suite is
// preferred when its Dispose entry is there; otherwise the call goes through QVPhotoshopUtil.
void DisposeHostHandle(HostHandle handle)
{
    if (handle == nullptr)
        return;
    if (s_PSHandleSuite != nullptr && s_PSHandleSuite->Dispose != nullptr)
        s_PSHandleSuite->Dispose(handle);
    else
        QVPhotoshopUtil::HostDisposeHandle(handle);
}

// The bytes of a complex property of the host, at most largest of them; nothing when the record
// lacks the procedures, the host refuses, or the property is larger. The handle is disposed of
// in every case.
std::optional<std::string> ReadComplexProperty(uint32_t key, int32_t largest)
{
    const FilterRecord* record = gFilterRecord;
    if (record == nullptr || record->handleProcs == nullptr || record->propertyProcs == nullptr
        || record->propertyProcs->getPropertyProc == nullptr)
        return std::nullopt;
    HostHandle handle = nullptr;
    // The null argument is the place for a simple value, which is not wanted here; a complex
    // property comes back through the handle.
    const HostError error
        = record->propertyProcs->getPropertyProc(kHostPropertySignature, key, 0, nullptr, &handle);
    std::optional<std::string> bytes;
    if (error == kHostNoError && handle != nullptr) {
        const int32_t size = QVPhotoshopUtil::HostGetHandleSize(handle);
        // An empty property gives an empty string, not nullopt, so callers can tell it from a
        // failed read. There is nothing to copy, so the handle is not locked.
        if (size == 0) {
            bytes = std::string();
        } else if (size > 0 && size <= largest) {
            if (const char* data = QVPhotoshopUtil::HostLockHandle(handle, false)) {
                // The bytes are copied while the handle is locked, since the pointer must not be
                // used after the unlock. If the lock gives null, the result stays nullopt.
                bytes = std::string(data, static_cast<std::size_t>(size));
                QVPhotoshopUtil::HostUnlockHandle(handle);
            }
        }
    }
    // Runs after an error or an oversized property too, because a handle that was returned has to
    // be released either way.
    DisposeHostHandle(handle);
    return bytes;
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Answers true only if the identity matches and the version is high enough. A missing record, an
// unreadable property or a host error each give false.
bool HostCorrectsColors()
{
    const FilterRecord* record = gFilterRecord;
    if (record == nullptr)
        return false;
    const std::optional<std::string> identity = ReadComplexProperty(kPropHostIdentity, kLargestHostIdentity);
    if (!identity)
        return false;
    const std::string name = Lower(*identity);
    // The two tests differ: the first name must match in full, while the second may stand anywhere
    // in the identity. Both sides are lowered, so case does not matter.
    if (name != Lower("com.adobe.Photoshop")
        && name.find(Lower("com.adobe.PhotoshopElements")) == std::string::npos)
        return false;
    if (record->propertyProcs == nullptr || record->propertyProcs->getPropertyProc == nullptr)
        return false;
    intptr_t version = 0;
    // Here the value is a simple one, so the version pointer is passed and the handle pointer is
    // null. The version is compared only after the host has reported success.
    return record->propertyProcs->getPropertyProc(
               kHostPropertySignature, kPropHostVersion, 0, &version, nullptr)
        == kHostNoError
        && version >= kColorCorrectingHostVersion;
}

// A parameter buffer of this process, created for one request.
std::unique_ptr<IPCMemoryBuffer> MakeParameterBuffer(const char* prefix, int pid, int32_t size)
{
    // The failure is passed on as std::runtime_error with the same text, the type SetParameters
    // also throws for its own errors.
    try {
        return std::make_unique<IPCMemoryBuffer>(prefix, std::to_string(pid), size, true);
    } catch (const InterProcessException& failure) {
        throw std::runtime_error(failure.what());
    }
}

} // namespace

FilterGlobals::FilterGlobals(const ConnectionSettings& settings)
    : ServerProxy(settings)
{
    RegisterHandlers();
    // Read once, from gFilterRecord, so the global must already point to the record when this
    // object is built. With a null record the flag stays false for the object's life.
    colorCorrectThroughHost = HostCorrectsColors();
    skipFinalRendering = false;
}

FilterGlobals::~FilterGlobals() = default;

void FilterGlobals::RegisterHandlers()
{
    // Turns a member function pointer into a callable that takes just the request. It captures
    // this, so the registered handlers are valid only while this object lives at the same address.
    const auto bind = [this](void (FilterGlobals::*handler)(msgBase*)) {
        return [this, handler](msgBase* request) { (this->*handler)(request); };
    };
    mapSelectorToFunction(msgOnOK::kSelector, bind(&FilterGlobals::ProcessOnOK));
    mapSelectorToFunction(msgOnCancel::kSelector, bind(&FilterGlobals::ProcessOnCancel));
    mapSelectorToFunction(
        msgFinishedRenderingImage::kSelector, bind(&FilterGlobals::ProcessFinishedRenderingImage));
    mapSelectorToFunction(
        msgReadScaledInputPixels::kSelector, bind(&FilterGlobals::ProcessReadScaledInputPixels));
    mapSelectorToFunction(
        msgReadScaledMaskPixels::kSelector, bind(&FilterGlobals::ProcessReadScaledMaskPixels));
    mapSelectorToFunction(msgWriteOutputPixels::kSelector, bind(&FilterGlobals::ProcessWriteOutputPixels));
    mapSelectorToFunction(msgPickColor::kSelector, bind(&FilterGlobals::ProcessPickColor));
    mapSelectorToFunction(msgConvertColor::kSelector, bind(&FilterGlobals::ProcessConvertColor));
    mapSelectorToFunction(msgColorCorrect::kSelector, bind(&FilterGlobals::ProcessColorCorrect));
    mapSelectorToFunction(msgProgressAndAbort::kSelector, bind(&FilterGlobals::ProcessProgressAbort));
}

void FilterGlobals::Init(int) { }

void FilterGlobals::serveCallbacksUntilDone()
{
    ServerProxy::serveCallbacksUntilDone();
}

long FilterGlobals::GetHostWindowID()
{
    return 0;
}

// ---- Messages to the server

void FilterGlobals::SendEnvironment()
{
    msgSendEnvironment environment;
    environment.standaloneHost = 0;
    environment.reserved5 = 1;
    environment.reserved6 = 1;
    environment.reserved7 = 0;
    // Apart from this field, only maskFromTransparency and scriptedParameters depend on the run;
    // both members must be set before the message is sent.
    environment.outputOnNewLayerAvailable = QVPhotoshopUtil::OutputOnNewLayerAvailable() ? 1 : 0;
    environment.reserved9 = 0;
    environment.imagesRemovable = 0;
    environment.reserved11 = 1;
    environment.maskFromTransparency = maskFromTransparency ? 1 : 0;
    environment.scriptedParameters = scripting ? 1 : 0;
    environment.reserved14 = 1;
    // The colours are constants, not the host's: every foreground element is 0 and every
    // background element 255.
    std::fill(std::begin(environment.foreground), std::end(environment.foreground), uint16_t(0));
    std::fill(std::begin(environment.background), std::end(environment.background), uint16_t(255));
    sendMessage(environment);
}

void FilterGlobals::SendImage(const IntRect& layerArea, const IntRect& documentArea)
{
    msgSendOneImage image;
    image.imageId = kImageId;
    image.bytesPerChannel = static_cast<uint8_t>(QVPhotoshopUtil::BytesPerChannel());
    // The mask buffer must be prepared before this call, because both this flag and the selection
    // rectangle below are taken from it.
    image.hasMask = maskBuffer ? 1 : 0;
    image.selectionExists = QVPhotoshopUtil::SelectionExists() ? 1 : 0;
    // The name field is cleared first, so a document without a usable name is sent with an empty
    // one.
    GetDocumentName(image.documentName, static_cast<int>(sizeof image.documentName));
    image.layerRect = RectToRect(layerArea);
    image.documentRect = RectToRect(documentArea);
    image.selectionRect = RectToRect(QVPhotoshopUtil::SelectionBoundingBox(maskBuffer.get()));
    const PixelOrganization organization = QVPhotoshopUtil::InputOrganization();
    // The wire keeps the colour model's low byte.
    image.colorModel = static_cast<uint8_t>(organization.colorSpace);
    image.colorChannels = static_cast<uint8_t>(organization.colorChannels);
    image.hasAlpha = organization.hasAlpha ? 1 : 0;
    sendMessage(image);
}

void FilterGlobals::ShowUI()
{
    sendMessage(msgShowUI());
}

void FilterGlobals::TriggerRendering()
{
    // Must come before the message. Expect forgets all tiles, so calling it later could discard
    // tiles the new render had already delivered. Without a render area an empty rectangle is
    // passed, and the render never counts as complete.
    delivered.Expect(renderArea.value_or(IntRect()));
    sendMessage(msgRenderAll());
}

// ---- Parameters

std::int32_t FilterGlobals::GetParametersSize()
{
    return callRemoteFunction<msgGetParametersSize, msgGetParametersSizeResponse>(msgGetParametersSize())
        ->value;
}

PluginParameters FilterGlobals::GetParameters()
{
    // Takes two exchanges: the first gives the size, the second has the server fill a shared
    // buffer of that size. No parameters, too many bytes and a refusal all return an empty map, so
    // the caller cannot tell them apart.
    const int32_t size = GetParametersSize();
    if (size <= 0)
        return PluginParameters();
    // Checked before the buffer is created, so a wrong size from the server cannot cause a huge
    // allocation. 1048576 bytes are still accepted, 1048577 are not.
    if (size > kLargestParameterBlob) {
        QV_WriteToConsole(
            ("The server's parameters of " + std::to_string(size) + " bytes are not read").c_str());
        return PluginParameters();
    }
    const auto buffer = MakeParameterBuffer(
        SharedObjectNames::BufferPrefix(SharedObjectNames::Buffer::GetParameters), processId(), size);
    msgGetParameters request;
    // Only the buffer's name travels in the message. The buffer itself must stay alive until its
    // bytes have been copied below.
    WriteBufferName(request.bufferName, buffer->GetName());
    if (callRemoteFunction<msgGetParameters, msgGetParametersResponse>(request)->value != 0)
        return PluginParameters();
    // A copy first: the server may still touch the shared bytes.
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetAddress());
    const std::vector<uint8_t> blob(bytes, bytes + buffer->GetSize());
    return UnflattenParameters(blob);
}

void FilterGlobals::SetParameters(const PluginParameters& parameters)
{
    // An empty map sends nothing, so this call cannot be used to clear the server's parameters.
    if (parameters.empty())
        return;
    const std::vector<uint8_t> blob = FlattenParameters(parameters);
    // The buffer's size is an int32_t, so this test has to precede the cast below; a larger count
    // would turn into a wrong size.
    if (blob.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error("The parameters are too large to send");
    const auto buffer
        = MakeParameterBuffer(SharedObjectNames::BufferPrefix(SharedObjectNames::Buffer::SetParameters),
            processId(), static_cast<int32_t>(blob.size()));
    // The bytes must be in place before the request goes out, as the server reads them while
    // handling it.
    if (!blob.empty())
        std::memcpy(buffer->GetAddress(), blob.data(), blob.size());
    msgSetParameters request;
    WriteBufferName(request.bufferName, buffer->GetName());
    // The call returns with the server's answer, which keeps the buffer alive for as long as the
    // server needs to read it.
    const int32_t status = callRemoteFunction<msgSetParameters, msgSetParametersResponse>(request)->value;
    // A server that could not read the map would render with other settings than the host's.
    if (status != 0)
        throw std::runtime_error("The render server could not read the parameters it was sent (status "
            + std::to_string(status) + "); nothing is rendered.");
}

// layerName must have room for 130 bytes: 65 UTF-16 units including the terminator. All of them
// are written, however short the name is.
void FilterGlobals::GetNewLayerParams(
    bool& first, bool& second, std::string& firstName, std::string& secondName, char* layerName)
{
    const auto answer = callRemoteFunction<msgGetNewLayerParameters, msgGetNewLayerParametersResponse>(
        msgGetNewLayerParameters());
    firstName = ReadTextField(answer->productName);
    secondName = ReadTextField(answer->fullName);
    first = answer->newLayerMode3 != 0;
    second = answer->newLayerMode4 != 0;
    char16_t units[65];
    // units holds 65 elements, so the message's field must not be declared longer than that.
    std::copy(std::begin(answer->layerName), std::end(answer->layerName), units);
    units[64] = 0; // the name ends within the field, whatever the server sent
    // Copied as bytes because layerName is a char pointer and need not be aligned for char16_t.
    std::memcpy(layerName, units, sizeof units);
}

std::vector<std::uint8_t> FilterGlobals::FlattenParameters(const PluginParameters& parameters)
{
    std::vector<std::uint8_t> blob;
    blob.reserve(4096);
    // Each test matches one exact type, so a bool is never taken for an integer and the order of
    // the tests does not matter. A 64-bit value keeps only its low 32 bits: 4294967297 is written
    // as 1.
    for (const auto& [key, value] : parameters) {
        if (const auto* text = std::get_if<std::string>(&value))
            AppendParameterBlobString(blob, key, *text);
        else if (const auto* number = std::get_if<double>(&value))
            AppendParameterBlobDouble(blob, key, *number);
        else if (const auto* integer = std::get_if<std::int32_t>(&value))
            AppendParameterBlobInteger(blob, key, *integer);
        else if (const auto* flag = std::get_if<bool>(&value))
            AppendParameterBlobBoolean(blob, key, *flag);
        else if (const auto* wide = std::get_if<std::int64_t>(&value))
            AppendParameterBlobInteger(
                blob, key, static_cast<std::int32_t>(static_cast<std::uint32_t>(*wide)));
    }
    // Gives back what is left of the 4096 bytes reserved above, which only spare small maps
    // repeated growth.
    blob.shrink_to_fit();
    return blob;
}

PluginParameters FilterGlobals::UnflattenParameters(const std::vector<std::uint8_t>& blob)
{
    return UnflattenParameters(blob.data(), blob.size());
}

PluginParameters FilterGlobals::UnflattenParameters(const std::uint8_t* data, std::size_t size)
{
    PluginParameters parameters;
    // The walker calls the lambda for each record it reads. Assigning through the key means that a
    // repeated key keeps its last value.
    WalkParameterBlob(data, size, [&parameters](const ParameterBlobRecord& record) {
        switch (record.type) {
        case ParameterBlobType::String:
            // Makes an owned copy of the text, so the map stays valid after the blob is gone, as
            // when GetParameters returns.
            parameters[record.key] = std::string(record.text);
            break;
        case ParameterBlobType::Double:
            parameters[record.key] = record.number;
            break;
        case ParameterBlobType::Integer:
            // Integers come back as 32-bit values, even those that were 64-bit in the map given to
            // FlattenParameters.
            parameters[record.key] = record.integer;
            break;
        case ParameterBlobType::Boolean:
            parameters[record.key] = record.flag;
            break;
        }
    });
    return parameters;
}

void FilterGlobals::GetDocumentName(char* destination, int size)
{
    if (destination == nullptr || size <= 0)
        return;
    // Clearing the whole field first means that every return below leaves an empty, terminated
    // name, and that no old bytes are sent along.
    std::memset(destination, 0, static_cast<std::size_t>(size));
    const std::optional<std::string> bytes
        = ReadComplexProperty(kPropUnicodeDocumentName, kLargestDocumentName);
    // An odd byte count cannot be whole UTF-16 units. With the limit of 511 bytes, the longest
    // name taken is 510 bytes, or 255 units.
    if (!bytes || bytes->empty() || bytes->size() % 2 != 0)
        return;
    // The host's UTF-16 units; an unpaired surrogate converts to nothing.
    QString name(static_cast<int>(bytes->size() / 2), Qt::Uninitialized);
    // Fills the string that was created uninitialized. Its length is half the byte count, so 20
    // bytes fill exactly 10 units.
    std::memcpy(name.data(), bytes->data(), bytes->size());
    const std::string utf8 = SysQStringToNarrow(name);
    // A name that does not fit is dropped, not cut, which avoids splitting a multi-byte character.
    // One byte is kept for the terminator: a field of 256 takes up to 255 bytes.
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(size) - 1)
        return;
    std::memcpy(destination, utf8.data(), utf8.size());
}

WireRect FilterGlobals::RectToRect(const IntRect& rect)
{
    return ToWireRect(rect);
}

int FilterGlobals::PixelOrgSpaceToImageMode(ColorSpace space)
{
    // HSB shares the RGB mode, and any colour space without a case of its own also falls back to
    // RGB, so the caller gets no sign of an unknown one.
    switch (space) {
    case ColorSpace::RGB:
    case ColorSpace::HSB:
        return kImageModeRGBColor;
    case ColorSpace::CMYK:
        return kImageModeCMYKColor;
    case ColorSpace::Lab:
        return kImageModeLabColor;
    case ColorSpace::Gray:
        return kImageModeGrayScale;
    case ColorSpace::Duotone:
        return kImageModeDuotone;
    default:
        return kImageModeRGBColor;
    }
}
