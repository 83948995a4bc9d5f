// Routing of host messages to the automation plug-in's handlers.
#include "plugin/automation/AutomationPlugin.h"

#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/AutomationSuites.h"

// Turns a caller and selector pair into a call of one virtual handler. Message picks the group by
// caller and then compares selectors inside it. The handlers here answer 0 without doing anything,
// except the unload one, which first gives the suites back. IsUnloadMsg and IsReloadMsg repeat the
// comparison without an object, so the entry point can decide whether to delete it.
AutomationPlugin::AutomationPlugin(SPPlugin* pluginRef)
    : pluginRef(pluginRef)
{
}

AutomationPlugin::~AutomationPlugin()
{
    // Covers deletion after a failed reload, where no handler here released anything. After
    // UnloadPlugin the holders are already empty and this call finds nothing to return.
    ReleaseSuites();
}

int32_t AutomationPlugin::DoIt(PSActionsPlugInMessage*)
{
    return 0;
}

int32_t AutomationPlugin::StartupPlugin(SPInterfaceMessage*)
{
    return 0;
}

int32_t AutomationPlugin::ShutdownPlugin(SPInterfaceMessage*)
{
    return 0;
}

int32_t AutomationPlugin::UnloadPlugin(SPInterfaceMessage*)
{
    ReleaseSuites();
    return 0;
}

int32_t AutomationPlugin::ReloadPlugin(SPInterfaceMessage*)
{
    return 0;
}

int32_t AutomationPlugin::About(SPInterfaceMessage*)
{
    return 0;
}

int32_t AutomationPlugin::Message(const char* caller, const char* selector, void* message)
{
    auto* interfaceMessage = static_cast<SPInterfaceMessage*>(message);
    if (HostTextsEqual(caller, kAutomationCallerAccess)) {
        if (HostTextsEqual(selector, kAutomationSelectorUnload))
            return UnloadPlugin(interfaceMessage);
        if (HostTextsEqual(selector, kAutomationSelectorReload))
            return ReloadPlugin(interfaceMessage);
    } else if (HostTextsEqual(caller, kAutomationCallerInterface)) {
        if (HostTextsEqual(selector, kAutomationSelectorAbout))
            return About(interfaceMessage);
        if (HostTextsEqual(selector, kAutomationSelectorStartup))
            return StartupPlugin(interfaceMessage);
        if (HostTextsEqual(selector, kAutomationSelectorShutdown))
            return ShutdownPlugin(interfaceMessage);
    } else if (HostTextsEqual(caller, kAutomationCallerActions)) {
        if (HostTextsEqual(selector, kAutomationSelectorDoIt))
            return DoIt(static_cast<PSActionsPlugInMessage*>(message));
    }
    // A known caller with an unknown selector falls through to here as well, and so does a null
    // caller or selector.
    return kResultUnknownMessage;
}

bool AutomationPlugin::IsReloadMsg(const char* caller, const char* selector)
{
    return HostTextsEqual(caller, kAutomationCallerAccess)
        && HostTextsEqual(selector, kAutomationSelectorReload);
}

bool AutomationPlugin::IsUnloadMsg(const char* caller, const char* selector)
{
    return HostTextsEqual(caller, kAutomationCallerAccess)
        && HostTextsEqual(selector, kAutomationSelectorUnload);
}

// The leading :: reaches the free function; without it the name would find this member and recurse
// without end.
void AutomationPlugin::ReleaseSuites()
{
    ::ReleaseSuites();
}
