// The product's editor: the generic filter window with the product's control panel, its window
// options and the rules that keep size, crop and image parameters consistent.
#pragma once

#include "ui/FilterWindow.h"
#include "ui/PresetGroupboxOwner.h"

#include <QMap>
#include <QPair>

#include <memory>

class InPreviewCropRectangle;
class PresetGroupbox;
class PreviewCropRectangleOwner;
class TabWidget;
class TolvanModeSwitchView;
class TolvanSizeView;

// Built by the application's window factory, then Initialize (which builds the panel through
// CreateFilterControls). Like its base it reaches the filter, the current map and the host only
// through gGeneralFilter. Widgets belong to their Qt parents. GUI thread only; all connections
// are direct. Slots that nothing connects (ParametersFromHostLoaded and the like) stay callable
// through the meta-object system.
class TolvanDialog : public FilterWindow, public PresetGroupboxOwner {
    Q_OBJECT

public:
    explicit TolvanDialog(QWidget* parent = nullptr);
    ~TolvanDialog() override;

    // The panel's parts, for tests; null before Initialize.
    TabWidget* ControlsPage() const { return controlsPage; }
    TolvanModeSwitchView* ModeSwitch() const { return modeSwitch; }
    PresetGroupbox* SizePresets() const { return sizePresets; }
    TolvanSizeView* SizeView() const { return sizeView; }
    InPreviewCropRectangle* CropRectangle() const { return cropRectangle; }
    bool ControlsBuilt() const { return controlsBuilt; }

    bool IsUndoRedoInProgress() const override;

signals:
    void currentImageChanged();
    void initialImageLoad();
    void newImageLoaded();

public slots:
    // The crop rectangle is visible only in crop-and-resize with the in-preview tool active.
    void ManageinPreviewControlVisibility() override;
    // Sizes and wires a control like the window's own, then puts it into the group box.
    ParameterControl* AddParameterControlToPresetGroupBox(
        ParameterControl* control, PresetGroupbox* groupbox, bool always_visible);
    void ResetModifiedFlags();
    void LoadNeutralSettings() override;

protected:
    bool ParameterNeedsRedraw(int key) override;
    PreferencesDialog* CreatePreferencesDialog() override;
    void PrepareToAccept() override;
    bool HasAutoRotateOption() override;
    int ControlLayoutMode() override;
    void AddExtraToolBarItems(QToolBar* toolbar) override;
    void CreateSettingsTabs() override;
    void CreateFilterControls() override;
    bool ShouldLoadLastSettings() override;
    void HandleParameterChange(int key, QVariant value) override;
    int ControlsPaneWidth() override;
    bool ShowFlickrButton() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Enables sharpening and grain only when the crop is enlarged on at least one axis.
    void UpdateEnlargementControls();

private:
    bool controlsBuilt = false;
    TabWidget* controlsPage = nullptr;
    InPreviewCropRectangle* cropRectangle = nullptr;
    TolvanSizeView* sizeView = nullptr;
    // Per batch-image index, the original pixel size learned by loading the image.
    QMap<int, QPair<int, int>> originalSizes;
    PresetGroupbox* sizePresets = nullptr;
    TolvanModeSwitchView* modeSwitch = nullptr;
    std::unique_ptr<PreviewCropRectangleOwner> cropOwner;
};
