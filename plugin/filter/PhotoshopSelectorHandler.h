// The filter plug-in's host calls: the selector dispatcher, the three steps of a run (start,
// continue, finish) and the recorded parameters (parameter block and scripting descriptor).
#pragma once

#include "base/IntRect.h"
#include "plugin/filter/FilterGlobals.h"
#include "plugin/filter/PluginParameters.h"
#include "plugin/hostabi/HostInterface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The run's one FilterGlobals: made by the first call that finds none, deleted by finish (or by a
// start or finish that fails).
extern std::unique_ptr<FilterGlobals> gFilterGlobals;
// The run's result as finish answers it: written by a start that fails and by continue.
extern int16_t selector_result;

// One host call. Selector 0 (about) touches nothing. Every other selector stores the record,
// acquires the suites for the call and releases them before returning, whatever happens. Inside,
// std::runtime_error becomes -1, std::bad_alloc -108 and any other exception -1: nothing leaves
// towards the host.
void FilterHandleSelector(
    short selector, FilterRecord* record, intptr_t* data, short* result, int initArgument);

// The running system's version (the kernel release) is at least major.minor.third: the first
// component that differs decides.
bool MacOSVersionNumberAtLeast(int major, int minor, int third);
// The comparison itself, on a release text such as "6.1.0-18-amd64" (missing numbers are 0).
bool VersionTextAtLeast(const std::string& release, int major, int minor, int third);

class PhotoshopSelectorHandler {
public:
    PhotoshopSelectorHandler() = delete;

    static void AcquireSuites();
    static void ReleaseSuites();

    static int16_t DoParameters();
    // The system requirement; lowers maxSpace to at most 50 MiB. 0, or 1 after the alert.
    static int16_t DoPrepare();
    static int16_t DoStart();
    static int16_t DoContinue();
    static int16_t DoFinish();

    static bool CheckRequirements();
    // Locked transparency (filter cases 6 and 7) or input and output alpha that differ: false,
    // after the editable-transparency alert unless quiet.
    static bool CanProcess(const IntRect& rect, bool unused, bool quiet);
    static void DisplayErrorMessage(const std::string& text);

    // ---- Recorded parameters
    // The parameter block replaces the map when it unflattens; any failure leaves the map as it
    // was.
    static void ReadParametersFromHostParameterBlock(PluginParameters& parameters);
    // Applies the scripting descriptor: progress share, automation replay, skip-rendering flag,
    // and (unless it is an automation replay) the map's contents.
    static void ReadParametersFromHostScriptingSystem(PluginParameters& parameters);
    static void WriteParametersToHostScriptingSystem(const PluginParameters& parameters);
    static void WriteParametersToHostParameterBlock(const PluginParameters& parameters);
    static void WriteNewLayerParametersToHostScriptingSystem(
        const PluginParameters& parameters, HostDescriptor descriptor);

    // UTF-16 units to UTF-8 and back; text that is not valid (an unpaired surrogate, malformed
    // UTF-8) gives an empty result.
    static std::string toUtf8(const std::vector<uint16_t>& units);
    static std::vector<uint16_t> toUnicode(const std::string& text);

    // ---- Test seams
    // Makes the run object for a run (the default makes one with default connection settings).
    static void SetFilterGlobalsFactoryForTests(std::function<std::unique_ptr<FilterGlobals>()> factory);
    // Replaces the system's release text; empty puts the real one back.
    static void SetSystemReleaseForTests(const std::string& release);
    // Whether the current run reached its server (connect or attach) and whether it launched it.
    static bool RunLinkedForTests();
};

// Reads 'Ssps' and 'Sspe' into ProgressStart and ProgressEnd when both are finite doubles with
// 0 ≤ start ≤ end ≤ 1.
void CheckProgressBoundaries(HostDescriptor descriptor);
