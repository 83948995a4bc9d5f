// What the installer's pages may ask of the frame that runs them: the services, the hosts, the
// custom-install flags, announcing a change of the frame's values and moving between steps.
// SetupController implements it; the pages know nothing else of the frame.
#pragma once

#include "installer/HostModel.h"
#include "installer/InstallerServices.h"

#include <memory>

// The values a window shows; propertyChanged names the one that changed.
enum class SetupProperty {
    EnableForward,
    EnableBackward,
    MainLabelText,
    InformativeText,
    SuccessfulInstall,
    CopyInProgress,
    GoForwardText,
    GoBackwardsText,
    FoundHosts,
    LicenseText,
    WindowTitle,
    CustomInstall, // the custom-install flags
    ExternalEditors, // the external-editor flags
    LaunchHelpURL,
    CurrentStep,
};

class ISetup {
public:
    virtual ~ISetup() = default;

    virtual const InstallerServices& services() const = 0;
    virtual HostList foundHosts() const = 0;
    // The found hosts that are selected.
    virtual HostList selectedHosts() const = 0;
    virtual void customHostAdded(const std::shared_ptr<HostModel>& host) = 0;

    virtual bool isCustomInstallAllowed() const = 0;
    virtual void setIsCustomInstallAllowed(bool allowed) = 0;
    virtual bool isCustomInstallChosen() const = 0;
    virtual void setIsCustomInstallChosen(bool chosen) = 0;
    virtual bool customInstallRecommended() const = 0;
    virtual bool shouldConfigurePallidorExternalEditors() const = 0;
    virtual bool successfulInstall() const = 0;

    // How a page announces a change of the frame's values.
    virtual void announce(SetupProperty property) = 0;
    virtual void nextView() = 0;
    virtual void previousView() = 0;
};
