// The result page's model.
#include "installer/ResultPageModel.h"

#include "installer/InstallerStrings.h"

using InstallerStrings::Localized;

// Loads both outcome texts once, then switches between them; the text shown and the failure flag
// behind the image change together before textsChanged is sent.
ResultPageModel::ResultPageModel(QObject* parent)
    : StepModel(parent)
    , mainLabel(Localized(QStringLiteral("result_title")))
    , stepIndicatorLabel(Localized(QStringLiteral("result_blue_dot")))
    , successText(InstallerStrings::ResourceText(QStringLiteral("success.html")))
    , failureText(Localized(QStringLiteral("install_failed")).arg(InstallerStrings::CompanyName()))
{
    // Success is the starting state and matches failure being false, so text and image agree
    // before either switch is called.
    informative = successText;
}

void ResultPageModel::useFailText()
{
    informative = failureText;
    failure = true;
    emit textsChanged();
}

void ResultPageModel::useSuccessText()
{
    informative = successText;
    failure = false;
    emit textsChanged();
}

QString ResultPageModel::backgroundImage() const
{
    return failure ? QStringLiteral("Installer_Error") : QStringLiteral("checkmark");
}
