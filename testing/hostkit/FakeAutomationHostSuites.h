// The suite tables of the stand-in host's automation side.
#pragma once

#include "plugin/hostabi/AutomationInterface.h"

#include <string>

// The basic suite: acquisition and release through the active FakeAutomationHost, and byte-wise
// text comparison.
AutomationBasicSuite AutomationHostBasicSuite();
// The table of a suite the host offers, or null.
const void* AutomationHostSuiteTable(const std::string& name, int32_t version);
