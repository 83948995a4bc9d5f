// A Fireworks host: the "Plug-Ins" folder of a named folder in the applications folder.
// Nothing in the installer creates one.
#pragma once

#include "installer/HostModel.h"

class FireworksHostModel : public HostModel {
public:
    // Installed when its plug-in folder exists; starts selected.
    explicit FireworksHostModel(const QString& folderName);

    QString hostName() const override { return name; }
    QString appPath() const override { return applicationFolder; }
    QString plugInPath() const override { return plugInFolder; }
    bool hostIsInstalled() const override { return installed; }
    // Plug-ins only: no scripts, no panels.
    int displaySortOrder() const override { return 4000; }

private:
    QString name;
    QString applicationFolder;
    QString plugInFolder;
    bool installed = false;
};
