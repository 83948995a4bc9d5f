// The logging registrar.
#include "installer/ApplicationRegistrar.h"

#include "base/ConsoleWriter.h"

// Meets the registrar interface with console lines alone: registration logs the path and reports
// 0, the success status, removing a quarantine mark does nothing, and the refresh logs one line.
ApplicationRegistrar::~ApplicationRegistrar() = default;

int LoggingApplicationRegistrar::registerApplication(const QString& path)
{
    QV_WriteToConsole(QStringLiteral("installed application %1 (no registration needed)").arg(path));
    return 0;
}

void LoggingApplicationRegistrar::removeQuarantine(const QString&) { }

void LoggingApplicationRegistrar::refreshRegistry()
{
    QV_WriteToConsole(QStringLiteral("application registry: nothing to refresh"));
}
