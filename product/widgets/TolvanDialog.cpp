// The product's editor window: construction, the control panel and the window's rules.
#include "product/widgets/TolvanDialog.h"

#include "app/IHostAdapter.h"
#include "app/PixelMemory.h"
#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/PreferenceWrite.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Filter.h"
#include "render/TolvanGeometry.h"
#include "product/CropPlacementWindow.h"
#include "product/TolvanCropPlacement.h"
#include "product/widgets/InPreviewCropRectangle.h"
#include "product/widgets/PreviewCropRectangleOwner.h"
#include "product/widgets/ResolutionComboBox.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanComboNoWheel.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "product/widgets/TolvanOutputSharpenView.h"
#include "product/widgets/TolvanPreferencesDialog.h"
#include "product/widgets/TolvanResizeReportView.h"
#include "product/widgets/TolvanSessionPolicy.h"
#include "product/widgets/TolvanSizeView.h"
#include "ui/ControlLayoutWidget.h"
#include "ui/DisclosureLayout.h"
#include "ui/IntSliderControl.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/PresetGroupbox.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/TabWidget.h"
#include "ui/TemporaryHand.h"
#include "ui/CustomButton.h"
#include "ui/FetchImageAsEightBit.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Builds the editor's control panel and keeps the size view, the presets, the crop rectangle and
// the preview in step with the parameters and the undo history. The crop rules work on the window
// through the nested CropWindow, which stands in for scene, view and rectangle and copes with
// their absence. The constructor sets up the rules and the session policy; CreateFilterControls
// makes the widgets, so methods that may run without them test their pointers. A list of preset
// labels runs parallel to the undo states, oldest first, and brings back the preset's name on undo
// and redo.
constexpr int kControlsPaneWidth = 340;
constexpr int kControlsPageMinimumHeight = 600;

bool IsCropAndResize(const QVariant& mode)
{
    return mode.toInt() == TolvanParameterKeys::kCropAndResize;
}

} // namespace

// What the crop rules need of this window: its batch images, its parameters, the crop rectangle
// and the preview scene and view.
class TolvanDialog::CropWindow : public CropPlacementWindow {
public:
    explicit CropWindow(TolvanDialog& owner)
        : dialog(owner)
    {
    }

    bool HasAnyImageState() override { return dialog.Session().HasAnyImageState(); }

    void GetImageState(int index, IntRect& sourceRect, PixelOrganization& format) override
    {
        // The stored state knows the loaded image's bounds; a state never loaded has none.
        const BatchImageState state = dialog.Session().GetImageState(index);
        sourceRect = state.layerRect;
        format = state.pixelFormat;
    }

    bool FetchImageAsEightBit(int index, std::shared_ptr<Image<unsigned char>>& image) override
    {
        // The leading :: reaches the free function; without it the name would find this method.
        IHostAdapter* const host = dialog.Host();
        return host && ::FetchImageAsEightBit(*host, index, image);
    }

    // Values from the crop rules enter by the slot that the size presets' ValueChanged is
    // connected to, so they take the same path as a change made in that box.
    void OnUIParameterChanged(int key, const QVariant& value) override { dialog.OnUIParameterChanged(key, value); }

    void ShowCropRectangle(const QRectF& crop) override
    {
        InPreviewCropRectangle* const rectangle = dialog.cropRectangle;
        if (!rectangle)
            return;
        // The keys hold edges, not sizes: a crop at x 0.25 with width 0.5 is set as left 0.25 and
        // right 0.75.
        rectangle->SetValueWithKey(ParameterKeys::kCropLeft, crop.x());
        rectangle->SetValueWithKey(ParameterKeys::kCropTop, crop.y());
        rectangle->SetValueWithKey(ParameterKeys::kCropRight, crop.x() + crop.width());
        rectangle->SetValueWithKey(ParameterKeys::kCropBottom, crop.y() + crop.height());
        // Setting the edges repaints nothing, so one repaint is asked for after all four. The
        // control is both a widget and a graphics item, and the qualified name picks the item's
        // update.
        rectangle->QGraphicsItem::update();
    }

    Vector2<int> OutputSizeOfCurrentImage() override
    {
        return dialog.Session().OutputSizeOfCurrentImage();
    }

    QRectF SceneRect() override { return dialog.previewScene ? dialog.previewScene->sceneRect() : QRectF(); }

    void SetSceneRect(const QRectF& rect) override
    {
        if (!dialog.previewScene)
            return;
        dialog.previewScene->setSceneRect(rect);
        // Told after the scene has its new rectangle, because the item's bounds are worked out
        // from the scene's size.
        if (dialog.cropRectangle)
            dialog.cropRectangle->SceneGeometryChanged();
    }

    void MarkBackgroundStale() override
    {
        // The null rectangle stands for the whole scene. The view may keep the background in a
        // cache of its own, so that is reset as well; otherwise the old picture could be drawn
        // again.
        if (dialog.previewScene)
            dialog.previewScene->invalidate(QRectF(), QGraphicsScene::BackgroundLayer);
        if (dialog.previewView)
            dialog.previewView->resetCachedContent();
    }

    void ZoomFit() override
    {
        if (dialog.previewView)
            dialog.previewView->ZoomFit();
        // The crop item's bounds depend on the zoom too, so each zoom change made here is reported
        // to it after the view has changed.
        if (dialog.cropRectangle)
            dialog.cropRectangle->SceneGeometryChanged();
    }

    // Without a scene the zoom reads 1, unlike the crop owner's PreviewZoom, which reads 0.
    double Zoom() override { return dialog.previewScene ? dialog.previewScene->Zoom() : 1.0; }

    void SetZoomLevel(double zoom) override
    {
        if (dialog.previewView)
            dialog.previewView->setZoomLevel(zoom);
        if (dialog.cropRectangle)
            dialog.cropRectangle->SceneGeometryChanged();
    }

    QSize ViewportSize() override
    {
        return dialog.previewView ? dialog.previewView->viewport()->size() : QSize();
    }

    QPointF MapToScene(const QPoint& viewportPoint) override
    {
        // Without a view the point comes back unchanged, as if the viewport and the scene
        // coincided.
        return dialog.previewView ? dialog.previewView->mapToScene(viewportPoint) : QPointF(viewportPoint);
    }

    void CenterOn(const QPointF& scenePoint) override
    {
        if (dialog.previewView)
            dialog.previewView->centerOn(scenePoint);
    }

private:
    // The dialog owns this object through cropWindow, so the reference stays valid for as long as
    // the object is used.
    TolvanDialog& dialog;
};

TolvanDialog::TolvanDialog(GeneralFilter* filterObject, QWidget* parent)
    : FilterWindow(filterObject, parent)
{
    setObjectName(QStringLiteral("TolvanDialog"));
    cropWindow = std::make_unique<CropWindow>(*this);
    // The order of creation follows the references: the placement works on the crop window, and
    // the policy below works on the placement.
    cropPlacement = std::make_unique<TolvanCropPlacement>(*cropWindow, Host());
    // The two functions are evaluated when the policy calls them, not here. The size view does not
    // exist yet, so the model's function gives null until CreateFilterControls has made it.
    auto rules = std::make_unique<TolvanSessionPolicy>(
        *cropPlacement, [this] { return SizePresetsDisplayName(); },
        [this]() -> const TolvanSizeModel* { return sizeView ? &sizeView->Model() : nullptr; });
    // The plain pointer is taken before the move, which leaves rules empty. It does not own the
    // policy, so the destructor clears it once the policy is uninstalled.
    policy = rules.get();
    InstallSessionPolicy(std::move(rules));
    connect(&Session(), &FilterSession::lastSettingsLoaded, this, &TolvanDialog::ShowLastSettings);
    connect(&Session(), &FilterSession::neutralSettingsLoaded, this, &TolvanDialog::ShowNeutralSettings);
    if (Session().HasFilter()) {
        // A finished image pyramid does not force a reload of the images in this editor.
        if (IHostAdapter* const host = Host())
            disconnect(host, SIGNAL(ImagePyramidDone()), this, SLOT(ForceReloadOfImages()));

        // Progressive preview always starts switched off for this filter.
        if (const std::shared_ptr<Filter> filter = Session().GetFilter()) {
            WritePreferences([&filter](QSettings& settings) {
                settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
                settings.beginGroup(filter->ShortName());
                settings.setValue(QLatin1String(PreferenceKeys::kUseProgressivePreview), false);
            });
        }
    }
}

TolvanDialog::~TolvanDialog()
{
    // The policy reaches this dialog's crop rules and size view, which go before the session.
    InstallSessionPolicy(nullptr);
    policy = nullptr;
}

QPointF TolvanDialog::ComputeSmartCropCenter(int index, FilterParameters& map)
{
    return cropPlacement->ComputeSmartCropCenter(index, map);
}

void TolvanDialog::FitSceneToOutputSize()
{
    cropPlacement->FitSceneToOutputSize();
}

void TolvanDialog::UpdateZoomAfterCropRectangleSizeChanged()
{
    cropPlacement->UpdateZoomAfterCropRectangleSizeChanged();
}

void TolvanDialog::FixUpCropRectangle(FilterParameters& p)
{
    cropPlacement->FixUpCropRectangle(p);
}

bool TolvanDialog::ShouldCropReset(ValueUpdateTrigger::source_type reason)
{
    return cropPlacement->ShouldCropReset(reason);
}

// The second flag covers the time in which the size view takes up a state brought back by undo or
// redo. Changes it causes then can be told from the user's edits even if the session no longer
// reports an undo.
bool TolvanDialog::IsUndoRedoInProgress() const
{
    return Session().Undoing() || sizeViewFollowingHistory;
}

// Lets the base window record the step, then keeps presetLabels at one entry for each undo state.
// The base returns nothing, so whether a step was recorded is read from the count and the index
// before and after.
void TolvanDialog::AddStepToUndoStack()
{
    const int countBefore = UndoStates().size();
    const int indexBefore = UndoIndex();
    FilterWindow::AddStepToUndoStack();
    const int count = UndoStates().size();
    // Both must be compared. With 5 states and one of them undone, a new step drops the newest and
    // appends itself: the count stays 5 and only the index moves. The labels are then cut to 4 and
    // the new one becomes the fifth. Cutting also pads a list that had fallen behind.
    if (count == countBefore && UndoIndex() == indexBefore)
        return; // nothing recorded
    // The window dropped the states newer than the one shown and appended the new one.
    presetLabels.resize(count - 1);
    // Without the preset box an empty entry still holds the place, so later labels stay aligned
    // with their states.
    if (sizePresets)
        presetLabels.append(sizePresets->CurrentPresetState());
    else
        presetLabels.append(std::nullopt);
}

// Stores the current preset label with the state now shown. It is connected to the size view's
// AboutToEdit, so the label is saved while it still belongs to that state; an undo of the coming
// edit can then bring it back.
void TolvanDialog::RememberPresetLabelOfShownState()
{
    // The index counts back from the newest state, the lists run from the oldest: with 5 states,
    // index 0 is position 4 and index 1 is position 3. An empty history gives a negative position,
    // which the next test turns away.
    const int position = UndoStates().size() - 1 - UndoIndex();
    if (!sizePresets || position < 0 || position >= UndoStates().size())
        return;
    // The list may be shorter than the history. The gap is filled with empty entries, which
    // RestorePresetLabel passes over.
    if (presetLabels.size() <= position)
        presetLabels.resize(position + 1);
    presetLabels[position] = sizePresets->CurrentPresetState();
}

// Connected to UndoOccured in place of the size view's own slot, so that the view's update is
// marked as following history and the preset label is restored afterwards.
void TolvanDialog::SizeViewFollowsUndo()
{
    if (!sizeView)
        return;
    {
        // The inner block ends the flag's life before the label is restored, and the rollback
        // resets it on every way out of the block.
        const QScopedValueRollback<bool> following(sizeViewFollowingHistory, true);
        sizeView->UpdateForUndo();
    }
    RestorePresetLabel();
}

void TolvanDialog::SizeViewFollowsRedo()
{
    if (!sizeView)
        return;
    {
        const QScopedValueRollback<bool> following(sizeViewFollowingHistory, true);
        sizeView->UpdateForRedo();
    }
    RestorePresetLabel();
}

// Puts back the label saved for the state now shown. A position outside the list or an empty entry
// leaves the preset menu as it is.
void TolvanDialog::RestorePresetLabel()
{
    const int position = UndoStates().size() - 1 - UndoIndex();
    if (!sizePresets || position < 0 || position >= presetLabels.size() || !presetLabels.at(position))
        return;
    // CurrentPresetState returns a reference, so this assignment changes the group box's own
    // state; the menu is rebuilt afterwards to show it.
    sizePresets->CurrentPresetState() = *presetLabels.at(position);
    sizePresets->RebuildPresetMenu();
}

int TolvanDialog::ControlsPaneWidth()
{
    return kControlsPaneWidth;
}

bool TolvanDialog::ShowFlickrButton()
{
    return false;
}

bool TolvanDialog::HasAutoRotateOption()
{
    return true;
}

int TolvanDialog::ControlLayoutMode()
{
    return 1;
}

PreferencesDialog* TolvanDialog::CreatePreferencesDialog()
{
    auto* const dialog
        = new TolvanPreferencesDialog(Host(), Session().GetFilter(), this);
    dialog->LoadSettings();
    return dialog;
}

// Completes a number still being typed in a size field, so that it counts before the size is
// judged or rendered.
void TolvanDialog::FinishPendingEntries()
{
    if (sizeView)
        sizeView->FinishEntry();
}

namespace {

// The first of the batch's other photographs whose render this computer cannot hold, or whose
// result its file's format cannot, named with the reason; empty when every one can be held
// (RenderMemoryShortfalls).
QString OtherPhotographsShortfall(IHostAdapter* host, const Filter* filter)
{
    // With a single image there are no others to judge; OnOk asks the report view about the
    // current one.
    if (!host || !filter || !host->HasMultipleImages())
        return QString();
    // The current photograph is left out because its shortfall is already asked of the report
    // view, and including it would judge it twice.
    const int current = host->GetCurrentImageID();
    QStringList paths;
    std::vector<FilterParameters> parameters;
    for (const int id : host->GetImageIDs()) {
        if (id == current)
            continue;
        // Paths and parameters grow together, so that entry i below belongs to paths[i]. With ids
        // 3, 7 and 9 and 7 current, entry 0 is image 3 and entry 1 is image 9.
        paths.append(host->GetImagePath(id));
        parameters.push_back(host->GetImageParameters(id));
    }
    // OK writes each result over its source, in the source's format.
    std::vector<RenderMemoryImage> images = BatchRenderMemoryImages(*filter, paths, parameters, {}, paths);
    const QStringList shortfalls = RenderMemoryShortfalls(images);
    for (int i = 0; i < shortfalls.size(); ++i)
        if (!shortfalls[i].isEmpty())
            return QFileInfo(paths[i]).fileName() + QStringLiteral(": ") + shortfalls[i];
    return QString();
}

} // namespace

// Checks memory and file format for the whole batch before handing over to the base window. A
// shortfall shows a warning and returns, so nothing is rendered and the user can choose another
// size.
void TolvanDialog::OnOk()
{
    // Must come first: a number typed but not finished would otherwise be missing from the size
    // judged below.
    FinishPendingEntries();
    QString shortfall = sizeView ? sizeView->ResizeReportView()->MemoryShortfall() : QString();
    // Every photograph of the batch is judged before any renders.
    if (shortfall.isEmpty())
        shortfall = OtherPhotographsShortfall(Host(), Session().GetFilter().get());
    if (!shortfall.isEmpty()) {
        QMessageBox::warning(this, GetProductName(), shortfall + QLatin1Char(' ') + tr("Choose a smaller size."));
        return;
    }
    FilterWindow::OnOk();
}

void TolvanDialog::CreateSettingsTabs()
{
    FilterWindow::CreateSettingsTabs();
    if (!settingsPane || !settingsSplitter || !userTree)
        return;
    // Only the user's tree is shown; the factory presets live in the size preset group box.
    settingsSplitter->hide();
    QLayout* const oldLayout = settingsPane->layout();
    const QMargins margins = oldLayout ? oldLayout->contentsMargins() : QMargins();
    // A widget accepts a new layout only once its old one is gone. The margins are read before
    // this deletion; deleting a layout leaves its widgets alive.
    delete oldLayout;
    auto* const box = new QVBoxLayout(settingsPane);
    box->setContentsMargins(margins);
    // Adding the tree makes the pane its parent, so the hidden splitter cannot hide it.
    box->addWidget(userTree);
}

// Adds a control as a child of a preset group box and wires it like other parameter controls, with
// one more connection that tells it when the box has loaded a preset.
ParameterControl* TolvanDialog::AddParameterControlToPresetGroupBox(
    ParameterControl* control, PresetGroupbox* groupbox, bool always_visible)
{
    control->setMinimumWidth(ControlMinimumWidth());
    ConnectParameterControl(control);
    connect(groupbox, SIGNAL(PresetFinishedLoading(int, bool)), control, SLOT(PresetDidLoad(int, bool)));
    groupbox->AddParameterControl(control, always_visible);
    return control;
}

void TolvanDialog::CreateFilterControls()
{
    controlsPage = AddTab(tr("Controls"));
    controlsPage->setMinimumHeight(kControlsPageMinimumHeight);

    modeSwitch = new TolvanModeSwitchView;
    AddParameterControl(modeSwitch, controlsPage);
    modeSwitch->installEventFilter(this);
    // The mode switch is built first because its preferred width sets the width of the boxes
    // below. This is a first measure; FitControlsColumn corrects it when fonts or layouts change.
    const int w = modeSwitch->sizeHint().width();
    controlsColumnWidth = w;
    // The pane needs the column plus room for the scroll bar. With a bar of 16 and a column of
    // 300, 16 times 1.4 is 22.4, cut to 22, so the minimum is 322.
    if (controlsPane)
        controlsPane->setMinimumWidth(
            static_cast<int>(controlsPage->verticalScrollBar()->sizeHint().width() * 1.4) + w);

    sizePresets = new PresetGroupbox(TolvanParameterKeys::kDocumentSizePreset,
        TolvanParameterKeys::kDocumentSizeDisclosure, this,
        Session().HasFilter() ? &Session().Parameters() : nullptr, QString(), tr("Select a document size preset"),
        QStringLiteral("Size-Presets"), true, HasAutoRotateOption());
    sizePresets->SetPresetLabel(tr("Document Size "), tr("Select a document size preset"));
    if (DisclosureLayout* const disclosure = sizePresets->GetDisclosureLayout())
        disclosure->HideDisclosureButton();
    // The two connections make a loop in both directions: parameter changes reach the box, and the
    // box's own changes go back as edits.
    connect(this, SIGNAL(CurrentParametersChanged(int, QVariant)), sizePresets, SLOT(SetValueWithKey(int, QVariant)));
    connect(sizePresets, SIGNAL(ValueChanged(int, QVariant)), this, SLOT(OnUIParameterChanged(int, QVariant)));
    if (Session().HasFilter())
        connect(&Session(), SIGNAL(settingLoaded()), sizePresets, SLOT(VerifyPreset()));
    // Equal minimum and maximum fix the width, so the column's boxes line up.
    sizePresets->setMinimumWidth(w);
    sizePresets->setMaximumWidth(w);
    controlsPage->Column()->addWidget(sizePresets);

    sizeView = new TolvanSizeView(Host(), Session().HasFilter() ? &Session().Parameters() : nullptr);
    // Both filters lead to FitControlsColumn, which measures the preset box together with the size
    // view inside it.
    sizePresets->installEventFilter(this);
    sizeView->installEventFilter(this);
    // In the size fields Space shows the original with the hand, as everywhere but in a text.
    for (QWidget* const field : std::initializer_list<QWidget*> { sizeView->WidthField(), sizeView->HeightField(),
             sizeView->ResolutionField(), sizeView->ResolutionMenu() })
        TakeSpaceFrom(field);
    connect(this, SIGNAL(currentImageChanged()), sizeView, SLOT(UpdateForNewImageSelected()));
    connect(this, SIGNAL(initialImageLoad()), sizeView, SLOT(InitialImageLoaded()));
    connect(this, SIGNAL(newImageLoaded()), sizeView, SLOT(UpdateForNewImageLoaded()));
    // Undo and redo go through this window and not straight to the size view, because the
    // following flag and the preset label have to be handled around the view's update.
    connect(this, SIGNAL(UndoOccured()), this, SLOT(SizeViewFollowsUndo()));
    connect(this, SIGNAL(RedoOccured()), this, SLOT(SizeViewFollowsRedo()));
    connect(sizeView, SIGNAL(ValueChangedWasInconsequential()), this, SLOT(ResetModifiedFlags()));
    connect(sizeView, SIGNAL(AboutToEdit()), this, SLOT(RememberPresetLabelOfShownState()));
    if (factoryTree)
        connect(factoryTree, SIGNAL(SettingLoadedFromControl()), sizeView, SLOT(UpdateFromNewFactorySetting()));
    if (userTree)
        connect(userTree, SIGNAL(SettingLoadedFromControl()), this, SLOT(UserSettingLoaded()));
    TolvanResizeReportView* const report = sizeView->ResizeReportView();
    connect(modeSwitch, SIGNAL(ModeChanged(ImageResizeModes::mode_type)), sizeView,
        SLOT(UpdateMode(ImageResizeModes::mode_type)));
    if (report) {
        connect(modeSwitch, SIGNAL(ModeChanged(ImageResizeModes::mode_type)), report,
            SLOT(UpdateMode(ImageResizeModes::mode_type)));
        // The report can ask for the mode as well as be told of it: NeedMode reaches the switch,
        // and the switch's ModeReport carries a mode back to the report.
        connect(report, SIGNAL(NeedMode()), modeSwitch, SLOT(ModeRequested()));
        connect(modeSwitch, SIGNAL(ModeReport(ImageResizeModes::mode_type)), report,
            SLOT(UpdateMode(ImageResizeModes::mode_type)));
    }
    AddParameterControlToPresetGroupBox(sizeView, sizePresets, true);

    QGroupBox* const tuning = AddGroupBox(tr("Enlargement Tuning"), controlsPage);
    tuningBox = tuning;
    tuning->setMinimumWidth(w);
    tuning->setMaximumWidth(w);
    // UpdateEnlargementControls finds this slider and the next by their keys and enables them only
    // while the picture is enlarged.
    AddParameterControlToWidget(new IntSliderControl(TolvanParameterKeys::kSharpenAmount, tr("Sharpen Edges"),
                                    tr("Sharpen image edges (only active during enlargement)"), 0, 100),
        tuning);
    AddParameterControlToWidget(new IntSliderControl(TolvanParameterKeys::kGrainAmount, tr("Add Grain"),
                                    tr("Intensity of film grain (only active during enlargement)"), 0, 100),
        tuning);

    // The owner is made before the crop rectangle, which keeps a plain pointer to it and needs it
    // for its whole life.
    cropOwner = std::make_unique<PreviewCropRectangleOwner>(
        previewScene, Host(), [] { return IsTemporaryHandActive(); });
    cropRectangle = new InPreviewCropRectangle(cropOwner.get());
    AddInPreviewParameterControl(cropRectangle, controlsPage);
    // Qt runs directly connected slots in the order of connection, so the zoom is adapted before
    // the report below is updated.
    connect(cropRectangle, SIGNAL(CropRectangleSizeChanged()), this, SLOT(UpdateZoomAfterCropRectangleSizeChanged()));
    if (report)
        connect(cropRectangle, SIGNAL(CropRectangleSizeChanged()), report, SLOT(UpdateAfterCropRectangleSizeChanged()));
    connect(sizeView, &TolvanSizeView::PixelWidthChangedInUI, this, &TolvanDialog::WidthUIChanged);
    connect(sizeView, &TolvanSizeView::PixelHeightChangedInUI, this, &TolvanDialog::HeightUIChanged);
    connect(sizePresets, &PresetGroupbox::PresetFinishedLoading, this, &TolvanDialog::PresetGroupboxFinishedLoading);

    QGroupBox* const sharpening = AddGroupBox(tr("Sharpening For Output Medium"), controlsPage);
    sharpeningBox = sharpening;
    sharpening->setMinimumWidth(w);
    sharpening->setMaximumWidth(w);
    AddParameterControlToWidget(new TolvanOutputSharpenView, sharpening);

    auto* const resetRow = new QHBoxLayout;
    auto* const resetButton = new QPushButton(tr("Reset All Controls"));
    resetButton->setObjectName(QStringLiteral("ResetAllControls"));
    resetButton->setToolTip(tr("Reset all controls to their default state"));
    connect(resetButton, SIGNAL(clicked()), this, SLOT(LoadNeutralSettings()));
    resetRow->addStretch();
    resetRow->addWidget(resetButton);
    resetRow->addStretch();
    controlsPage->Column()->addLayout(resetRow);

    // Set last, once all the controls above exist.
    controlsBuilt = true;
}

// Measures the width the controls need now and gives it to the pane and the three boxes. The new
// width replaces the old one, so the column can shrink as well as grow.
void TolvanDialog::FitControlsColumn()
{
    if (!modeSwitch || !controlsPage)
        return;
    // The mode switch's buttons side by side, and the size view's row with every text whole (its
    // fields show their largest values; its menus their longest entries).
    int w = std::max(modeSwitch->sizeHint().width(), modeSwitch->minimumSizeHint().width());
    if (sizePresets && sizeView) {
        // The box counts the view at its minimum width; the view's row needs its own hint.
        const int rowBeyondMinimum = std::max(0, sizeView->minimumSizeHint().width() - sizeView->minimumWidth());
        w = std::max(w, sizePresets->minimumSizeHint().width() + rowBeyondMinimum);
    }
    // This also ends the recursion: setting widths can cause another layout request, which comes
    // back here through eventFilter, finds the same width and stops.
    if (w == controlsColumnWidth)
        return;
    controlsColumnWidth = w;
    if (controlsPane)
        controlsPane->setMinimumWidth(
            static_cast<int>(controlsPage->verticalScrollBar()->sizeHint().width() * 1.4) + w);
    // The casts give the three different pointer types one common type for the list; a box not
    // made yet is null and is skipped.
    for (QWidget* const box : { static_cast<QWidget*>(sizePresets), static_cast<QWidget*>(tuningBox),
             static_cast<QWidget*>(sharpeningBox) }) {
        if (box) {
            box->setMinimumWidth(w);
            box->setMaximumWidth(w);
        }
    }
}

bool TolvanDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The switch's buttons and the size view's row are measured with the window's final font only
    // once it is shown: the column follows whenever either asks for another layout.
    if (((watched == modeSwitch && modeSwitch) || (watched == sizePresets && sizePresets)
            || (watched == sizeView && sizeView))
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show
            || event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        FitControlsColumn();
    // The event is only observed here, so it goes on to the base window whether or not the column
    // was refitted.
    return FilterWindow::eventFilter(watched, event);
}

// Brings the widgets that depend on a parameter in line with its new value. Only the resize
// method, the four crop edges and the output's width and height matter here; other keys change
// nothing.
void TolvanDialog::UpdateWidgetsForParameter(int key, QVariant value)
{
    switch (key) {
    case TolvanParameterKeys::kRetargetMethod: {
        const bool crop = IsCropAndResize(value);
        if (inPreviewButton)
            inPreviewButton->setEnabled(crop);
        // The tool is switched before the rectangle's visibility is set, because that asks Tool()
        // for the tool now in force.
        if (crop)
            setInPreviewTool();
        else
            setHandDrag();
        // The rectangle needs both the crop mode and tool 1. The qualified call shows or hides the
        // graphics item, not the widget that the control also is.
        if (cropRectangle)
            cropRectangle->QGraphicsItem::setVisible(crop && Tool() == 1);
        // Runs after the tool and the rectangle are settled, so the scene is fitted with both in
        // their new state.
        FitSceneToOutputSize();
        break;
    }
    // Either the crop or the output size can turn an enlargement into a reduction, so all six keys
    // lead to the same check.
    case ParameterKeys::kCropLeft:
    case ParameterKeys::kCropTop:
    case ParameterKeys::kCropRight:
    case ParameterKeys::kCropBottom:
    case TolvanParameterKeys::kWidth:
    case TolvanParameterKeys::kHeight:
        UpdateEnlargementControls();
        break;
    default:
        break;
    }
}

// Applies the same rule as the resize method's case above, but reads the mode from the current
// parameters, for occasions when the mode itself has not changed. The preview is updated even
// without a rectangle or filter.
void TolvanDialog::ManageinPreviewControlVisibility()
{
    if (cropRectangle && Session().HasFilter()) {
        const bool crop = GetIntParameter(CurrentParameters(), TolvanParameterKeys::kRetargetMethod)
            == TolvanParameterKeys::kCropAndResize;
        cropRectangle->QGraphicsItem::setVisible(crop && Tool() == 1);
    }
    UpdatePreview();
}

void TolvanDialog::UpdateEnlargementControls()
{
    IHostAdapter* const host = Host();
    const std::shared_ptr<Filter> filter = Session().GetFilter();
    if (!host || !filter)
        return;
    const FilterParameters& parameters = CurrentParameters();
    const IntRect layer = host->GetLayerRect();
    // The scale is measured from the cropped part, not the whole layer. Half the width of a 4000
    // pixel layer, written 3000 wide, goes from 2000 to 3000 and is enlarged across, though 3000
    // is less than 4000.
    const IntRect crop = CropRectInPixels(parameters, layer, 0, Vector2<double>(0.5, 0.5));
    Vector2<int> output;
    filter->OutputSize(0, parameters, layer.Size(), output);
    const bool enlargement = IsEnlargement(ScaleFactors(crop.Size(), output));
    // A key with no control registered gives null and is skipped.
    for (const int key : {TolvanParameterKeys::kSharpenAmount, TolvanParameterKeys::kGrainAmount})
        if (ParameterControl* const control = controlByKey.value(key))
            control->setEnabled(enlargement);
    // A disabled slider gives up the keyboard: it stays in the window, with the size view. The
    // window's own focus widget counts (an inactive window has none in the application's eyes):
    // a settings tree just clicked keeps the keyboard.
    QWidget* const keyboard = focusWidget();
    // Focus moves only when the sliders are disabled and the window's focus widget is missing or
    // disabled itself, so a working field never loses the keyboard to this check.
    if (!enlargement && sizeView && (!keyboard || !keyboard->isEnabled()))
        sizeView->setFocus(Qt::OtherFocusReason);
}
