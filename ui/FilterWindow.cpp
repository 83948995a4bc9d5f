// The generic filter window: construction, widgets, toolbar, panes and redraw timing.
#include "ui/FilterWindow.h"

#include "app/IHostAdapter.h"
#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "filter/Filter.h"
#include "render/RenderPipeline.h"
#include "filter/Tolvan.h"
#include "settings/GeneralFilter.h"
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
#include "ui/TabWidget.h"
#include "ui/TemporaryHand.h"
#include "ui/ThumbnailWidget.h"
#include "ui/ToFlickrDialog.h"
#include "ui/ToolBarStyle.h"
#include "ui/ZoomLineEdit.h"


#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

FilterWindow::UploadDialogRunner gUploadDialogRunner;

void RunUploadDialog(QWidget* parent, const QList<int>& imageIds)
{
    if (gUploadDialogRunner) {
        gUploadDialogRunner(parent, imageIds);
        return;
    }
    auto* const dialog = new ToFlickrDialog(parent, imageIds);
    dialog->exec();
    delete dialog;
}

// The application's main-window flags: title bar, maximise and close buttons, no minimise button.
Qt::WindowFlags MainWindowFlags()
{
    return Qt::Window | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint
        | Qt::WindowCloseButtonHint;
}

QIcon TwoModeIcon(const QString& normal, const QString& active)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal);
    icon.addFile(active, QSize(), QIcon::Active);
    return icon;
}

QKeySequence TranslatedKeys(const QString& text)
{
    return QKeySequence(text, QKeySequence::NativeText);
}

bool IsPlainFolderName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

const QString kLeftPaneVisible = QStringLiteral("LeftPane Visible");
const QString kRightPaneVisible = QStringLiteral("RightPane Visible");
const QString kBatchWidgetVisible = QStringLiteral("BatchWidget Visible");

} // namespace

FilterWindow::UploadDialogRunner FilterWindow::SetUploadDialogRunner(UploadDialogRunner runner)
{
    UploadDialogRunner previous = std::move(gUploadDialogRunner);
    gUploadDialogRunner = std::move(runner);
    return previous;
}

QString FilterWindow::ReadLastMode()
{
    const QString shortName = gGeneralFilter ? gGeneralFilter->GetFilter()->ShortName() : QString();
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    const QVariant stored = settings.value(QStringLiteral("Last Mode"));
    const QString name = stored.toString();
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
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    settings.setValue(key, visible);
}

// --- Construction

FilterWindow::FilterWindow(QWidget* parent)
    : QMainWindow(parent, MainWindowFlags())
{
    setObjectName(QStringLiteral("FilterWindow"));
    if (gGeneralFilter) {
        connect(gGeneralFilter, SIGNAL(newSettingLoaded()), this, SLOT(OnNewSettingLoaded()));
        if (IHostAdapter* const host = gGeneralFilter->GetHost())
            connect(host, SIGNAL(ImagePyramidDone()), this, SLOT(ForceReloadOfImages()));
    }
    connect(&redrawTimer, SIGNAL(timeout()), this, SLOT(RedrawTimerTimeout()));

    step1Done = true;
    step2Done = true;
    previewDone = false;
    redrawTimer.setSingleShot(false);
    redrawTimer.start(10);

    if (qApp)
        qApp->installEventFilter(this);

    tool = 0;
    placeholderImage = std::make_shared<QImage>(QStringLiteral(":/icons/Question.png"));
    step1Delay = 10;
    step2Delay = 500;
    // The last batch switch stays unstarted: the first addition counts as long after the previous.
    lastBatchSwitch.Invalidate();
}

FilterWindow::~FilterWindow()
{
    if (qApp)
        qApp->removeEventFilter(this);
    redrawTimer.stop();
    // The toolbar's style dies with the window; its widgets go back to the application's first.
    if (splitCombo)
        splitCombo->setStyle(QApplication::style());
    if (zoomCombo)
        zoomCombo->setStyle(QApplication::style());
    if (toolBar)
        toolBar->setStyle(QApplication::style());
    delete toolBarStyle;
}

void FilterWindow::Initialize()
{
    BuildUI();
    RestoreWindowState();
    UpdateWindowTitle();
    QTimer::singleShot(0, this, SLOT(updateImagesFromHost()));
}

IHostAdapter* FilterWindow::Host() const
{
    return gGeneralFilter ? gGeneralFilter->GetHost() : nullptr;
}

FilterParameters& FilterWindow::CurrentParameters() const
{
    return gGeneralFilter->CurrentParameters();
}

// --- Building the window

void FilterWindow::BuildUI()
{
    IHostAdapter* const host = Host();
    const bool standalone = host && host->IsStandaloneHost();

    CreateActions();

    leftArrow = TwoModeIcon(QStringLiteral(":/icons/L-Arrow-Side-Passive"), QStringLiteral(":/icons/L-Arrow-Side-Hover"));
    rightArrow = TwoModeIcon(QStringLiteral(":/icons/R-Arrow-Side-Passive"), QStringLiteral(":/icons/R-Arrow-Side-Hover"));
    upArrow = TwoModeIcon(QStringLiteral(":/icons/U-Arrow-Side-Passive"), QStringLiteral(":/icons/U-Arrow-Side-Hover"));
    downArrow = TwoModeIcon(QStringLiteral(":/icons/D-Arrow-Side-Passive"), QStringLiteral(":/icons/D-Arrow-Side-Hover"));

    CreateToolBar();
    CreatePreview();

    auto* const previewArea = new QWidget;
    auto* const previewBox = new QHBoxLayout(previewArea);
    previewBox->setContentsMargins(2, 4, 2, 0);
    previewBox->addWidget(previewView);

    toolBarRow = new QHBoxLayout;
    toolBarRow->addStretch();
    toolBarRow->addWidget(toolBar);
    toolBarRow->addStretch();

    leftToggle = CreatePaneToggleButton(tr("Show or hide the left pane"), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    connect(leftToggle, SIGNAL(clicked(bool)), this, SLOT(ShowHideLeftPane()));
    auto* const leftColumn = new QHBoxLayout;
    leftColumn->setContentsMargins(0, 4, 2, 0);
    leftColumn->setSpacing(0);
    leftPane = new QWidget;
    leftPane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto* const leftBox = new QVBoxLayout(leftPane);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->setSpacing(0);
    leftColumn->addWidget(leftToggle);
    leftColumn->addWidget(leftPane);

    if (host) {
        navigator = new ThumbnailWidget(host);
        navigator->setToolTip(tr("Movable red box shows how much of your image is visible in the preview window"));
    }

    CreateControlsPane();
    auto* const navigatorRow = new QHBoxLayout;
    navigatorRow->setContentsMargins(0, 0, 0, 0);
    if (navigator)
        navigatorRow->addWidget(navigator);
    leftBox->addLayout(navigatorRow);
    leftBox->addSpacing(6);
    leftBox->addWidget(settingsPane);

    auto* const rightColumn = new QWidget;
    rightColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto* const rightBox = new QHBoxLayout(rightColumn);
    rightBox->setContentsMargins(2, 4, 0, 0);
    rightBox->setSpacing(0);
    rightToggle = CreatePaneToggleButton(tr("Show or hide the controls"), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    connect(rightToggle, SIGNAL(clicked(bool)), this, SLOT(ShowHideRightPane()));
    rightBox->addWidget(controlsPane);
    rightBox->addWidget(rightToggle);

    okButton = new QPushButton;
    okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(okButton, SIGNAL(clicked()), this, SLOT(OnOk()));
    UpdateOkButtonText();
    cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancelButton->setToolTip(standalone
            ? tr("Cancels the filter and closes the preview window.  All previous work will be lost.")
            : tr("Cancels the filter and closes the preview window"));
    connect(cancelButton, SIGNAL(clicked()), this, SLOT(OnCancel()));
    if (standalone) {
        auto makeBatchButton = [](const QString& icon, const QString& toolTip) {
            auto* const button = new QToolButton;
            button->setIcon(QIcon(icon));
            button->setToolTip(toolTip);
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            return button;
        };
        nextButton = makeBatchButton(QStringLiteral(":icons/R-Arrow-Button"), tr("Move to the next image in the batch"));
        connect(nextButton, SIGNAL(clicked(bool)), this, SLOT(MoveNext()));
        previousButton = makeBatchButton(QStringLiteral(":icons/L-Arrow-Button"), tr("Move to the previous image in the batch"));
        connect(previousButton, SIGNAL(clicked(bool)), this, SLOT(MovePrevious()));
        selectAllButton = makeBatchButton(QStringLiteral(":icons/SelectAll-Button"), tr("Select or deselect all images in the batch"));
        connect(selectAllButton, SIGNAL(clicked(bool)), this, SLOT(SelectAllNone()));
    }
    buttonBar = new QWidget;
    buttonBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* const buttonRow = new QHBoxLayout(buttonBar);
    buttonRow->setAlignment(Qt::AlignHCenter);
    buttonRow->addWidget(cancelButton);
    if (standalone) {
        buttonRow->addSpacing(20);
        buttonRow->addWidget(previousButton);
        buttonRow->addWidget(selectAllButton);
        buttonRow->addWidget(nextButton);
        buttonRow->addSpacing(20);
    } else {
        buttonRow->addSpacing(30);
    }
    buttonRow->addWidget(okButton);
    okButton->setDefault(true);

    saveButton = new QPushButton(tr("Save"));
    saveButton->setToolTip(tr("Save the current filter settings for later use"));
    saveButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(saveButton, SIGNAL(clicked()), this, SLOT(onSaveCurrentSettings()));

    CreateBatchList();
    UpdateOkButtonText();

    auto* const gridArea = new QWidget;
    mainGrid = new QGridLayout(gridArea);
    mainGrid->setSpacing(0);
    mainGrid->setContentsMargins(0, 0, 0, 0);
    mainGrid->addLayout(leftColumn, 0, 0, 5, 1);
    mainGrid->addWidget(previewArea, 0, 1, 5, 3);
    mainGrid->addWidget(rightColumn, 0, 4, 5, 1);
    mainGrid->addWidget(saveButton, 5, 0, 1, 1, Qt::AlignHCenter);
    mainGrid->addLayout(toolBarRow, 5, 1, 1, 1);

    mainSplitter = new QSplitter(Qt::Vertical);
    mainSplitter->addWidget(gridArea);
    batchToggle = CreatePaneToggleButton(tr("Show or hide the batch area"), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
    connect(batchToggle, SIGNAL(clicked(bool)), this, SLOT(ShowHideBatchWidget()));
    if (batchList) {
        mainSplitter->addWidget(batchList);
        mainSplitter->setCollapsible(1, false);
    }

    auto* const central = new QWidget;
    auto* const centralBox = new QVBoxLayout(central);
    centralBox->setContentsMargins(0, 0, 0, 0);
    centralBox->setSpacing(0);
    centralBox->addWidget(mainSplitter);
    centralBox->addWidget(batchToggle);
    setCentralWidget(central);

    SetBatchMode(host && host->HasMultipleImages());

    if (previewScene && navigator) {
        connect(previewScene, SIGNAL(CurrentRectangleChanged(QRectF)), navigator,
            SLOT(setCurrentRectangle(QRectF)));
    }
    if (previewScene && zoomField)
        connect(previewScene, SIGNAL(CurrentZoomChanged(double)), zoomField, SLOT(newZoomValue(double)));
    if (navigator && previewView) {
        connect(navigator, SIGNAL(viewRecentered(double, double)), previewView,
            SLOT(recenterView(double, double)));
    }
    if (zoomButton && previewView)
        connect(zoomButton, SIGNAL(doubleClicked()), previewView, SLOT(ZoomOneToOne()));
    if (zoomField && previewView)
        connect(zoomField, SIGNAL(NewZoomLevel(double)), previewView, SLOT(setZoomLevel(double)));

    if (gGeneralFilter && gGeneralFilter->GetFilter()->HasInPreviewTool())
        setInPreviewTool();
    else
        setHandDrag();

    SetLeftPaneVisible(ReadPaneVisibility(kLeftPaneVisible));
    SetRightPaneVisible(ReadPaneVisibility(kRightPaneVisible));

    const bool showBatch = ReadPaneVisibility(kBatchWidgetVisible) && host && host->HasMultipleImages();
    if (batchList)
        batchList->setVisible(showBatch);
    batchToggle->setIcon(showBatch ? downArrow : upArrow);
}

void FilterWindow::CreateActions()
{
    zoomOneToOneAction = new QAction(tr("1:1"), this);
    zoomOneToOneAction->setShortcut(TranslatedKeys(tr("CTRL+ALT+0")));
    zoomOneToOneAction->setToolTip(tr("Zoom to the actual pixels"));

    zoomFitAction = new QAction(tr("Fit"), this);
    zoomFitAction->setShortcut(TranslatedKeys(tr("CTRL+0")));
    zoomFitAction->setToolTip(tr("Shrink the image to fit in the preview window"));

    zoomInAction = new QAction(tr("Zoom In"), this);
    zoomInAction->setToolTip(tr("Zoom into the image by one zoom step"));
    zoomInAction->setIcon(TwoModeIcon(QStringLiteral(":/icons/magnifying_glass_zoom_in_24_normal.png"),
        QStringLiteral(":/icons/magnifying_glass_zoom_in_24_active.png")));

    zoomOutAction = new QAction(tr("Zoom Out"), this);
    zoomOutAction->setToolTip(tr("Zoom out by one zoom step"));
    zoomOutAction->setIcon(TwoModeIcon(QStringLiteral(":/icons/magnifying_glass_zoom_out_24_normal.png"),
        QStringLiteral(":/icons/magnifying_glass_zoom_out_24_active.png")));

    // The help and preferences actions live in the help button's menu; the window holds them too so
    // that their shortcuts work while the menu is closed.
    helpAction = new QAction(tr("Online Help..."), this);
    helpAction->setShortcut(QKeySequence::HelpContents);
    connect(helpAction, SIGNAL(triggered()), this, SLOT(Help()));
    addAction(helpAction);
    auto* const helpShortcut = new QShortcut(TranslatedKeys(tr("Ctrl+/")), this);
    connect(helpShortcut, SIGNAL(activated()), this, SLOT(Help()));

    preferencesAction = new QAction(tr("Preferences..."), this);
    preferencesAction->setShortcut(TranslatedKeys(tr("Ctrl+K")));
    connect(preferencesAction, SIGNAL(triggered()), this, SLOT(ShowPreferences()));
    addAction(preferencesAction);

    undoShortcut = new QShortcut(TranslatedKeys(tr("Ctrl+Z", "Undo")), this);
    undoShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undoShortcut, SIGNAL(activated()), this, SLOT(Undo()));
    redoShortcut = new QShortcut(TranslatedKeys(tr("Ctrl+Y", "Redo")), this);
    redoShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(redoShortcut, SIGNAL(activated()), this, SLOT(Redo()));
    neutralShortcut = new QShortcut(TranslatedKeys(tr("Ctrl+R", "Load Neutral Settings")), this);
    connect(neutralShortcut, SIGNAL(activated()), this, SLOT(LoadNeutralSettings()));
    lastShortcut = new QShortcut(TranslatedKeys(tr("Ctrl+L", "Load Last Settings")), this);
    connect(lastShortcut, SIGNAL(activated()), this, SLOT(LoadLastSettings()));
    saveShortcut = new QShortcut(TranslatedKeys(tr("Ctrl+S", "Save Current Setting")), this);
    connect(saveShortcut, SIGNAL(activated()), this, SLOT(Save()));
}

void FilterWindow::CreateToolBar()
{
    toolBar = new QToolBar(tr("ToolBar"));
    toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolBarStyle = new ToolBarStyle;
    toolBar->setStyle(toolBarStyle);
    toolBar->setStyleSheet(QStringLiteral("QToolBar {spacing: 1px; border: 0px }"));

    auto makeToolButton = [this](const QString& normal, const QString& active, const QString& toolTip, bool checked) {
        auto* const button = new CustomButton;
        button->setIcon(TwoModeIcon(normal, active));
        button->setIconSize(QSize(24, 24));
        button->setCheckable(true);
        button->setChecked(checked);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(toolTip);
        toolBar->addWidget(button);
        return button;
    };
    handButton = makeToolButton(QStringLiteral(":/icons/hand_24_normal.png"), QStringLiteral(":/icons/hand_24_active.png"),
        tr("Switches to the Hand tool; moves the image within the preview window."), true);
    connect(handButton, SIGNAL(clicked(bool)), this, SLOT(setHandDrag()));
    zoomButton = makeToolButton(QStringLiteral(":/icons/magnifying_glass_24_normal.png"),
        QStringLiteral(":/icons/magnifying_glass_24_active.png"),
        tr("Switches to the Zoom tool; zooms in or out of the preview window."), false);
    connect(zoomButton, SIGNAL(clicked(bool)), this, SLOT(setZoomTool()));
    if (gGeneralFilter && gGeneralFilter->GetFilter()->HasInPreviewTool()) {
        inPreviewButton = makeToolButton(QStringLiteral(":/icons/inpreview_24_normal.png"),
            QStringLiteral(":/icons/inpreview_24_active.png"), InPreviewToolTip(), false);
        connect(inPreviewButton, SIGNAL(clicked(bool)), this, SLOT(setInPreviewTool()));
    }
    AddToolBarSeparator(toolBar);

    toolBar->addAction(zoomOneToOneAction);
    toolBar->addAction(zoomFitAction);

    // 45 and 77 pixels hold the widest zoom text ("33.33%") at 11 points on a 72 dpi screen;
    // a screen of more dots per point gets room for it too.
    QFont zoomFont = font();
    zoomFont.setPointSize(11);
    const int zoomTextWidth = QFontMetrics(zoomFont).horizontalAdvance(QStringLiteral("88.88%")) + 8;
    const int zoomFieldWidth = std::max(45, zoomTextWidth);
    zoomCombo = new ComboNoWheel;
    zoomCombo->setStyle(toolBarStyle);
    zoomCombo->setFixedWidth(std::max(77, zoomFieldWidth + 32));
    zoomCombo->setStyleSheet(QStringLiteral("QWidget { font-size:11pt; }"));
    zoomCombo->setEditable(true);
    zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    zoomField = new ZoomLineEdit;
    zoomField->setAlignment(Qt::AlignRight);
    zoomField->setMaxLength(7);
    zoomField->setFixedWidth(zoomFieldWidth);
    zoomCombo->setLineEdit(zoomField);
    zoomCombo->addItems({ QStringLiteral("12.5%"), QStringLiteral("25%"), QStringLiteral("50%"),
        QStringLiteral("75%"), QStringLiteral("100%") });
    auto* const validator = new QDoubleValidator(12.5, 100.0, 2, zoomCombo);
    validator->setNotation(QDoubleValidator::StandardNotation);
    zoomCombo->setValidator(validator);
    connect(zoomCombo, SIGNAL(activated(int)), zoomField, SLOT(textModified()));
    zoomCombo->setToolTip(tr("Type to set a new zoom level or choose one from the menu"));
    toolBar->addWidget(zoomCombo);
    AddToolBarSeparator(toolBar);

    splitCombo = new ComboNoWheel;
    splitCombo->setStyle(toolBarStyle);
    for (const char* const icon : { ":/icons/split_none_24_normal.png", ":/icons/split_horizontal_AB_24_normal.png",
             ":/icons/split_vertical_BA_24_normal.png", ":/icons/split_horizontal_BA_24_normal.png",
             ":/icons/split_vertical_AB_24_normal.png" })
        splitCombo->addItem(QIcon(QString::fromLatin1(icon)), QString());
    splitCombo->setIconSize(QSize(24, 24));
    connect(splitCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(HandleSplitModeChange()));
    splitCombo->setFocusPolicy(Qt::NoFocus);
    splitCombo->setToolTip(tr("Selects split mode for the preview"));
    toolBar->addWidget(splitCombo);

    beforeButton = new QToolButton(this);
    beforeButton->setText(tr("Before"));
    beforeButton->setToolTip(tr("Press to show original image"));
    connect(beforeButton, SIGNAL(pressed()), this, SLOT(originalPressed()));
    connect(beforeButton, SIGNAL(released()), this, SLOT(originalReleased()));
    toolBar->addWidget(beforeButton);
    AddToolBarSeparator(toolBar);

    if (ShowFlickrButton()) {
        uploadButton = new QToolButton;
        uploadButton->setIcon(TwoModeIcon(
            QStringLiteral(":/icons/flickr_24_active.png"), QStringLiteral(":/icons/flickr_24_inactive.png")));
        uploadButton->setIconSize(QSize(24, 24));
        uploadButton->setToolTip(tr("Upload the image to Flickr with the current setting applied"));
        connect(uploadButton, SIGNAL(clicked(bool)), this, SLOT(OnToFlickrClicked(bool)));
        toolBar->addWidget(uploadButton);
    }
    helpButton = CreateHelpButton();
    toolBar->addWidget(helpButton);
    AddExtraToolBarItems(toolBar);
}

QToolButton* FilterWindow::CreateHelpButton()
{
    auto* const button = new QToolButton;
    button->setFocusPolicy(Qt::NoFocus);
    button->setObjectName(QStringLiteral("toolbarHelpButton"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setIcon(
        TwoModeIcon(QStringLiteral(":/icons/help_24_normal.png"), QStringLiteral(":/icons/help_24_active.png")));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tr("Configuration and help options"));
    auto* const menu = new QMenu(tr("Help"), button);
    menu->addAction(helpAction);
    menu->addSeparator();
    menu->addAction(preferencesAction);
    QAction* const about = menu->addAction(tr("About %1...").arg(GetProductName()));
    connect(about, SIGNAL(triggered()), this, SLOT(OnHelpMenuAbout()));
    button->setMenu(menu);
    button->setStyleSheet(QStringLiteral("QToolButton#toolbarHelpButton "
                                         "{padding-left:9px;padding-right:9px;padding-top:3px;padding-bottom:3px;}"));
    return button;
}

void FilterWindow::AddToolBarSeparator(QToolBar* toolbar)
{
    toolbar->addSeparator();
}

QToolButton* FilterWindow::CreatePaneToggleButton(const QString& toolTip, QSizePolicy policy)
{
    auto* const button = new QToolButton;
    button->setToolTip(toolTip);
    button->setSizePolicy(policy);
    button->setContentsMargins(0, 0, 0, 0);
    button->setIconSize(QSize(10, 10));
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton{ border:none }"));
    return button;
}

void FilterWindow::CreatePreview()
{
    IHostAdapter* const host = Host();
    previewScene = new Preview(this, gGeneralFilter ? gGeneralFilter->Context() : FilterContext());
    connect(this, SIGNAL(FilterStep1()), previewScene, SLOT(RunFilterStep1()));
    connect(this, SIGNAL(FilterStep2()), previewScene, SLOT(RunFilterStep2()));
    connect(this, SIGNAL(rerunFilterComingSoon()), previewScene, SLOT(abortRendering()));
    connect(previewScene, SIGNAL(forcePipelineRerun()), this, SLOT(UpdateView()));
    connect(previewScene, SIGNAL(PreviewProcessingDone()), this, SLOT(PreviewProcessingDone()));

    previewView = new PreviewView(host, previewScene);
    previewView->SetTemporaryHandQuery(&IsTemporaryHandActive);

    connect(zoomOneToOneAction, SIGNAL(triggered()), previewView, SLOT(ZoomOneToOne()));
    connect(zoomFitAction, SIGNAL(triggered()), previewView, SLOT(ZoomFit()));
    connect(zoomInAction, SIGNAL(triggered()), previewView, SLOT(ZoomIn()));
    connect(zoomOutAction, SIGNAL(triggered()), previewView, SLOT(ZoomOut()));
    const auto makeShortcut = [this](const QKeySequence& keys, QObject* receiver, const char* slot) {
        auto* const shortcut = new QShortcut(keys, this);
        connect(shortcut, SIGNAL(activated()), receiver, slot);
    };
    makeShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), previewView, SLOT(ZoomIn()));
    makeShortcut(QKeySequence::ZoomIn, previewView, SLOT(ZoomIn()));
    makeShortcut(QKeySequence::ZoomOut, previewView, SLOT(ZoomOut()));
    makeShortcut(TranslatedKeys(tr("Escape")), this, SLOT(OnCancel()));
    makeShortcut(TranslatedKeys(tr("Enter")), this, SLOT(OnOk()));
    makeShortcut(TranslatedKeys(tr("Return")), this, SLOT(OnOk()));

    connect(previewView, SIGNAL(geometryChanged(RedrawReason)), this, SLOT(TriggerRedraw(RedrawReason)));

    zoomMenu = new QMenu(this);
    zoomMenu->addAction(zoomFitAction);
    zoomMenu->addAction(zoomOneToOneAction);
    zoomMenu->addAction(zoomInAction);
    zoomMenu->addAction(zoomOutAction);
    previewView->SetContextMenu(zoomMenu);
}

void FilterWindow::CreateBatchList()
{
    batchList = new MultipleThumbnailsWidget(this, 50, MultipleThumbnailsWidget::kHorizontalFlow);
    batchList->setToolTip(tr("Select the photo to process. Use the %1 and Shift keys to select multiple photos.")
                              .arg(tr("Ctrl")));
    batchList->SetItemStyleSheet(QStringLiteral("QListView {background-color: #f0f0f0;}"));
    connect(batchList, SIGNAL(CurrentItemChangedSignal(int, int)), this, SLOT(UpdateForNewImageSelected(int, int)));
    connect(batchList, SIGNAL(MaximumItemSizeChanged(int)), this, SLOT(MaximumItemSizeChanged(int)));
    if (gGeneralFilter) {
        try {
            thumbnailFilter = CreateFilter(gGeneralFilter->GetFilter()->GetProductIndex());
        } catch (const std::exception&) {
            // Without a second filter the batch thumbnails keep their placeholders.
            thumbnailFilter.reset();
        }
    }
}

// --- The controls pane

ControlLayoutWidget* FilterWindow::CreateControlsPane()
{
    controlsPane = new ControlLayoutWidget(ControlLayoutMode());
    settingsPane = new QWidget;
    settingsPane->setFixedWidth(255);
    controlsPane->setMinimumWidth(ControlsPaneWidth() + 26);
    CreateSettingsTabs();
    CreateFilterControls();
    controlsPane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    for (QWidget* const widget : controlsPane->findChildren<QWidget*>()) {
        QFont font = widget->font();
        font.setPointSize(11);
        widget->setFont(font);
    }
    connect(controlsPane, SIGNAL(currentChanged(int)), this, SLOT(currentTabChanged()));
    return controlsPane;
}

void FilterWindow::CreateSettingsTabs()
{
    if (!settingsPane)
        return;
    auto* const box = new QVBoxLayout(settingsPane);
    box->setContentsMargins(0, 0, 0, 0);

    const QString lastMode = ReadLastMode();
    factoryTree = new SettingsTreeWidget(SettingsTreeWidget::FactoryTree, false);
    userTree = new SettingsTreeWidget(SettingsTreeWidget::UserTree, HasAutoRotateOption());
    factoryTree->SetFilterFolder(lastMode);
    userTree->SetFilterFolder(lastMode);
    factoryTree->setToolTip(tr("Built-in settings for the current filter"));
    userTree->setToolTip(tr("Custom settings you have saved"));

    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    if (!ReadBoolPreference(settings, QLatin1String(PreferenceKeys::kUserSettingsImported), false))
        QTimer::singleShot(200, this, SLOT(runUserSettingsImport()));

    connect(this, SIGNAL(SaveCurrentSettings()), userTree, SLOT(onSaveCurrentSetting()));
    connect(factoryTree, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    connect(userTree, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));

    settingsSplitter = new QSplitter(Qt::Vertical, settingsPane);
    auto* const factoryPage = new QWidget;
    auto* const factoryBox = new QVBoxLayout(factoryPage);
    factoryBox->setContentsMargins(0, 0, 0, 3);
    factoryBox->addWidget(factoryTree);
    auto* const userPage = new QWidget;
    auto* const userBox = new QVBoxLayout(userPage);
    userBox->setContentsMargins(0, 3, 0, 0);
    userBox->addWidget(userTree);
    settingsSplitter->addWidget(factoryPage);
    settingsSplitter->addWidget(userPage);
    settingsSplitter->setCollapsible(0, false);
    settingsSplitter->setCollapsible(1, false);
    box->addWidget(settingsSplitter);
}

TabWidget* FilterWindow::AddTab(const QString& title)
{
    auto* const page = new TabWidget;
    if (controlsPane->Mode() == 1)
        controlsPane->PageLayout()->addWidget(page);
    else
        controlsPane->Tabs()->addTab(page, title);
    return page;
}

QGroupBox* FilterWindow::AddGroupBox(const QString& title, TabWidget* page)
{
    auto* const group = new QGroupBox(title);
    group->setMinimumWidth(ControlsPaneWidth() - 10);
    page->Column()->addWidget(group);
    auto* const box = new QVBoxLayout(group);
    box->setContentsMargins(5, 5, 5, 5);
    return group;
}

void FilterWindow::ConnectParameterControl(ParameterControl* control)
{
    connect(control, SIGNAL(ValueChanged(int, QVariant)), this, SLOT(OnUIParameterChanged(int, QVariant)));
    connect(this, SIGNAL(CurrentParametersChanged(int, QVariant)), control, SLOT(SetValueWithKey(int, QVariant)));
    // Only controls that record finished edits have the undo signal.
    if (control->metaObject()->indexOfSignal("AddUndoStep()") >= 0)
        connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    for (const int key : control->ParameterKeys())
        controlByKey.insert(key, control);
}

ParameterControl* FilterWindow::AddParameterControl(ParameterControl* control, TabWidget* page)
{
    ConnectParameterControl(control);
    control->setMinimumWidth(ControlMinimumWidth());
    page->Column()->addWidget(control);
    control->setMinimumWidth(ControlsPaneWidth() - 10);
    return control;
}

InPreviewParameterControl* FilterWindow::AddInPreviewParameterControl(
    InPreviewParameterControl* control, TabWidget* page)
{
    AddParameterControl(control, page);
    if (previewScene)
        previewScene->addItem(control);
    return control;
}

ParameterControl* FilterWindow::AddParameterControlToWidget(ParameterControl* control, QWidget* widget)
{
    control->setMinimumWidth(ControlMinimumWidth());
    ConnectParameterControl(control);
    if (widget->layout())
        widget->layout()->addWidget(control);
    return control;
}

InPreviewParameterControl* FilterWindow::AddInPreviewParameterControlToWidget(
    InPreviewParameterControl* control, QWidget* widget)
{
    AddParameterControlToWidget(control, widget);
    if (previewScene)
        previewScene->addItem(control);
    return control;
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
    tool = 0;
    ManageinPreviewControlVisibility();
    if (previewView) {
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
    emit InPreviewToolSelected();
}

void FilterWindow::ShowHideLeftPane()
{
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
    if (visible && navigator)
        navigator->NewImage();
}

void FilterWindow::SetRightPaneVisible(bool visible)
{
    if (controlsPane)
        controlsPane->setVisible(visible);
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
    const SPLITMODE mode = index >= 1 && index <= 4 ? static_cast<SPLITMODE>(index) : kSplitNone;
    if (previewScene)
        previewScene->setSplitMode(mode);
    RearmRedraw();
}

void FilterWindow::OnOk()
{
    emit rerunFilterComingSoon();
    PrepareToAccept();
    if (IHostAdapter* const host = Host())
        host->SetImageParameters(host->GetCurrentImageID(), CurrentParameters());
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
    PreferencesDialog* const dialog = CreatePreferencesDialog();
    if (!dialog)
        return;
    if (userTree)
        connect(dialog, SIGNAL(newUserSettingsAdded()), userTree, SLOT(PopulateList()));
    dialog->exec();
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
    QList<int> ids;
    if (host->IsStandaloneHost()) {
        if (batchList)
            ids = batchList->GetSelectedImageIDs();
    } else {
        ids = host->GetImageIDs();
    }
    RunUploadDialog(QApplication::activeWindow(), ids);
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
        if (auto* const control = dynamic_cast<InPreviewParameterControl*>(item))
            control->QGraphicsItem::setVisible(tool == 1);
    }
}

// --- Redraw timing and parameter changes

void FilterWindow::RearmRedraw()
{
    step1Done = false;
    step2Done = false;
    previewDone = false;
    if (!redrawTimer.isActive())
        redrawTimer.start(10);
}

void FilterWindow::QuietRestart()
{
    if (quietClock.Elapsed() >= 11)
        emit rerunFilterComingSoon();
    step1Done = false;
    step2Done = false;
    previewDone = false;
    quietClock.Restart();
}

void FilterWindow::TriggerRedraw(RedrawReason reason)
{
    switch (reason) {
    case kRedrawContentChanged:
        RearmRedraw();
        break;
    case kRedrawViewGeometryChanged:
        QuietRestart();
        break;
    case kRedrawTimerTick: {
        const std::int64_t elapsed = quietClock.Elapsed();
        if (!step1Done && elapsed >= step1Delay) {
            step1Done = true;
            emit FilterStep1();
        }
        if (!step2Done && elapsed >= step2Delay) {
            step2Done = true;
            emit FilterStep2();
        }
        if (previewDone)
            UpdateBatchThumbnail();
        break;
    }
    default:
        break;
    }
}

void FilterWindow::RedrawTimerTimeout()
{
    TriggerRedraw(kRedrawTimerTick);
}

void FilterWindow::UpdateView()
{
    TriggerRedraw(kRedrawContentChanged);
}

void FilterWindow::PreviewProcessingDone()
{
    previewDone = true;
}

void FilterWindow::ForceReloadOfImages()
{
    QuietRestart();
    if (navigator)
        navigator->NewImage();
}

void FilterWindow::OnUIParameterChanged(int key, QVariant value)
{
    if (!gGeneralFilter)
        return;
    FilterParameters& current = CurrentParameters();
    if (!GetBoolParameter(current, ParameterKeys::kSettingModified)) {
        if (!copyingToControls) {
            SetParameter(current, ParameterKeys::kSettingModified, true);
            if (factoryTree)
                factoryTree->setCurrentItem(nullptr);
            if (userTree)
                userTree->setCurrentItem(nullptr);
        }
        UpdateWindowTitle();
    }
    if (!copyingToControls) {
        SetParameter(current, key, value);
        if (IHostAdapter* const host = Host())
            host->SetImageParameters(host->GetCurrentImageID(), current);
    }
    HandleParameterChange(key, value);
    if (ParameterNeedsRedraw(key))
        RearmRedraw();
    ApplyParametersToSelectedImages(CurrentParameters());
}

void FilterWindow::CopyCurrentParametersToControls()
{
    if (!gGeneralFilter)
        return;
    copyingToControls = true;
    // A copy: the controls and the hook may change the map while it is walked.
    const FilterParameters parameters = CurrentParameters();
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        emit CurrentParametersChanged(it.key(), it.value());
        HandleParameterChange(it.key(), it.value());
    }
    copyingToControls = false;
}

void FilterWindow::ApplyParametersToSelectedImages(const FilterParameters& parameters)
{
    IHostAdapter* const host = Host();
    if (!batchList || !host)
        return;
    std::vector<int> ids;
    batchList->CollectSelectedForUpdate(ids);
    for (const int id : ids) {
        FilterParameters imageParameters = host->GetImageParameters(id);
        MergeParametersIntoImage(parameters, imageParameters, id);
        host->SetImageParameters(id, imageParameters);
    }
}

void FilterWindow::MergeParametersIntoImage(const FilterParameters& source, FilterParameters& imageParameters, int)
{
    imageParameters = source;
}

// --- Settings in the window

void FilterWindow::OnNewSettingLoaded()
{
    if (!gGeneralFilter)
        return;
    CopyCurrentParametersToControls();
    RearmRedraw();
    SetParameter(CurrentParameters(), ParameterKeys::kSettingModified, false);
    UpdateWindowTitle();
    ApplyParametersToSelectedImages(CurrentParameters());
}

void FilterWindow::UpdateWindowTitle()
{
    if (!gGeneralFilter)
        return;
    const FilterParameters& current = CurrentParameters();
    QString title = QStringLiteral("%1 %2 | %3")
                        .arg(GetCompanyName(), GetProductNameAndVersion(),
                            GetTranslatedProductName(gGeneralFilter->GetFilter()->GetProductIndex() != 0));
    const QString category = GetStringParameter(current, ParameterKeys::kSettingCategory);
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
    if (gGeneralFilter)
        LoadLastSettings(gGeneralFilter->GetFilter()->ShortName());
}

// --- Batch images

void FilterWindow::updateImagesFromHost()
{
    IHostAdapter* const host = Host();
    if (!host)
        return;
    filesAdded(host->GetImageIDs());
    if (navigator)
        navigator->NewImage();
    connect(host, SIGNAL(FilesAdded(QList<int>)), this, SLOT(filesAdded(QList<int>)), Qt::UniqueConnection);
}

void FilterWindow::filesAdded(QList<int> ids)
{
    IHostAdapter* const host = Host();
    if (!batchList || !host)
        return;
    // The placeholder at the strip's render size, as RGB with alpha last.
    const int side = std::max(1, batchList->RenderSize());
    const QImage placeholder = (placeholderImage && !placeholderImage->isNull()
            ? placeholderImage->scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            : QImage(side, side, QImage::Format_RGBA8888))
                                   .convertToFormat(QImage::Format_RGBA8888);
    const Image<unsigned char> source = Image<unsigned char>::Wrap(const_cast<uchar*>(placeholder.constBits()),
        placeholder.bytesPerLine(), IntRect(0, 0, placeholder.width(), placeholder.height()),
        PixelOrganization::MakeRGB(true));

    const int firstNewRow = batchList->count();
    for (const int id : ids) {
        batchImageStates[id] = BatchImageState();
        if (host->GetImageParameters(id).isEmpty()) {
            FilterParameters parameters;
            GetParametersForNewImage(parameters);
            host->SetImageParameters(id, parameters);
        }
        // Each item is named after its own file; the document name is the current image's.
        const QString path = host->GetImagePath(id);
        const QString name = path.isEmpty() ? host->GetDocumentName() : QFileInfo(path).fileName();
        batchList->AddImage(id, source, name, name);
    }
    if (!ids.isEmpty() && (!lastBatchSwitch.IsValid() || lastBatchSwitch.Elapsed() > 3000)) {
        lastBatchSwitch.Restart();
        // A file that cannot be loaded (the adapter has warned and let it go) leaves the strip,
        // and the next new one is shown in its place.
        QList<int> failed;
        for (const int id : ids) {
            UpdateForNewImageLoaded(0, id);
            if (host->GetImageIDs().contains(id))
                break;
            failed << id;
        }
        if (!failed.isEmpty()) {
            // Quietly: the image to show is chosen below, not by the strip.
            const QSignalBlocker quiet(batchList);
            batchList->filesRemoved(failed);
        }
        batchList->SelectImage(firstNewRow, QItemSelectionModel::ClearAndSelect, false, false, false);
    }
    SetBatchMode(host->HasMultipleImages());
    // Only the current image is selected: an edit reaches the other images only once the user
    // selects them (Select All, Shift or Ctrl clicks).
    if (host->IsStandaloneHost())
        UpdateOkButtonText();
}

bool FilterWindow::UpdateForNewImageSelected(int p_OldFileIndex, int p_NewFileIndex)
{
    IHostAdapter* const host = Host();
    if (p_NewFileIndex == -1 || !host || !gGeneralFilter)
        return false;
    if (batchList) {
        const int row = batchList->currentRow();
        if (nextButton)
            nextButton->setEnabled(row < batchList->count() - 1);
        if (previousButton)
            previousButton->setEnabled(row > 0);
    }
    if (p_NewFileIndex == host->GetCurrentImageID())
        return true;
    bool result = true;
    if (host->GetImageIDs().contains(p_NewFileIndex)) {
        if (previewScene)
            previewScene->AbortAndWait();
        if (host->SetCurrentImage(p_NewFileIndex, true)) {
            gGeneralFilter->LoadSetting(host->GetImageParameters(p_NewFileIndex));
            CopyCurrentParametersToControls();
            UpdateWindowTitle();
        } else {
            host->SetCurrentImage(p_OldFileIndex, true);
            result = false;
        }
        // The preview's pipelines start again from the new image's parameters. A failure here
        // shows at the next redraw step; it must not leave this slot.
        try {
            const std::shared_ptr<Filter> filter = gGeneralFilter->GetFilter();
            filter->Pipeline8()->Reset(true);
            filter->Pipeline16()->Reset(true);
            filter->Pipeline8()->Prepare(CurrentParameters());
            filter->Pipeline16()->Prepare(CurrentParameters());
        } catch (const std::exception&) {
        }
    }
    if (previewView)
        previewView->ResetForCurrentImage();
    if (navigator)
        navigator->NewImage();
    ReloadSettingTrees();
    QuietRestart();
    return result;
}

void FilterWindow::UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex)
{
    UpdateForNewImageSelected(p_OldFileIndex, p_NewFileIndex);
}

void FilterWindow::GetParametersForNewImage(FilterParameters& out)
{
    if (gGeneralFilter)
        out = CurrentParameters();
}

void FilterWindow::SetImageState(int imageId, const BatchImageState& state)
{
    const auto it = batchImageStates.find(imageId);
    if (it != batchImageStates.end())
        *it = state;
}

BatchImageState FilterWindow::GetImageState(int imageId)
{
    return batchImageStates.value(imageId, BatchImageState());
}

void FilterWindow::BatchPasteOperation(FilterParameters parameters)
{
    ApplyParametersToSelectedImages(parameters);
    IHostAdapter* const host = Host();
    if (!host || !gGeneralFilter)
        return;
    gGeneralFilter->LoadSetting(host->GetImageParameters(host->GetCurrentImageID()));
    CopyCurrentParametersToControls();
}

void FilterWindow::MoveNext()
{
    if (batchList)
        batchList->GotoNextImage();
}

void FilterWindow::MovePrevious()
{
    if (batchList)
        batchList->GotoPreviousImage();
}

void FilterWindow::SelectAllNone()
{
    if (!batchList)
        return;
    if (batchList->selectedItems().size() == 1)
        batchList->SelectAll(true);
    else
        batchList->SelectOnlyCurrent();
}

// --- Keys and closing

void FilterWindow::closeEvent(QCloseEvent* event)
{
    emit rerunFilterComingSoon();
    if (thumbnailBusy) {
        lowPriorityAbort.abort = true;
        redrawTimer.stop();
        QTimer::singleShot(5, this, SLOT(close()));
        event->ignore();
        return;
    }
    SaveWindowState(cancelled == 0);
    emit mainWindowClosed();
    event->accept();
}

// --- Hooks with simple defaults

bool FilterWindow::ParameterNeedsRedraw(int)
{
    return true;
}

void FilterWindow::LastSettingsLoaded() { }
void FilterWindow::NeutralSettingsLoaded() { }

PreferencesDialog* FilterWindow::CreatePreferencesDialog()
{
    return new PreferencesDialog(Host(), gGeneralFilter ? gGeneralFilter->GetFilter() : nullptr, this);
}

void FilterWindow::PrepareToAccept() { }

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

int FilterWindow::SpareHook()
{
    return 0;
}

void FilterWindow::AddExtraToolBarItems(QToolBar*) { }
void FilterWindow::CreateFilterControls() { }

bool FilterWindow::ShouldLoadLastSettings()
{
    IHostAdapter* const host = Host();
    return !(host && host->HasScriptedParameters());
}

void FilterWindow::HandleParameterChange(int, QVariant) { }

int FilterWindow::ControlsPaneWidth()
{
    return 300;
}

int FilterWindow::ControlMinimumWidth()
{
    return (8 * ControlsPaneWidth()) / 10;
}

bool FilterWindow::ShowFlickrButton()
{
    return true;
}
