// The install page's model.
#include "installer/InstallFilesModel.h"

#include "base/ConsoleWriter.h"
#include "installer/InstallerStrings.h"

using InstallerStrings::Localized;

// Loads the page's texts once at construction, then lets the running install replace the
// informative one, announcing it through textsChanged().
InstallFilesModel::InstallFilesModel(QObject* parent)
    : StepModel(parent)
    , mainLabel(Localized(QStringLiteral("copy_files_title")).arg(InstallerStrings::CompanyName()))
    , stepIndicatorLabel(Localized(QStringLiteral("copy_files_blue_dot")))
    , informative(Localized(QStringLiteral("copy_files_text")))
{
    if (mainLabel.isEmpty())
        QV_WriteToConsole("can't create mainLabelText in InstallFilesModel init()");
}

void InstallFilesModel::setInformativeText(const QString& text)
{
    informative = text;
    // Emitted even if the text is unchanged; the title and step label stay as loaded.
    emit textsChanged();
}
