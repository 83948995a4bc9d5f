// The automation plug-in's entry: one plug-in object per load, every failure turned into a result.
#pragma once

#include "plugin/automation/AutomationPlugin.h"

#include <cstdint>

using PluginAllocator = AutomationPlugin* (*)(SPPlugin* pluginRef);

// Creates the product's plug-in object on the heap; null when memory runs out.
AutomationPlugin* AllocatePlugin(SPPlugin* pluginRef);

// What the exported AutoPluginMain does, with the allocator as a parameter so that tests can give
// their own objects. For every message: the message's basic suite becomes the process-wide one;
// the object in the globals slot is taken, or created with allocate and stored there when the
// slot is empty; the object routes the message. After a successful unload, or a failed unload or
// reload, the object is deleted and the slot cleared. An object in the slot that this load did
// not create answers 'PARM' and is never touched. No exception leaves: an AutomationResult
// answers its code, std::bad_alloc '!MEM', anything else 'PARM'.
int32_t RunAutomationEntry(
    const char* caller, const char* selector, void* message, PluginAllocator allocate) noexcept;
