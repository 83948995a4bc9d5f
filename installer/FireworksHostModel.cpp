// The Fireworks host.
#include "installer/FireworksHostModel.h"

#include "installer/PlugInFilesModel.h"

#include <QDir>
#include <QFileInfo>

// Looks at the disk once, here, so a "Plug-Ins" folder created later does not change
// hostIsInstalled(). The plug-in path and the check each use the member declared before them.
FireworksHostModel::FireworksHostModel(const QString& folderName)
    : name(folderName)
    , applicationFolder(
          QDir::cleanPath(PlugInFilesModel().standAloneAppsInstallPath() + QLatin1Char('/') + folderName))
    , plugInFolder(applicationFolder + QStringLiteral("/Plug-Ins"))
    , installed(QFileInfo(plugInFolder).isDir())
{
    selected = true;
}
