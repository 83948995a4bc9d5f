// The install step: entering it going forward installs the disk payload, the external-editor list
// and every selected host's payload, then moves on to the result page.
#pragma once

#include "installer/HostModel.h"
#include "installer/InstallerServices.h"
#include "installer/PrivilegedFileCopy.h"
#include "installer/StepController.h"

#include <memory>

class InstallFilesModel;

class InstallFilesController : public StepController {
    Q_OBJECT
public:
    // services must outlive the controller (the frame's do).
    explicit InstallFilesController(const InstallerServices& services, QObject* parent = nullptr);
    ~InstallFilesController() override;

    bool enableForward() const override { return !copyInProgress; }
    bool enableBackward() const override { return !copyInProgress; }
    bool canProceed(int) override { return !copyInProgress; }
    void didProceed(int delta) override;
    // Going forward (direction > 0) runs the whole installation before it returns.
    void didEnterWithModel(StepModel* model, ISetup* mainController, int direction) override;

    bool isCopyInProgress() const { return copyInProgress; }
    bool isInstallComplete() const { return installComplete; }
    bool authDenied() const { return copier->authDenied(); }
    bool fileOpErrorOccurred() const { return copier->fileOpErrorOccurred(); }
    // The install ran to its end and no authorization was refused.
    bool successfulInstall() const { return installComplete && !copier->authDenied(); }
    PrivilegedFileCopy& fileCopy() { return *copier; }

    void setInProgress(bool inProgress);
    void setInstallComplete(bool complete) { installComplete = complete; }
    // Shows a status text and lets the window redraw once.
    void setUIText(const QString& text);

    // The parts of the installation, in the order it runs them.
    void installFiles();
    void configurePallidorExternalEditors();
    void cleanManifests();
    void runLsregister();
    void installFiles(const HostModel& host);
    void copyHostFilesFrom(const QString& sourceFolder, const QString& destinationFolder);

    // Routines nothing in the installer calls.
    // Removes the installer's own plug-ins ("PlugIn" and "AutoLayer" names) from the host's
    // plug-in folder; only entries directly in that folder are considered.
    void unInstallForHost(const HostModel& host);
    // Creates the company folder's "entityresolver.guid" with a fresh UUID when it is missing.
    void installAnalytics();
    // A file-manager error callback: flags the error and asks whether to go on.
    bool fileManagerShouldProceedAfterError(const QString& error, const QString& path);

private:
    void runInstallation();
    bool obtainAuthorization();
    void releaseAuthorization();
    // The place on the target of an item below the payload's "HD" folder, and back.
    QString installedPathOf(const QString& payloadPath) const;
    QString payloadPathOf(const QString& installedPath) const;

    const InstallerServices& services;
    bool copyInProgress = false;
    bool installComplete = false;
    InstallFilesModel* model = nullptr;
    ISetup* mainController = nullptr;
    std::unique_ptr<PrivilegedRunner> authorization;
    std::unique_ptr<PrivilegedFileCopy> copier;
};
