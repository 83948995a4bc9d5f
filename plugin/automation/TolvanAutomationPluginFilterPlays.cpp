// Plays of the filter's scripting event: the dialog run, and the render runs on every layer,
// mask and extra channel of a layered document.
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/HostActions.h"

#include <algorithm>
#include <cmath>

namespace keys = TolvanParameterKeys;

namespace {

// The filter's scripting event.
constexpr const char* kFilterEventName = "TolvanApp";
constexpr DescriptorKeyID kProgressStartKey = FourCC("Ssps");
constexpr DescriptorKeyID kProgressEndKey = FourCC("Sspe");
constexpr DescriptorKeyID kCropToRetargetKey = FourCC("Sscx");
constexpr DescriptorKeyID kCropAreaOnlyKey = FourCC("Sscy");

// A share of the progress bar: sums of shares can pass 1 by rounding, and the filter ignores a
// share beyond it.
double ProgressShare(double value)
{
    // The finite test has to come first, because std::clamp hands a NaN straight back. An infinite
    // share becomes 0, not 1, while a sum such as 1.0000000002 is cut to 1.
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

void PutProgress(ActionDescriptor& descriptor, const TolvanRenderScriptingParameters& r)
{
    // The clamped values go into the descriptor alone. The record keeps its raw sums, so cutting
    // one share does not shift the shares that the callers add up afterwards.
    descriptor.PutFloat(kProgressStartKey, ProgressShare(r.progressStart))
        .PutFloat(kProgressEndKey, ProgressShare(r.progressEnd));
}

// Kept apart from RenderDescriptor because the mask and channel runs reuse a descriptor and put
// these keys again after an answer may have changed r. That reuse relies on a later Put replacing
// the earlier value.
void PutCrop(ActionDescriptor& descriptor, const TolvanRenderScriptingParameters& r)
{
    descriptor.PutBoolean(keys::kScripted, r.scripted)
        .PutBoolean(kCropToRetargetKey, r.cropToRetarget)
        .PutBoolean(kCropAreaOnlyKey, r.cropAreaOnly)
        .PutFloat(ParameterKeys::kCropLeft, r.cropLeft)
        .PutFloat(ParameterKeys::kCropTop, r.cropTop)
        .PutFloat(ParameterKeys::kCropRight, r.cropRight)
        .PutFloat(ParameterKeys::kCropBottom, r.cropBottom);
}

// What every render run is sent, in the order the filter's event lists its keys.
ActionDescriptor RenderDescriptor(const TolvanRenderScriptingParameters& r, bool withProgress,
    int32_t jpegRepair, int32_t grain)
{
    // JPEG repair and grain come in as arguments, not from r, so that the channel runs can pass 0
    // for both and leave the record's own amounts as they are.
    ActionDescriptor descriptor = ActionDescriptor::Make();
    descriptor.PutInteger(keys::kOriginalWidth, r.originalWidth)
        .PutInteger(keys::kOriginalHeight, r.originalHeight)
        .PutFloat(keys::kWidth, r.width)
        .PutFloat(keys::kHeight, r.height)
        .PutFloat(keys::kResizedResolution, r.resolution)
        .PutInteger(keys::kRetargetMethod, r.retargetMethod)
        .PutInteger(keys::kOutputSharpeningMethod, r.outputSharpenMethod)
        .PutInteger(keys::kOutputSharpeningAmount, r.outputSharpenAmount)
        .PutFloat(keys::kOutputSharpeningRadius, r.outputSharpenRadius)
        .PutInteger(keys::kSharpenAmount, r.sharpenAmount)
        .PutInteger(keys::kTextureAmount, r.textureAmount)
        .PutInteger(keys::kJpegRepairAmount, jpegRepair)
        .PutInteger(keys::kGrainAmount, grain);
    // Layer runs put their progress here. The channel loop passes false and puts the two progress
    // keys itself, since one descriptor serves several steps of the bar.
    if (withProgress)
        PutProgress(descriptor, r);
    // This is the opposite of the dialog run in PlayTolvanUI, which sends true under the same
    // suppress key.
    descriptor.PutInteger(keys::kMarker, keys::kMarkerValue)
        .PutBoolean(ParameterKeys::kSuppressFinalRendering, false);
    PutCrop(descriptor, r);
    return descriptor;
}

bool ValidCrop(double left, double top, double right, double bottom)
{
    // Crop edges are fractions of the canvas, so 0, 0, 1, 1 is the whole of it. NaN fails the
    // finite test, and the strict comparisons refuse an empty box such as left 0.25 with right
    // 0.25.
    auto inside = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; };
    return inside(left) && inside(top) && inside(right) && inside(bottom) && left < right && top < bottom;
}

// Reads a float the filter answered; a failed read ends the step, a non-finite one is refused.
double ReadAnsweredFloat(const ActionDescriptor& answer, DescriptorKeyID key)
{
    double value = 0.0;
    ThrowIfHostError(answer.GetFloat(key, value));
    if (!std::isfinite(value))
        throw HostCallError(kHostErrGeneral);
    return value;
}

int32_t ReadAnsweredInteger(const ActionDescriptor& answer, DescriptorKeyID key)
{
    int32_t value = 0;
    // No range check follows: whatever whole number the filter answers goes into the settings. A
    // missing or mistyped key throws, as it does for floats.
    ThrowIfHostError(answer.GetInteger(key, value));
    return value;
}

bool ReadAnsweredBoolean(const ActionDescriptor& answer, DescriptorKeyID key)
{
    bool value = false;
    ThrowIfHostError(answer.GetBoolean(key, value));
    return value;
}

} // namespace

// Flattens the document, plays the filter with its dialog on the flattened image, reads the chosen
// settings back into p, then drops the history state and selects the earlier layer again. An
// exception from the play or from a required read leaves p unchanged.
void TolvanAutomationPlugin::PlayTolvanUI(TolvanUIScriptingParameters& p)
{
    // Taken before the flattening, because the index counts in the layered document, which is also
    // where it is used again at the end.
    const int32_t layerBefore = GetIndexOfCurrentLayer();
    PlayFlattenDocument();
    // The index is read again because flattening changes the layer stack, so layerBefore may no
    // longer fit. The lower bound of 0 keeps a result of -1 from turning into 4294967295 in the
    // cast.
    SetLayerStateForFilter(static_cast<uint32_t>(std::max(GetIndexOfCurrentLayer(), 0)));

    // Sizes in the distance unit count 72 to the inch: 720 at a resolution of 300 gives 720 * 300
    // / 72 = 3000 pixels. With a base of 0, a size in percent would come out as 0.
    const int32_t w = ScriptingUnitsToPixels(p.documentWidth, p.documentWidthUnit, p.documentResolution, 0);
    const int32_t h = ScriptingUnitsToPixels(p.documentHeight, p.documentHeightUnit, p.documentResolution, 0);
    ActionDescriptor descriptor = ActionDescriptor::Make();
    // The same w and h are sent as the original size and as the requested size, so the dialog is
    // given the document's own dimensions and not p's target size. p.valid tells it whether
    // ReadScriptParams found at least one setting.
    descriptor.PutBoolean(keys::kScripted, false)
        .PutBoolean(keys::kValidHostParameters, p.valid)
        .PutInteger(keys::kOriginalWidth, w)
        .PutInteger(keys::kOriginalHeight, h)
        .PutFloat(keys::kOriginalResolution, p.documentResolution)
        .PutFloat(keys::kWidth, w)
        .PutFloat(keys::kHeight, h)
        .PutFloat(keys::kResizedResolution, p.targetResolution)
        .PutBoolean(keys::kDuplicateImage, p.duplicateImage)
        .PutBoolean(keys::kAutoRotate, p.autoRotate)
        .PutInteger(keys::kRetargetMethod, p.retargetMethod)
        .PutInteger(keys::kOutputSharpeningMethod, p.outputSharpenMethod)
        .PutInteger(keys::kOutputSharpeningAmount, p.outputSharpenAmount)
        .PutFloat(keys::kOutputSharpeningRadius, p.outputSharpenRadius)
        .PutInteger(keys::kSharpenAmount, p.sharpenAmount)
        .PutInteger(keys::kGrainAmount, p.grainAmount)
        .PutInteger(keys::kTextureAmount, p.textureAmount)
        .PutInteger(keys::kJpegRepairAmount, p.jpegRepairAmount)
        .PutInteger(keys::kMarker, keys::kMarkerValue)
        .PutBoolean(ParameterKeys::kSuppressFinalRendering, true);

    const DescriptorEventID event = TypeIDOf(kFilterEventName);
    const ActionDescriptor answer = PlayEvent(event, &descriptor, kPlayInfoDisplayDialogs);

    // Read into a copy, so that a failed read leaves the event's settings as they were.
    TolvanUIScriptingParameters chosen = p;
    chosen.targetWidth = ReadAnsweredFloat(answer, keys::kWidth);
    chosen.targetHeight = ReadAnsweredFloat(answer, keys::kHeight);
    chosen.widthPercent = ReadAnsweredFloat(answer, keys::kWidthPercentage);
    chosen.heightPercent = ReadAnsweredFloat(answer, keys::kHeightPercentage);
    int32_t unit = 0;
    // The one optional key of the answer: without it both units stay as they were, where a missing
    // key elsewhere in this block throws. A single unit serves both sides.
    if (answer.GetInteger(keys::kResizeUnit, unit) == 0) {
        chosen.targetHeightUnit = unit;
        chosen.targetWidthUnit = unit;
    }
    chosen.targetResolution = ReadAnsweredFloat(answer, keys::kResizedResolution);
    chosen.duplicateImage = ReadAnsweredBoolean(answer, keys::kDuplicateImage);
    chosen.autoRotate = ReadAnsweredBoolean(answer, keys::kAutoRotate);
    chosen.retargetMethod = ReadAnsweredInteger(answer, keys::kRetargetMethod);
    chosen.outputSharpenMethod = ReadAnsweredInteger(answer, keys::kOutputSharpeningMethod);
    chosen.outputSharpenAmount = ReadAnsweredInteger(answer, keys::kOutputSharpeningAmount);
    chosen.outputSharpenRadius = ReadAnsweredFloat(answer, keys::kOutputSharpeningRadius);
    chosen.sharpenAmount = ReadAnsweredInteger(answer, keys::kSharpenAmount);
    chosen.grainAmount = ReadAnsweredInteger(answer, keys::kGrainAmount);
    chosen.textureAmount = ReadAnsweredInteger(answer, keys::kTextureAmount);
    chosen.jpegRepairAmount = ReadAnsweredInteger(answer, keys::kJpegRepairAmount);
    chosen.widthLastTouched = ReadAnsweredBoolean(answer, keys::kWidthLastTouched);
    chosen.cropLeft = ReadAnsweredFloat(answer, ParameterKeys::kCropLeft);
    chosen.cropTop = ReadAnsweredFloat(answer, ParameterKeys::kCropTop);
    chosen.cropRight = ReadAnsweredFloat(answer, ParameterKeys::kCropRight);
    chosen.cropBottom = ReadAnsweredFloat(answer, ParameterKeys::kCropBottom);
    p = chosen;

    // The history state goes first and the selection second, since layerBefore is an index into
    // the layer stack as it was before flattening.
    PlayDeleteCurrentHistoryState();
    PlaySelectLayer(static_cast<uint32_t>(std::max(layerBefore, 0)));
}

// Moves the crop from a run's answer into r. Under crop and resize the first valid crop wins and
// later answers are ignored; under other methods each complete answer overwrites the previous one.
// With mustRead a missing edge throws, otherwise it leaves r alone.
void TolvanAutomationPlugin::TakeAnsweredCrop(
    const ActionDescriptor& answer, TolvanRenderScriptingParameters& r, bool mustRead)
{
    double crop[4] = {};
    const DescriptorKeyID cropKeys[4] = { ParameterKeys::kCropLeft, ParameterKeys::kCropTop,
        ParameterKeys::kCropRight, ParameterKeys::kCropBottom };
    // The four edges are gathered locally first, so a failure on the third cannot leave r with two
    // new edges and two old ones.
    for (int i = 0; i < 4; ++i) {
        const SuiteError read = answer.GetFloat(cropKeys[i], crop[i]);
        if (read != 0) {
            if (mustRead)
                throw HostCallError(read);
            return;
        }
    }
    if (r.retargetMethod != keys::kCropAndResize) {
        // Without a crop every render takes the whole canvas; the answer is kept as it is.
        r.cropLeft = crop[0];
        r.cropTop = crop[1];
        r.cropRight = crop[2];
        r.cropBottom = crop[3];
        return;
    }
    // One crop for the whole run, so that layers, masks and channels are cut alike.
    if (cropKnown || !ValidCrop(crop[0], crop[1], crop[2], crop[3]))
        return;
    r.cropLeft = crop[0];
    r.cropTop = crop[1];
    r.cropRight = crop[2];
    r.cropBottom = crop[3];
    // From here on the runs are sent this crop with scripted off, the same state in which a crop
    // chosen in the dialog starts the run.
    r.scripted = false;
    cropKnown = true;
}

// Plays the filter on one layer and, if it has a mask, a second time on the mask. The crop in r
// can change between the two plays, and the layer's saved state is put back at the end.
void TolvanAutomationPlugin::PlayTolvanRender(unsigned index, TolvanRenderScriptingParameters& r)
{
    // Index 0 is the background's place, so no mask is looked up there.
    const bool hasMask = index > 0 && LayerHasLayerMask(index);
    // The descriptor carries no layer index. What the filter works on is decided by the selection
    // alone, so this must come before the play.
    PlaySelectLayer(index);
    LayerState saved;
    // The state has to be read before SetLayerStateForFilter changes the layer, or the final
    // SetLayerState would put back the filter's settings in place of the layer's own.
    GetLayerState(index, saved);
    SetLayerStateForFilter(index);

    ActionDescriptor descriptor = RenderDescriptor(r, true, r.jpegRepairAmount, r.grainAmount);
    const DescriptorEventID event = TypeIDOf(kFilterEventName);
    HandleUnexpectedCurrentLayer(index);
    ActionDescriptor answer = PlayEvent(event, &descriptor, kPlayInfoSilent);
    TakeAnsweredCrop(answer, r, true);

    if (hasMask) {
        HandleUnexpectedCurrentLayer(index);
        PlaySelectLayerMask();
        // No JPEG repair and no grain on a mask; it shares the layer's progress.
        descriptor.PutInteger(keys::kJpegRepairAmount, 0).PutInteger(keys::kGrainAmount, 0);
        // The layer's answer may just have fixed the crop. Putting the crop keys again sends the
        // mask that crop; without this line the mask would be sent the edges from before the
        // layer's run.
        PutCrop(descriptor, r);
        answer = PlayEvent(event, &descriptor, kPlayInfoSilent);
        HandleUnexpectedCurrentLayer(index);
        // Leaves the mask and returns to the colour channels, so that later plays do not land on
        // the mask.
        PlaySelectColorChannels();
        TakeAnsweredCrop(answer, r, true);
    }
    SetLayerState(index, saved);
}

// Moves and scales the waiting layers by geometry instead of running the filter on them. For a
// canvas 1000 wide cropped from 0.1 to 0.9 and a target width of 400, a layer moves left by 100
// and scales by 400 / 800 = 0.5.
void TolvanAutomationPlugin::PlaceTextLayers(const TolvanRenderScriptingParameters& r)
{
    const double w = r.originalWidth;
    const double h = r.originalHeight;
    double left = 0.0;
    double top = 0.0;
    double right = w;
    double bottom = h;
    if (r.retargetMethod == keys::kCropAndResize && cropKnown) {
        // Edges are rounded half up to whole pixels and held inside the canvas: 0.25 of 1002 is
        // 250.5, which becomes 251.
        left = std::clamp(std::floor(r.cropLeft * w + 0.5), 0.0, w);
        top = std::clamp(std::floor(r.cropTop * h + 0.5), 0.0, h);
        right = std::clamp(std::floor(r.cropRight * w + 0.5), 0.0, w);
        bottom = std::clamp(std::floor(r.cropBottom * h + 0.5), 0.0, h);
        // A valid crop can still collapse when rounded: 0.001 to 0.002 of a side of 100 gives 0
        // and 0. The whole canvas is then used, which also keeps the divisions below away from
        // zero.
        if (!(right > left && bottom > top)) {
            left = top = 0.0;
            right = w;
            bottom = h;
        }
    }
    // The factor falls back to 1 when a side has no extent, as with a canvas width of 0.
    const double sx = right > left ? r.width / (right - left) : 1.0;
    const double sy = bottom > top ? r.height / (bottom - top) : 1.0;
    for (uint32_t index : layersAwaitingCrop) {
        PlaySelectLayer(index);
        // The move comes before the scaling because left and top are measured in pixels of the
        // original canvas.
        PlayMoveLayer(-left, -top);
        if (std::isfinite(sx) && std::isfinite(sy))
            PlayScaleLayerPath(sx, sy);
    }
    // This method is called several times in a run. Emptying the list keeps a layer from being
    // moved and scaled twice.
    layersAwaitingCrop.clear();
}

// Drives the whole render: background, then layers 1 to n, then the extra channels. Text and path
// layers without a mask are set aside in layersAwaitingCrop until the crop is known, and placed at
// the latest after the channels.
void TolvanAutomationPlugin::PlayTolvanRenderOnAllLayers(TolvanRenderScriptingParameters& r)
{
    r.cropAreaOnly = false;
    // A crop chosen in the dialog is the run's crop from the start.
    if (!r.scripted && r.retargetMethod == keys::kCropAndResize
        && ValidCrop(r.cropLeft, r.cropTop, r.cropRight, r.cropBottom))
        cropKnown = true;

    const int32_t n = GetLayerCount();
    const int32_t layerBefore = GetIndexOfCurrentLayer();
    const int32_t b = DocumentHasBackgroundLayer() ? 1 : 0;
    const int32_t m = GetTotalChannelCount();
    const int32_t k = GetColorChannelCount();
    // With a background, 3 layers and 5 channels of which 3 are colour, this is 1 + 3 + 5 - 3 = 6
    // runs, a share of 1/6 each. The minimum of 1 prevents a division by zero.
    const int32_t runs = std::max(b + n + m - k, 1);
    const double share = 1.0 / runs;
    r.progressStart = 0.0;
    r.progressEnd = share;

    if (b == 1) {
        PlayTolvanRender(0, r);
        r.progressStart += share;
        r.progressEnd += share;
    }
    for (int32_t i = 1; i <= n; ++i) {
        const uint32_t index = static_cast<uint32_t>(i);
        // Needed on each pass: the text and path tests ask about the current layer, and
        // PlaceTextLayers may have selected another one in the previous pass.
        PlaySelectLayer(index);
        const bool text = CurrentLayerHasText();
        const bool mask = LayerHasLayerMask(index);
        const bool path = CurrentLayerHasPath();
        if ((text || path) && !mask) {
            // Moved and scaled, so that it stays editable; it waits for the run's crop when the
            // crop is not known yet.
            layersAwaitingCrop.push_back(index);
            // Methods other than crop and resize need no crop, so the layer is placed at once
            // against the whole canvas.
            if (cropKnown || r.retargetMethod != keys::kCropAndResize)
                PlaceTextLayers(r);
        } else if (mask || !GetLayerIsLayerGroupSectionMarker(index)) {
            // The mask test comes first in the condition, so a group marker that has a mask is
            // still played. This play may also be the one that makes the crop known, which frees
            // the layers set aside earlier.
            PlayTolvanRender(index, r);
            if (cropKnown && !layersAwaitingCrop.empty())
                PlaceTextLayers(r);
        }
        // The share moves on for placed and skipped layers too, because the number of runs was
        // counted from all n layers.
        r.progressStart += share;
        r.progressEnd += share;
    }
    // The channels go before the last placement because a channel's answer can still supply the
    // crop that the waiting layers need.
    PlayTolvanRenderOnAllChannels(r);
    // Still waiting: nothing gave a crop, and the box is the whole canvas.
    if (!layersAwaitingCrop.empty())
        PlaceTextLayers(r);
    PlaySelectLayer(static_cast<uint32_t>(std::max(layerBefore, 0)));
}

// Plays the filter on the channels after the colour channels, reusing one descriptor. The caller's
// progressStart marks how much of the bar is already used.
void TolvanAutomationPlugin::PlayTolvanRenderOnAllChannels(TolvanRenderScriptingParameters& r)
{
    const int32_t t = GetTotalChannelCount();
    const int32_t k = GetColorChannelCount();
    const int32_t e = std::max(t - k, 0);
    if (e == 0)
        return;
    ActionDescriptor descriptor = RenderDescriptor(r, false, 0, 0);
    const DescriptorEventID event = TypeIDOf(kFilterEventName);
    // Divides what is left of the bar, whatever the layers used: starting at 4/6 with 2 channels,
    // each step is 1/6 and the last one ends at 1.
    const double step = (1.0 - r.progressStart) / e;
    r.progressEnd = r.progressStart + step;
    // Channels are numbered from 1 with the colour channels first, so 3 colour channels out of 5
    // leave 4 and 5.
    for (int32_t index = k + 1; index <= t; ++index) {
        // Put again on each pass, since the previous channel's answer may have set the crop that
        // the rest must share.
        PutCrop(descriptor, r);
        PutProgress(descriptor, r);
        PlaySelectChannel(static_cast<uint32_t>(index));
        const ActionDescriptor answer = PlayEvent(event, &descriptor, kPlayInfoSilent);
        // An answer without crop edges is accepted here, unlike on a layer or mask, and the crop
        // in r then stays as it was.
        TakeAnsweredCrop(answer, r, false);
        r.progressStart += step;
        r.progressEnd += step;
    }
    // Ends the channel selection, so that what follows works on the colour channels again.
    PlaySelectColorChannels();
}
