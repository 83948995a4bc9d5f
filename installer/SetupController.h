// The installer's frame: the step table, the state changes between pages, and every value the
// window shows (title, text, button texts and states, window and menu texts). The pages reach it
// through ISetup.
#pragma once

#include "installer/HostModel.h"
#include "installer/ISetup.h"
#include "installer/InstallStateController.h"
#include "installer/InstallerServices.h"
#include "installer/SetupViewModel.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <vector>

class BundleUserDefaults;
class HostsController;
class HostsModel;
class InstallFilesController;
class InstallFilesModel;
class LicenseController;
class LicenseModel;
class ResultPageController;
class ResultPageModel;
class RunningHostViewController;
class RunningHostViewModel;
class StepController;
class StepModel;

class SetupController : public QObject, public ISetup {
    Q_OBJECT
public:
    // Creates the state controller, the button texts and the hosts model (which discovers the
    // hosts), and fills the services left empty with the real ones.
    explicit SetupController(InstallerServices services, QObject* parent = nullptr);
    ~SetupController() override;

    const InstallerServices& services() const override { return installerServices; }
    HostsModel* hostsModel() const { return hosts; }

    // The five pages: 0 licence, 1 hosts, 2 running hosts, 3 installation, 4 result.
    void addStandardSteps();
    HostsController* hostsController() const { return hostsPage; }
    InstallFilesController* installFilesController() const { return installPage; }
    ResultPageModel* resultPageModel() const { return resultModel; }
    RunningHostViewController* runningHostController() const { return runningPage; }

    // The step table. Steps may lack a controller or a model; the frame does not own them.
    void addStep(int step, StepController* controller, StepModel* model);
    StepController* getControllerForStep(int step) const;
    StepModel* getModelForStep(int step) const;
    // The steps that have a model (and so an indicator), in step order.
    std::vector<int> stepsWithModels() const;
    // Shows step 0, announces the window's values and reads the preferences.
    void start();
    int currentState() const { return stateController.currentState(); }

    // Values for the window.
    bool enableForward() const;
    bool enableBackward() const;
    // The current model's title; "???" without a model, "nil!!!" for a null title and
    // "No text in your setup step model???" when the model fails.
    QString mainLabelText() const;
    QString informativeText() const;
    // The licence text, or "nil" when there is none.
    QString licenseText() const;
    HostList foundHosts() const override;
    // The found hosts that are selected.
    HostList selectedHosts() const override;
    bool copyInProgress() const;
    bool successfulInstall() const override;
    QString goForwardText() const { return forwardText; }
    QString goBackwardsText() const { return backwardsText; }
    QString windowTitle() const;
    QString aboutMenuText() const;
    QString quitMenuText() const;
    QString hideMenuText() const;
    QString customInstallMenuText() const;
    QString customInstallButtonText() const;
    QString launchHelpURLString() const;
    // The help page: "help_url_format" with the product name lower-cased and without blanks.
    QUrl helpURL() const;
    bool launchHelpURL() const { return launchHelp; }
    // Stores the flag and writes it to the installer's preferences.
    void setLaunchHelpURL(bool launch);

    // For the pages.
    void customHostAdded(const std::shared_ptr<HostModel>& host) override;
    bool isCustomInstallAllowed() const override { return customInstallAllowed; }
    void setIsCustomInstallAllowed(bool allowed) override;
    bool isCustomInstallChosen() const override { return customInstallChosen; }
    void setIsCustomInstallChosen(bool chosen) override;
    bool customInstallRecommended() const override { return customInstallIsRecommended; }
    void setCustomInstallRecommended(bool recommended);
    bool canConfigurePallidorExternalEditors() const { return configurePallidorExternalEditorsAllowed; }
    void setCanConfigurePallidorExternalEditors(bool allowed);
    bool shouldConfigurePallidorExternalEditors() const override
    {
        return configurePallidorExternalEditorsShould;
    }
    void setShouldConfigurePallidorExternalEditors(bool should);
    // Emits propertyChanged(property): how a page announces a change of the frame's values.
    void announce(SetupProperty property) override;

    // Actions.
    void nextView() override;
    void previousView() override;
    // The menu item that allows a custom install.
    void customInstallMenu();
    // The custom-install button: forwarded to the current page when it answers it.
    void subViewButtonPress();
    bool currentStepAnswersButton() const;
    // The licence view's edit check: refuses every edit; a single line feed first acts as forward.
    bool textViewShouldChangeText(const QString& replacement);

signals:
    void propertyChanged(SetupProperty property);
    // The wizard ended (finished or quit): the window closes, and with it the application.
    void closeRequested();

private:
    void stateDidChange(int oldState);
    void setButtonTexts();

    InstallerServices installerServices;
    InstallStateController stateController;
    SetupViewModel viewModel;
    HostsModel* hosts = nullptr;
    LicenseModel* licenseModel = nullptr;
    LicenseController* licensePage = nullptr;
    HostsController* hostsPage = nullptr;
    RunningHostViewController* runningPage = nullptr;
    RunningHostViewModel* runningModel = nullptr;
    InstallFilesController* installPage = nullptr;
    InstallFilesModel* installModel = nullptr;
    ResultPageController* resultPage = nullptr;
    ResultPageModel* resultModel = nullptr;
    std::map<int, StepController*> controllers;
    std::map<int, StepModel*> models;
    std::unique_ptr<BundleUserDefaults> preferences;
    QString forwardText;
    QString backwardsText;
    bool customInstallAllowed = false;
    bool customInstallChosen = false;
    bool configurePallidorExternalEditorsAllowed = false;
    bool configurePallidorExternalEditorsShould = false;
    bool customInstallIsRecommended = true;
    bool launchHelp = true;
};
