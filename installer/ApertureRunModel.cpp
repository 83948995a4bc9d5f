// The stand-alone start page's model.
#include "installer/ApertureRunModel.h"

#include "installer/InstallerStrings.h"
#include "installer/PlugInFilesModel.h"

// Loads the page's three texts once at construction, so the text getters only hand back stored
// strings, while backgroundImage() builds its path afresh from the install path on each call.
ApertureRunModel::ApertureRunModel(QObject* parent)
    : StepModel(parent)
    , mainLabel(InstallerStrings::Localized(QStringLiteral("aperture_title")))
    , stepIndicatorLabel(InstallerStrings::Localized(QStringLiteral("aperture_blue_dot")))
    , informative(InstallerStrings::ResourceText(QStringLiteral("aperture.html")))
{
}

QString ApertureRunModel::backgroundImage() const
{
    return PlugInFilesModel().standAloneAppsInstallPath() + QStringLiteral("/Aperture.app");
}
