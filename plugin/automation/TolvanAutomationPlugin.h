// The product's automation plug-in object: the event's settings and the host steps it plays.
#pragma once

#include "plugin/automation/AutomationPlugin.h"
#include "plugin/automation/TolvanScriptingParameters.h"

#include <cstdint>
#include <vector>

class ActionDescriptor;

// Every step plays the host's own commands or reads the host's properties through the action
// suites; the plug-in never touches pixels. Layer indices: the background layer, when the
// document has one, is 0; the other layers are 1 to the layer count in the host's item order.
// Channel indices count from 1, the colour channels first.
//
// A failing host call ends its step with HostCallError carrying the host's code; what was played
// before stays. A suite that cannot be acquired ends it with AutomationResult.
class TolvanAutomationPlugin : public AutomationPlugin {
public:
    struct LayerState {
        bool visible = true;
        bool protectComposite = false;
        bool protectOpacity = false;
        bool protectAll = false;
        bool operator==(const LayerState& other) const
        {
            return visible == other.visible && protectComposite == other.protectComposite
                && protectOpacity == other.protectOpacity && protectAll == other.protectAll;
        }
    };

    explicit TolvanAutomationPlugin(SPPlugin* pluginRef);
    ~TolvanAutomationPlugin() override;

    // Checks that the host offers the buffer suite (the result is kept in lastError and answered
    // when it is not 0) and takes the message as the one being handled.
    // Then runs Execute inside a suspension of the target document's history named
    // "TolvanFilter", so that the whole run is one history step, and answers its result.
    int32_t DoIt(PSActionsPlugInMessage* message) override;

    // ---- The layered enlargement

    // The whole enlargement of the target document: 0 or a code, never an exception.
    int32_t Execute() noexcept;
    // Whether the background or any layer holds a smart object.
    bool CheckForSmartObjectLayers();
    // 0 for a colour mode the enlargement handles, '!TVM' for another, the read's code on failure.
    int32_t CheckForValidMode();

    // ---- Playing the filter's event

    // The filter's dialog on a flattened state of the document; reads the chosen settings into p
    // and takes the document back to its layered state.
    void PlayTolvanUI(TolvanUIScriptingParameters& p);
    // Renders layer index (0: the background) and then its user mask.
    void PlayTolvanRender(unsigned index, TolvanRenderScriptingParameters& r);
    // The background, every layer, then every extra channel, each with its share of progress.
    // Text and shape layers without a mask are moved and scaled instead.
    void PlayTolvanRenderOnAllLayers(TolvanRenderScriptingParameters& r);
    void PlayTolvanRenderOnAllChannels(TolvanRenderScriptingParameters& r);

    // ---- The event's settings

    // Starts the targets from the document fields, then reads the event's descriptor (when the
    // event has one) into p. Absent keys, values of another type, non-finite values and a
    // resolution below 1 leave their fields alone. A target side the event leaves out follows
    // the document's proportions; in percent, a missing percentage takes the given one.
    void ReadScriptParams(PIActionParameters* params, TolvanUIScriptingParameters* p);
    // Builds a new descriptor from p; when params is given it replaces the event's descriptor
    // (the old one is freed) and the record option becomes 0.
    void WriteScriptParams(PIActionParameters* params, TolvanUIScriptingParameters* p);
    static void CopyUIParametersToRenderParameters(
        const TolvanUIScriptingParameters& ui, TolvanRenderScriptingParameters& r);
    // value in unit (kUnitPercent of base, kUnitDistance at resolution, anything else pixels) as
    // whole pixels, rounded half up and held to the int32 range.
    static int32_t ScriptingUnitsToPixels(double value, int32_t unit, double resolution, int base);
    // Swaps the target sides to the document's orientation when autoRotate is set.
    static void AutoRotate(TolvanUIScriptingParameters& p);

    // ---- Property reads

    // The canvas as unit values; a failed read shows an alert and ends the step.
    void GetCanvasSize(double& width, int32_t& widthUnit, double& height, int32_t& heightUnit);
    // Answers the read's result; resolution keeps its value on failure.
    int32_t GetResolution(double& resolution);
    int32_t GetLayerCount();
    int32_t GetTotalChannelCount();
    uint32_t GetDocumentColorMode();
    // The colour channels of the document's mode: 4, 3 or 1; 0 for a mode the plug-in does not know.
    int32_t GetColorChannelCount();
    int32_t GetIndexOfCurrentLayer();
    bool DocumentHasBackgroundLayer();
    bool CurrentLayerHasText();
    bool LayerHasLayerMask(uint32_t index);
    bool CurrentLayerHasPath();
    bool GetLayerIsLayerGroupSectionMarker(uint32_t index);
    bool GetIsLayerSmartObject(uint32_t index);
    bool GetLayerVisibility(uint32_t index, bool& value);
    bool GetLayerProtectComposite(uint32_t index, bool& value);
    bool GetLayerProtectOpacity(uint32_t index, bool& value);
    bool GetLayerProtectAll(uint32_t index, bool& value);
    void GetLayerState(uint32_t index, LayerState& state);
    // Whether the canvas is width × height pixels; a side in percent never is.
    bool IsCanvasSizeCorrect(int32_t width, int32_t height);
    // The canvas in whole pixels; false for a side reported in percent (a percentage of nothing).
    bool GetCanvasPixels(int32_t& width, int32_t& height);

    // ---- Commands, all played without dialogs

    void PlayFlattenDocument();
    void PlayDeleteCurrentHistoryState();
    void PlayHistoryStepBackwards();
    void PlayHistoryStepForwards();
    void PlayDuplicateImage();
    void PlayDeselect();
    // Plays the select until the host reports the layer as current, at most 3 times; then -1.
    void PlaySelectLayer(uint32_t index);
    void PlaySelectLayerMask();
    void PlaySelectChannel(uint32_t index);
    // Selects the composite channel of the document's mode; -1 for a mode without one.
    void PlaySelectColorChannels();
    void PlayMoveLayer(double dx, double dy);
    // Scales the target layer's content by sx and sy about the canvas origin; the host's answer
    // is not looked at.
    void PlayScaleLayerPath(double sx, double sy);
    // Answers the host's code of the first step that fails, 0 on success. With attempt > 0 it
    // pauses attempt × 125 ms before each of its eight steps.
    int32_t PlayResizeCanvas(int32_t width, int32_t height, int attempt);
    void PlayResampleLayer(int32_t width, int32_t height, double resolution);
    // Each setter first makes sure the layer is current, and plays only when the value changes.
    void SetLayerVisibility(uint32_t index, bool visible);
    void SetLayerProtectAll(uint32_t index, bool value);
    void SetLayerProtectComposite(uint32_t index, bool value);
    void SetLayerProtectOpacity(uint32_t index, bool value);

    // ---- Compound steps

    void HandleUnexpectedCurrentLayer(uint32_t index);
    // Visibility, then (not on the background) each lock with its own value.
    void SetLayerState(uint32_t index, const LayerState& state);
    // Visible, no locks.
    void SetLayerStateForFilter(uint32_t index);
    void SleepMilliSecs(int milliseconds);

    int32_t LastError() const { return lastError; }

private:
    int32_t RunEnlargement();
    // The crop of the whole run (crop-and-resize mode): the first answered one that is non-empty
    // and inside 0..1, sent with 'SScp' false to every later play.
    void TakeAnsweredCrop(const ActionDescriptor& answer, TolvanRenderScriptingParameters& r, bool mustRead);
    // Moves and scales the text and shape layers waiting for the crop.
    void PlaceTextLayers(const TolvanRenderScriptingParameters& r);
    bool cropKnown = false;
    std::vector<uint32_t> layersAwaitingCrop;

    bool IsBackgroundIndex(uint32_t index);
    bool ReadLayerLock(uint32_t index, const char* lockName);
    void SetLayerLock(uint32_t index, const char* lockName, bool value);
};
