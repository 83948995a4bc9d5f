// The generic filter window: construction, tools, panes, buttons, the parameter flow between the
// controls and the session, and closing. The widgets are built in FilterWindowBuild.cpp.
#include "ui/FilterWindow.h"
#include "ui/FilterWindowPaneKeys.h"

#include "app/IHostAdapter.h"
#include "app/InstallationSettings.h"
#include "app/ProductIdentity.h"
#include "ui/ApplicationEventWatch.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/PreferenceWrite.h"
#include "filter/Filter.h"
#include "ui/AboutBox.h"
#include "ui/ComboNoWheel.h"
#include "ui/ControlLayoutWidget.h"
#include "ui/CustomButton.h"
#include "ui/InPreviewParameterControl.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/ParameterControl.h"
#include "ui/PreferencesDialog.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/TemporaryHand.h"
#include "ui/ThumbnailWidget.h"
#include "ui/ToolBarStyle.h"
#include "ui/ToFlickrDialog.h"


#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>


namespace {

// Shared by all windows of the process. While it is empty, RunUploadDialog opens the real
// ToFlickrDialog; SetUploadDialogRunner is what fills or clears it.
FilterWindow::UploadDialogRunner gUploadDialogRunner;

// Blocks until the upload is finished with: exec runs a nested event loop, and the dialog is
// deleted as soon as it returns. An installed runner replaces all of this and gets only the parent
// and the ids, not the host or the filter.
void RunUploadDialog(
    IHostAdapter* host, std::shared_ptr<const Filter> filter, QWidget* parent, const QList<int>& imageIds)
{
    if (gUploadDialogRunner) {
        gUploadDialogRunner(parent, imageIds);
        return;
    }
    auto* const dialog = new ToFlickrDialog(host, std::move(filter), parent, imageIds);
    dialog->exec();
    delete dialog;
}

// The application's main-window flags: title bar, maximise and close buttons, no minimise button.
Qt::WindowFlags MainWindowFlags()
{
    // CustomizeWindowHint switches off the toolkit's default title bar buttons, so a button
    // appears only if its hint is listed here.
    return Qt::Window | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint
        | Qt::WindowCloseButtonHint;
}

// The name becomes one folder level and one settings subgroup, so nothing that could lead to
// another level may pass. "Portrait" is accepted; "a/b" fails on the separator, and ".." has no
// separator and is caught by the last comparison.
bool IsPlainFolderName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

using namespace FilterWindowPaneKeys;

FilterWindow::UploadDialogRunner FilterWindow::SetUploadDialogRunner(UploadDialogRunner runner)
{
    // A moved-from std::function has an unspecified content, so the global must be assigned again
    // right after the move, even when the new runner is null.
    UploadDialogRunner previous = std::move(gUploadDialogRunner);
    gUploadDialogRunner = std::move(runner);
    return previous;
}

QString FilterWindow::ReadLastMode(const QString& shortName)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    const QVariant stored = settings.value(QStringLiteral("Last Mode"));
    const QString name = stored.toString();
    // A missing entry and an unusable one end the same way, with the caller's short name, which is
    // returned as it is without passing the folder name test.
    return stored.isValid() && IsPlainFolderName(name) ? name : shortName;
}

bool FilterWindow::ReadPaneVisibility(const QString& key)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    return ReadBoolPreference(settings, key, true);
}

void FilterWindow::WritePaneVisibility(const QString& key, bool visible)
{
    // The group and key must stay the same as in ReadPaneVisibility, or a stored choice would
    // never be found again and the pane would fall back to visible.
    WritePreferences([&](QSettings& settings) {
        settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
        settings.setValue(key, visible);
    });
}

// --- Construction

FilterWindow::FilterWindow(GeneralFilter* filterObject, QWidget* parent)
    : QMainWindow(parent, MainWindowFlags())
    , session(new FilterSession(filterObject))
{
    setObjectName(QStringLiteral("FilterWindow"));
    connect(session, SIGNAL(settingLoaded()), this, SLOT(OnNewSettingLoaded()));
    // Without a host there is no pyramid to wait for, so the connection is simply left out.
    if (IHostAdapter* const host = session->Host())
        connect(host, SIGNAL(ImagePyramidDone()), this, SLOT(ForceReloadOfImages()));
    connect(session, &FilterSession::FilterStep1, this, &FilterWindow::FilterStep1);
    connect(session, &FilterSession::FilterStep2, this, &FilterWindow::FilterStep2);
    connect(session, &FilterSession::rerunFilterComingSoon, this, &FilterWindow::rerunFilterComingSoon);
    // The lambda looks up the virtual UpdateBatchThumbnail when the signal arrives, so a
    // subclass's override is reached although the connection is made in this constructor.
    connect(session, &FilterSession::thumbnailRefreshDue, this, [this] { UpdateBatchThumbnail(); });
    connect(session, &FilterSession::historyStateLoaded, this, [this] { UpdateWindowTitle(); });
    // An edit reaches the batch images selected in the strip (queued there for new thumbnails).
    session->SetSelectionSource([this] {
        // Asked anew at each call, so the ids reflect the selection of that moment. Before
        // Initialize there is no strip and the list is empty, which means no batch image is
        // touched.
        std::vector<int> ids;
        if (batchList)
            batchList->CollectSelectedForUpdate(ids);
        return ids;
    });

    applicationEvents = std::make_unique<ApplicationEventWatch>(*this,
        ApplicationEventWatch::Reports { [this] {
                                            // The report can come when no temporary hand is on;
                                            // without the check, ending it would reset the view's
                                            // tool and the shown image for no reason.
                                            if (IsTemporaryHandActive())
                                                EndTemporaryHand();
                                        },
            // The platform's quit command cancels the window instead of ending the application.
            [this] { QTimer::singleShot(0, this, SLOT(OnCancel())); } });

    tool = 0;
    placeholderImage = std::make_shared<QImage>(QStringLiteral(":/icons/Question.png"));
    // The last batch switch stays unstarted: the first addition counts as long after the previous.
    lastBatchSwitch.Invalidate();
}

// The order matters. The base class would delete the child widgets only after this body, when the
// session is already gone, so they are deleted here by hand. Before that, the sources of late
// calls (application events, redraw timer) are shut off.
FilterWindow::~FilterWindow()
{
    applicationEvents.reset();
    session->RedrawTimer().stop();
    // The toolbar's style dies with the window; its widgets go back to the application's first.
    if (splitCombo)
        splitCombo->setStyle(QApplication::style());
    if (zoomCombo)
        zoomCombo->setStyle(QApplication::style());
    if (toolBar)
        toolBar->setStyle(QApplication::style());
    // Setting a style on a widget does not hand over its ownership, so the window deletes the
    // style itself, and only after the three widgets above stopped using it.
    delete toolBarStyle;
    // The widgets go while the session they report to still lives; the session goes last.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete session;
}

// BuildUI, RestoreWindowState and UpdateWindowTitle are virtual; called from the constructor they
// would miss a subclass's overrides. Restoring and the title come after building because they work
// on the finished window. The images are fetched through a zero timer, so the caller can show the
// window first.
void FilterWindow::Initialize()
{
    BuildUI();
    RestoreWindowState();
    UpdateWindowTitle();
    QTimer::singleShot(0, this, SLOT(updateImagesFromHost()));
}

IHostAdapter* FilterWindow::Host() const
{
    return session->Host();
}

FilterParameters& FilterWindow::CurrentParameters() const
{
    // This is the session's live map, not a copy, although the method is const. Code that walks it
    // while controls may react has to copy it first, as CopyCurrentParametersToControls does.
    return session->Parameters();
}

void FilterWindow::InstallSessionPolicy(std::unique_ptr<FilterSessionPolicy> policy)
{
    // Ownership moves to the session; the window keeps no pointer to the policy.
    session->SetPolicy(std::move(policy));
}

// --- Tools, panes and buttons

void FilterWindow::setHandDrag()
{
    if (zoomButton)
        zoomButton->setChecked(false);
    if (inPreviewButton)
        inPreviewButton->setChecked(false);
    if (handButton)
        handButton->setChecked(true);
    // Set before ManageinPreviewControlVisibility, which reads it to decide whether the in-preview
    // controls show. The other two tool slots keep the same order.
    tool = 0;
    ManageinPreviewControlVisibility();
    if (previewView) {
        // The slot is private to the toolkit's view and can only be reached by name. It drops the
        // previous tool's cursor before the new tool sets up the view.
        QMetaObject::invokeMethod(previewView, "_q_unsetViewportCursor");
        previewView->useHandDrag();
    }
}

void FilterWindow::setZoomTool()
{
    if (zoomButton)
        zoomButton->setChecked(true);
    if (inPreviewButton)
        inPreviewButton->setChecked(false);
    if (handButton)
        handButton->setChecked(false);
    tool = 2;
    ManageinPreviewControlVisibility();
    if (previewView) {
        QMetaObject::invokeMethod(previewView, "_q_unsetViewportCursor");
        previewView->useZoomTool();
    }
}

void FilterWindow::setInPreviewTool()
{
    // Only a button that exists and is disabled refuses the tool. The refusal comes before any
    // state changes, so the previous tool stays active and no signal is sent.
    if (inPreviewButton && !inPreviewButton->isEnabled())
        return;
    if (inPreviewButton)
        inPreviewButton->setChecked(true);
    if (handButton)
        handButton->setChecked(false);
    if (zoomButton)
        zoomButton->setChecked(false);
    tool = 1;
    ManageinPreviewControlVisibility();
    if (previewView) {
        QMetaObject::invokeMethod(previewView, "_q_unsetViewportCursor");
        previewView->useInPreviewTool();
    }
    // Sent last, so a receiver already finds the tool number, the buttons and the view switched.
    emit InPreviewToolSelected();
}

void FilterWindow::ShowHideLeftPane()
{
    // Toggles the stored preference, not what the widget shows. SetLeftPaneVisible stores nothing
    // itself, so the two stay in step only if the result is written back, as below.
    const bool visible = !ReadPaneVisibility(kLeftPaneVisible);
    SetLeftPaneVisible(visible);
    WritePaneVisibility(kLeftPaneVisible, visible);
}

void FilterWindow::ShowHideRightPane()
{
    const bool visible = !ReadPaneVisibility(kRightPaneVisible);
    SetRightPaneVisible(visible);
    WritePaneVisibility(kRightPaneVisible, visible);
}

void FilterWindow::ShowHideBatchWidget()
{
    if (!batchList)
        return;
    auto* const strip = batchList;
    // Unlike the side panes, this toggles what is on screen: SetBatchMode can hide the strip while
    // the stored preference still says visible.
    const bool visible = !strip->isVisible();
    strip->setVisible(visible);
    if (batchToggle)
        batchToggle->setIcon(visible ? downArrow : upArrow);
    WritePaneVisibility(kBatchWidgetVisible, visible);
}

void FilterWindow::SetLeftPaneVisible(bool visible)
{
    if (leftPane)
        leftPane->setVisible(visible);
    if (saveButton)
        saveButton->setVisible(visible);
    if (leftToggle)
        leftToggle->setIcon(visible ? leftArrow : rightArrow);
    // The navigator's picture depends on its size, so it is made again once the pane is back.
    if (visible && navigator)
        navigator->NewImage();
}

void FilterWindow::SetRightPaneVisible(bool visible)
{
    if (controlsPane)
        controlsPane->setVisible(visible);
    // The button bar lives in one of two layouts: the grid cell under the controls pane, or the
    // toolbar row while that pane is hidden, so hiding the pane does not hide the buttons. It is
    // taken out of both first; removing it from the layout that does not hold it has no effect.
    if (buttonBar && mainGrid && toolBarRow) {
        mainGrid->removeWidget(buttonBar);
        toolBarRow->removeWidget(buttonBar);
        if (visible)
            mainGrid->addWidget(buttonBar, 5, 4);
        else
            toolBarRow->addWidget(buttonBar);
    }
    if (rightToggle)
        rightToggle->setIcon(visible ? rightArrow : leftArrow);
}

// Changes only what is shown and never writes the preference. With several images and a stored
// preference of false, the strip stays hidden with the up arrow, yet the toggle and the next,
// previous and select buttons appear, so the user can open it again.
void FilterWindow::SetBatchMode(bool multiple)
{
    if (batchList) {
        // A strip the user hid stays hidden when images arrive; its toggle brings it back.
        const bool shown = multiple && ReadPaneVisibility(kBatchWidgetVisible);
        batchList->setVisible(shown);
        if (batchToggle)
            batchToggle->setIcon(shown ? downArrow : upArrow);
    }
    for (QWidget* const widget : std::initializer_list<QWidget*> { nextButton, previousButton, selectAllButton, batchToggle })
        if (widget)
            widget->setVisible(multiple);
}

void FilterWindow::UpdateOkButtonText()
{
    if (!okButton)
        return;
    IHostAdapter* const host = Host();
    // Both conditions count: a standalone host with 1 image still gets "OK", with 2 it gets
    // "Finish Batch". The text does not follow the count by itself, so this must be called again
    // when images come or go.
    if (host && host->IsStandaloneHost() && host->GetImageCount() >= 2) {
        okButton->setText(tr("Finish Batch"));
        okButton->setToolTip(tr("Finish the batch session. The current setting will be applied to any "
                                "unmodified images in the batch list."));
    } else {
        okButton->setText(tr("OK"));
        okButton->setToolTip(tr("Applies the filter with the current setting"));
    }
}

void FilterWindow::HandleSplitModeChange()
{
    const int index = splitCombo ? splitCombo->currentIndex() : 0;
    // The combo's index is used directly as the enum value, so its entries must keep the order of
    // SPLITMODE. Index 0, -1 for no selection and anything above 4 mean no split.
    const SPLITMODE mode = index >= 1 && index <= 4 ? static_cast<SPLITMODE>(index) : kSplitNone;
    if (previewScene)
        previewScene->setSplitMode(mode);
    RearmRedraw();
}

// The order carries the result: the running render is told to stop, a half-typed entry is finished
// so that Accept includes it, and the flag is cleared before close, because closeEvent reads it to
// tell SaveWindowState whether the window was accepted.
void FilterWindow::OnOk()
{
    emit rerunFilterComingSoon();
    FinishPendingEntries();
    session->Accept();
    cancelled = 0;
    close();
}

void FilterWindow::OnCancel()
{
    emit rerunFilterComingSoon();
    reject();
}

void FilterWindow::reject()
{
    // Needed before close for the same reason as in OnOk. Closing by the title bar skips this
    // method but also counts as cancelled, since the flag starts at 1.
    cancelled = 1;
    close();
}

void FilterWindow::UpdatePreview()
{
    if (previewView)
        previewView->viewport()->update();
    if (previewScene)
        previewScene->update();
}

void FilterWindow::Help()
{
    const QUrl url(GetDocumentationURL(), QUrl::TolerantMode);
    if (!QDesktopServices::openUrl(url)) {
        QMessageBox::warning(this, GetProductName(), tr("Unable to open '%1'.").arg(url.toString()), QMessageBox::Ok);
    }
}

void FilterWindow::OnHelpMenuAbout()
{
    auto* const about = new AboutBox(this);
    about->exec();
    delete about;
}

void FilterWindow::ShowPreferences()
{
    // An override may return null to offer no dialog; then nothing is reset or redrawn.
    PreferencesDialog* const dialog = CreatePreferencesDialog();
    if (!dialog)
        return;
    if (userTree)
        connect(dialog, SIGNAL(newUserSettingsAdded()), userTree, SLOT(PopulateList()));
    dialog->exec();
    // The result of exec is not looked at, so the scene is reset and a redraw requested even when
    // the dialog was cancelled.
    if (previewScene)
        previewScene->ResetForCurrentImage();
    RearmRedraw();
    delete dialog;
}

void FilterWindow::OnToFlickrClicked(bool)
{
    IHostAdapter* const host = Host();
    if (!host)
        return;
    // A standalone host uploads the images selected in the strip, any other host all the images it
    // has. Without a strip the list stays empty and the dialog still opens.
    QList<int> ids;
    if (host->IsStandaloneHost()) {
        if (batchList)
            ids = batchList->GetSelectedImageIDs();
    } else {
        ids = host->GetImageIDs();
    }
    RunUploadDialog(host, session->GetFilter(), QApplication::activeWindow(), ids);
}

void FilterWindow::MaximumItemSizeChanged(int)
{
    if (batchList)
        batchList->MarkAllThumbnailsDirty();
}

void FilterWindow::originalPressed()
{
    if (previewScene)
        previewScene->setShowOriginal(true);
}

void FilterWindow::originalReleased()
{
    if (previewScene)
        previewScene->setShowOriginal(false);
}

void FilterWindow::currentTabChanged()
{
    ManageinPreviewControlVisibility();
}

void FilterWindow::ManageinPreviewControlVisibility()
{
    if (!previewScene)
        return;
    for (QGraphicsItem* const item : previewScene->items(Qt::DescendingOrder)) {
        // The qualified call picks the graphics item's own setVisible, whatever the control class
        // declares under that name. Items of other types fail the cast and are left alone.
        if (auto* const control = dynamic_cast<InPreviewParameterControl*>(item))
            control->QGraphicsItem::setVisible(tool == 1);
    }
}

// --- Redraw timing and parameter changes

void FilterWindow::RearmRedraw()
{
    session->RequestRedraw();
}

void FilterWindow::QuietRestart()
{
    session->RestartQuietTime();
}

void FilterWindow::TriggerRedraw(RedrawReason reason)
{
    session->TriggerRedraw(reason);
}

void FilterWindow::UpdateView()
{
    TriggerRedraw(kRedrawContentChanged);
}

void FilterWindow::PreviewProcessingDone()
{
    session->PreviewProcessingDone();
}

// Connected to the host's ImagePyramidDone: the navigator takes its picture anew and the quiet
// time starts over.
void FilterWindow::ForceReloadOfImages()
{
    QuietRestart();
    if (navigator)
        navigator->NewImage();
}

// Serves two callers. A user's edit marks the setting modified, clears the tree selections and is
// stored. A control that merely echoes a value pushed by CopyCurrentParametersToControls arrives
// with the copying flag set and does none of that, so loading a setting does not count as editing
// it.
void FilterWindow::OnUIParameterChanged(int key, QVariant value)
{
    if (!session->HasFilter())
        return;
    const bool copying = session->CopyingToControls();
    // Only the first edit after a load gets in here with something to do; later ones find the
    // setting modified and the trees already cleared.
    if (!session->IsModified()) {
        if (!copying) {
            session->SetModified(true);
            if (factoryTree)
                factoryTree->setCurrentItem(nullptr);
            if (userTree)
                userTree->setCurrentItem(nullptr);
        }
        UpdateWindowTitle();
    }
    if (!copying)
        session->StoreEdit(key, value);
    UpdateWidgetsForParameter(key, value);
    session->ParameterChanged(key);
    // Passes the whole current map, not the single key, so it has to follow StoreEdit.
    ApplyParametersToSelectedImages(CurrentParameters());
}

void FilterWindow::CopyCurrentParametersToControls()
{
    if (!session->HasFilter())
        return;
    // Raised for the whole loop, because controls may answer CurrentParametersChanged by calling
    // OnUIParameterChanged, which would otherwise store the value as an edit.
    session->SetCopyingToControls(true);
    // A copy: the controls and the hook may change the map while it is walked.
    const FilterParameters parameters = CurrentParameters();
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        emit CurrentParametersChanged(it.key(), it.value());
        UpdateWidgetsForParameter(it.key(), it.value());
    }
    session->SetCopyingToControls(false);
}

void FilterWindow::ApplyParametersToSelectedImages(const FilterParameters& parameters)
{
    session->ApplyParametersToSelectedImages(parameters);
}

// --- Settings in the window

void FilterWindow::OnNewSettingLoaded()
{
    if (!session->HasFilter())
        return;
    CopyCurrentParametersToControls();
    RearmRedraw();
    // Cleared after the controls were refilled, and before the title and the selected batch images
    // take over the current map, so both see the setting as unmodified.
    session->SetModified(false);
    UpdateWindowTitle();
    ApplyParametersToSelectedImages(CurrentParameters());
}

void FilterWindow::UpdateWindowTitle()
{
    if (!session->HasFilter())
        return;
    const FilterParameters& current = CurrentParameters();
    // The three-argument form of arg fills all places in one pass, so a percent sign with a digit
    // inside a name is not taken for another place.
    QString title = QStringLiteral("%1 %2 | %3")
                        .arg(GetCompanyName(), GetProductNameAndVersion(),
                            GetTranslatedProductName(session->GetFilter()->GetProductIndex() != 0));
    const QString category = GetStringParameter(current, ParameterKeys::kSettingCategory);
    // An empty category is left out together with its separator. With category "Warm", name "Soft"
    // and a later edit, the title ends in " | Warm | Soft (modified)".
    if (current.contains(ParameterKeys::kSettingCategory) && !category.isEmpty())
        title += QStringLiteral(" | ") + category;
    const QString name = GetStringParameter(current, ParameterKeys::kSettingName);
    if (current.contains(ParameterKeys::kSettingName) && !name.isEmpty())
        title += QStringLiteral(" | ") + name;
    if (GetBoolParameter(current, ParameterKeys::kSettingModified))
        title += tr(" (modified)");
    setWindowTitle(title);
}

void FilterWindow::LoadLastSettings()
{
    if (session->HasFilter())
        LoadLastSettings(session->FilterShortName());
}

// --- Keys and closing

void FilterWindow::closeEvent(QCloseEvent* event)
{
    emit rerunFilterComingSoon();
    // The window must not go away under a thumbnail being rendered. The render is asked to abort,
    // this close is refused and tried again after 5 ms, as often as needed. The cancelled flag is
    // untouched meanwhile, so an OK stays an OK.
    if (thumbnailBusy) {
        lowPriorityAbort.abort = true;
        session->RedrawTimer().stop();
        QTimer::singleShot(5, this, SLOT(close()));
        event->ignore();
        return;
    }
    // Saved before mainWindowClosed is sent, since a receiver may react to that signal by
    // disposing of the window.
    SaveWindowState(cancelled == 0);
    emit mainWindowClosed();
    event->accept();
}

void FilterWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Follows the base class call because the window system's window, whose keys are watched, is
    // there once the window is shown.
    WatchKeysOfTheWindow();
    // Spontaneous shows come from the window system, such as restoring a minimised window, and
    // need no new picture.
    if (!event->spontaneous() && navigator && !shownOnce)
        navigator->NewImage();
    shownOnce = true;
}

// --- Hooks with simple defaults

PreferencesDialog* FilterWindow::CreatePreferencesDialog()
{
    // The caller owns the dialog: ShowPreferences runs and deletes it.
    return new PreferencesDialog(Host(), session->GetFilter(), this);
}

// An override is called by OnOk just before Accept, and whatever it finishes must reach the
// current map before it returns.
void FilterWindow::FinishPendingEntries() { }

bool FilterWindow::HasAutoRotateOption()
{
    return false;
}

int FilterWindow::ControlLayoutMode()
{
    return 0;
}

QString FilterWindow::InPreviewToolTip()
{
    return tr("Switches to the Adjustment Tool; used to adjust the controls in the preview that are specific to "
              "this filter.");
}

void FilterWindow::AddExtraToolBarItems(QToolBar*) { }
void FilterWindow::CreateFilterControls() { }

// Called for each key while the map is copied to the controls and also after a single edit; the
// arguments do not tell an override which of the two it is.
void FilterWindow::UpdateWidgetsForParameter(int, QVariant) { }

int FilterWindow::ControlsPaneWidth()
{
    return 300;
}

int FilterWindow::ControlMinimumWidth()
{
    // Multiplied before dividing to lose less to integer division: 300 gives 240, and 305 gives
    // 244 where dividing first would give 240. It follows an overridden ControlsPaneWidth.
    return (8 * ControlsPaneWidth()) / 10;
}

bool FilterWindow::ShowFlickrButton()
{
    return true;
}
