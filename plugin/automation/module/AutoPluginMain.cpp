// The one symbol the automation plug-in's library exports.
#include "plugin/automation/AutomationBundle.h"
#include "plugin/automation/AutomationEntry.h"

extern "C" __attribute__((visibility("default"))) int32_t AutoPluginMain(
    const char* caller, const char* selector, void* message)
{
    RegisterOwnBundleStrings();
    return RunAutomationEntry(caller, selector, message, AllocatePlugin);
}
