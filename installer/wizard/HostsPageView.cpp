// The hosts page's view.
#include "installer/wizard/HostsPageView.h"

#include "installer/HostsController.h"
#include "installer/HostsModel.h"
#include "installer/InstallerStrings.h"
#include "installer/SetupController.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// Shows the found hosts as a tick list, or the custom folder screen, whichever the HostsController
// names as current. The state stays in the controllers and host models: user input goes to them
// through signals, and their change signals make the view read everything again. Because the
// widgets are also set from code, both refresh methods block widget signals, or a refresh would
// come back as user input. The constructor connects first and then fills both screens through
// showScreen().
HostsPageView::HostsPageView(SetupController& mainController, HostsController& controller, QWidget* parent)
    : QWidget(parent)
    , mainController(mainController)
    , controller(controller)
{
    const HostsModel* model = mainController.hostsModel();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    screens = new QStackedWidget(this);
    layout->addWidget(screens);

    list = new QListWidget(screens);
    list->setObjectName(QStringLiteral("hostList"));
    screens->addWidget(list);

    custom = new QWidget(screens);
    custom->setObjectName(QStringLiteral("customInstallView"));
    auto* grid = new QGridLayout(custom);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setVerticalSpacing(10);
    pathLabel = new QLabel(model->customInstallPathLabelText(), custom);
    path = new QLineEdit(custom);
    path->setObjectName(QStringLiteral("customPath"));
    // The field only displays the controller's path; a new folder comes in through the browse
    // button.
    path->setReadOnly(true);
    browse = new QPushButton(model->customInstallBrowseButtonText(), custom);
    browse->setObjectName(QStringLiteral("browseButton"));
    plugIn = new QCheckBox(
        InstallerStrings::Localized(QStringLiteral("custom_install_plugin_checkbox")), custom);
    plugIn->setObjectName(QStringLiteral("installPluginForCustomInstall"));
    scriptsAndPanels = new QCheckBox(model->customInstallCheckBoxText(), custom);
    scriptsAndPanels->setObjectName(QStringLiteral("installScriptsAndPanelsChosen"));
    explanation = new QLabel(model->customInstallHostsExplanationText(), custom);
    explanation->setWordWrap(true);
    grid->addWidget(pathLabel, 0, 0);
    grid->addWidget(path, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(plugIn, 1, 0, 1, 3);
    grid->addWidget(scriptsAndPanels, 2, 0, 1, 3);
    grid->addWidget(explanation, 3, 0, 1, 3);
    // The empty row 4 takes the spare height and keeps the controls together at the top.
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    screens->addWidget(custom);

    connect(list, &QListWidget::itemChanged, this, &HostsPageView::hostTicked);
    connect(browse, &QPushButton::clicked, &controller, &HostsController::browseButtonPressed);
    connect(plugIn, &QCheckBox::toggled, &controller, &HostsController::setInstallPluginForCustomInstall);
    connect(scriptsAndPanels, &QCheckBox::toggled, &controller,
        &HostsController::setInstallScriptsAndPanelsChosen);
    connect(&controller, &HostsController::currentViewChanged, this, &HostsPageView::showScreen);
    connect(&controller, &HostsController::customPathChanged, this, &HostsPageView::refreshCustomScreen);
    // Passing this as context ends the connection when the view is destroyed, even if the
    // controller lives on.
    connect(&mainController, &SetupController::propertyChanged, this, [this](SetupProperty property) {
        if (property == SetupProperty::FoundHosts || property == SetupProperty::CurrentStep)
            rebuildList();
        if (property == SetupProperty::EnableForward)
            refreshCustomScreen();
    });
    rebuildList();
    showScreen();
}

bool HostsPageView::showsCustomScreen() const
{
    return screens->currentWidget() == custom;
}

// Refreshes both screens, not just the visible one, so neither shows old values when switched to.
void HostsPageView::showScreen()
{
    screens->setCurrentWidget(controller.currentView() == HostsController::Screen::CustomInstall
            ? custom
            : static_cast<QWidget*>(list));
    rebuildList();
    refreshCustomScreen();
}

// Adds one row per host in the order of foundHosts(); hostTicked() relies on that to find the host
// by row number.
void HostsPageView::rebuildList()
{
    // Without this, setFlags() would emit itemChanged while the item has no tick yet, and
    // hostTicked() would deselect a selected host before its state is read below.
    const QSignalBlocker blocker(list);
    list->clear();
    for (const std::shared_ptr<HostModel>& host : mainController.foundHosts()) {
        auto* item = new QListWidgetItem(host->hostName(), list);
        // A tooltip is set only when the path adds something to the name already shown.
        if (!host->plugInPath().isEmpty() && host->plugInPath() != host->hostName())
            item->setToolTip(host->plugInPath());
        // Leaves out the selectable and editable flags, so a row can be ticked but not highlighted
        // or renamed.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(host->hostIsSelected() ? Qt::Checked : Qt::Unchecked);
    }
}

void HostsPageView::hostTicked(QListWidgetItem* item)
{
    const HostList hosts = mainController.foundHosts();
    const int row = list->row(item);
    // row() is -1 for an item outside the list, and the host list may be shorter than the rows
    // shown: with two hosts, a tick in row 2 is ignored.
    if (row < 0 || row >= static_cast<int>(hosts.size()))
        return;
    hosts[static_cast<size_t>(row)]->setHostIsSelected(item->checkState() == Qt::Checked);
    // Told after the model has changed, so the controller sees the new selection.
    controller.checkboxClicked();
}

void HostsPageView::refreshCustomScreen()
{
    // setChecked() emits toggled, which is wired to the controller's setters; blocking keeps a
    // refresh from writing back.
    const QSignalBlocker plugInBlocker(plugIn);
    const QSignalBlocker scriptsBlocker(scriptsAndPanels);
    path->setText(controller.customPath());
    plugIn->setChecked(controller.installPluginForCustomInstall());
    scriptsAndPanels->setChecked(controller.installScriptsAndPanelsChosen());
    explanation->setVisible(controller.installScriptsAndPanelsChosen());
    browse->setEnabled(controller.customHost() != nullptr);
}
