// The base of the automation plug-in object: one host message becomes one call of a handler.
#pragma once

#include "plugin/hostabi/AutomationInterface.h"

#include <cstdint>

// One object per load of the plug-in, kept in the host's globals slot between messages (see
// AutoPluginMain). Handlers answer 0 or a result code for the host; a handler may also throw
// AutomationResult, whose code the entry point answers.
class AutomationPlugin {
public:
    explicit AutomationPlugin(SPPlugin* pluginRef);
    // Releases the host suites, so that the next object acquires them afresh.
    virtual ~AutomationPlugin();
    AutomationPlugin(const AutomationPlugin&) = delete;
    AutomationPlugin& operator=(const AutomationPlugin&) = delete;

    virtual int32_t DoIt(PSActionsPlugInMessage* message);
    virtual int32_t StartupPlugin(SPInterfaceMessage* message);
    virtual int32_t ShutdownPlugin(SPInterfaceMessage* message);
    // Releases the host suites.
    virtual int32_t UnloadPlugin(SPInterfaceMessage* message);
    virtual int32_t ReloadPlugin(SPInterfaceMessage* message);
    // There is no about box.
    virtual int32_t About(SPInterfaceMessage* message);
    // Routes the message to its handler by caller and selector and answers the handler's result,
    // or '!MSG' for a pair without a handler.
    virtual int32_t Message(const char* caller, const char* selector, void* message);

    static bool IsReloadMsg(const char* caller, const char* selector);
    static bool IsUnloadMsg(const char* caller, const char* selector);
    static void ReleaseSuites();

protected:
    SPPlugin* pluginRef;
    // The result of the last host call the plug-in keeps (suite check in Do It, property reads).
    int32_t lastError = 0;
    // The Do It message being handled.
    PSActionsPlugInMessage* actionsMessage = nullptr;
};
