// The product's editor: the generic filter window with the product's control panel, its window
// options and the rules that keep size, crop and image parameters consistent.
#pragma once

#include "product/ImageSize.h"
#include "product/ValueUpdateTrigger.h"
#include "settings/PresetState.h"
#include "ui/FilterWindow.h"
#include "ui/PresetGroupboxOwner.h"

#include <QMap>
#include <QPair>
#include <QPointF>
#include <QVector>

#include <memory>
#include <optional>

class InPreviewCropRectangle;
class QGroupBox;
class PresetGroupbox;
class PreviewCropRectangleOwner;
class TabWidget;
class TolvanCropPlacement;
class TolvanModeSwitchView;
class TolvanSessionPolicy;
class TolvanSizeView;

// Built by the application's window factory over the filter object, then Initialize (which builds
// the panel through CreateFilterControls). Like its base it reaches the filter, the current map
// and the host only through its session, whose policy is the product's (TolvanSessionPolicy):
// the rules for the maps live there, the widgets that follow them here. Widgets belong to their
// Qt parents. GUI thread only; all connections are direct. Slots that nothing connects
// (ParametersFromHostLoaded and the like) stay callable through the meta-object system.
class TolvanDialog : public FilterWindow, public PresetGroupboxOwner {
    Q_OBJECT

public:
    explicit TolvanDialog(GeneralFilter* filterObject, QWidget* parent = nullptr);
    ~TolvanDialog() override;

    // The panel's parts, for tests; null before Initialize.
    TabWidget* ControlsPage() const { return controlsPage; }
    TolvanModeSwitchView* ModeSwitch() const { return modeSwitch; }
    PresetGroupbox* SizePresets() const { return sizePresets; }
    TolvanSizeView* SizeView() const { return sizeView; }
    InPreviewCropRectangle* CropRectangle() const { return cropRectangle; }
    bool ControlsBuilt() const { return controlsBuilt; }

    bool IsUndoRedoInProgress() const override;

    // Per batch-image index, the original pixel size (width, height) learned by loading it.
    const QMap<int, QPair<int, int>>& OriginalSizeCache() const;

    // The point of interest of batch image index (normalised), cached in the map's 'CCcx' and
    // 'CCcy'; the middle for a centred crop or when no pixels can be had.
    QPointF ComputeSmartCropCenter(int index, FilterParameters& map);
    // Keeps the preview scene the size of the output, fitted into the view when that changed.
    void FitSceneToOutputSize();

    // Original size unknown and target the image's own size ('SSow', 'SSoh', 'SSrw', 'SSrh').
    static void ClearSizeParameters(FilterParameters& map);
    // The current map back at the whole image and its own size, named "Original Size".
    void ResetToOriginalSize();
    // The size presets' display name, looked up from the preset file when still empty.
    QString SizePresetsDisplayName();

signals:
    void currentImageChanged();
    void initialImageLoad();
    void newImageLoaded();

public slots:
    // OK, with the size being typed applied first; a size this computer cannot hold (as the
    // resize report says) starts no render: one box says so and the window stays open.
    void OnOk();
    // Records the state as the window does, and beside it what the size presets show, which the
    // state's own keys do not fully describe; undo and redo bring the label back with the state.
    void AddStepToUndoStack();
    // The crop rectangle is visible only in crop-and-resize with the in-preview tool active.
    void ManageinPreviewControlVisibility() override;
    // Sizes and wires a control like the window's own, then puts it into the group box.
    ParameterControl* AddParameterControlToPresetGroupBox(
        ParameterControl* control, PresetGroupbox* groupbox, bool always_visible);
    void ResetModifiedFlags();
    void UpdateZoomAfterCropRectangleSizeChanged();
    // Applies the map to the selected images as a merge, then reloads the size view.
    void BatchPasteOperation(FilterParameters p_PasteParameters) override;
    // Names the size an image's own ("Original Size") after a switch or a reload of the same image,
    // and stores the name in the image's map; false (nothing stored) when the switch failed.
    bool UpdateForNewImageSelected(int old_index, int new_index) override;
    void ParametersFromHostLoaded();
    // Places the crop anew when its pixel aspect differs from the target's; reports 'Sscb' either way.
    void FixUpCropRectangle(FilterParameters& p);
    void UserSettingLoaded();
    bool ShouldCropReset(ValueUpdateTrigger::source_type reason);
    // A side of the target changed in the size view: the crop, the scene and the preset's name follow.
    void WidthUIChanged(ImageSize p_Size, ValueUpdateTrigger::source_type reason);
    void HeightUIChanged(ImageSize p_Size, ValueUpdateTrigger::source_type reason);
    void PresetGroupboxFinishedLoading(int key, bool user_setting);

protected:
    PreferencesDialog* CreatePreferencesDialog() override;
    // A size still being typed belongs to what is accepted, even when OK took no keyboard focus.
    void FinishPendingEntries() override;
    bool HasAutoRotateOption() override;
    int ControlLayoutMode() override;
    void CreateSettingsTabs() override;
    void CreateFilterControls() override;
    // The in-preview tool follows the resize mode; sharpening and grain follow crop and size.
    void UpdateWidgetsForParameter(int key, QVariant value) override;
    int ControlsPaneWidth() override;
    bool ShowFlickrButton() override;

    // Layout changes of the mode switch and the size view (the column follows them), then the
    // window's own (Space in the size fields).
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Enables sharpening and grain only when the crop is enlarged on at least one axis.
    void UpdateEnlargementControls();

private slots:
    // The size view reloads after an undo or a redo. Until it has, the size presets count the
    // history step as still in progress: the state brought back carries its own preset selection,
    // which neither the reload's writes nor its inconsequential mark may change.
    void SizeViewFollowsUndo();
    void SizeViewFollowsRedo();
    // Before the user edits the size, the label the size presets show belongs to the state shown:
    // undo brings it back.
    void RememberPresetLabelOfShownState();
    // After the last used or the neutral setting was loaded (and the policy showed the image at
    // its own size): the size view reloads, the size presets name "Original Size".
    void ShowLastSettings();
    void ShowNeutralSettings();

private:
    class CropWindow;

    // Shared by WidthUIChanged and HeightUIChanged: the crop re-fitted to (width, height).
    void SizeChangedInUI(int width, int height, ValueUpdateTrigger::source_type reason);
    // The size presets show what they showed when the state now shown was recorded.
    void RestorePresetLabel();
    // The controls pane, the size presets and the group boxes take the width the mode switch and
    // the size view's row need, whichever is wider.
    void FitControlsColumn();

    bool controlsBuilt = false;
    // True while the size view reloads after an undo or a redo.
    bool sizeViewFollowingHistory = false;
    // What the size presets showed when each undo state was recorded, by position in the window's
    // list (none for a state the window recorded on its own).
    QVector<std::optional<PresetState>> presetLabels;
    TabWidget* controlsPage = nullptr;
    InPreviewCropRectangle* cropRectangle = nullptr;
    TolvanSizeView* sizeView = nullptr;
    PresetGroupbox* sizePresets = nullptr;
    QGroupBox* tuningBox = nullptr;
    QGroupBox* sharpeningBox = nullptr;
    // The width the column's group boxes were given (see FitControlsColumn).
    int controlsColumnWidth = 0;
    TolvanModeSwitchView* modeSwitch = nullptr;
    std::unique_ptr<PreviewCropRectangleOwner> cropOwner;
    // The crop rules, served by the window through cropWindow.
    std::unique_ptr<CropWindow> cropWindow;
    std::unique_ptr<TolvanCropPlacement> cropPlacement;
    // The session's policy (the session owns it).
    TolvanSessionPolicy* policy = nullptr;
};
