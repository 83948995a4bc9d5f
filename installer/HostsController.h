// The hosts page: the list of found hosts with a tick each, or the custom screen on which the user
// names a plug-in folder of their own.
#pragma once

#include "installer/HostModel.h"
#include "installer/StepController.h"

#include <memory>

class HostsModel;
class UnknownHostModel;

class HostsController : public StepController {
    Q_OBJECT
public:
    enum class Screen { HostList, CustomInstall };

    explicit HostsController(QObject* parent = nullptr);

    bool enableForward() const override;
    bool enableBackward() const override { return enableBackwardField; }
    bool canProceed(int) override { return true; }
    // Writes the custom choice into the custom hosts and the remembered "customPath".
    void didProceed(int delta) override;
    // Chooses the screen, or passes the page when there is nothing to choose.
    void didEnterWithModel(StepModel* model, ISetup* mainController, int direction) override;
    bool answersButtonPressed() const override { return true; }
    // The frame's custom-install button.
    void buttonPressed() override { goToCustomScreen(); }

    // A new custom host with the remembered folder, the only selected host; then the other screen.
    void goToCustomScreen();
    // Switches to whichever screen is not showing.
    void proceedInBranch();
    // The folder chooser; the chosen folder becomes the custom host's.
    void browseButtonPressed();
    // A host's tick changed in the list.
    void checkboxClicked();
    // The chooser shows folders that are not packages: no plain files, no bundles.
    static bool panelShouldShowFilename(const QString& path);

    Screen currentView() const { return screen; }
    // The custom host's folder, or "" without a custom host or with the plug-in box off.
    QString customPath() const;
    std::shared_ptr<UnknownHostModel> customHost() const { return custom; }
    bool installScriptsAndPanelsChosen() const { return scriptsAndPanelsChosen; }
    void setInstallScriptsAndPanelsChosen(bool chosen);
    bool installPluginForCustomInstall() const { return pluginForCustomInstall; }
    void setInstallPluginForCustomInstall(bool install);
    HostList scriptsOrPanelsHosts() const;
    bool scriptsOrPanelsHostsExsist() const { return false; }
    // True when a custom host exists and the move would leave the list forward or the custom screen back.
    bool willBranch(int direction) const;

    QString customInstallPathLabelText() const;
    QString customInstallBrowseButtonText() const;
    QString customInstallButtonText() const;
    QString customInstallCheckBoxText() const;
    QString customInstallHostsExplanationText() const;

signals:
    void currentViewChanged();
    void customPathChanged();

private:
    void showScreen(Screen shown);

    bool enableForwardField = true;
    bool enableBackwardField = true;
    HostsModel* model = nullptr;
    ISetup* mainController = nullptr;
    Screen screen = Screen::HostList;
    bool customInstallViewLoaded = false;
    bool scriptsAndPanelsChosen = false;
    bool pluginForCustomInstall = true;
    bool plugin64ForCustomInstall = false;
    std::shared_ptr<UnknownHostModel> custom;
};
