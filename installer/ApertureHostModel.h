// An Aperture host: a fixed folder in the applications folder, with no plug-in folder.
// Nothing in the installer creates one.
#pragma once

#include "installer/HostModel.h"

class ApertureHostModel : public HostModel {
public:
    // Installed when "Aperture" exists in the applications folder; starts selected.
    ApertureHostModel();

    QString hostName() const override { return QStringLiteral("Aperture"); }
    QString appPath() const override { return applicationFolder; }
    QString plugInPath() const override { return QString(); }
    bool hostIsInstalled() const override { return installed; }
    int displaySortOrder() const override { return 5000; }

private:
    QString applicationFolder;
    bool installed = false;
};
