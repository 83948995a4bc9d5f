// The licence page's controller.
#include "installer/LicenseController.h"

#include "installer/ISetup.h"
#include "installer/InstallerStrings.h"

using InstallerStrings::Localized;

// Holds the user on the page until the licence is agreed to. didEnterWithModel stores the setup
// object whose services supply the alert, so it must run before canProceed can ask. Agreement is
// kept in hasAgreed, which nothing here resets.
LicenseController::LicenseController(QObject* parent)
    : StepController(parent)
{
}

bool LicenseController::canProceed(int direction)
{
    if (direction < 0 || hasAgreed)
        return true;
    AlertRequest alert;
    alert.messageText = Localized(QStringLiteral("agree_message"));
    alert.informativeText = Localized(QStringLiteral("agree_information"));
    alert.buttons = QStringList { Localized(QStringLiteral("agree_button")),
        Localized(QStringLiteral("disagree_button")) };
    // Index 0 is the agree button because it is listed first; without a main controller no alert
    // is shown and forward stays refused.
    if (mainController && mainController->services().alerts->Present(alert) == 0)
        hasAgreed = true;
    return hasAgreed;
}

void LicenseController::didProceed(int) { }

void LicenseController::didEnterWithModel(StepModel*, ISetup* main, int)
{
    mainController = main;
}

void LicenseController::sheetDidEnd(int returnCode)
{
    if (returnCode == 1000)
        hasAgreed = true;
}
