// The product's automation plug-in object: construction and the Do It handler.
#include "plugin/automation/TolvanAutomationPlugin.h"

#include "plugin/automation/AutomationSuites.h"

TolvanAutomationPlugin::TolvanAutomationPlugin(SPPlugin* pluginRef)
    : AutomationPlugin(pluginRef)
{
}

TolvanAutomationPlugin::~TolvanAutomationPlugin() = default;

int32_t TolvanAutomationPlugin::DoIt(PSActionsPlugInMessage* message)
{
    // Only a check that the host offers the suite; nothing uses it, so it goes back at once.
    lastError = CheckSuiteOffered(kBufferSuiteName, 1);
    if (lastError != 0)
        return lastError;
    actionsMessage = message;
    return 0;
}
