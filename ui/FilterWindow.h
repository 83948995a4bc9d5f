// The generic editor window of a filter: preview, navigator, settings trees, controls pane, batch
// strip, toolbar and the timing that makes the preview follow every edit.
#pragma once

#include "app/MonotonicClock.h"
#include "base/FilterParameters.h"
#include "ui/BatchImageState.h"
#include "ui/FilterSession.h"
#include "ui/LowPriorityAbort.h"
#include "ui/RedrawReason.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

class ApplicationEventWatch;
class ComboNoWheel;
class ControlLayoutWidget;
class CustomButton;
class Filter;
class FilterSessionPolicy;
class GeneralFilter;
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
class QWindow;
class QStyle;
class QToolBar;
class QToolButton;
class SettingsTreeWidget;
class TabWidget;
class ThumbnailWidget;
class ZoomLineEdit;

// The window holds no editing state of its own: the current parameters, the batch images'
// parameters and states, the history, the setting loads and the redraw timing are its session's
// (FilterSession), made at construction over the filter object it is given (which must outlive
// the window; null makes a window without filter or host). The session decides what an editor
// may decide differently through its policy (FilterSessionPolicy), which a subclass installs.
// The application constructs the window, calls Initialize at once, shows it, and learns the
// outcome from mainWindowClosed and CancelledFlag() (1 cancelled, 0 accepted).
//
// The constructor builds no widgets; Initialize builds them all (BuildUI), restores the saved
// window state and fills the batch strip on the next turn of the event loop. Every widget pointer
// is null until then, and every use checks. The product's dialog derives from this class and
// replaces the widget-building hooks; with every hook at its default the window is a complete
// editor for any filter. Signals and slots are connected by name, so a subclass's slot of the
// same name takes the place of the window's. The session's redraw steps and its request to stop
// the running render come out as the window's own signals. GUI thread only.
class FilterWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit FilterWindow(GeneralFilter* filterObject, QWidget* parent = nullptr);
    ~FilterWindow() override;

    FilterSession& Session() const { return *session; }

    // BuildUI, RestoreWindowState, UpdateWindowTitle, then
    // updateImagesFromHost on the next turn of the event loop (imagesFromHostLoaded once it is done).
    void Initialize();

    // 1 cancelled (the start, and after Cancel), 0 accepted (after OK).
    int CancelledFlag() const { return cancelled; }
    // 0 hand, 1 in-preview (adjustment), 2 zoom.
    int Tool() const { return tool; }
    // The session's recorded parameter states, oldest first, and how many steps back from the
    // newest the window shows (-1 before the first recording).
    const QList<FilterParameters>& UndoStates() const { return session->UndoStates(); }
    int UndoIndex() const { return session->UndoIndex(); }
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
    // ToFlickrDialog over the window's host and filter, run modally over the parent and
    // destroyed. Tests put a stand-in in its place; null brings the default back. Returns the
    // previous runner.
    using UploadDialogRunner = std::function<void(QWidget* parent, const QList<int>& imageIds)>;
    static UploadDialogRunner SetUploadDialogRunner(UploadDialogRunner runner);

    // Reads "Last Mode" of the group "FilterDialog": the folder of the settings trees and the
    // subgroup of the saved window state. Only a plain folder name counts (not empty, no '/' or
    // '\', not "." or ".."); anything else reads as the filter's short name.
    static QString ReadLastMode(const QString& filterShortName);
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
    // The images the host had when the window was initialized are in the strip, and the first of
    // them that could be loaded is current (the host's image count says whether any could).
    void imagesFromHostLoaded();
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
    // Cancelled flag 1, then close().
    virtual void reject();
    // Another controls tab: ManageinPreviewControlVisibility.
    virtual void currentTabChanged();
    // Shows the in-preview controls of the scene only while the in-preview tool is active.
    virtual void ManageinPreviewControlVisibility();
    void filesAdded(QList<int> ids);
    // Images the host let go (a file that failed to load): gone from the strip at once, before
    // the box that names them; taken out for good once no box or nested loop runs.
    void OnHostFilesRemoved(QList<int> ids);

protected slots:
    void setHandDrag();
    void setZoomTool();
    void setInPreviewTool();
    void updateImagesFromHost();
    // Pushes every key of the current map to the controls (CurrentParametersChanged) with
    // the session's copying flag set, calling UpdateWidgetsForParameter for each.
    virtual void CopyCurrentParametersToControls();
    // The batch strip's switch to another image: the host's current image and its map change,
    // the controls, title, view, navigator and trees follow; false when the switch failed.
    virtual bool UpdateForNewImageSelected(int p_OldFileIndex, int p_NewFileIndex);
    // The policy's step for an image loaded anew, then UpdateForNewImageSelected.
    void UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex);
    void MaximumItemSizeChanged(int);
    // The last used setting of the folder (see FilterSession::LoadLastSettings), else the neutral.
    void LoadLastSettings(QString name_of_last_used);
    void LoadLastSettings();
    void ReloadSettingTrees();
    // The factory default setting selected in the factory tree (the controls refilled when the
    // tree has none).
    virtual void LoadNeutralSettings();
    void OnToFlickrClicked(bool);
    void ShowHideBatchWidget();
    void ShowHideLeftPane();
    void ShowHideRightPane();
    // Applies the map to the selected images and reloads the current image's map.
    virtual void BatchPasteOperation(FilterParameters parameters);

private slots:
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
    // Installs the policy the session asks (null: the generic one).
    void InstallSessionPolicy(std::unique_ptr<FilterSessionPolicy> policy);
    // A new PreferencesDialog over this window.
    virtual PreferencesDialog* CreatePreferencesDialog();
    // Before OK hands the parameters back: a control still being typed in finishes its entry, so
    // that it belongs to what is accepted; the generic controls have none.
    virtual void FinishPendingEntries();
    // Whether the user tree offers the auto-rotate option; false.
    virtual bool HasAutoRotateOption();
    // 0 tabbed controls pane, 1 one stacked page.
    virtual int ControlLayoutMode();
    // Builds the whole window.
    virtual void BuildUI();
    // The in-preview tool button's tooltip.
    virtual QString InPreviewToolTip();
    // Extra toolbar items after the help button; nothing.
    virtual void AddExtraToolBarItems(QToolBar* toolbar);
    // The settings trees in the settings pane.
    virtual void CreateSettingsTabs();
    // The filter's controls; nothing.
    virtual void CreateFilterControls();
    // The saved window state.
    virtual void SaveWindowState(bool accepted);
    virtual void RestoreWindowState();
    // After a parameter reached the map or a control, the window's own widgets follow
    // it; the generic window has none that do.
    virtual void UpdateWidgetsForParameter(int key, QVariant value);
    // The window title from the product and the current setting.
    virtual void UpdateWindowTitle();
    // The controls pane's width; 300.
    virtual int ControlsPaneWidth();
    // A control's minimum width: 8/10 of ControlsPaneWidth.
    virtual int ControlMinimumWidth();
    // Renders the next pending batch thumbnail.
    virtual void UpdateBatchThumbnail();
    // Whether the toolbar has the upload button; true.
    virtual bool ShowFlickrButton();

    // Writes "screens", "geometry" and "mainSplit" into the open group; reads them back, keeping
    // 800 x 600 at (100, 100) and the splitter as built unless the saved screens still exist.
    void SaveWindowGeometry(QSettings& settings);
    void RestoreWindowGeometry(QSettings& settings);
    // Selects the current map's setting ('SEca', 'SEna') in the user or factory tree by 'SEus':
    // loaded again when unmodified, left without a selection when modified.
    void ReselectCurrentSetting();
    // After a history step: the state's setting reselected in its tree.
    void LoadUndoState();
    // Renders the next queued batch thumbnail (UpdateBatchThumbnail guards re-entry).
    void UpdateBatchThumbnailNow();

    // The strip's part of OnHostFilesRemoved, once no box or nested loop runs.
    void FinishRemovingImages(QList<int> ids);
    // Keys. The window's own keys are the toolkit's to route: its letter and punctuation keys are
    // shortcuts of the window (a field, a spin box or a list with the keyboard takes them first),
    // and what no widget took reaches keyPressEvent and keyReleaseEvent. Space shows the original
    // with the temporary hand wherever the window's keyboard is, except in a widget that uses Space
    // itself: a text field types it, a list opens, a check box or mode button toggles.

    // The window's shortcuts of tools, factory settings, the strip and the copied parameters.
    void CreateKeyShortcuts();
    // Space on the widget is always the window's (the temporary hand), not the widget's, even
    // where the widget would type it (the size fields).
    void TakeSpaceFrom(QWidget* widget);
    // Decided for each Space as it comes (its shortcut check, which travels from the widget with
    // the keyboard up to the window before the press): the widget with this window's keyboard then,
    // made with the window or later, gives the press and its release to the window unless it uses
    // Space itself (a text field, a list, a checkable button). So a push button, a tree, the strip
    // and the preview show the original; a spin box leaves the key to the window for this decision.
    // A box of the window's is a window of its own, with its own keys.
    void TakeSpaceOfThisKey();
    // Any key for the window lets go of a held Before button, whichever widget or shortcut takes
    // it: seen in the window's own scopes, its shortcut check when no widget claims the key on its
    // way up (event) and, for a key a widget claims, its press as the window system hands it to the
    // window (a filter on the window's QWindow, set once the window is shown).
    void WatchKeysOfTheWindow();
    void LetGoOfTheBeforeButton();
    // A press of Space begins the temporary hand, its release ends it; repeats do nothing.
    void HandleSpace(QKeyEvent* event);
    // The view updates its zoom cursor from Ctrl and Alt wherever they were pressed in the window.
    void ForwardModifierToView(QKeyEvent* event);
    // Begins the temporary hand: the Before button let go, the original shown, the view's hand on.
    void BeginTemporaryHand();
    // Ends the temporary hand: the flag cleared, the result shown, the view's tool back.
    void EndTemporaryHand();

    // Space on the widgets the window took it from (TakeSpaceFrom, TakeSpaceOfThisKey), and the
    // presses the window system hands to the window (LetGoOfTheBeforeButton).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // At a key's shortcut check that no widget took on its way: notes which widget had the
    // keyboard when a Return, Enter or Escape set out (its shortcut check comes first), decides a
    // Space (TakeSpaceOfThisKey) and lets go of the Before button.
    bool event(QEvent* event) override;
    // In the shape of a dialog's: Return or Enter presses OK and Escape Cancel, for a fresh press
    // (ApplicationEventWatch drops the rest) without modifiers that reached the window because no
    // widget took it, unless a box or an open list has the keyboard, the widget with the window's
    // keyboard uses the key although it lets it travel on (a field, a spin box, an editable list, a
    // settings tree, an item being edited), or the keyboard moved on while the key was on its way
    // (the widget it went to hid as it took it). A push button with the keyboard is pressed by
    // Return. Space, Ctrl and Alt as above.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // A window that loses the keyboard ends the temporary hand: Space's release goes elsewhere.
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The navigator's picture is made for the navigator's size: a window filled with its images
    // before it was first shown makes it again once it is laid out.
    void showEvent(QShowEvent* event) override;

    // BuildUI's three steps: every widget made and laid out (the builders below), the window's
    // buttons, toggles, preview, navigator and zoom controls wired to each other, and the state
    // the window opens in (the OK text, the batch controls, the tool, the panes' visibility).
    void BuildWidgets();
    void ConnectWidgets();
    void ShowFirstState();
    // Builders (BuildWidgets' steps).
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

    // Redraw requests, passed to the session.
    void RearmRedraw();
    void QuietRestart();
    // Stores the map for every selected batch image, merged by the session's policy.
    void ApplyParametersToSelectedImages(const FilterParameters& parameters);
    // OK's text and tooltip from the host kind and the image count.
    void UpdateOkButtonText();

    IHostAdapter* Host() const;
    FilterParameters& CurrentParameters() const;

    // Members, in the order of the window's contract.
    FilterSession* session = nullptr;
    ControlLayoutWidget* controlsPane = nullptr;
    QWidget* settingsPane = nullptr;
    Preview* previewScene = nullptr;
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
    QMap<int, ParameterControl*> controlByKey;
    FilterParameters copiedParameters;
    ThumbnailWidget* navigator = nullptr;
    QMenu* zoomMenu = nullptr;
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
    // Set by the first show.
    bool shownOnce = false;
    // True while a Ctrl or Alt key event is being passed on to the preview view.
    bool forwardingToView = false;
    // The widgets whose Space is the window's (see TakeSpaceFrom).
    QSet<const QObject*> spaceTakenFrom;
    // The widget the Space on its way was taken from, until its release (see TakeSpaceOfThisKey).
    QPointer<QWidget> spaceKeyWidget;
    // The window system's window of this one, whose keys the window watches (WatchKeysOfTheWindow).
    QPointer<QWindow> watchedWindowHandle;
    // The Return, Enter or Escape on its way to the window, and the widget with the window's
    // keyboard when it set out (see event).
    struct {
        bool onItsWay = false;
        int key = 0;
        QPointer<QWidget> focus;
    } dialogKey;
    // The keys' history across windows, the application's deactivation and its quit command.
    std::unique_ptr<ApplicationEventWatch> applicationEvents;
};
