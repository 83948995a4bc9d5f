// The installer's frame controller.
#include "installer/SetupController.h"

#include "base/PreferenceWrite.h"
#include "installer/BundleUserDefaults.h"
#include "installer/HostsController.h"
#include "installer/HostsModel.h"
#include "installer/InstallFilesController.h"
#include "installer/InstallFilesModel.h"
#include "installer/InstallerStrings.h"
#include "installer/LicenseController.h"
#include "installer/LicenseModel.h"
#include "installer/ResultPageController.h"
#include "installer/ResultPageModel.h"
#include "installer/RunningHostViewController.h"
#include "installer/RunningHostViewModel.h"
#include "installer/StepController.h"
#include "installer/StepModel.h"

#include <QRegularExpression>

#include <exception>

using InstallerStrings::Localized;

namespace {

// Drives the wizard's pages and supplies what the window shows. Two tables map step numbers to
// page controllers and models, and stateController holds the current step. nextView() and
// previousView() only ask stateController to move; its signal comes back to the stateDidChange()
// slot, which tells the old page it is left, enters the new one and announces what the window has
// to re-read. propertyChanged names a value without carrying it, so listeners call the getter.
// Pages belong in the tables before start(), since a step without a controller is entered without
// any call to a page.
const QString kLaunchHelpURLKey = QStringLiteral("launch_help_url");

} // namespace

// viewModel keeps a reference to stateController for its whole life. stateController is declared
// before it in the class, so it is built first and destroyed last; keep that order.
SetupController::SetupController(InstallerServices services, QObject* parent)
    : QObject(parent)
    , installerServices(std::move(services))
    , stateController(0)
    , viewModel(stateController)
{
    InstallerStrings::RegisterBuiltInTables();
    // Has to come before the hosts model is created, which takes its sleeper from these services.
    CompleteServices(installerServices);
    hosts = new HostsModel(installerServices.sleeper, this);
    // Gives the window button texts before the first state change; setButtonTexts() refreshes them
    // after each later one.
    forwardText = viewModel.goForwardText();
    backwardsText = viewModel.goBackwardsText();
    connect(
        &stateController, &InstallStateController::stateDidChange, this, &SetupController::stateDidChange);
}

// Defined here because the header only forward-declares BundleUserDefaults, and the unique_ptr
// needs the full type to delete it.
SetupController::~SetupController() = default;

void SetupController::addStandardSteps()
{
    licenseModel = new LicenseModel(this);
    licensePage = new LicenseController(this);
    installModel = new InstallFilesModel(this);
    installPage = new InstallFilesController(installerServices, this);
    hostsPage = new HostsController(this);
    runningPage = new RunningHostViewController(this);
    runningModel = new RunningHostViewModel(this);
    resultPage = new ResultPageController(this);
    resultModel = new ResultPageModel(this);
    // The order of these calls is free: the tables are keyed by step number, so step 3 added
    // second still comes after 1 and 2.
    addStep(0, licensePage, licenseModel);
    addStep(3, installPage, installModel);
    addStep(1, hostsPage, hosts);
    addStep(2, runningPage, runningModel);
    addStep(4, resultPage, resultModel);
}

// A null controller or model leaves its table unchanged for this step. A non-null one replaces the
// entry already there.
void SetupController::addStep(int step, StepController* controller, StepModel* model)
{
    if (controller)
        controllers[step] = controller;
    if (model) {
        models[step] = model;
        // A page's model may change its texts while it is shown (the running-host page does).
        connect(model, &StepModel::textsChanged, this, [this, step] {
            // A change in a page that is not shown needs no announcement, because stateDidChange()
            // announces both texts when that page is entered.
            if (currentState() == step) {
                announce(SetupProperty::MainLabelText);
                announce(SetupProperty::InformativeText);
            }
        });
    }
}

StepController* SetupController::getControllerForStep(int step) const
{
    // An unknown step gives null, which callers have to check; operator[] would insert an entry
    // and cannot be used in a const method.
    const auto found = controllers.find(step);
    return found == controllers.end() ? nullptr : found->second;
}

StepModel* SetupController::getModelForStep(int step) const
{
    const auto found = models.find(step);
    return found == models.end() ? nullptr : found->second;
}

std::vector<int> SetupController::stepsWithModels() const
{
    std::vector<int> steps;
    // A std::map is walked in key order, so the steps come out ascending whatever the order of the
    // addStep() calls.
    for (const auto& entry : models)
        steps.push_back(entry.first);
    return steps;
}

void SetupController::start()
{
    // The state is set first, because the title and text announced next are read from the current
    // step's model.
    stateController.gotoStartingState();
    for (SetupProperty property :
        { SetupProperty::LicenseText, SetupProperty::FoundHosts, SetupProperty::InformativeText,
            SetupProperty::CopyInProgress, SetupProperty::WindowTitle, SetupProperty::MainLabelText })
        announce(property);
    preferences = std::make_unique<BundleUserDefaults>(QString::fromLatin1(InstallerStrings::kIdentifier));
    preferences->registerDefaults({ { kLaunchHelpURLKey, true } });
    // Going through the setter also writes the value back to the preferences and announces it.
    setLaunchHelpURL(preferences->boolForKey(kLaunchHelpURLKey));
}

bool SetupController::enableForward() const
{
    const StepController* controller = getControllerForStep(currentState());
    // A step without a controller leaves the button disabled.
    return controller && controller->enableForward();
}

bool SetupController::enableBackward() const
{
    const StepController* controller = getControllerForStep(currentState());
    return controller && controller->enableBackward();
}

QString SetupController::mainLabelText() const
{
    const StepModel* model = getModelForStep(currentState());
    if (!model)
        return QStringLiteral("???");
    try {
        const QString title = model->mainLabelText();
        // Only a null title is replaced; an empty but non-null one is shown as it is.
        return title.isNull() ? QStringLiteral("nil!!!") : title;
    } catch (...) {
        // Catches exceptions of any type, so a failing model costs the window its title and
        // nothing more.
        return QStringLiteral("No text in your setup step model???");
    }
}

QString SetupController::informativeText() const
{
    const StepModel* model = getModelForStep(currentState());
    if (!model)
        return QString(QLatin1String(""));
    const QString text = model->informativeText();
    // A null text never gets out: it gives the same fallback as a missing model.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString SetupController::licenseText() const
{
    // licenseModel is null until addStandardSteps() has run.
    if (!licenseModel || licenseModel->licenseText().isNull())
        return QStringLiteral("nil");
    return licenseModel->licenseText();
}

HostList SetupController::foundHosts() const
{
    return hosts->foundHosts();
}

HostList SetupController::selectedHosts() const
{
    // Built anew on each call, so it follows the current selection. The entries share their
    // HostModel objects with foundHosts().
    HostList selected;
    for (const std::shared_ptr<HostModel>& host : foundHosts()) {
        if (host->hostIsSelected())
            selected.push_back(host);
    }
    return selected;
}

bool SetupController::copyInProgress() const
{
    // There is no separate flag: a disabled forward button on the installation page counts as
    // copying, whichever page is current.
    return installPage && !installPage->enableForward();
}

bool SetupController::successfulInstall() const
{
    return installPage && installPage->successfulInstall();
}

QString SetupController::windowTitle() const
{
    return Localized(QStringLiteral("main_wnd_title_fmt")).arg(InstallerStrings::ProductName());
}

QString SetupController::aboutMenuText() const
{
    return Localized(QStringLiteral("about_menu_fmt")).arg(InstallerStrings::ProductName());
}

QString SetupController::quitMenuText() const
{
    return Localized(QStringLiteral("quit_menu_fmt")).arg(InstallerStrings::ProductName());
}

QString SetupController::hideMenuText() const
{
    return Localized(QStringLiteral("hide_window_menu_fmt")).arg(InstallerStrings::ProductName());
}

QString SetupController::customInstallMenuText() const
{
    return Localized(QStringLiteral("allow_custom"));
}

QString SetupController::customInstallButtonText() const
{
    return Localized(QStringLiteral("custom_install_button"));
}

QString SetupController::launchHelpURLString() const
{
    return Localized(QStringLiteral("launch_help_url_string"));
}

QUrl SetupController::helpURL() const
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    QString name = InstallerStrings::ProductName();
    // A product name of "My Tool 2" enters the address as "mytool2".
    name.remove(whiteSpace);
    return QUrl(Localized(QStringLiteral("help_url_format")).arg(name.toLower()));
}

void SetupController::setLaunchHelpURL(bool launch)
{
    launchHelp = launch;
    // The flag can be set before start() has created the preferences.
    if (!preferences)
        preferences
            = std::make_unique<BundleUserDefaults>(QString::fromLatin1(InstallerStrings::kIdentifier));
    preferences->setBoolForKey(launch, kLaunchHelpURLKey);
    // The alert needs both a failed write and a reason to show. Either way launchHelp keeps the
    // new value and the change is announced.
    if (!preferences->synchronize() && !preferences->writeFailure().isEmpty())
        services().alerts->Present(
            PreferenceWriteFailureAlert(preferences->filePath(), preferences->writeFailure()));
    announce(SetupProperty::LaunchHelpURL);
}

void SetupController::customHostAdded(const std::shared_ptr<HostModel>& host)
{
    hosts->addHostAtRuntime(host);
    announce(SetupProperty::FoundHosts);
}

void SetupController::setIsCustomInstallAllowed(bool allowed)
{
    customInstallAllowed = allowed;
    // The allowed, chosen and recommended flags share this property, so a listener re-reads all
    // three. It is sent even when the value stays the same; a listener that always calls a setter
    // in response would recurse.
    announce(SetupProperty::CustomInstall);
}

void SetupController::setIsCustomInstallChosen(bool chosen)
{
    customInstallChosen = chosen;
    announce(SetupProperty::CustomInstall);
}

void SetupController::setCustomInstallRecommended(bool recommended)
{
    customInstallIsRecommended = recommended;
    announce(SetupProperty::CustomInstall);
}

void SetupController::setCanConfigurePallidorExternalEditors(bool allowed)
{
    configurePallidorExternalEditorsAllowed = allowed;
    announce(SetupProperty::ExternalEditors);
}

void SetupController::setShouldConfigurePallidorExternalEditors(bool should)
{
    configurePallidorExternalEditorsShould = should;
    announce(SetupProperty::ExternalEditors);
}

void SetupController::announce(SetupProperty property)
{
    emit propertyChanged(property);
}

void SetupController::nextView()
{
    // The current page's controller goes along so that its canProceed() can block the move; it is
    // null for a step without one.
    stateController.advanceStateWithStepController(getControllerForStep(currentState()));
}

void SetupController::previousView()
{
    stateController.retreatStateWithStepController(getControllerForStep(currentState()));
}

void SetupController::customInstallMenu()
{
    setIsCustomInstallAllowed(true);
}

bool SetupController::currentStepAnswersButton() const
{
    const StepController* controller = getControllerForStep(currentState());
    return controller && controller->answersButtonPressed();
}

void SetupController::subViewButtonPress()
{
    StepController* controller = getControllerForStep(currentState());
    if (controller && controller->answersButtonPressed())
        controller->buttonPressed();
}

bool SetupController::textViewShouldChangeText(const QString& replacement)
{
    // Only a lone line feed counts. Pasted text such as "a\n" is refused without moving on.
    if (replacement == QStringLiteral("\n"))
        nextView();
    return false;
}

void SetupController::setButtonTexts()
{
    forwardText = viewModel.goForwardText();
    backwardsText = viewModel.goBackwardsText();
}

void SetupController::stateDidChange(int oldState)
{
    const int newState = currentState();
    // States 0 to 4 are pages; any other value ends the wizard.
    if (newState >= 0 && newState <= 4) {
        announce(SetupProperty::CurrentStep);
        // The old page is told before the new one is entered. Going from 1 to 2 passes +1 to both,
        // going from 2 to 1 passes -1.
        if (StepController* leaving = getControllerForStep(oldState))
            leaving->didProceed(newState - oldState);
        // A page may call nextView() from in here. Entering 2 and skipping to 3 runs a nested
        // stateDidChange() to its end first; the announcements below then repeat, with the getters
        // already answering for 3.
        if (StepController* entering = getControllerForStep(newState))
            entering->didEnterWithModel(getModelForStep(newState), this, newState - oldState);
        // A page entered above may have moved the wizard on already; the texts follow where it is now.
        setButtonTexts();
        for (SetupProperty property : { SetupProperty::GoForwardText, SetupProperty::GoBackwardsText,
                 SetupProperty::EnableForward, SetupProperty::EnableBackward, SetupProperty::MainLabelText,
                 SetupProperty::InformativeText, SetupProperty::SuccessfulInstall })
            announce(property);
        return;
    }
    // Only state 5, the one after the result page, opens the help page; other endings just close
    // the window.
    if (newState == 5 && launchHelp && installerServices.openUrl)
        installerServices.openUrl(helpURL());
    emit closeRequested();
}
