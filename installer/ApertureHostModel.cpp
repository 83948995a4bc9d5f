// The Aperture host.
#include "installer/ApertureHostModel.h"

#include "installer/PlugInFilesModel.h"

#include <QFileInfo>

// applicationFolder is declared before installed, so it is already set when the existence check
// reads it.
ApertureHostModel::ApertureHostModel()
    : applicationFolder(PlugInFilesModel().standAloneAppsInstallPath() + QStringLiteral("/Aperture"))
    , installed(QFileInfo(applicationFolder).exists())
{
    selected = true;
}
