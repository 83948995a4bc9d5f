// The licence page's model.
#include "installer/LicenseModel.h"

#include "installer/InstallerStrings.h"

// Loads the licence and both labels once, at construction; the getters then hand out these stored
// texts without another lookup.
LicenseModel::LicenseModel(QObject* parent)
    : StepModel(parent)
    , license(InstallerStrings::ResourceText(QStringLiteral("license.txt")))
    , mainLabel(InstallerStrings::Localized(QStringLiteral("license_instructions")))
    , stepIndicatorLabel(InstallerStrings::Localized(QStringLiteral("license_blue_dot")))
{
}
