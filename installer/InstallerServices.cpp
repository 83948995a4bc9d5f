// The real services a test or a program did not replace.
#include "installer/InstallerServices.h"

#include "installer/ApplicationRegistrar.h"
#include "installer/FileOperations.h"
#include "installer/HelperSessionRunner.h"
#include "installer/InstallerConfiguration.h"
#include "installer/ProcessList.h"

// Fills six of the members, and only where they are empty, so whatever a caller injected
// beforehand is kept and a second call replaces nothing. The first five get a ready object at
// once, while authorization gets a function that does its work when called.
void CompleteServices(InstallerServices& services)
{
    if (!services.sleeper)
        services.sleeper = RealSleeper();
    if (!services.alerts)
        services.alerts = std::make_shared<ConsoleAlertPresenter>();
    if (!services.fileOperations)
        services.fileOperations = std::make_shared<LocalFileOperations>();
    if (!services.registrar)
        services.registrar = std::make_shared<LoggingApplicationRegistrar>();
    if (!services.processList)
        services.processList = std::make_shared<ProcProcessList>();
    if (!services.obtainAuthorization) {
        // The configuration is read at the time of each request, not when the services are
        // completed, so a later change of the current configuration still counts.
        services.obtainAuthorization = []() -> std::unique_ptr<PrivilegedRunner> {
            const InstallerConfiguration& configuration = InstallerConfiguration::current();
            if (!HelperSessionRunner::IsAvailable(configuration.privilegeTool, configuration.helperPath))
                return nullptr;
            return std::make_unique<HelperSessionRunner>(
                configuration.privilegeTool, configuration.helperPath);
        };
    }
}
