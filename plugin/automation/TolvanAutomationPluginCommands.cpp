// Commands the automation plays on the host, and the compound steps built from them.
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "plugin/automation/AutomationBundle.h"
#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/HostActions.h"

#include <string>

namespace {

// The most selects played for one layer before the host is taken to refuse it.
constexpr int kMaxSelectAttempts = 3;
// The pause unit between the steps of a repeated canvas command.
constexpr int kCanvasStepPauseMilliseconds = 125;

// A history command that shows its diagnostic text with the host's code when the play fails.
void PlayWithDiagnostic(DescriptorEventID event, const ActionDescriptor* descriptor, const char* diagnostic)
{
    // The alert tells the user which command failed, and the rethrow still ends the step with the
    // host's code. An AutomationResult, thrown when a suite cannot be acquired, is not caught here
    // and passes through without an alert.
    try {
        PlayEvent(event, descriptor, kPlayInfoNoDialogs);
    } catch (const HostCallError& failure) {
        ShowAutomationAlert(diagnostic + std::to_string(failure.Code()));
        throw;
    }
}

// A descriptor whose target ('null') is reference.
ActionDescriptor Targeting(const ActionReference& reference)
{
    ActionDescriptor descriptor = ActionDescriptor::Make();
    descriptor.PutReference(kKeyTarget, reference);
    return descriptor;
}

// Shared by the layer, mask and channel selects. Make-visible is sent as false so that selecting a
// hidden layer does not also show it, which would change the visibility the setters below read and
// compare.
void PlaySelect(const ActionReference& reference)
{
    ActionDescriptor descriptor = Targeting(reference);
    descriptor.PutBoolean(kKeyMakeVisible, false);
    PlayEvent(kEventSelect, &descriptor, kPlayInfoNoDialogs);
}

// The ordinal counts from the state that is current when the event plays, so each play moves one
// state from wherever the history then stands.
ActionReference HistoryState(DescriptorEnumID which)
{
    ActionReference reference = ActionReference::Make();
    reference.PutEnumerated(kClassHistoryState, kTypeOrdinal, which);
    return reference;
}

} // namespace

// Flatten needs no arguments, hence the null descriptor. The document stays flattened afterwards;
// getting the layers back is up to the caller, through the history commands below.
void TolvanAutomationPlugin::PlayFlattenDocument()
{
    PlayWithDiagnostic(kEventFlatten, nullptr,
        "sPSActionControl->Play(eventFlattenImage) failed in PlayFlattenDocument(). error = ");
}

// Plays a select, like the two step commands below, but targets the current-state property of the
// history instead of an ordinal neighbour.
void TolvanAutomationPlugin::PlayDeleteCurrentHistoryState()
{
    ActionReference reference = ActionReference::Make();
    reference.PutProperty(kClassHistoryState, kKeyCurrentHistoryState);
    const ActionDescriptor descriptor = Targeting(reference);
    PlayWithDiagnostic(kEventSelect, &descriptor,
        "sPSActionControl->Play(eventSelect) failed in PlayDeleteCurrentHistoryState(). error = ");
}

void TolvanAutomationPlugin::PlayHistoryStepBackwards()
{
    const ActionDescriptor descriptor = Targeting(HistoryState(kEnumPrevious));
    PlayWithDiagnostic(kEventSelect, &descriptor,
        "sPSActionControl->Play(eventSelect) failed in PlayHistoryStepBackwards(). error = ");
}

void TolvanAutomationPlugin::PlayHistoryStepForwards()
{
    const ActionDescriptor descriptor = Targeting(HistoryState(kEnumNext));
    PlayWithDiagnostic(kEventSelect, &descriptor,
        "sPSActionControl->Play(eventSelect) failed in PlayHistoryStepForwards(). error = ");
}

// RunEnlargement plays this before its first canvas change, since the canvas and image size
// commands name no document and act on whichever one the host then has as target.
void TolvanAutomationPlugin::PlayDuplicateImage()
{
    ActionReference reference = ActionReference::Make();
    reference.PutEnumerated(kClassDocument, kTypeOrdinal, kEnumFirst);
    const ActionDescriptor descriptor = Targeting(reference);
    PlayEvent(kEventDuplicate, &descriptor, kPlayInfoNoDialogs);
}

// Clears the selection by setting the selection property to the ordinal none.
void TolvanAutomationPlugin::PlayDeselect()
{
    ActionReference reference = ActionReference::Make();
    reference.PutProperty(kClassChannel, kKeySelection);
    ActionDescriptor descriptor = Targeting(reference);
    descriptor.PutEnumerated(kKeyTo, kTypeOrdinal, kEnumNone);
    PlayEvent(kEventSet, &descriptor, kPlayInfoNoDialogs);
}

void TolvanAutomationPlugin::PlaySelectLayer(uint32_t index)
{
    if (GetLayerCount() == 0)
        return; // only the background: nothing to select
    // A host that keeps reporting another layer would otherwise be asked for ever.
    for (int attempt = 0; attempt < kMaxSelectAttempts; ++attempt) {
        PlaySelect(LayerAt(index));
        // The background and group section markers are accepted after one select, without
        // comparing the reported index. For other layers the index is widened to 64 bits, so a
        // reported -1 cannot equal an unsigned 4294967295.
        if (IsBackgroundIndex(index) || GetLayerIsLayerGroupSectionMarker(index)
            || GetIndexOfCurrentLayer() == static_cast<int64_t>(index))
            return;
    }
    throw HostCallError(kHostErrGeneral);
}

// Names no layer, so the mask meant is that of the current layer; select the layer first.
void TolvanAutomationPlugin::PlaySelectLayerMask()
{
    ActionReference reference = ActionReference::Make();
    reference.PutEnumerated(kClassChannel, kTypeChannel, kEnumMask);
    PlaySelect(reference);
}

// Colour channels come first in the count, so in a document with three of them the first extra
// channel is index 4.
void TolvanAutomationPlugin::PlaySelectChannel(uint32_t index)
{
    ActionReference reference = ActionReference::Make();
    reference.PutIndex(kClassChannel, index);
    PlaySelect(reference);
}

// The cases cover the same ten modes that CheckForValidMode accepts. A mode added there needs a
// composite here too, or the run passes the check and then ends with the general error.
void TolvanAutomationPlugin::PlaySelectColorChannels()
{
    DescriptorEnumID composite = 0;
    switch (GetDocumentColorMode()) {
    case FourCC("RGBC"):
    case FourCC("RGBF"):
    case FourCC("Dtn "):
        composite = kEnumCompositeRGB;
        break;
    case FourCC("CMSF"):
    case FourCC("ECMY"):
        composite = kEnumCompositeCMYK;
        break;
    case FourCC("LbCl"):
    case FourCC("LbCF"):
        composite = kEnumCompositeLab;
        break;
    case FourCC("GryX"):
    case FourCC("Gryc"):
    case FourCC("Grys"):
        composite = kEnumCompositeGray;
        break;
    default:
        throw HostCallError(kHostErrGeneral);
    }
    ActionReference reference = ActionReference::Make();
    reference.PutEnumerated(kClassChannel, kTypeChannel, composite);
    PlaySelect(reference);
}

// The offset is relative to where the layer is now, so playing it twice moves the layer twice. It
// applies to the target layer, which the caller has to select beforehand.
void TolvanAutomationPlugin::PlayMoveLayer(double dx, double dy)
{
    ActionDescriptor offset = ActionDescriptor::Make();
    offset.PutUnitFloat(kKeyHorizontal, kUnitPixels, dx).PutUnitFloat(kKeyVertical, kUnitPixels, dy);
    ActionDescriptor descriptor = Targeting(TargetLayer());
    descriptor.PutObject(kKeyTo, kClassOffset, offset);
    PlayEvent(kEventMove, &descriptor, kPlayInfoNoDialogs);
}

// Factors become percentages: sx 1.5 is sent as a width of 150 percent. Fixing the point (0, 0)
// scales the layer's distance from the canvas corner along with its size. Just the play is
// guarded; a failure while building the descriptors still throws.
void TolvanAutomationPlugin::PlayScaleLayerPath(double sx, double sy)
{
    ActionDescriptor position = ActionDescriptor::Make();
    position.PutUnitFloat(kKeyHorizontal, kUnitPixels, 0.0).PutUnitFloat(kKeyVertical, kUnitPixels, 0.0);
    ActionDescriptor descriptor = Targeting(TargetLayer());
    descriptor.PutEnumerated(kKeyTransformCenter, kTypeTransformCenter, kEnumTransformCenterPosition)
        .PutObject(kKeyPosition, kClassPoint, position)
        .PutUnitFloat(kKeyWidth, kUnitPercent, sx * 100.0)
        .PutUnitFloat(kKeyHeight, kUnitPercent, sy * 100.0);
    try {
        PlayEvent(kEventTransform, &descriptor, kPlayInfoNoDialogs);
    } catch (const HostCallError&) {
        // A layer the host cannot transform keeps its size; the enlargement goes on.
    }
}

// Returns host failures instead of throwing, because RunEnlargement repeats the final cut with
// attempt 1 to 9 until the code is 0. A suite that cannot be acquired still throws.
int32_t TolvanAutomationPlugin::PlayResizeCanvas(int32_t width, int32_t height, int attempt)
{
    // Attempt 0 runs without delay. Attempt 3 waits 375 ms before each of the eight steps, 3
    // seconds in all, on top of the caller's own sleep between attempts.
    auto pause = [attempt] {
        if (attempt > 0)
            PauseMilliseconds(attempt * kCanvasStepPauseMilliseconds);
    };
    try {
        ActionDescriptor descriptor = ActionDescriptor::Make();
        pause();
        descriptor.PutUnitFloat(kKeyWidth, kUnitPixels, width);
        pause();
        descriptor.PutUnitFloat(kKeyHeight, kUnitPixels, height);
        pause();
        // Anchoring left and top keeps the existing content at its coordinates: canvas is added or
        // cut at the right and bottom edges.
        descriptor.PutEnumerated(kKeyHorizontal, kTypeHorizontalLocation, kEnumLeft);
        pause();
        descriptor.PutEnumerated(kKeyVertical, kTypeVerticalLocation, kEnumTop);
        pause();
        const uint32_t colorKey = TypeIDOf(kStringCanvasExtensionColorType);
        pause();
        const uint32_t colorType = TypeIDOf(kStringCanvasExtensionColorType);
        pause();
        descriptor.PutEnumerated(colorKey, colorType, kEnumWhite);
        pause();
        PlayEvent(kEventCanvasSize, &descriptor, kPlayInfoNoDialogs);
    } catch (const HostCallError& failure) {
        return failure.Code();
    }
    return 0;
}

// Works on the whole image, not on one layer. RunEnlargement passes the size the canvas was just
// cut to, so there the pixel size stays as it is and the resolution is what changes.
void TolvanAutomationPlugin::PlayResampleLayer(int32_t width, int32_t height, double resolution)
{
    ActionDescriptor descriptor = ActionDescriptor::Make();
    descriptor.PutUnitFloat(kKeyWidth, kUnitPixels, width)
        .PutUnitFloat(kKeyHeight, kUnitPixels, height)
        .PutUnitFloat(kKeyResolution, kUnitDensity, resolution)
        .PutEnumerated(kKeyInterpolation, kTypeInterpolation, kEnumBicubic);
    PlayEvent(kEventImageSize, &descriptor, kPlayInfoNoDialogs);
}

// Reading the state first avoids playing a command that would change nothing. The target is a list
// holding one layer reference, unlike the single references used elsewhere here.
void TolvanAutomationPlugin::SetLayerVisibility(uint32_t index, bool visible)
{
    HandleUnexpectedCurrentLayer(index);
    bool current = false;
    if (GetLayerVisibility(index, current) == visible)
        return;
    ActionList layers = ActionList::Make();
    layers.PutReference(LayerAt(index));
    ActionDescriptor descriptor = ActionDescriptor::Make();
    descriptor.PutList(kKeyTarget, layers);
    PlayEvent(visible ? kEventShow : kEventHide, &descriptor, kPlayInfoNoDialogs);
}

// The nesting is target layer, then a layer object, then a locking object holding one lock. The
// locking ID serves as both key and class. Callers compare the current value first; this plays
// unconditionally.
void TolvanAutomationPlugin::SetLayerLock(uint32_t index, const char* lockName, bool value)
{
    const uint32_t locking = TypeIDOf(kStringLayerLocking);
    ActionDescriptor locks = ActionDescriptor::Make();
    locks.PutBoolean(TypeIDOf(lockName), value);
    ActionDescriptor layer = ActionDescriptor::Make();
    layer.PutObject(locking, locking, locks);
    ActionDescriptor descriptor = Targeting(LayerAt(index));
    descriptor.PutObject(kKeyTo, kClassLayer, layer);
    PlayEvent(kEventSet, &descriptor, kPlayInfoNoDialogs);
}

void TolvanAutomationPlugin::SetLayerProtectAll(uint32_t index, bool value)
{
    HandleUnexpectedCurrentLayer(index);
    bool current = false;
    if (GetLayerProtectAll(index, current) != value)
        SetLayerLock(index, kStringProtectAll, value);
}

void TolvanAutomationPlugin::SetLayerProtectComposite(uint32_t index, bool value)
{
    HandleUnexpectedCurrentLayer(index);
    bool current = false;
    if (GetLayerProtectComposite(index, current) != value)
        SetLayerLock(index, kStringProtectComposite, value);
}

// The host's name for this lock is the transparency one, so the string differs from the method's
// name.
void TolvanAutomationPlugin::SetLayerProtectOpacity(uint32_t index, bool value)
{
    HandleUnexpectedCurrentLayer(index);
    bool current = false;
    if (GetLayerProtectOpacity(index, current) != value)
        SetLayerLock(index, kStringProtectTransparency, value);
}

// Makes the same exceptions as PlaySelectLayer: for the background and group section markers no
// select is played, and the setters then rely on the index in their own reference. If the layer
// cannot be made current, the throw from PlaySelectLayer stops the setter before it changes
// anything.
void TolvanAutomationPlugin::HandleUnexpectedCurrentLayer(uint32_t index)
{
    if (IsBackgroundIndex(index) || GetLayerIsLayerGroupSectionMarker(index)
        || GetIndexOfCurrentLayer() == static_cast<int64_t>(index))
        return;
    PlaySelectLayer(index);
}

void TolvanAutomationPlugin::SetLayerState(uint32_t index, const LayerState& state)
{
    SetLayerVisibility(index, state.visible);
    if (IsBackgroundIndex(index))
        return; // the background carries no locks
    // Each lock gets its own saved value, so none of a user's locks is lost.
    SetLayerProtectAll(index, state.protectAll);
    SetLayerProtectComposite(index, state.protectComposite);
    SetLayerProtectOpacity(index, state.protectOpacity);
}

// Overwrites the user's visibility and locks, so a caller that must restore them has to read them
// with GetLayerState beforehand and pass them to SetLayerState afterwards.
void TolvanAutomationPlugin::SetLayerStateForFilter(uint32_t index)
{
    // The values follow the declaration order of LayerState: visible, composite, opacity, all.
    // That is not the order in which SetLayerState applies the locks.
    SetLayerState(index, LayerState { true, false, false, false });
}

void TolvanAutomationPlugin::SleepMilliSecs(int milliseconds)
{
    PauseMilliseconds(milliseconds);
}
