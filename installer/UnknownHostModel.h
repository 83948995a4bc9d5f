// The custom folder the user names on the hosts page: it takes the plug-in files only.
#pragma once

#include "installer/HostModel.h"

// Lets a plain folder take part in the host list as if it were an application, answering from
// fields that the setters can change at any time.
class UnknownHostModel : public HostModel {
public:
    // Plug-ins on, scripts and panels off, not selected.
    explicit UnknownHostModel(const QString& plugInPath);

    // The localized "custom_path".
    QString hostName() const override;
    // Null, as no application belongs to the folder.
    QString appPath() const override { return QString(); }
    QString plugInPath() const override { return plugInFolder; }
    QString scriptsPath() const override { return scriptsFolder; }
    QString panelsPath() const override { return panelsFolder; }
    // Nothing is looked up here: the folder counts as installed even if it does not exist.
    bool hostIsInstalled() const override { return true; }
    bool shouldInstallScripts() const override { return installScripts; }
    bool shouldInstallPanels() const override { return installPanels; }
    // The same for each custom folder, so it does not order two of them between themselves.
    int displaySortOrder() const override { return 6000; }

    bool shouldInstallPlugIns() const { return installPlugIns; }
    void setPlugInPath(const QString& path) { plugInFolder = path; }
    void setShouldInstallScripts(bool value) { installScripts = value; }
    void setShouldInstallPanels(bool value) { installPanels = value; }
    void setShouldInstallPlugIns(bool value) { installPlugIns = value; }
    void setScriptsPath(const QString& path) { scriptsFolder = path; }
    void setPanelsPath(const QString& path) { panelsFolder = path; }

private:
    QString plugInFolder;
    bool installScripts = false;
    bool installPanels = false;
    bool installPlugIns = true;
    // Both stay null until their setters are called, matching the two flags that start as false.
    QString scriptsFolder;
    QString panelsFolder;
};
