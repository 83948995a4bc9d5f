// The hosts page's controller.
#include "installer/HostsController.h"

#include "base/PreferenceWrite.h"
#include "installer/BundleUserDefaults.h"
#include "installer/HostsModel.h"
#include "installer/ISetup.h"
#include "installer/InstallerStrings.h"
#include "installer/UnknownHostModel.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Drives the hosts page through two screens, the host list and the custom folder. Entering the
// page picks a screen or moves on; goToCustomScreen() makes the custom host, and proceedInBranch()
// flips between the screens. The main controller is handed the same host object that the folder
// chooser later edits. Changes that can affect the forward button are announced as EnableForward.
// Leaving the page settles the selected custom hosts and stores their folder.
const QString kCustomPathKey = QStringLiteral("customPath");

BundleUserDefaults InstallerPreferences()
{
    return BundleUserDefaults(QString::fromLatin1(InstallerStrings::kIdentifier));
}

} // namespace

HostsController::HostsController(QObject* parent)
    : StepController(parent)
{
}

bool HostsController::enableForward() const
{
    // The list screen does not hold back the forward button, even with no host ticked.
    if (screen == Screen::HostList)
        return true;
    if (!pluginForCustomInstall && !scriptsAndPanelsChosen && !plugin64ForCustomInstall)
        return false;
    // With the plug-in box on, a folder must be named; with it off and scripts and panels chosen,
    // an empty folder is no obstacle.
    if (pluginForCustomInstall && (!custom || custom->plugInPath().isEmpty()))
        return false;
    return enableForwardField;
}

void HostsController::showScreen(Screen shown)
{
    screen = shown;
    emit currentViewChanged();
}

void HostsController::didEnterWithModel(StepModel* stepModel, ISetup* main, int)
{
    model = qobject_cast<HostsModel*>(stepModel);
    mainController = main;
    const HostList hosts = main->foundHosts();
    // With no host to list and a custom install neither allowed nor recommended, the page passes
    // itself by and shows no screen.
    if (hosts.empty() && !main->isCustomInstallAllowed() && !main->customInstallRecommended()) {
        main->nextView();
        return;
    }
    // A list holding just one custom host counts as empty: that host alone leads to the custom
    // screen, while that host and a second one lead to the list.
    const bool onlyCustom = hosts.size() == 1 && std::dynamic_pointer_cast<UnknownHostModel>(hosts.front());
    if (!hosts.empty() && !onlyCustom) {
        showScreen(Screen::HostList);
        return;
    }
    // proceedInBranch() flips whatever is showing, so the first visit sets the list screen to make
    // goToCustomScreen() land on the custom one. Later visits only show it, which keeps the custom
    // host already made.
    if (!customInstallViewLoaded) {
        showScreen(Screen::HostList);
        goToCustomScreen();
    } else {
        showScreen(Screen::CustomInstall);
    }
}

void HostsController::goToCustomScreen()
{
    if (!mainController)
        return;
    const QString remembered = InstallerPreferences().stringForKey(kCustomPathKey);
    // A missing preference reads as a null string and is turned into an empty one before it
    // reaches the host.
    custom
        = std::make_shared<UnknownHostModel>(remembered.isNull() ? QString(QLatin1String("")) : remembered);
    custom->setHostIsSelected(true);
    // Runs before customHostAdded(): were the new host already among the found ones, this loop
    // would clear its tick too.
    for (const std::shared_ptr<HostModel>& host : mainController->foundHosts())
        host->setHostIsSelected(false);
    mainController->customHostAdded(custom);
    mainController->announce(SetupProperty::EnableForward);
    mainController->setIsCustomInstallChosen(true);
    proceedInBranch();
}

void HostsController::proceedInBranch()
{
    if (screen == Screen::HostList) {
        if (!customInstallViewLoaded) {
            // Its list of hosts for scripts and panels is always empty.
            scriptsAndPanelsChosen = false;
            customInstallViewLoaded = true;
        }
        showScreen(Screen::CustomInstall);
    } else {
        // Going back to the list withdraws the custom choice. The way forward needs no counterpart
        // here, because goToCustomScreen() sets the choice before it flips.
        showScreen(Screen::HostList);
        if (mainController)
            mainController->setIsCustomInstallChosen(false);
    }
    // goToCustomScreen() may just have replaced the custom host, so listeners must read the folder
    // again.
    emit customPathChanged();
    if (mainController)
        mainController->announce(SetupProperty::EnableForward);
}

void HostsController::didProceed(int)
{
    if (mainController) {
        // Only selected custom hosts are touched; any other host keeps its settings.
        for (const std::shared_ptr<HostModel>& host : mainController->selectedHosts()) {
            auto* customHost = dynamic_cast<UnknownHostModel*>(host.get());
            if (!customHost)
                continue;
            customHost->setShouldInstallScripts(false);
            customHost->setShouldInstallPanels(false);
            if (!pluginForCustomInstall)
                customHost->setShouldInstallPlugIns(false);
            BundleUserDefaults preferences = InstallerPreferences();
            preferences.setStringForKey(customHost->plugInPath(), kCustomPathKey);
            // synchronize() also answers false when the file cannot be read, so the alert is kept
            // for a failed write, where there is a reason to show.
            if (!preferences.synchronize() && !preferences.writeFailure().isEmpty())
                mainController->services().alerts->Present(
                    PreferenceWriteFailureAlert(preferences.filePath(), preferences.writeFailure()));
        }
    }
    // Cleared whatever the direction of the move; until the next entry the text getters answer
    // null strings.
    model = nullptr;
}

void HostsController::browseButtonPressed()
{
    // The folder chooser is an optional service; without one the button does nothing.
    if (!mainController || !custom || !mainController->services().chooseFolder)
        return;
    FolderChoice choice;
    choice.message = InstallerStrings::Localized(QStringLiteral("browse_path_msg"));
    choice.prompt = InstallerStrings::Localized(QStringLiteral("browse_path_prompt"));
    choice.title = InstallerStrings::Localized(QStringLiteral("browse_path_title"));
    choice.startFolder = custom->plugInPath().isEmpty() ? QDir::homePath() : custom->plugInPath();
    const QString chosen = mainController->services().chooseFolder(choice);
    // An empty answer leaves the current folder as it was.
    if (chosen.isEmpty())
        return;
    custom->setPlugInPath(QDir::cleanPath(chosen));
    emit customPathChanged();
    mainController->announce(SetupProperty::EnableForward);
}

bool HostsController::panelShouldShowFilename(const QString& path)
{
    // A "Contents" entry marks a package: a plain folder "Filters" is shown, but a folder
    // "Filters.plugin" holding "Contents" is not.
    const QFileInfo info(path);
    return info.isDir() && !QFileInfo::exists(path + QStringLiteral("/Contents"));
}

void HostsController::checkboxClicked()
{
    if (!mainController)
        return;
    mainController->announce(SetupProperty::EnableForward);
    // A changed tick in the list ends a custom install that was chosen, and also withdraws the
    // permission that didEnterWithModel() weighs when no host is found. Without such a choice the
    // permission stays as it is.
    if (mainController->isCustomInstallChosen()) {
        mainController->setIsCustomInstallChosen(false);
        mainController->setIsCustomInstallAllowed(false);
    }
}

QString HostsController::customPath() const
{
    if (!custom || !pluginForCustomInstall)
        return QString(QLatin1String(""));
    return custom->plugInPath();
}

void HostsController::setInstallScriptsAndPanelsChosen(bool chosen)
{
    scriptsAndPanelsChosen = chosen;
    if (mainController)
        mainController->announce(SetupProperty::EnableForward);
}

void HostsController::setInstallPluginForCustomInstall(bool install)
{
    pluginForCustomInstall = install;
    if (mainController)
        mainController->announce(SetupProperty::EnableForward);
    emit customPathChanged();
}

HostList HostsController::scriptsOrPanelsHosts() const
{
    // The model is null after didProceed(), so the list is then empty even with the box on.
    return scriptsAndPanelsChosen && model ? model->scriptsOrPanelsHosts() : HostList {};
}

bool HostsController::willBranch(int direction) const
{
    // With a custom host, 1 on the list and -1 on the custom screen give true; -1 on the list, 1
    // on the custom screen and 0 on either give false.
    return custom
        && ((direction > 0 && screen == Screen::HostList)
            || (direction < 0 && screen == Screen::CustomInstall));
}

QString HostsController::customInstallPathLabelText() const
{
    // This getter and those below pass on the model's text, or a null string while the page has no
    // model.
    return model ? model->customInstallPathLabelText() : QString();
}

QString HostsController::customInstallBrowseButtonText() const
{
    return model ? model->customInstallBrowseButtonText() : QString();
}

QString HostsController::customInstallButtonText() const
{
    return model ? model->customInstallButtonText() : QString();
}

QString HostsController::customInstallCheckBoxText() const
{
    return model ? model->customInstallCheckBoxText() : QString();
}

QString HostsController::customInstallHostsExplanationText() const
{
    return model ? model->customInstallHostsExplanationText() : QString();
}
