// The entry logic behind AutoPluginMain: the object of this load, routing and result codes.
#include "plugin/automation/AutomationEntry.h"

#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/AutomationSuites.h"
#include "plugin/automation/TolvanAutomationPlugin.h"

#include <new>

namespace {

// True while an object created by this load of the library exists.
bool unloaded = false;

void DeleteObject(AutomationPlugin* plugin, SPMessageData* data)
{
    delete plugin;
    data->globals = nullptr;
    unloaded = false;
}

} // namespace

AutomationPlugin* AllocatePlugin(SPPlugin* pluginRef)
{
    return new (std::nothrow) TolvanAutomationPlugin(pluginRef);
}

int32_t RunAutomationEntry(
    const char* caller, const char* selector, void* message, PluginAllocator allocate) noexcept
{
    if (message == nullptr)
        return kResultBadParameter;
    auto* data = static_cast<SPMessageData*>(message);
    SetBasicSuite(data->basic);

    AutomationPlugin* plugin = static_cast<AutomationPlugin*>(data->globals);
    // Only an object of this load is ever called or deleted: anything else in the slot may
    // belong to code that is no longer mapped.
    bool ours = false;
    int32_t result = 0;
    try {
        if (plugin == nullptr) {
            plugin = allocate(data->self);
            if (plugin == nullptr) {
                result = kResultNoMemory;
            } else {
                data->globals = plugin;
                unloaded = true;
                ours = true;
            }
        } else if (!unloaded) {
            result = kResultBadParameter;
        } else {
            ours = true;
        }
        if (ours) {
            result = plugin->Message(caller, selector, message);
            if (result == 0 && AutomationPlugin::IsUnloadMsg(caller, selector))
                DeleteObject(plugin, data);
        }
    } catch (const AutomationResult& failure) {
        result = static_cast<int32_t>(failure.Code());
    } catch (const std::bad_alloc&) {
        result = kResultNoMemory;
    } catch (...) {
        result = kResultBadParameter;
    }
    if (result != 0 && ours
        && (AutomationPlugin::IsUnloadMsg(caller, selector)
            || AutomationPlugin::IsReloadMsg(caller, selector)))
        DeleteObject(plugin, data);
    return result;
}
