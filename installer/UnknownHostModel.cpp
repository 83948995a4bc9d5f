// The custom-folder host.
#include "installer/UnknownHostModel.h"

#include "installer/InstallerStrings.h"

// Keeps the folder it is given and looks its display name up anew on each call.
UnknownHostModel::UnknownHostModel(const QString& plugInPath)
    : plugInFolder(plugInPath)
{
}

QString UnknownHostModel::hostName() const
{
    return InstallerStrings::Localized(QStringLiteral("custom_path"));
}
