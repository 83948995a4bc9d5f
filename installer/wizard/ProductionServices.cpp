// Real services of the installer.
#include "installer/wizard/ProductionServices.h"

#include "imaging/gui/MessageBoxAlertPresenter.h"

#include <QDesktopServices>

InstallerServices MakeProductionServices()
{
    InstallerServices services;
    services.alerts = std::make_shared<MessageBoxAlertPresenter>();
    services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.sleeper = RealSleeper();
    return services;
}
