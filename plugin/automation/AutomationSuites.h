// The host's basic suite of the current message and the host suites the automation plug-in holds.
#pragma once

#include "plugin/hostabi/AutomationInterface.h"

#include <cstdint>

// The basic suite of the latest message; null when the host gave none. Every suite is acquired
// and released through it.
void SetBasicSuite(AutomationBasicSuite* basic);
AutomationBasicSuite* BasicSuite();

// Compares two of the host's texts with the basic suite's comparison, or byte for byte without a
// basic suite. A null text equals nothing.
bool HostTextsEqual(const char* text1, const char* text2);

// The host suites, each acquired on first use by its name and version and then held until
// ReleaseSuites. Without a basic suite the use throws AutomationResult('Parm'); a suite the host
// refuses throws AutomationResult with the host's code, which the holder keeps (LastSuiteError).
const FullActionDescriptorSuite2& DescriptorSuite();
const ActionControlSuite2& ControlSuite();
const ActionReferenceSuite2& ReferenceSuite();
const ActionListSuite1& ListSuite();
const ZStringSuite1& ZStringSuite();

// The result of the latest acquisition of the suite called name (0 before any).
SuiteError LastSuiteError(const char* name);

// Returns every held suite to the host and empties the holders, so the next use acquires afresh.
void ReleaseSuites();

// Acquires a suite only to learn whether the host offers it, and gives it back at once: 0, the
// host's code, or 'Parm' without a basic suite.
SuiteError CheckSuiteOffered(const char* name, int32_t version);
