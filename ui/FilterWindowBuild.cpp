// The filter window's widgets: the layout, actions and shortcuts, toolbar, preview, batch strip
// and the controls pane with the wiring every parameter control gets.
#include "ui/FilterWindow.h"

#include "app/IHostAdapter.h"
#include "app/PreviewErrorException.h"
#include "app/ProductIdentity.h"
#include "base/PreferenceKeys.h"
#include "filter/Filter.h"
#include "filter/Tolvan.h"
#include "settings/GeneralFilter.h"
#include "ui/ComboNoWheel.h"
#include "ui/ControlLayoutWidget.h"
#include "ui/CustomButton.h"
#include "ui/FilterWindowPaneKeys.h"
#include "ui/InPreviewParameterControl.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/ParameterControl.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/TabWidget.h"
#include "ui/TemporaryHand.h"
#include "ui/ThumbnailWidget.h"
#include "ui/ToolBarStyle.h"
#include "ui/ZoomLineEdit.h"

#include <QAction>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Qt picks the Active picture itself while the user points at or presses the widget, so no hover
// handling is needed. The empty QSize leaves the picture's size to the file.
QIcon TwoModeIcon(const QString& normal, const QString& active)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal);
    icon.addFile(active, QSize(), QIcon::Active);
    return icon;
}

// The text comes out of tr(), so a translation may spell the modifiers in its own language.
// NativeText makes Qt read such names; PortableText would expect the English ones.
QKeySequence TranslatedKeys(const QString& text)
{
    return QKeySequence(text, QKeySequence::NativeText);
}

} // namespace

using namespace FilterWindowPaneKeys;

// The three steps depend on their order. BuildWidgets creates the widgets and places them,
// ConnectWidgets can then wire those that exist, and ShowFirstState last picks the tool, the
// visible panes and the icons, which needs buttons, preview and strip to be there.
void FilterWindow::BuildUI()
{
    BuildWidgets();
    ConnectWidgets();
    ShowFirstState();
}

// Widgets are mostly made without a parent and get one when their layout, splitter or the central
// widget takes them in. The calls follow what each part needs from earlier ones: actions, then
// toolbar and preview, then the controls, then the strip and the grid that hold the results.
void FilterWindow::BuildWidgets()
{
    IHostAdapter* const host = Host();
    const bool standalone = host && host->IsStandaloneHost();

    // This must come first: the toolbar takes the 1:1 and Fit actions, its help button puts
    // helpAction and preferencesAction in a menu, and CreatePreview connects all four zoom actions
    // to the view.
    CreateActions();

    // The arrows are loaded before any pane state is set, because ShowFirstState puts upArrow or
    // downArrow on batchToggle.
    leftArrow = TwoModeIcon(QStringLiteral(":/icons/L-Arrow-Side-Passive"), QStringLiteral(":/icons/L-Arrow-Side-Hover"));
    rightArrow = TwoModeIcon(QStringLiteral(":/icons/R-Arrow-Side-Passive"), QStringLiteral(":/icons/R-Arrow-Side-Hover"));
    upArrow = TwoModeIcon(QStringLiteral(":/icons/U-Arrow-Side-Passive"), QStringLiteral(":/icons/U-Arrow-Side-Hover"));
    downArrow = TwoModeIcon(QStringLiteral(":/icons/D-Arrow-Side-Passive"), QStringLiteral(":/icons/D-Arrow-Side-Hover"));

    CreateToolBar();
    // The preview has to exist before CreateControlsPane runs, since the helpers for in-preview
    // controls add a control to the scene only if previewScene is already set.
    CreatePreview();

    auto* const previewArea = new QWidget;
    auto* const previewBox = new QHBoxLayout(previewArea);
    previewBox->setContentsMargins(2, 4, 2, 0);
    previewBox->addWidget(previewView);

    // Equal stretches on both sides keep the toolbar centred in its grid cell.
    toolBarRow = new QHBoxLayout;
    toolBarRow->addStretch();
    toolBarRow->addWidget(toolBar);
    toolBarRow->addStretch();

    // The toggle sits beside leftPane, not inside it, so it stays on screen and can bring the pane
    // back after it has been hidden.
    leftToggle = CreatePaneToggleButton(
        tr("Show or hide the left pane"), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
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

    // The navigator is built on the host, so without a host there is none. Code that uses it, such
    // as the row below and ConnectWidgets, tests the pointer first.
    if (host) {
        navigator = new ThumbnailWidget(host);
        navigator->setToolTip(tr("Movable red box shows how much of your image is visible in the preview window"));
    }

    // Besides controlsPane this call creates settingsPane, which goes into the left column a few
    // lines below, so it cannot move after that.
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
    rightToggle = CreatePaneToggleButton(
        tr("Show or hide the controls"), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
    rightBox->addWidget(controlsPane);
    rightBox->addWidget(rightToggle);

    // The button starts without a text; ShowFirstState calls UpdateOkButtonText once everything is
    // built.
    okButton = new QPushButton;
    okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancelButton->setToolTip(standalone
            ? tr("Cancels the filter and closes the preview window.  All previous work will be lost.")
            : tr("Cancels the filter and closes the preview window"));
    // Only a standalone host gets the three batch buttons. ConnectWidgets and
    // UpdateForNewImageSelected therefore check the pointers before using them.
    if (standalone) {
        auto makeBatchButton = [](const QString& icon, const QString& toolTip) {
            auto* const button = new QToolButton;
            button->setIcon(QIcon(icon));
            button->setToolTip(toolTip);
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            return button;
        };
        nextButton = makeBatchButton(
            QStringLiteral(":icons/R-Arrow-Button"), tr("Move to the next image in the batch"));
        previousButton = makeBatchButton(
            QStringLiteral(":icons/L-Arrow-Button"), tr("Move to the previous image in the batch"));
        selectAllButton = makeBatchButton(
            QStringLiteral(":icons/SelectAll-Button"), tr("Select or deselect all images in the batch"));
    }
    buttonBar = new QWidget;
    buttonBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* const buttonRow = new QHBoxLayout(buttonBar);
    buttonRow->setAlignment(Qt::AlignHCenter);
    buttonRow->addWidget(cancelButton);
    // Standalone, the row reads Cancel, previous, select all, next, OK with a gap of 20 on each
    // side of the batch buttons; otherwise a single gap of 30 parts Cancel from OK.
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

    // The strip must be made before the splitter below is filled, which adds it as the second part
    // only if it exists.
    CreateBatchList();
    CreateKeyShortcuts();

    auto* const gridArea = new QWidget;
    mainGrid = new QGridLayout(gridArea);
    mainGrid->setSpacing(0);
    mainGrid->setContentsMargins(0, 0, 0, 0);
    // Rows 0 to 4 hold the left column in column 0, the preview across columns 1 to 3 and the
    // right column in column 4. Row 5 lies under them, with Save below the left pane and the
    // toolbar starting at the preview's left edge.
    mainGrid->addLayout(leftColumn, 0, 0, 5, 1);
    mainGrid->addWidget(previewArea, 0, 1, 5, 3);
    mainGrid->addWidget(rightColumn, 0, 4, 5, 1);
    mainGrid->addWidget(saveButton, 5, 0, 1, 1, Qt::AlignHCenter);
    mainGrid->addLayout(toolBarRow, 5, 1, 1, 1);

    mainSplitter = new QSplitter(Qt::Vertical);
    mainSplitter->addWidget(gridArea);
    // This toggle goes below the splitter in centralBox, not into it, so it remains reachable when
    // the strip is hidden.
    batchToggle = CreatePaneToggleButton(
        tr("Show or hide the batch area"), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
    if (batchList) {
        mainSplitter->addWidget(batchList);
        // Index 1 is the strip. Dragging the splitter handle stops at its minimum size instead of
        // folding it to nothing, so hiding it is left to setVisible, and the arrow on batchToggle
        // does not go out of step with a drag.
        mainSplitter->setCollapsible(1, false);
    }

    auto* const central = new QWidget;
    auto* const centralBox = new QVBoxLayout(central);
    centralBox->setContentsMargins(0, 0, 0, 0);
    centralBox->setSpacing(0);
    centralBox->addWidget(mainSplitter);
    centralBox->addWidget(batchToggle);
    // The main window takes ownership of the central widget, and with it of the widgets nested in
    // its layouts.
    setCentralWidget(central);
}

// The connections are made by name with SIGNAL and SLOT, so Qt checks them only at run time: after
// renaming a slot or changing its arguments, the compiler stays silent and connect merely prints a
// warning. Optional widgets are tested first, because they depend on the host or on the filter.
void FilterWindow::ConnectWidgets()
{
    // The window's buttons and pane toggles.
    connect(leftToggle, SIGNAL(clicked(bool)), this, SLOT(ShowHideLeftPane()));
    connect(rightToggle, SIGNAL(clicked(bool)), this, SLOT(ShowHideRightPane()));
    connect(batchToggle, SIGNAL(clicked(bool)), this, SLOT(ShowHideBatchWidget()));
    connect(okButton, SIGNAL(clicked()), this, SLOT(OnOk()));
    connect(cancelButton, SIGNAL(clicked()), this, SLOT(OnCancel()));
    connect(saveButton, SIGNAL(clicked()), this, SLOT(onSaveCurrentSettings()));
    if (nextButton)
        connect(nextButton, SIGNAL(clicked(bool)), this, SLOT(MoveNext()));
    if (previousButton)
        connect(previousButton, SIGNAL(clicked(bool)), this, SLOT(MovePrevious()));
    if (selectAllButton)
        connect(selectAllButton, SIGNAL(clicked(bool)), this, SLOT(SelectAllNone()));

    // The preview, the navigator and the zoom controls follow each other.
    if (previewScene && navigator) {
        // Scene and navigator work in a ring: the scene reports the visible rectangle to the
        // navigator, and the navigator sends a new centre back to the view when the user moves its
        // box.
        connect(previewScene, SIGNAL(CurrentRectangleChanged(QRectF)), navigator,
            SLOT(setCurrentRectangle(QRectF)));
    }
    // The zoom field is fed by the scene through newZoomValue and drives the view through
    // NewZoomLevel, so it also shows zoom changes that were made elsewhere, for instance by a
    // shortcut.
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
}

// Runs after the wiring, so signals raised by the calls here already reach their receivers.
void FilterWindow::ShowFirstState()
{
    IHostAdapter* const host = Host();
    UpdateOkButtonText();
    SetBatchMode(host && host->HasMultipleImages());

    // The condition is the same one under which CreateToolBar makes inPreviewButton, so the
    // in-preview tool is chosen only when its button exists. Without a filter the hand is chosen.
    if (session->GetFilter() && session->GetFilter()->HasInPreviewTool())
        setInPreviewTool();
    else
        setHandDrag();

    SetLeftPaneVisible(ReadPaneVisibility(kLeftPaneVisible));
    SetRightPaneVisible(ReadPaneVisibility(kRightPaneVisible));

    // A stored wish to see the strip is not enough; the host must also have several images. With
    // the preference on and one image loaded, showBatch is false, the strip is hidden and the
    // toggle shows the up arrow.
    const bool showBatch = ReadPaneVisibility(kBatchWidgetVisible) && host && host->HasMultipleImages();
    if (batchList)
        batchList->setVisible(showBatch);
    batchToggle->setIcon(showBatch ? downArrow : upArrow);
}

// A QAction's shortcut works only once the action has been added to a widget. The 1:1 and Fit
// actions get this through the toolbar, help and preferences through addAction on the window. The
// zoom in and zoom out actions have no keys here; CreatePreview makes separate shortcuts for them.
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
    // A second key for help, next to the platform's standard help key on helpAction.
    auto* const helpShortcut = new QShortcut(TranslatedKeys(tr("Ctrl+/")), this);
    connect(helpShortcut, SIGNAL(activated()), this, SLOT(Help()));

    preferencesAction = new QAction(tr("Preferences..."), this);
    preferencesAction->setShortcut(TranslatedKeys(tr("Ctrl+K")));
    connect(preferencesAction, SIGNAL(triggered()), this, SLOT(ShowPreferences()));
    addAction(preferencesAction);

    // The second argument of tr() is a note that tells translators which command the key belongs
    // to, and it is part of the lookup, so changing it loses the existing translation.
    undoShortcut = new QShortcut(TranslatedKeys(tr("Ctrl+Z", "Undo")), this);
    // Undo and redo fire only while the keyboard focus is in this window or one of its child
    // widgets. The shortcuts below keep Qt's default, for which it is enough that the window is
    // active.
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

// Items appear in the order in which they are added, so moving a block moves its buttons.
// CreateActions must have run, and the preview need not exist yet: nothing here touches it
// directly.
void FilterWindow::CreateToolBar()
{
    toolBar = new QToolBar(tr("ToolBar"));
    toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One style object is shared by the toolbar and both combo boxes. QWidget::setStyle does not
    // take ownership, so the object has to outlive these widgets, which is why it is kept in a
    // member.
    toolBarStyle = new ToolBarStyle;
    toolBar->setStyle(toolBarStyle);
    toolBar->setStyleSheet(QStringLiteral("QToolBar {spacing: 1px; border: 0px }"));

    auto makeToolButton = [this](const QString& normal, const QString& active, const QString& toolTip, bool checked) {
        auto* const button = new CustomButton;
        button->setIcon(TwoModeIcon(normal, active));
        button->setIconSize(QSize(24, 24));
        button->setCheckable(true);
        button->setChecked(checked);
        // Without focus a click on a tool leaves the keyboard where it was, for example in a field
        // that is being edited.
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
    // Only a filter with an in-preview tool gets the third button; a window without a filter
    // object does not get it either.
    if (session->GetFilter() && session->GetFilter()->HasInPreviewTool()) {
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
    // The size must equal the 11pt in the combo's style sheet below, otherwise the text is
    // measured in one size and drawn in another.
    zoomFont.setPointSize(11);
    const int zoomTextWidth = QFontMetrics(zoomFont).horizontalAdvance(QStringLiteral("88.88%")) + 8;
    // If the sample text measures 52 pixels, zoomTextWidth is 60, the field becomes 60 and the
    // combo 92. If it measures 30, the sum of 38 is raised to 45 and the combo gets 77. As 45 + 32
    // is 77, the combo is 32 wider than its field in either case.
    const int zoomFieldWidth = std::max(45, zoomTextWidth);
    zoomCombo = new ComboNoWheel;
    zoomCombo->setStyle(toolBarStyle);
    zoomCombo->setFixedWidth(std::max(77, zoomFieldWidth + 32));
    zoomCombo->setStyleSheet(QStringLiteral("QWidget { font-size:11pt; }"));
    zoomCombo->setEditable(true);
    // A typed zoom level takes effect without being added to the list of fixed levels.
    zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    zoomField = new ZoomLineEdit;
    zoomField->setAlignment(Qt::AlignRight);
    // Seven characters are just enough for "100.00%".
    zoomField->setMaxLength(7);
    zoomField->setFixedWidth(zoomFieldWidth);
    // The field has to be installed before setValidator is called below, because the combo passes
    // the validator on to the line edit it has at that moment.
    zoomCombo->setLineEdit(zoomField);
    zoomCombo->addItems({ QStringLiteral("12.5%"), QStringLiteral("25%"), QStringLiteral("50%"),
        QStringLiteral("75%"), QStringLiteral("100%") });
    // The bounds equal the lowest and highest list entries, with at most two decimals. Standard
    // notation refuses exponents such as 1e2.
    auto* const validator = new QDoubleValidator(12.5, 100.0, 2, zoomCombo);
    validator->setNotation(QDoubleValidator::StandardNotation);
    zoomCombo->setValidator(validator);
    // The activated signal comes only from a choice by the user. Text that newZoomValue puts into
    // the field therefore does not come back through here as a new zoom request.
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
    // Connected only after the entries are in: adding the first one moves the current index from
    // -1 to 0 and emits this signal, which would run HandleSplitModeChange before CreatePreview
    // has made the preview. The entries have neither text nor data, so their position is what
    // tells the modes apart; keep their order in step with that slot.
    connect(splitCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(HandleSplitModeChange()));
    splitCombo->setFocusPolicy(Qt::NoFocus);
    splitCombo->setToolTip(tr("Selects split mode for the preview"));
    toolBar->addWidget(splitCombo);

    beforeButton = new QToolButton(this);
    beforeButton->setText(tr("Before"));
    beforeButton->setToolTip(tr("Press to show original image"));
    // Press and release are handled separately rather than as a click, so the original can be
    // shown for as long as the button is held.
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
    // Called last, so whatever it adds stands after the help button.
    AddExtraToolBarItems(toolBar);
}

// The menu shares helpAction and preferencesAction with the window instead of making copies, so
// CreateActions must have filled both pointers. Only the About entry belongs to the menu itself.
// The menu is a child of the button and goes away with it.
QToolButton* FilterWindow::CreateHelpButton()
{
    auto* const button = new QToolButton;
    button->setFocusPolicy(Qt::NoFocus);
    // The style sheet below selects the button by this name; change both together or the padding
    // is lost.
    button->setObjectName(QStringLiteral("toolbarHelpButton"));
    // The button has no action of its own, so a press opens the menu at once.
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

// The policy sets the direction in which the thin button stretches: vertically for the two side
// panes, horizontally for the strip. No icon is given here, since the arrow depends on whether the
// pane is showing and is set along with that state.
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

// Creates the scene and the view on it and ties them to the window. The signals FilterStep1 and
// FilterStep2 start the rendering steps in the scene, which answers with PreviewProcessingDone.
// The previewFailed handler has the scene as its context object, so Qt drops the connection when
// the scene is destroyed and the captured pointer is not used after that.
void FilterWindow::CreatePreview()
{
    IHostAdapter* const host = Host();
    // Without a filter object the scene gets a default FilterContext, so the window can still be
    // built.
    previewScene = new Preview(this, session->FilterObject() ? session->FilterObject()->Context() : FilterContext());
    connect(this, SIGNAL(FilterStep1()), previewScene, SLOT(RunFilterStep1()));
    connect(this, SIGNAL(FilterStep2()), previewScene, SLOT(RunFilterStep2()));
    connect(this, SIGNAL(rerunFilterComingSoon()), previewScene, SLOT(abortRendering()));
    connect(previewScene, SIGNAL(forcePipelineRerun()), this, SLOT(UpdateView()));
    connect(previewScene, SIGNAL(PreviewProcessingDone()), this, SLOT(PreviewProcessingDone()));
    // Pipelines that could not be made ready are reported where the preview's failures are.
    connect(session, &FilterSession::previewFailed, previewScene,
        [scene = previewScene](int code, const QString& message) { scene->showError(PreviewErrorException(code, message)); });

    previewView = new PreviewView(host, previewScene);
    // The function itself is passed, not its present result, so the view can ask for the state at
    // the moment it needs it.
    previewView->SetTemporaryHandQuery(&IsTemporaryHandActive);
    // Space over the preview is the temporary hand's, whatever item of the scene has its keys.
    TakeSpaceFrom(previewView);

    connect(zoomOneToOneAction, SIGNAL(triggered()), previewView, SLOT(ZoomOneToOne()));
    connect(zoomFitAction, SIGNAL(triggered()), previewView, SLOT(ZoomFit()));
    connect(zoomInAction, SIGNAL(triggered()), previewView, SLOT(ZoomIn()));
    connect(zoomOutAction, SIGNAL(triggered()), previewView, SLOT(ZoomOut()));
    // The slot parameter expects the string made by the SLOT macro; a bare method name would not
    // connect.
    const auto makeShortcut = [this](const QKeySequence& keys, QObject* receiver, const char* slot) {
        auto* const shortcut = new QShortcut(keys, this);
        connect(shortcut, SIGNAL(activated()), receiver, slot);
    };
    // On many keyboards plus is Shift and the equals key, so Ctrl with the equals key zooms in
    // without Shift, in addition to the standard zoom keys.
    makeShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), previewView, SLOT(ZoomIn()));
    makeShortcut(QKeySequence::ZoomIn, previewView, SLOT(ZoomIn()));
    makeShortcut(QKeySequence::ZoomOut, previewView, SLOT(ZoomOut()));
    // Return, Enter and Escape are no shortcuts: a shortcut would fire before an open list, a
    // field or a tree saw the key. The window takes them only when no widget did (keyPressEvent).

    connect(previewView, SIGNAL(geometryChanged(RedrawReason)), this, SLOT(TriggerRedraw(RedrawReason)));

    // The menu uses the same action objects as the toolbar, so a change to an action's text or
    // enabled state shows in both places.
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
    // This signal is how a click in the strip switches images. It also fires when code changes the
    // current item, which is why filesAdded blocks the strip's signals while it takes failed
    // images out.
    connect(batchList, SIGNAL(CurrentItemChangedSignal(int, int)), this, SLOT(UpdateForNewImageSelected(int, int)));
    connect(batchList, SIGNAL(MaximumItemSizeChanged(int)), this, SLOT(MaximumItemSizeChanged(int)));
    if (session->HasFilter()) {
        try {
            // The thumbnails are rendered with a second filter of the same product, separate from
            // the session's. While thumbnailFilter is null, UpdateBatchThumbnailNow returns before
            // it takes an image from the strip.
            thumbnailFilter = CreateFilter(session->GetFilter()->GetProductIndex());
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
    // The pane is wider than what it holds: with a ControlsPaneWidth() of 240 it is at least 266
    // wide, while group boxes and controls ask for 230.
    controlsPane->setMinimumWidth(ControlsPaneWidth() + 26);
    CreateSettingsTabs();
    CreateFilterControls();
    controlsPane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // This pass must follow CreateFilterControls, because it reaches only widgets that are already
    // inside controlsPane; a control added later keeps its own font size. The settings trees are
    // not affected, since settingsPane is not a child of controlsPane. Each widget keeps its
    // family and weight and changes only its size.
    for (QWidget* const widget : controlsPane->findChildren<QWidget*>()) {
        QFont font = widget->font();
        font.setPointSize(11);
        widget->setFont(font);
    }
    // Connected after the pages are in place, so tab changes reported while they were being added
    // do not reach currentTabChanged.
    connect(controlsPane, SIGNAL(currentChanged(int)), this, SLOT(currentTabChanged()));
    return controlsPane;
}

// Fills the settingsPane that CreateControlsPane has just made, with the built-in settings above
// the user's own. Both trees open at the folder last used for this filter.
void FilterWindow::CreateSettingsTabs()
{
    if (!settingsPane)
        return;
    auto* const box = new QVBoxLayout(settingsPane);
    box->setContentsMargins(0, 0, 0, 0);

    const QString lastMode = ReadLastMode(session->FilterShortName());
    // Both trees are views of one library, which the window owns and which outlives them.
    auto* const settingsLibrary = new SettingsLibraryModel(session->FilterObject(), this);
    factoryTree = new SettingsTreeWidget(SettingsTreeWidget::FactoryTree, false, settingsLibrary);
    userTree = new SettingsTreeWidget(SettingsTreeWidget::UserTree, HasAutoRotateOption(), settingsLibrary);
    factoryTree->SetFilterFolder(lastMode);
    userTree->SetFilterFolder(lastMode);
    factoryTree->setToolTip(tr("Built-in settings for the current filter"));
    userTree->setToolTip(tr("Custom settings you have saved"));

    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    // Until the preference says the import is done, each window that is built schedules one. The
    // delay of 200 ms lets the construction finish and the event loop start first. With the window
    // as receiver, the call is dropped if the window is gone by then.
    if (!ReadBoolPreference(settings, QLatin1String(PreferenceKeys::kUserSettingsImported), false))
        QTimer::singleShot(200, this, SLOT(runUserSettingsImport()));

    connect(this, SIGNAL(SaveCurrentSettings()), userTree, SLOT(onSaveCurrentSetting()));
    connect(factoryTree, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    connect(userTree, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));

    settingsSplitter = new QSplitter(Qt::Vertical, settingsPane);
    // Each tree is wrapped in a page of its own only for the margins: 3 pixels below the upper
    // tree and 3 above the lower one keep both clear of the splitter handle.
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
    // In mode 1 the pages stand in one common layout and the title is not used; in other modes
    // each page becomes a tab with that title.
    if (controlsPane->Mode() == 1)
        controlsPane->PageLayout()->addWidget(page);
    else
        controlsPane->Tabs()->addTab(page, title);
    return page;
}

// The group comes back with an empty vertical layout, which AddParameterControlToWidget needs to
// place controls inside it.
QGroupBox* FilterWindow::AddGroupBox(const QString& title, TabWidget* page)
{
    auto* const group = new QGroupBox(title);
    group->setMinimumWidth(ControlsPaneWidth() - 10);
    page->Column()->addWidget(group);
    auto* const box = new QVBoxLayout(group);
    box->setContentsMargins(5, 5, 5, 5);
    return group;
}

// Links a control to the window in both directions. An edit goes out through ValueChanged to
// OnUIParameterChanged, and a parameter changed elsewhere comes in through
// CurrentParametersChanged. That signal goes to every connected control, whatever the key, so
// SetValueWithKey has to pick out its own.
void FilterWindow::ConnectParameterControl(ParameterControl* control)
{
    connect(control, SIGNAL(ValueChanged(int, QVariant)), this, SLOT(OnUIParameterChanged(int, QVariant)));
    connect(this, SIGNAL(CurrentParametersChanged(int, QVariant)), control, SLOT(SetValueWithKey(int, QVariant)));
    // Only controls that record finished edits have the undo signal.
    if (control->metaObject()->indexOfSignal("AddUndoStep()") >= 0)
        connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    // A control that serves several parameters is entered under each of its keys, so a lookup by
    // any of them finds it.
    for (const int key : control->ParameterKeys())
        controlByKey.insert(key, control);
}

ParameterControl* FilterWindow::AddParameterControl(ParameterControl* control, TabWidget* page)
{
    ConnectParameterControl(control);
    control->setMinimumWidth(ControlMinimumWidth());
    page->Column()->addWidget(control);
    // The width set last is the one that stays: the pane width less 10, the same as for the group
    // boxes.
    control->setMinimumWidth(ControlsPaneWidth() - 10);
    return control;
}

InPreviewParameterControl* FilterWindow::AddInPreviewParameterControl(
    InPreviewParameterControl* control, TabWidget* page)
{
    AddParameterControl(control, page);
    // The same object now stands in two places, as a widget in the page's column and as an item in
    // the preview scene.
    if (previewScene)
        previewScene->addItem(control);
    return control;
}

// Unlike AddParameterControl, this keeps ControlMinimumWidth() as the minimum width, so the
// control can share a row or a group with others.
ParameterControl* FilterWindow::AddParameterControlToWidget(ParameterControl* control, QWidget* widget)
{
    control->setMinimumWidth(ControlMinimumWidth());
    ConnectParameterControl(control);
    // A widget without a layout is accepted: the control is wired and returned, but placing it is
    // then up to the caller.
    if (widget->layout())
        widget->layout()->addWidget(control);
    return control;
}

// Wiring and placing are left to AddParameterControlToWidget; the scene gets the control even if
// the widget had no layout to put it in.
InPreviewParameterControl* FilterWindow::AddInPreviewParameterControlToWidget(
    InPreviewParameterControl* control, QWidget* widget)
{
    AddParameterControlToWidget(control, widget);
    if (previewScene)
        previewScene->addItem(control);
    return control;
}
