// The event's settings: between the event's descriptor, the two run records and pixels.
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "base/ParameterKeys.h"
#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/AutomationSuites.h"
#include "plugin/automation/HostActions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace keys = TolvanParameterKeys;

namespace {

// floor(x + 0.5), as a whole number.
double Round(double x)
{
    // Halves go up, also below zero: -2.5 gives -2, where std::round would give -3.
    return std::floor(x + 0.5);
}

// A real as int32: rounded half up, held to the int32 range; NaN gives 0.
int32_t SaturatingRound(double x)
{
    // NaN and values outside the range are dealt with before the cast, because converting them to
    // int32_t is undefined behaviour. A value of 3e9 therefore gives 2147483647.
    if (std::isnan(x))
        return 0;
    const double rounded = Round(x);
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

// A finite real under key; false (and value untouched) when absent, of another type or not finite.
bool ReadFinite(const ActionDescriptor& descriptor, DescriptorKeyID key, double& value)
{
    double read = 0.0;
    if (descriptor.GetFloat(key, read) != 0 || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

} // namespace

// Turns a size in a scripting unit into whole pixels. Percent is taken of base, so 50 with a base
// of 800 gives 400; a distance of 360 at a resolution of 144 gives 720. A value in another unit is
// taken as pixels already.
int32_t TolvanAutomationPlugin::ScriptingUnitsToPixels(
    double value, int32_t unit, double resolution, int base)
{
    double x = value;
    if (static_cast<uint32_t>(unit) == kUnitPercent)
        x = base * value * 0.01;
    else if (static_cast<uint32_t>(unit) == kUnitDistance)
        x = Round(value * resolution / 72.0);
    return SaturatingRound(x);
}

// Fills p from the event's descriptor. Keys that cannot be read keep what p held, so the caller's
// defaults survive, and one successful read is enough to set p->valid. A side that was not given
// is worked out at the end from the other one.
void TolvanAutomationPlugin::ReadScriptParams(PIActionParameters* params, TolvanUIScriptingParameters* p)
{
    // The document's own size stands in as the target before anything is read, so an event without
    // a size asks for no change of size.
    p->targetWidth = p->documentWidth;
    p->targetWidthUnit = p->documentWidthUnit;
    p->targetHeight = p->documentHeight;
    p->targetHeightUnit = p->documentHeightUnit;
    p->targetResolution = p->documentResolution;
    if (params == nullptr || params->descriptor == nullptr)
        return;

    // Lent, not owned: the event's descriptor stays the host's.
    struct Lent {
        ActionDescriptor descriptor;
        // This body runs before the member's own destructor, so the handle is given up before
        // ActionDescriptor could free it. Being a destructor, it also covers an exception during
        // the reads.
        ~Lent() { descriptor.Release(); }
    } event { ActionDescriptor(params->descriptor) };
    const ActionDescriptor& d = event.descriptor;
    // Only a missing suite ends the read; anything else the descriptor lacks is left alone.
    DescriptorSuite();

    bool widthGiven = false;
    bool heightGiven = false;
    bool widthPercentGiven = false;
    bool heightPercentGiven = false;
    // Passes the result of the read through, so that a call can both set p->valid and serve as a
    // condition.
    auto mark = [p](bool read) {
        if (read)
            p->valid = true;
        return read;
    };

    if (mark(ReadFinite(d, keys::kWidth, p->targetWidth)))
        widthGiven = true;
    if (mark(ReadFinite(d, keys::kHeight, p->targetHeight)))
        heightGiven = true;
    // One key holds the unit of both sides, so it is read twice, once into each field.
    mark(d.GetInteger(keys::kResizeUnit, p->targetHeightUnit) == 0);
    mark(d.GetInteger(keys::kResizeUnit, p->targetWidthUnit) == 0);
    // A percentage counts as a given width too, which keeps the proportional step below from
    // replacing targetWidth.
    if (mark(ReadFinite(d, keys::kWidthPercentage, p->widthPercent)))
        widthGiven = widthPercentGiven = true;
    if (mark(ReadFinite(d, keys::kHeightPercentage, p->heightPercent)))
        heightGiven = heightPercentGiven = true;
    DescriptorUnitID resolutionUnit = 0;
    double resolution = 0.0;
    // The unit that comes with the resolution is not used. Values below 1 and non-finite ones are
    // refused, and the document's resolution set above remains.
    if (mark(d.GetUnitFloat(keys::kResizedResolution, resolutionUnit, resolution) == 0
            && std::isfinite(resolution) && resolution >= 1.0))
        p->targetResolution = resolution;
    mark(d.GetBoolean(keys::kAutoRotate, p->autoRotate) == 0);
    mark(d.GetBoolean(keys::kDuplicateImage, p->duplicateImage) == 0);
    mark(d.GetInteger(keys::kRetargetMethod, p->retargetMethod) == 0);
    mark(d.GetInteger(keys::kOutputSharpeningMethod, p->outputSharpenMethod) == 0);
    mark(d.GetInteger(keys::kOutputSharpeningAmount, p->outputSharpenAmount) == 0);
    mark(ReadFinite(d, keys::kOutputSharpeningRadius, p->outputSharpenRadius));
    mark(d.GetInteger(keys::kSharpenAmount, p->sharpenAmount) == 0);
    mark(d.GetInteger(keys::kGrainAmount, p->grainAmount) == 0);
    mark(d.GetInteger(keys::kTextureAmount, p->textureAmount) == 0);
    mark(d.GetInteger(keys::kJpegRepairAmount, p->jpegRepairAmount) == 0);
    mark(d.GetString(kPassThroughLnKey, kPassThroughMaxBytes, p->passThroughLn) == 0);
    mark(d.GetString(kPassThroughLcKey, kPassThroughMaxBytes, p->passThroughLc) == 0);
    mark(d.GetBoolean(ParameterKeys::kIsUserSetting, p->isUserSetting) == 0);

    // In percent, the same percentage on both sides keeps the proportions.
    if (p->targetHeightUnit == kSizeUnitPercent) {
        // With a width of 50 percent and no height percentage, both become 50. If both were given
        // they stay as they are, even when they differ.
        if (widthPercentGiven && !heightPercentGiven)
            p->heightPercent = p->widthPercent;
        else if (heightPercentGiven && !widthPercentGiven)
            p->widthPercent = p->heightPercent;
    }

    // Width over height of the document: 3000 by 2000 gives 1.5. A given height of 1000 then leads
    // to a width of 1500, and a given width of 600 to a height of 400.
    const double aspect = static_cast<double>(p->documentWidth) / static_cast<double>(p->documentHeight);
    // If both sides were given, neither branch runs and the proportions are left as asked. If
    // neither was given, the width is derived first and the height then follows from that width.
    if (!widthGiven && p->keepProportions) {
        // The unit is copied before it is tested. In percent the number itself is copied, because
        // equal percentages already keep the shape; the aspect applies to lengths.
        p->targetWidthUnit = p->targetHeightUnit;
        p->targetWidth = static_cast<uint32_t>(p->targetWidthUnit) == kUnitPercent
            ? p->targetHeight
            : Round(p->targetHeight * aspect);
    }
    if (!heightGiven && p->keepProportions) {
        p->targetHeightUnit = p->targetWidthUnit;
        p->targetHeight = static_cast<uint32_t>(p->targetHeightUnit) == kUnitPercent
            ? p->targetWidth
            : Round(p->targetWidth / aspect);
    }
}

// Builds a new descriptor from p and hands it to the host's parameter block in place of the old
// one.
void TolvanAutomationPlugin::WriteScriptParams(PIActionParameters* params, TolvanUIScriptingParameters* p)
{
    ActionDescriptor d = ActionDescriptor::Make();
    d.PutUnitFloat(keys::kWidth, static_cast<DescriptorUnitID>(p->targetWidthUnit), p->targetWidth)
        .PutUnitFloat(keys::kHeight, static_cast<DescriptorUnitID>(p->targetHeightUnit), p->targetHeight)
        .PutFloat(keys::kResizedResolution, p->targetResolution)
        .PutInteger(keys::kResizeUnit, p->targetHeightUnit)
        .PutFloat(keys::kHeightPercentage, p->heightPercent)
        .PutFloat(keys::kWidthPercentage, p->widthPercent)
        .PutBoolean(keys::kDuplicateImage, p->duplicateImage)
        .PutBoolean(keys::kAutoRotate, p->autoRotate)
        .PutInteger(keys::kRetargetMethod, p->retargetMethod)
        .PutInteger(keys::kOutputSharpeningMethod, p->outputSharpenMethod)
        .PutInteger(keys::kOutputSharpeningAmount, p->outputSharpenAmount)
        .PutFloat(keys::kOutputSharpeningRadius, p->outputSharpenRadius)
        .PutInteger(keys::kSharpenAmount, p->sharpenAmount)
        .PutInteger(keys::kGrainAmount, p->grainAmount)
        .PutInteger(keys::kTextureAmount, p->textureAmount)
        .PutInteger(keys::kJpegRepairAmount, p->jpegRepairAmount)
        .PutString(kPassThroughLnKey, CutUtf8(p->passThroughLn, kPassThroughMaxBytes))
        .PutString(kPassThroughLcKey, CutUtf8(p->passThroughLc, kPassThroughMaxBytes))
        .PutBoolean(ParameterKeys::kIsUserSetting, p->isUserSetting);
    // With no block to fill, the new descriptor is still owned by d and goes away with it.
    if (params == nullptr)
        return;
    // The pointer is cleared before the old descriptor is freed, so params does not point at a
    // freed handle in between.
    if (HostDescriptor old = std::exchange(params->descriptor, nullptr))
        DescriptorSuite().basic.Free(old);
    // Release passes ownership to params. Without it, d's destructor would take back the
    // descriptor that the host is about to use.
    params->descriptor = d.Release();
    params->recordInfo = 0;
}

// Turns the event's settings into the record for the render runs, with sizes in whole pixels. The
// progress fields and cropAreaOnly are not set here; PlayTolvanRenderOnAllLayers fills them when
// it starts.
void TolvanAutomationPlugin::CopyUIParametersToRenderParameters(
    const TolvanUIScriptingParameters& ui, TolvanRenderScriptingParameters& r)
{
    // The original size must be worked out before the target, because the percent branch below
    // multiplies by it.
    r.originalWidth
        = ScriptingUnitsToPixels(ui.documentWidth, ui.documentWidthUnit, ui.documentResolution, 0);
    r.originalHeight
        = ScriptingUnitsToPixels(ui.documentHeight, ui.documentHeightUnit, ui.documentResolution, 0);
    // The height's unit decides for both sides. At 50 percent, an original width of 3000 gives
    // 1500.
    if (ui.targetHeightUnit == kSizeUnitPercent) {
        r.width = Round(ui.widthPercent * r.originalWidth * 0.01);
        r.height = Round(ui.heightPercent * r.originalHeight * 0.01);
    } else {
        r.width = Round(ui.targetWidth);
        r.height = Round(ui.targetHeight);
    }
    r.resolution = ui.targetResolution;
    r.keepProportions = ui.keepProportions;
    r.retargetMethod = ui.retargetMethod;
    r.sharpenAmount = ui.sharpenAmount;
    r.grainAmount = ui.grainAmount;
    r.textureAmount = ui.textureAmount;
    r.jpegRepairAmount = ui.jpegRepairAmount;
    r.outputSharpenMethod = ui.outputSharpenMethod;
    r.outputSharpenAmount = ui.outputSharpenAmount;
    r.outputSharpenRadius = ui.outputSharpenRadius;
    r.cropToRetarget = ui.cropToRetarget;
    r.cropTop = ui.cropTop;
    r.cropLeft = ui.cropLeft;
    r.cropRight = ui.cropRight;
    r.cropBottom = ui.cropBottom;
    // Carried over because PlayTolvanRenderOnAllLayers accepts the copied crop edges as the run's
    // crop only when scripted is off.
    r.scripted = ui.scripted;
}

void TolvanAutomationPlugin::AutoRotate(TolvanUIScriptingParameters& p)
{
    if (!p.autoRotate)
        return;
    // For a square document both flags are false, so its target is never turned.
    const bool landscape = p.documentHeight < p.documentWidth;
    const bool portrait = p.documentHeight > p.documentWidth;
    // Swaps when the target lies the other way round: a document of 3000 by 2000 with a target of
    // 1000 by 1500 gets 1500 by 1000. A square target is left alone.
    if ((landscape && p.targetHeight > p.targetWidth) || (portrait && p.targetWidth > p.targetHeight))
        std::swap(p.targetWidth, p.targetHeight);
}
