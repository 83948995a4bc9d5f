// The product's automation plug-in object: construction, the Do It handler and the layered
// enlargement it runs as one step of the host's history.
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "base/PlatformHelpers.h"
#include "plugin/automation/AutomationBundle.h"
#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/AutomationSuites.h"
#include "plugin/automation/HostActions.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace {

constexpr char16_t kHistoryStepName[] = u"TolvanFilter";
// The largest side the render accepts, in pixels.
constexpr int64_t kMaxTargetSide = 300000;
// Pauses that give the host time between the filter's runs and the canvas commands.
constexpr int kPauseAfterRendersMilliseconds = 500;
constexpr int kCanvasRetryPauseMilliseconds = 125;
constexpr int kCanvasRetries = 9;

// Alert titled with the bundle's title and showing string resource id.
void AlertWithResource(int id)
{
    ShowAutomationAlert(GetStringResource(id, kAutomationBundleIdentifier));
}

// A real number of pixels rounded half up; false when it is no side the render can make.
bool FinalSide(double value, int32_t& side)
{
    if (!std::isfinite(value))
        return false;
    const double rounded = std::floor(value + 0.5);
    if (rounded < 1.0 || rounded > static_cast<double>(kMaxTargetSide))
        return false;
    side = static_cast<int32_t>(rounded);
    return true;
}

// Releases a host string when the run ends.
class ZStringHolder {
public:
    ZStringHolder() = default;
    ~ZStringHolder()
    {
        if (text != nullptr)
            ZStringSuite().Release(text);
    }
    ZStringHolder(const ZStringHolder&) = delete;
    ZStringHolder& operator=(const ZStringHolder&) = delete;
    HostZString text = nullptr;
};

} // namespace

extern "C" int32_t TolvanAutomation_Execute(void* data)
{
    return static_cast<TolvanAutomationPlugin*>(data)->Execute();
}

TolvanAutomationPlugin::TolvanAutomationPlugin(SPPlugin* pluginRef)
    : AutomationPlugin(pluginRef)
{
}

TolvanAutomationPlugin::~TolvanAutomationPlugin() = default;

int32_t TolvanAutomationPlugin::DoIt(PSActionsPlugInMessage* message)
{
    // Only a check that the host offers the suite; nothing uses it, so it goes back at once.
    lastError = CheckSuiteOffered(kBufferSuiteName, 1);
    if (lastError != 0)
        return lastError;
    actionsMessage = message;
    try {
        ZStringHolder name;
        const std::u16string text(kHistoryStepName);
        const SuiteError made = ZStringSuite().MakeFromUnicode(
            reinterpret_cast<const uint16_t*>(text.data()), text.size(), &name.text);
        if (made != 0)
            return made;
        ActionReference document = ActionReference::Make();
        document.PutEnumerated(kClassDocument, kTypeOrdinal, kEnumTarget);
        return ControlSuite().SuspendHistory(document.Get(), TolvanAutomation_Execute, this, name.text);
    } catch (const HostCallError& failure) {
        return failure.Code();
    }
}

int32_t TolvanAutomationPlugin::Execute() noexcept
{
    // Nothing may unwind into the host: every failure becomes the run's result.
    try {
        return RunEnlargement();
    } catch (const HostCallError& failure) {
        return failure.Code();
    } catch (const AutomationResult& result) {
        return static_cast<int32_t>(result.Code());
    } catch (const std::bad_alloc&) {
        return kResultNoMemory;
    } catch (...) {
        return kHostErrGeneral;
    }
}

int32_t TolvanAutomationPlugin::RunEnlargement()
{
    cropKnown = false;
    layersAwaitingCrop.clear();

    TolvanUIScriptingParameters p;
    double canvasWidth = 0.0;
    double canvasHeight = 0.0;
    int32_t widthUnit = static_cast<int32_t>(kUnitPixels);
    int32_t heightUnit = static_cast<int32_t>(kUnitPixels);
    GetCanvasSize(canvasWidth, widthUnit, canvasHeight, heightUnit);
    GetResolution(p.documentResolution);
    // A canvas side in percent is a percentage of nothing: no size can be derived from it.
    if (static_cast<uint32_t>(widthUnit) == kUnitPercent || static_cast<uint32_t>(heightUnit) == kUnitPercent)
        return kHostErrGeneral;
    p.documentWidth = ScriptingUnitsToPixels(canvasWidth, widthUnit, p.documentResolution, 0);
    p.documentHeight = ScriptingUnitsToPixels(canvasHeight, heightUnit, p.documentResolution, 0);
    p.documentWidthUnit = static_cast<int32_t>(kUnitPixels);
    p.documentHeightUnit = static_cast<int32_t>(kUnitPixels);

    PIActionParameters* params = actionsMessage != nullptr ? actionsMessage->actionParameters : nullptr;
    ReadScriptParams(params, &p);
    const int32_t playOption = params != nullptr ? params->playInfo : kPlayInfoSilent;

    if (CheckForSmartObjectLayers()) {
        AlertWithResource(kStringSmartObjectAlert);
        // The cancel code, so that an action playing this event stops instead of going on as if
        // the document had been enlarged.
        return kHostErrUserCanceled;
    }
    const int32_t modeResult = CheckForValidMode();
    if (modeResult != 0) {
        AlertWithResource(kStringColorModeAlert);
        return modeResult;
    }

    AutoRotate(p);
    if (playOption == kPlayInfoDisplayDialogs) {
        p.targetWidth = p.documentWidth;
        p.targetHeight = p.documentHeight;
        p.targetWidthUnit = p.documentWidthUnit;
        p.targetHeightUnit = p.documentHeightUnit;
        p.targetResolution = p.documentResolution;
        p.cropToRetarget = false;
        p.cropLeft = 0.0;
        p.cropTop = 0.0;
        p.cropRight = 1.0;
        p.cropBottom = 1.0;
        PlayTolvanUI(p);
    } else {
        p.scripted = true;
    }

    if (p.duplicateImage)
        PlayDuplicateImage();

    const int32_t oldWidth = p.documentWidth;
    const int32_t oldHeight = p.documentHeight;

    PlaySelectColorChannels();
    TolvanRenderScriptingParameters r;
    CopyUIParametersToRenderParameters(p, r);

    // In percent the render record holds what the filter will write, so the cut matches it.
    int32_t finalWidth = 0;
    int32_t finalHeight = 0;
    const bool percent = p.targetHeightUnit == kSizeUnitPercent;
    if (!FinalSide(percent ? r.width : p.targetWidth, finalWidth)
        || !FinalSide(percent ? r.height : p.targetHeight, finalHeight))
        return kHostErrGeneral;
    const int32_t workingWidth = std::max(finalWidth, oldWidth);
    const int32_t workingHeight = std::max(finalHeight, oldHeight);

    if (finalWidth < oldWidth || finalHeight < oldHeight)
        PlayDeselect();
    PlayResizeCanvas(workingWidth, workingHeight, 0);
    if (!IsCanvasSizeCorrect(workingWidth, workingHeight)) {
        AlertWithResource(kStringCanvasAlert);
        return kResultCanvasNotResized;
    }

    PlayTolvanRenderOnAllLayers(r);

    SleepMilliSecs(kPauseAfterRendersMilliseconds);
    int32_t cut = PlayResizeCanvas(finalWidth, finalHeight, 0);
    for (int attempt = 1; cut != 0 && attempt <= kCanvasRetries; ++attempt) {
        SleepMilliSecs(attempt * kCanvasRetryPauseMilliseconds);
        cut = PlayResizeCanvas(finalWidth, finalHeight, attempt);
    }
    if (cut != 0)
        return cut;

    if (p.documentResolution != p.targetResolution)
        PlayResampleLayer(finalWidth, finalHeight, p.targetResolution);

    if (params != nullptr)
        WriteScriptParams(params, &p);
    return 0;
}

bool TolvanAutomationPlugin::CheckForSmartObjectLayers()
{
    const int32_t count = GetLayerCount();
    if (lastError != 0)
        throw HostCallError(lastError);
    if (DocumentHasBackgroundLayer() && GetIsLayerSmartObject(0))
        return true;
    for (int32_t index = 1; index <= count; ++index) {
        if (GetIsLayerSmartObject(static_cast<uint32_t>(index)))
            return true;
    }
    return false;
}

int32_t TolvanAutomationPlugin::CheckForValidMode()
{
    uint32_t mode = 0;
    try {
        mode = GetDocumentColorMode();
    } catch (const HostCallError& failure) {
        return failure.Code();
    }
    switch (mode) {
    case FourCC("CMSF"):
    case FourCC("Dtn "):
    case FourCC("ECMY"):
    case FourCC("LbCF"):
    case FourCC("LbCl"):
    case FourCC("RGBC"):
    case FourCC("RGBF"):
    case FourCC("GryX"):
    case FourCC("Gryc"):
    case FourCC("Grys"):
        return 0;
    default:
        return kResultBadColorMode;
    }
}
