// Property reads of the document and its layers through the host's action suites.
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "plugin/automation/AutomationBundle.h"
#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/HostActions.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// A side of the canvas in whole pixels; false for a side that cannot be expressed in pixels.
bool CanvasSideInPixels(double value, int32_t unit, double resolution, bool resolutionKnown, int32_t& pixels)
{
    double x = value;
    if (static_cast<uint32_t>(unit) == kUnitPercent)
        return false; // a percentage of nothing
    if (static_cast<uint32_t>(unit) == kUnitDistance) {
        // The resolution matters for the distance unit alone, so a side in pixels still succeeds
        // when the resolution could not be read.
        if (!resolutionKnown)
            return false;
        // Distances count 72 to the inch: 595 at a resolution of 150 is 1239.58, which rounds to
        // 1240. The rounding below then leaves the whole number unchanged.
        x = std::floor(value * resolution / 72.0 + 0.5);
    }
    x = std::floor(x + 0.5);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well. The cast below would be undefined for such values.
    if (!(x >= std::numeric_limits<int32_t>::min() && x <= std::numeric_limits<int32_t>::max()))
        return false;
    pixels = static_cast<int32_t>(x);
    return true;
}

// Reads one whole number of the host's. The error code is stored through lastError before the
// throw, so a caller that passes the plugin's member can still see it after catching.
int32_t ReadInteger(const ActionReference& reference, DescriptorKeyID key, int32_t& lastError)
{
    ActionDescriptor answer;
    int32_t value = 0;
    lastError = TryGetProperties(reference, answer);
    // Reached only when the property itself was answered, so the first failure is the one that
    // gets reported.
    if (lastError == 0)
        lastError = answer.GetInteger(key, value);
    ThrowIfHostError(lastError);
    return value;
}

bool ReadBoolean(const ActionReference& reference, DescriptorKeyID key)
{
    const ActionDescriptor answer = GetProperties(reference);
    bool value = false;
    ThrowIfHostError(answer.GetBoolean(key, value));
    return value;
}

} // namespace

// Reads width and then height, each with the unit the host answers in. A failure shows an alert
// and is thrown on; if the height fails, the width has already been written.
void TolvanAutomationPlugin::GetCanvasSize(
    double& width, int32_t& widthUnit, double& height, int32_t& heightUnit)
{
    auto readSide = [this](DescriptorKeyID key, double& value, int32_t& unit, const char* diagnostic) {
        try {
            ActionDescriptor answer;
            DescriptorUnitID readUnit = 0;
            double read = 0.0;
            lastError = TryGetProperties(PropertyOfTargetDocument(key), answer);
            if (lastError == 0)
                lastError = answer.GetUnitFloat(key, readUnit, read);
            // A non-finite size is turned into a host error, so it takes the same path as a failed
            // read.
            if (lastError == 0 && !std::isfinite(read))
                lastError = kHostErrGeneral;
            // Thrown inside the try on purpose: the handler below then serves error codes and
            // exceptions from the host calls alike, with one alert for both.
            ThrowIfHostError(lastError);
            // The outputs are written after the checks, so a failed side keeps the caller's value.
            value = read;
            unit = static_cast<int32_t>(readUnit);
        } catch (const HostCallError& failure) {
            lastError = failure.Code();
            ShowAutomationAlert(diagnostic + std::to_string(failure.Code()));
            throw;
        }
    };
    readSide(kKeyWidth, width, widthUnit, "PIUGetInfo(keyWidth) failed in GetCanvasSize(). error = ");
    readSide(kKeyHeight, height, heightUnit, "PIUGetInfo(keyHeight) failed in GetCanvasSize(). error = ");
}

// Returns the error code instead of throwing HostCallError, because callers can go on without a
// resolution when the canvas is measured in pixels.
int32_t TolvanAutomationPlugin::GetResolution(double& resolution)
{
    try {
        ActionDescriptor answer;
        DescriptorUnitID unit = 0;
        double read = 0.0;
        lastError = TryGetProperties(PropertyOfTargetDocument(kKeyResolution), answer);
        if (lastError == 0)
            lastError = answer.GetUnitFloat(kKeyResolution, unit, read);
        // A resolution must be finite and above 0 to be accepted; otherwise a general error is
        // returned and the caller's value stays as it was.
        if (lastError == 0 && !(std::isfinite(read) && read > 0.0))
            lastError = kHostErrGeneral;
        if (lastError == 0)
            resolution = read;
    } catch (const HostCallError& failure) {
        // Covers host calls that throw instead of returning a code, so both kinds of failure reach
        // the caller in the same form.
        lastError = failure.Code();
    }
    return lastError;
}

int32_t TolvanAutomationPlugin::GetLayerCount()
{
    return ReadInteger(PropertyOfTargetDocument(kKeyNumberOfLayers), kKeyNumberOfLayers, lastError);
}

int32_t TolvanAutomationPlugin::GetTotalChannelCount()
{
    return ReadInteger(PropertyOfTargetDocument(kKeyNumberOfChannels), kKeyNumberOfChannels, lastError);
}

uint32_t TolvanAutomationPlugin::GetDocumentColorMode()
{
    const ActionDescriptor answer = GetProperties(PropertyOfTargetDocument(kKeyMode));
    DescriptorEnumTypeID type = 0;
    DescriptorEnumID mode = 0;
    ThrowIfHostError(answer.GetEnumerated(kKeyMode, type, mode));
    return mode;
}

// Gives the number of channels that belong to the colour mode. The channels after them are the
// extra ones that PlayTolvanRenderOnAllChannels plays one by one.
int32_t TolvanAutomationPlugin::GetColorChannelCount()
{
    switch (GetDocumentColorMode()) {
    case FourCC("CMSF"):
    case FourCC("ECMY"):
        return 4;
    case FourCC("RGBC"):
    case FourCC("RGBF"):
    case FourCC("LbCl"):
    case FourCC("LbCF"):
        return 3;
    case FourCC("GryX"):
    case FourCC("Gryc"):
    case FourCC("Grys"):
    case FourCC("Dtn "):
        return 1;
    // For a mode not listed no channel counts as colour, so the channel runs start at channel 1.
    default:
        return 0;
    }
}

int32_t TolvanAutomationPlugin::GetIndexOfCurrentLayer()
{
    // A local error variable is used here, so this read leaves the plugin's lastError alone.
    int32_t error = 0;
    const int32_t itemIndex = ReadInteger(PropertyOfTargetLayer(kKeyItemIndex), kKeyItemIndex, error);
    // The host's item index starts at 1 with the background included. Taking 1 off puts the
    // background at 0 and the first layer above it at 1, the numbering used by the render loop.
    return DocumentHasBackgroundLayer() ? itemIndex - 1 : itemIndex;
}

bool TolvanAutomationPlugin::DocumentHasBackgroundLayer()
{
    try {
        ActionReference reference = ActionReference::Make();
        reference.PutProperty(kClassBackgroundLayer, kKeyBackground)
            .PutEnumerated(kClassDocument, kTypeOrdinal, kEnumTarget);
        ActionDescriptor answer;
        // The answer's content is not looked at: that the host can answer for the background at
        // all is the test. An error of whatever kind therefore reads as no background.
        return TryGetProperties(reference, answer) == 0;
    } catch (const HostCallError&) {
        return false;
    }
}

bool TolvanAutomationPlugin::CurrentLayerHasText()
{
    // Looks at the selected layer, so the caller has to select the layer first, as the render loop
    // does.
    return GetProperties(TargetLayer()).HasKey(kKeyText);
}

bool TolvanAutomationPlugin::LayerHasLayerMask(uint32_t index)
{
    return ReadBoolean(PropertyOfLayer(kKeyUserMaskEnabled, index), kKeyUserMaskEnabled);
}

// Finds a layer's path by elimination. With 3 paths, of which 1 is saved and 1 is the work path,
// the count reaches 2 and the third must be the layer's. With 2 paths the same count leaves none
// over. The answer holds for the selected layer.
bool TolvanAutomationPlugin::CurrentLayerHasPath()
{
    int32_t error = 0;
    const int32_t paths = ReadInteger(PropertyOfTargetDocument(kKeyNumberOfPaths), kKeyNumberOfPaths, error);
    if (paths < 1)
        return false;
    // An unreadable path counts as not readable, whatever made it fail.
    auto readable = [](DescriptorKeyID workPathKey, uint32_t index) {
        try {
            ActionReference reference = ActionReference::Make();
            // A key of 0 means look up by index, and another value means ask for that property,
            // which is how the work path is reached.
            if (workPathKey != 0)
                reference.PutProperty(kClassPath, workPathKey);
            else
                reference.PutIndex(kClassPath, index);
            ActionDescriptor answer;
            return TryGetProperties(reference, answer) == 0;
        } catch (const HostCallError&) {
            return false;
        }
    };
    int32_t count = 0;
    // Saved paths are numbered from 1, hence the added 1. The walk stops at the first unreadable
    // index, and the bound keeps it from asking beyond the host's own count.
    while (count < paths && readable(0, static_cast<uint32_t>(count) + 1))
        ++count;
    if (count < paths && readable(kKeyWorkPath, 0))
        ++count;
    // A path that is neither a saved one nor the work path belongs to the target layer.
    return count < paths;
}

bool TolvanAutomationPlugin::GetLayerIsLayerGroupSectionMarker(uint32_t index)
{
    const uint32_t section = TypeIDOf(kStringLayerSection);
    TypeIDOf(kStringLayerSectionType);
    const uint32_t start = TypeIDOf(kStringLayerSectionStart);
    const uint32_t end = TypeIDOf(kStringLayerSectionEnd);
    TypeIDOf(kStringLayerSectionContent);
    const ActionDescriptor answer = GetProperties(PropertyOfLayer(section, index));
    DescriptorEnumTypeID type = 0;
    DescriptorEnumID value = 0;
    ThrowIfHostError(answer.GetEnumerated(section, type, value));
    // Both the start and the end of a group count as markers; another section value, such as that
    // of an ordinary layer, gives false.
    return value == start || value == end;
}

// Answers false on errors as well, so a caller cannot tell a failed read from a layer of another
// kind.
bool TolvanAutomationPlugin::GetIsLayerSmartObject(uint32_t index)
{
    try {
        const uint32_t smartObject = TypeIDOf(kStringSmartObject);
        ActionDescriptor answer;
        if (TryGetProperties(PropertyOfLayer(smartObject, index), answer) != 0)
            return false;
        DescriptorClassID classID = 0;
        ActionDescriptor object;
        // It is not enough that the property can be read: it must hold an object, and that
        // object's class must be the smart object class.
        return answer.GetObject(smartObject, classID, object) == 0 && !object.IsNull()
            && classID == smartObject;
    } catch (const HostCallError&) {
        return false;
    }
}

bool TolvanAutomationPlugin::GetLayerVisibility(uint32_t index, bool& value)
{
    // With a layer count of 0 there is no layer to ask about, so the host is not queried and
    // visible is assumed. The lock reads below assume unlocked in the same case.
    value = GetLayerCount() == 0 ? true : ReadBoolean(PropertyOfLayer(kKeyVisible, index), kKeyVisible);
    // The result is the visibility itself, the same as in value, and not a sign of success; a
    // failed read throws.
    return value;
}

// The locks sit one level deeper than other layer properties: the layer answers with an object,
// and the named lock is a boolean inside it. A failure at either level throws.
bool TolvanAutomationPlugin::ReadLayerLock(uint32_t index, const char* lockName)
{
    const uint32_t locking = TypeIDOf(kStringLayerLocking);
    const uint32_t lock = TypeIDOf(lockName);
    const ActionDescriptor answer = GetProperties(PropertyOfLayer(locking, index));
    DescriptorClassID classID = 0;
    ActionDescriptor locks;
    ThrowIfHostError(answer.GetObject(locking, classID, locks));
    bool value = false;
    ThrowIfHostError(locks.GetBoolean(lock, value));
    return value;
}

bool TolvanAutomationPlugin::GetLayerProtectComposite(uint32_t index, bool& value)
{
    value = GetLayerCount() == 0 ? false : ReadLayerLock(index, kStringProtectComposite);
    return value;
}

bool TolvanAutomationPlugin::GetLayerProtectOpacity(uint32_t index, bool& value)
{
    // This lock is read as a plain boolean property of the layer, not through ReadLayerLock as the
    // other two are.
    value = GetLayerCount() == 0
        ? false
        : ReadBoolean(PropertyOfLayer(kKeyPreserveTransparency, index), kKeyPreserveTransparency);
    return value;
}

bool TolvanAutomationPlugin::GetLayerProtectAll(uint32_t index, bool& value)
{
    value = GetLayerCount() == 0 ? false : ReadLayerLock(index, kStringProtectAll);
    return value;
}

// Gathers what PlayTolvanRender needs to put a layer back after the filter. A read that throws
// leaves the later fields unset, so the state is complete only on a normal return.
void TolvanAutomationPlugin::GetLayerState(uint32_t index, LayerState& state)
{
    GetLayerVisibility(index, state.visible);
    GetLayerProtectComposite(index, state.protectComposite);
    GetLayerProtectOpacity(index, state.protectOpacity);
    GetLayerProtectAll(index, state.protectAll);
}

bool TolvanAutomationPlugin::IsCanvasSizeCorrect(int32_t width, int32_t height)
{
    double canvasWidth = 0.0;
    double canvasHeight = 0.0;
    int32_t widthUnit = 0;
    int32_t heightUnit = 0;
    GetCanvasSize(canvasWidth, widthUnit, canvasHeight, heightUnit);
    double resolution = 0.0;
    // A failed resolution is not an error yet; it makes the comparison false only if a side turns
    // out to be in the distance unit.
    const bool resolutionKnown = GetResolution(resolution) == 0;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    // Both sides must convert and match exactly, so one pixel of difference gives false. A canvas
    // size that cannot be read throws from GetCanvasSize instead.
    return CanvasSideInPixels(canvasWidth, widthUnit, resolution, resolutionKnown, pixelWidth)
        && CanvasSideInPixels(canvasHeight, heightUnit, resolution, resolutionKnown, pixelHeight)
        && pixelWidth == width && pixelHeight == height;
}

bool TolvanAutomationPlugin::GetCanvasPixels(int32_t& width, int32_t& height)
{
    double canvasWidth = 0.0;
    double canvasHeight = 0.0;
    int32_t widthUnit = static_cast<int32_t>(kUnitPixels);
    int32_t heightUnit = static_cast<int32_t>(kUnitPixels);
    GetCanvasSize(canvasWidth, widthUnit, canvasHeight, heightUnit);
    double resolution = 0.0;
    const bool resolutionKnown = GetResolution(resolution) == 0;
    // The height is converted only if the width succeeded. On false, width may already hold a new
    // value, so callers must check the result before using either side.
    return CanvasSideInPixels(canvasWidth, widthUnit, resolution, resolutionKnown, width)
        && CanvasSideInPixels(canvasHeight, heightUnit, resolution, resolutionKnown, height);
}

bool TolvanAutomationPlugin::IsBackgroundIndex(uint32_t index)
{
    // The index is tested first, so the host is asked for a background only when the index is 0.
    return index == 0 && DocumentHasBackgroundLayer();
}
