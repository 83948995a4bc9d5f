// The installer's main window.
#include "installer/wizard/SetupWindow.h"

#include "installer/InstallerStrings.h"
#include "installer/StepModel.h"
#include "installer/wizard/StepIndicator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lays out the installer's frame (step column, title, text, page stack and buttons) and keeps it
// in line with a SetupController. Clicks, ticks and keys typed in the licence go to the
// controller; its propertyChanged signal comes back to refresh(), which reads the current value
// and sets the widget. The window holds no wizard state of its own apart from the maps of page
// views and indicators by step number. The controller needs its step models before the window is
// made, because the step column is built once, in the constructor.
constexpr int kStepCount = 5;
constexpr int kColumnWidth = 190;

} // namespace

// Creates the widgets first, connects them next and refreshes last, since a refresh touches nearly
// all of them. The controller is kept by reference and must outlive the window.
SetupWindow::SetupWindow(SetupController& controller, QWidget* parent)
    : QMainWindow(parent)
    , controller(controller)
{
    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 16, 0);
    outer->setSpacing(16);

    column = new QWidget(central);
    column->setObjectName(QStringLiteral("stepIndicatorView"));
    column->setFixedWidth(kColumnWidth);
    // A plain child widget does not paint its palette's background unless this is on, so the
    // colour set below would not show.
    column->setAutoFillBackground(true);
    QPalette columnPalette = column->palette();
    columnPalette.setColor(QPalette::Window, QColor(0xee, 0xf1, 0xf5));
    column->setPalette(columnPalette);
    outer->addWidget(column);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 16, 0, 12);
    right->setSpacing(10);
    outer->addLayout(right, 1);

    title = new QLabel(central);
    title->setObjectName(QStringLiteral("mainLabel"));
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    titleFont.setPointSize(14);
    title->setFont(titleFont);
    title->setWordWrap(true);
    right->addWidget(title);

    informative = new QLabel(central);
    informative->setObjectName(QStringLiteral("informativeText"));
    informative->setWordWrap(true);
    // Text that looks like markup is drawn as rich text, so it can hold links, while plain strings
    // stay plain.
    informative->setTextFormat(Qt::AutoText);
    informative->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // A clicked link is then reported by linkActivated instead of being opened by the label
    // itself.
    informative->setOpenExternalLinks(false);
    informative->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    right->addWidget(informative);

    pages = new QStackedWidget(central);
    pages->setObjectName(QStringLiteral("dynamicView"));
    right->addWidget(pages, 1);
    // Stands in for steps without a view; showCurrentPage() falls back to it.
    emptyPage = new QWidget(pages);
    pages->addWidget(emptyPage);

    license = new QPlainTextEdit(central);
    license->setObjectName(QStringLiteral("licenseView"));
    license->setReadOnly(true);
    license->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lets eventFilter() see keys before the read-only text view handles them.
    license->installEventFilter(this);
    // The licence is registered like other pages, as the view of step 0, which also moves it into
    // the page stack.
    setPageView(0, license);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    customInstall = new QPushButton(central);
    customInstall->setObjectName(QStringLiteral("customInstallButton"));
    buttons->addWidget(customInstall);
    externalEditors = new QCheckBox(central);
    externalEditors->setObjectName(QStringLiteral("configureExternalEditors"));
    externalEditors->setText(InstallerStrings::Localized(QStringLiteral("configure_external_editors")));
    buttons->addWidget(externalEditors);
    launchHelp = new QCheckBox(central);
    launchHelp->setObjectName(QStringLiteral("launchHelpURL"));
    buttons->addWidget(launchHelp);
    // Pushes the back and forward buttons to the right edge, whichever of the controls before them
    // are visible.
    buttons->addStretch(1);
    back = new QPushButton(central);
    back->setObjectName(QStringLiteral("backButton"));
    buttons->addWidget(back);
    forward = new QPushButton(central);
    forward->setObjectName(QStringLiteral("forwardButton"));
    forward->setDefault(true);
    buttons->addWidget(forward);
    right->addLayout(buttons);

    setCentralWidget(central);
    buildMenu();
    resize(790, 520);
    // The column holds every step's indicator at its place, whatever the window's height.
    column->setMinimumHeight(StepIndicator::indicatorHeight() * kStepCount + 16);
    buildStepColumn();

    connect(forward, &QPushButton::clicked, &controller, &SetupController::nextView);
    connect(back, &QPushButton::clicked, &controller, &SetupController::previousView);
    connect(customInstall, &QPushButton::clicked, &controller, &SetupController::subViewButtonPress);
    connect(externalEditors, &QCheckBox::toggled, &controller,
        &SetupController::setShouldConfigurePallidorExternalEditors);
    connect(launchHelp, &QCheckBox::toggled, &controller, &SetupController::setLaunchHelpURL);
    connect(&controller, &SetupController::propertyChanged, this, &SetupWindow::refresh);
    connect(&controller, &SetupController::closeRequested, this, &QWidget::close);
    // Picks up values the controller had before the connections were made, for which no signal
    // will come.
    refreshAll();
}

// The menu texts are read once here; refresh() does not update them.
void SetupWindow::buildMenu()
{
    QMenu* menu = menuBar()->addMenu(controller.windowTitle());
    aboutAction = menu->addAction(controller.aboutMenuText());
    connect(aboutAction, &QAction::triggered, this,
        [this] { QMessageBox::about(this, controller.aboutMenuText(), controller.windowTitle()); });
    customInstallMenuAction = menu->addAction(controller.customInstallMenuText());
    customInstallMenuAction->setObjectName(QStringLiteral("customInstallMenu"));
    connect(customInstallMenuAction, &QAction::triggered, &controller, &SetupController::customInstallMenu);
    menu->addSeparator();
    hideAction = menu->addAction(controller.hideMenuText());
    hideAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(hideAction, &QAction::triggered, this, &QWidget::showMinimized);
    quitAction = menu->addAction(controller.quitMenuText());
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
}

// Works in two passes: the first makes the indicators and finds the widest label, the second
// places them once the column's width is final.
void SetupWindow::buildStepColumn()
{
    const int height = StepIndicator::indicatorHeight();
    // Starting from the constant makes it the minimum: labels needing 170 and 210 give a column of
    // 210, while 170 alone leaves it at 190.
    int width = kColumnWidth;
    for (int step : controller.stepsWithModels()) {
        auto* indicator = new StepIndicator;
        indicator->setObjectName(QStringLiteral("stepIndicator%1").arg(step));
        indicator->setText(controller.getModelForStep(step)->stepIndicatorLabelText());
        width = std::max(width, indicator->widthForLabel());
        indicators[step] = indicator;
    }
    // The column is as wide as its widest label in bold, so no label is cut while current.
    column->setFixedWidth(width);
    // The offset of 16 matches the 16 added to the column's minimum height: with indicators 40
    // high, step 2 starts at 96 and step 4 ends at 216, exactly that minimum.
    for (const auto& entry : indicators) {
        // The stack runs down from step 0 at the top of the column, one indicator high each.
        entry.second->placeInParentView(column, QPoint(0, 16 + height * entry.first));
    }
}

// Registers the view for a step, replacing an earlier one, and shows it at once if that step is
// current. The stack becomes the view's parent and so its owner; a replaced view is deleted, and
// callers must not keep pointers to it.
void SetupWindow::setPageView(int step, QWidget* view)
{
    const auto existing = views.find(step);
    if (existing != views.end() && existing->second != view) {
        pages->removeWidget(existing->second);
        // The licence view is spared because refresh() and eventFilter() go on using it after
        // another view has taken step 0. Others are deleted from the event loop, so a view may be
        // replaced while one of its own signals is being handled.
        if (existing->second != license)
            existing->second->deleteLater();
    }
    views[step] = view;
    pages->addWidget(view);
    showCurrentPage();
}

// Null for a step that has no view, which callers must check.
QWidget* SetupWindow::pageView(int step) const
{
    const auto found = views.find(step);
    return found == views.end() ? nullptr : found->second;
}

StepIndicator* SetupWindow::indicatorForStep(int step) const
{
    const auto found = indicators.find(step);
    return found == indicators.end() ? nullptr : found->second;
}

// Passes typing in the licence to the controller as text and swallows it by returning true. Return
// and Enter become a newline; other keys count if their text starts with a printable character, so
// "a" and the space bar are passed on. Arrow and page keys carry no printable text and reach the
// view, which keeps scrolling working.
bool SetupWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == license && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            controller.textViewShouldChangeText(QStringLiteral("\n"));
            return true;
        }
        if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
            controller.textViewShouldChangeText(key->text());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void SetupWindow::showCurrentPage()
{
    // The stack is null until the constructor has made it.
    if (!pages)
        return;
    QWidget* view = pageView(controller.currentState());
    pages->setCurrentWidget(view ? view : emptyPage);
}

// Leaves out CopyInProgress, which shares its case with EnableForward, and the two properties for
// which refresh() does nothing.
void SetupWindow::refreshAll()
{
    for (SetupProperty property :
        { SetupProperty::CurrentStep, SetupProperty::WindowTitle, SetupProperty::LicenseText,
            SetupProperty::MainLabelText, SetupProperty::InformativeText, SetupProperty::GoForwardText,
            SetupProperty::GoBackwardsText, SetupProperty::EnableForward, SetupProperty::EnableBackward,
            SetupProperty::CustomInstall, SetupProperty::ExternalEditors, SetupProperty::LaunchHelpURL })
        refresh(property);
}

// The signal carries only which property changed, so the value is read from the controller here.
// Repeating a refresh is therefore harmless, and the order of signals does not leave old values
// behind.
void SetupWindow::refresh(SetupProperty property)
{
    const int state = controller.currentState();
    switch (property) {
    case SetupProperty::CurrentStep:
        for (const auto& entry : indicators)
            entry.second->setCurrentStep(entry.first == state);
        showCurrentPage();
        // The visibility of these three controls also depends on the step, so a step change has to
        // update them even when their own properties stay the same.
        refresh(SetupProperty::CustomInstall);
        refresh(SetupProperty::ExternalEditors);
        refresh(SetupProperty::LaunchHelpURL);
        break;
    case SetupProperty::WindowTitle:
        setWindowTitle(controller.windowTitle());
        break;
    case SetupProperty::LicenseText:
        license->setPlainText(controller.licenseText());
        break;
    case SetupProperty::MainLabelText:
        title->setText(controller.mainLabelText());
        break;
    case SetupProperty::InformativeText:
        informative->setText(controller.informativeText());
        // A hidden label gives up its place in the layout, leaving the height to the page.
        informative->setVisible(!controller.informativeText().isEmpty());
        break;
    case SetupProperty::GoForwardText:
        forward->setText(controller.goForwardText());
        break;
    case SetupProperty::GoBackwardsText:
        back->setText(controller.goBackwardsText());
        break;
    case SetupProperty::EnableForward:
    // A copy starting or ending also rereads whether the forward button is enabled.
    case SetupProperty::CopyInProgress:
        forward->setEnabled(controller.enableForward());
        break;
    case SetupProperty::EnableBackward:
        back->setEnabled(controller.enableBackward());
        break;
    case SetupProperty::CustomInstall:
        customInstall->setText(controller.customInstallButtonText());
        // Needs both the controller's permission and a current step that answers the button; a
        // step change therefore refreshes this case.
        customInstall->setVisible(
            controller.isCustomInstallAllowed() && controller.currentStepAnswersButton());
        break;
    case SetupProperty::ExternalEditors: {
        // Setting the tick from code would emit toggled and call the controller's setter in the
        // middle of a refresh.
        const QSignalBlocker blocker(externalEditors);
        externalEditors->setChecked(controller.shouldConfigurePallidorExternalEditors());
        // Offered on step 1 only, and only if the controller can configure the editors.
        externalEditors->setVisible(controller.canConfigurePallidorExternalEditors() && state == 1);
        break;
    }
    case SetupProperty::LaunchHelpURL: {
        const QSignalBlocker blocker(launchHelp);
        launchHelp->setText(controller.launchHelpURLString());
        launchHelp->setChecked(controller.launchHelpURL());
        // Belongs to the last step, 4; the tick is kept up to date while hidden.
        launchHelp->setVisible(state == 4);
        break;
    }
    // Nothing in the frame shows these two; HostsPageView listens for FoundHosts itself.
    case SetupProperty::SuccessfulInstall:
    case SetupProperty::FoundHosts:
        break;
    }
}
