// The generic editor window of a filter: preview, navigator, settings trees, controls pane, batch
// strip, toolbar and the timing that makes the preview follow every edit.
#pragma once

#include "app/MonotonicClock.h"
#include "base/FilterParameters.h"
#include "ui/BatchImageState.h"
#include "ui/LowPriorityAbort.h"
#include "ui/RedrawReason.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

class ComboNoWheel;
class ControlLayoutWidget;
class CustomButton;
class Filter;
class IHostAdapter;
class InPreviewParameterControl;
class MultipleThumbnailsWidget;
class ParameterControl;
class PreferencesDialog;
class Preview;
class PreviewView;
class QAction;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QKeyEvent;
class QMenu;
class QPushButton;
class QSettings;
class QShortcut;
class QSplitter;
class QStyle;
class QToolBar;
class QToolButton;
class SettingsTreeWidget;
class TabWidget;
class ThumbnailWidget;
class ZoomLineEdit;

// The window reaches the filter, the current parameter map and the host adapter only through the
// process-wide filter object (gGeneralFilter), which must outlive it. The application constructs
// it, calls Initialize at once, shows it, and learns the outcome from mainWindowClosed and
// CancelledFlag() (1 cancelled, 0 accepted).
//
// The constructor builds no widgets; Initialize builds them all (BuildUI), restores the saved
// window state and fills the batch strip on the next turn of the event loop. Every widget pointer
// is null until then, and every use checks. The product's dialog derives from this class and
// replaces its virtual hooks; with every hook at its default the window is a complete editor for
// any filter. Signals and slots are connected by name, so a subclass's slot of the same name
// takes the place of the window's.
//
// Redraw timing: one repeating 10 ms timer checks two steps against a quiet-time clock that
// restarts when the visible geometry changes or the images are reloaded: FilterStep1 once 10 ms
// have passed since that restart, FilterStep2 once 500 ms have; a parameter change re-arms both
// steps without restarting the clock. Once the preview reports that it is done, every tick refreshes
// one pending batch thumbnail. The clock reads MonotonicClock (tests install a manual one); never
// started, it reads 0 ms. GUI thread only.
class FilterWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit FilterWindow(QWidget* parent = nullptr);
    ~FilterWindow() override;

    // BuildUI, RestoreWindowState, UpdateWindowTitle, then updateImagesFromHost on the next turn
    // of the event loop.
    void Initialize();

    // 1 cancelled (the start, and after Cancel), 0 accepted (after OK).
    int CancelledFlag() const { return cancelled; }
    // 0 hand, 1 in-preview (adjustment), 2 zoom.
    int Tool() const { return tool; }
    // The recorded parameter states, oldest first, and how many steps back from the newest the
    // window shows (-1 before the first recording).
    const QList<FilterParameters>& UndoStates() const { return undoStates; }
    int UndoIndex() const { return undoIndex; }
    // The map Ctrl+C copied (empty before the first copy).
    const FilterParameters& CopiedParameters() const { return copiedParameters; }

    // The window's parts, for the product's dialog and for tests; null before Initialize (and the
    // in-preview button without an in-preview tool, the batch buttons with a server host).
    ControlLayoutWidget* ControlsPane() const { return controlsPane; }
    QWidget* SettingsPane() const { return settingsPane; }
    QWidget* LeftPane() const { return leftPane; }
    QWidget* ButtonBar() const { return buttonBar; }
    QGridLayout* MainGrid() const { return mainGrid; }
    QHBoxLayout* ToolBarRow() const { return toolBarRow; }
    QToolBar* ToolBar() const { return toolBar; }
    QSplitter* MainSplitter() const { return mainSplitter; }
    QSplitter* SettingsSplitter() const { return settingsSplitter; }
    Preview* PreviewScene() const { return previewScene; }
    PreviewView* View() const { return previewView; }
    MultipleThumbnailsWidget* BatchList() const { return batchList; }
    ThumbnailWidget* Navigator() const { return navigator; }
    SettingsTreeWidget* FactoryTree() const { return factoryTree; }
    SettingsTreeWidget* UserTree() const { return userTree; }
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }
    QPushButton* SaveButton() const { return saveButton; }
    QToolButton* NextButton() const { return nextButton; }
    QToolButton* PreviousButton() const { return previousButton; }
    QToolButton* SelectAllButton() const { return selectAllButton; }
    QToolButton* BatchToggle() const { return batchToggle; }
    QToolButton* LeftToggle() const { return leftToggle; }
    QToolButton* RightToggle() const { return rightToggle; }
    QToolButton* BeforeButton() const { return beforeButton; }
    QToolButton* UploadButton() const { return uploadButton; }
    CustomButton* HandButton() const { return handButton; }
    CustomButton* ZoomButton() const { return zoomButton; }
    CustomButton* InPreviewButton() const { return inPreviewButton; }
    ComboNoWheel* SplitCombo() const { return splitCombo; }
    ComboNoWheel* ZoomCombo() const { return zoomCombo; }
    ZoomLineEdit* ZoomField() const { return zoomField; }
    QMenu* ZoomMenu() const { return zoomMenu; }
    const QMap<int, ParameterControl*>& ControlByKey() const { return controlByKey; }

    // How the upload button runs the upload dialog for a list of image ids: by default a
    // ToFlickrDialog run modally over the parent and destroyed. Tests put a stand-in in its place;
    // null brings the default back. Returns the previous runner.
    using UploadDialogRunner = std::function<void(QWidget* parent, const QList<int>& imageIds)>;
    static UploadDialogRunner SetUploadDialogRunner(UploadDialogRunner runner);

    // Reads "Last Mode" of the group "FilterDialog": the folder of the settings trees and the
    // subgroup of the saved window state. Only a plain folder name counts (not empty, no '/' or
    // '\', not "." or ".."); anything else reads as the filter's short name.
    static QString ReadLastMode();
    // The stored visibility of a pane ("FilterDialog"/key, default true) and its writer.
    static bool ReadPaneVisibility(const QString& key);
    static void WritePaneVisibility(const QString& key, bool visible);

signals:
    void CurrentParametersChanged(int key, QVariant value);
    void SaveCurrentSettings();
    void FilterStep1();
    void FilterStep2();
    void rerunFilterComingSoon();
    void InPreviewToolSelected();
    void mainWindowClosed();
    void UndoOccured();
    void RedoOccured();

public slots:
    void OnOk();
    void OnCancel();
    void OnNewSettingLoaded();
    void onSaveCurrentSettings();
    void UpdatePreview();
    void TriggerRedraw(RedrawReason reason);
    void OnUIParameterChanged(int key, QVariant value);
    void UpdateView();
    void PreviewProcessingDone();
    void ForceReloadOfImages();
    void AddStepToUndoStack();
    void Undo();
    void Redo();
    void originalPressed();
    void originalReleased();
    // Hook 1: cancelled flag 1, then close().
    virtual void reject();
    // Hook 2: ManageinPreviewControlVisibility.
    virtual void currentTabChanged();
    // Hook 3: shows the in-preview controls of the scene only while the in-preview tool is active.
    virtual void ManageinPreviewControlVisibility();
    void filesAdded(QList<int> ids);

protected slots:
    void setHandDrag();
    void setZoomTool();
    void setInPreviewTool();
    void updateImagesFromHost();
    // Hook 4: pushes every key of the current map to the controls (CurrentParametersChanged) with
    // the copying flag set, calling HandleParameterChange for each.
    virtual void CopyCurrentParametersToControls();
    // Hook 5.
    virtual bool UpdateForNewImageSelected(int p_OldFileIndex, int p_NewFileIndex);
    // Hook 6.
    virtual void UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex);
    void MaximumItemSizeChanged(int);
    // Hook 7.
    virtual void LoadLastSettings(QString name_of_last_used);
    void LoadLastSettings();
    void ReloadSettingTrees();
    // Hook 8.
    virtual void LoadNeutralSettings();
    void OnToFlickrClicked(bool);
    void ShowHideBatchWidget();
    void ShowHideLeftPane();
    void ShowHideRightPane();
    // Hook 35: applies the map to the selected images and reloads the current image's map.
    virtual void BatchPasteOperation(FilterParameters parameters);

private slots:
    void RedrawTimerTimeout();
    void OnHelpMenuAbout();
    void Help();
    void ShowPreferences();
    void HandleSplitModeChange();
    void Save();
    void MoveNext();
    void MovePrevious();
    void SelectAllNone();
    void runUserSettingsImport();

protected:
    // Hook 9: whether a change of key re-arms the redraw; true.
    virtual bool ParameterNeedsRedraw(int key);
    // Hooks 10 and 11: after the last or the neutral settings were loaded; nothing.
    virtual void LastSettingsLoaded();
    virtual void NeutralSettingsLoaded();
    // Hook 12: a new PreferencesDialog over this window.
    virtual PreferencesDialog* CreatePreferencesDialog();
    // Hook 13: the image's map becomes the source map.
    virtual void MergeParametersIntoImage(
        const FilterParameters& source, FilterParameters& imageParameters, int imageId);
    // Hook 14: before OK hands the parameters back; nothing.
    virtual void PrepareToAccept();
    // Hooks 15 and 16: the stored render state of a batch image (a default one for an unknown id).
    virtual void SetImageState(int imageId, const BatchImageState& state);
    virtual BatchImageState GetImageState(int imageId);
    // Hook 17: whether the user tree offers the auto-rotate option; false.
    virtual bool HasAutoRotateOption();
    // Hook 18: 0 tabbed controls pane, 1 one stacked page.
    virtual int ControlLayoutMode();
    // Hook 19: builds the whole window.
    virtual void BuildUI();
    // Hook 20: the in-preview tool button's tooltip.
    virtual QString InPreviewToolTip();
    // Hook 21: 0.
    virtual int SpareHook();
    // Hook 22: extra toolbar items after the help button; nothing.
    virtual void AddExtraToolBarItems(QToolBar* toolbar);
    // Hook 23: the settings trees in the settings pane.
    virtual void CreateSettingsTabs();
    // Hook 24: the filter's controls; nothing.
    virtual void CreateFilterControls();
    // Hooks 25 and 26: the saved window state.
    virtual void SaveWindowState(bool accepted);
    virtual void RestoreWindowState();
    // Hook 27: true unless the host supplied scripted parameters.
    virtual bool ShouldLoadLastSettings();
    // Hook 28: after a parameter reached the map or a control; nothing.
    virtual void HandleParameterChange(int key, QVariant value);
    // Hook 29: the window title from the product and the current setting.
    virtual void UpdateWindowTitle();
    // Hook 30: 300.
    virtual int ControlsPaneWidth();
    // Hook 31: 8/10 of ControlsPaneWidth.
    virtual int ControlMinimumWidth();
    // Hook 32: renders the next pending batch thumbnail.
    virtual void UpdateBatchThumbnail();
    // Hook 33: the parameters of an image that has none: a copy of the current map.
    virtual void GetParametersForNewImage(FilterParameters& out);
    // Hook 34: whether the toolbar has the upload button; true.
    virtual bool ShowFlickrButton();

    // Writes "screens", "geometry" and "mainSplit" into the open group; reads them back, keeping
    // 800 x 600 at (100, 100) and the splitter as built unless the saved screens still exist.
    void SaveWindowGeometry(QSettings& settings);
    void RestoreWindowGeometry(QSettings& settings);
    // Selects the current map's setting ('SEca', 'SEna') in the user or factory tree by 'SEus':
    // loaded again when unmodified, left without a selection when modified.
    void ReselectCurrentSetting();
    // Loads the undo state at the undo index with its modified mark and reselects its setting.
    void LoadUndoState();
    // Renders the next queued batch thumbnail (UpdateBatchThumbnail guards re-entry).
    void UpdateBatchThumbnailNow();

    // Keys (see eventFilter): true consumes the event.
    bool HandleKeyPress(QObject* watched, QKeyEvent* event);
    bool HandleKeyRelease(QObject* watched, QKeyEvent* event);
    void ForwardModifierToView(QObject* watched, QKeyEvent* event);
    // Ends the temporary hand: the flag cleared, the result shown, the view's tool back.
    void EndTemporaryHand();
    // Whether the key event is one already handled, now passing up from its target to a parent.
    bool IsKeyPropagation(QObject* watched, QKeyEvent* event);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Builders (BuildUI's steps).
    void CreateActions();
    void CreateToolBar();
    void CreatePreview();
    ControlLayoutWidget* CreateControlsPane();
    void CreateBatchList();
    QToolButton* CreateHelpButton();
    void AddToolBarSeparator(QToolBar* toolbar);
    QToolButton* CreatePaneToggleButton(const QString& toolTip, QSizePolicy policy);

    // Controls: pages, group boxes and the wiring every parameter control gets.
    TabWidget* AddTab(const QString& title);
    QGroupBox* AddGroupBox(const QString& title, TabWidget* page);
    void ConnectParameterControl(ParameterControl* control);
    ParameterControl* AddParameterControl(ParameterControl* control, TabWidget* page);
    InPreviewParameterControl* AddInPreviewParameterControl(InPreviewParameterControl* control, TabWidget* page);
    ParameterControl* AddParameterControlToWidget(ParameterControl* control, QWidget* widget);
    InPreviewParameterControl* AddInPreviewParameterControlToWidget(
        InPreviewParameterControl* control, QWidget* widget);

    // Panes.
    void SetLeftPaneVisible(bool visible);
    void SetRightPaneVisible(bool visible);
    void SetBatchMode(bool multiple);

    // Redraw: clears the three flags and starts the timer when it is not running.
    void RearmRedraw();
    // Restarts the quiet-time clock (aborting the render when it had run 11 ms or more).
    void QuietRestart();
    // Stores the map for every selected batch image through MergeParametersIntoImage.
    void ApplyParametersToSelectedImages(const FilterParameters& parameters);
    // OK's text and tooltip from the host kind and the image count.
    void UpdateOkButtonText();

    IHostAdapter* Host() const;
    FilterParameters& CurrentParameters() const;

    // Members, in the order of the window's contract.
    QMap<int, BatchImageState> batchImageStates;
    ControlLayoutWidget* controlsPane = nullptr;
    QWidget* settingsPane = nullptr;
    Preview* previewScene = nullptr;
    bool previewDone = false;
    QSplitter* settingsSplitter = nullptr;
    PreviewView* previewView = nullptr;
    MultipleThumbnailsWidget* batchList = nullptr;
    std::shared_ptr<Filter> thumbnailFilter;
    std::shared_ptr<QImage> placeholderImage;
    QAction* helpAction = nullptr;
    QAction* preferencesAction = nullptr;
    QGridLayout* mainGrid = nullptr;
    QHBoxLayout* toolBarRow = nullptr;
    QSplitter* mainSplitter = nullptr;
    QWidget* leftPane = nullptr;
    QWidget* buttonBar = nullptr;
    QPushButton* saveButton = nullptr;
    QToolButton* batchToggle = nullptr;
    QToolButton* leftToggle = nullptr;
    QToolButton* rightToggle = nullptr;
    QIcon leftArrow;
    QIcon rightArrow;
    QIcon upArrow;
    QIcon downArrow;
    SettingsTreeWidget* factoryTree = nullptr;
    SettingsTreeWidget* userTree = nullptr;
    // Quiet time, in ms, before each redraw step runs (the only place these are set).
    int step1Delay = 10;
    int step2Delay = 500;
    bool loadingNeutral = false;
    QMap<int, ParameterControl*> controlByKey;
    FilterParameters copiedParameters;
    ThumbnailWidget* navigator = nullptr;
    QMenu* zoomMenu = nullptr;
    QTimer redrawTimer;
    ElapsedClock quietClock;
    bool step1Done = true;
    bool step2Done = true;
    QAction* zoomOneToOneAction = nullptr;
    QAction* zoomFitAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QShortcut* undoShortcut = nullptr;
    QShortcut* redoShortcut = nullptr;
    QShortcut* neutralShortcut = nullptr;
    QShortcut* lastShortcut = nullptr;
    QShortcut* saveShortcut = nullptr;
    ZoomLineEdit* zoomField = nullptr;
    ComboNoWheel* splitCombo = nullptr;
    ComboNoWheel* zoomCombo = nullptr;
    QToolButton* beforeButton = nullptr;
    CustomButton* handButton = nullptr;
    CustomButton* zoomButton = nullptr;
    CustomButton* inPreviewButton = nullptr;
    bool copyingToControls = false;
    QList<FilterParameters> undoStates;
    int undoIndex = -1;
    bool undoing = false;
    QPushButton* okButton = nullptr;
    QToolButton* nextButton = nullptr;
    QToolButton* previousButton = nullptr;
    QToolButton* selectAllButton = nullptr;
    int tool = 0;
    bool thumbnailBusy = false;
    LowPriorityAbort lowPriorityAbort;
    int cancelled = 1;
    // When the window last moved to newly added images; never started means long ago.
    ElapsedClock lastBatchSwitch;

    // Parts the contract leaves unnamed.
    QPushButton* cancelButton = nullptr;
    QToolBar* toolBar = nullptr;
    QToolButton* uploadButton = nullptr;
    QToolButton* helpButton = nullptr;
    QStyle* toolBarStyle = nullptr;
    // True while a Ctrl or Alt key event is being passed on to the preview view.
    bool forwardingToView = false;
    // The key event last handled and where it was first delivered (see IsKeyPropagation).
    struct {
        const QEvent* event = nullptr;
        ulong timestamp = 0;
        int type = 0;
        QPointer<QWidget> target;
    } keyEventSeen;
};
