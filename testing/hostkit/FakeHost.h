// The stand-in host image editor: it loads a filter plug-in, hands it a filter record over a fake
// document, serves its requests, procedures and suites, and plays a user's actions.
#pragma once

#include "base/IntRect.h"
#include "plugin/hostabi/HostInterface.h"
#include "testing/hostkit/FakeDocument.h"
#include "testing/hostkit/HostColorServices.h"
#include "testing/hostkit/HostDescriptors.h"
#include "testing/hostkit/HostHandleTable.h"
#include "testing/hostkit/PluginLoader.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One host per process at a time: the record's procedures are plain C functions that reach the
// host through Active(). A run follows the protocol stated in the host interface header; the
// host records what the plug-in asked of it, what it broke (violations) and what it left
// behind (Audit).
//
// Requests are served at their rate, taking the top-left sample of each cell, with the planes
// asked for. An in request must lie within the image at its rate, an out request within the
// image, a mask request within the filter rectangle (at the mask rate) and needs a selection;
// anything else is refused with -1 and recorded as a violation. Written pixels are taken at
// the next advanceState or when the selector returns; while autoMask is set they are blended
// through the selection: old + (new - old) × s / 255, integers rounded to the nearest.
class FakeHost {
public:
    enum class RunMode {
        Interactive, // from the menu: no descriptor, dialogs shown
        Played, // an action plays: the descriptor, no dialogs, 'plip' 1
        PlayedWithDialogs, // an action plays with its dialogs: the descriptor, 'plip' 1
        RepeatLast, // the last filter again: its kept parameter block, no descriptor, no dialogs
    };

    struct SelectorCall {
        int16_t selector;
        int16_t result;
    };
    struct RunOutcome {
        int16_t result = 0;
        std::vector<SelectorCall> calls;
        // Buffers the plug-in still held when the run ended.
        int buffersLeft = 0;
    };
    struct Request {
        char kind; // 'i', 'o' or 'm'
        IntRect rect;
        int loPlane;
        int hiPlane;
        HostFixed rate;
        bool served;
    };
    struct ProgressCall {
        int32_t done;
        int32_t total;
    };
    struct DisplayCall {
        VRect sourceRect;
        int32_t row;
        int32_t column;
    };
    struct PortRead {
        bool throughSuite;
        VRect writeRect;
    };

    explicit FakeHost(FakeDocument document);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    static FakeHost* Active();

    // ---- The plug-in
    void LoadPackage(const std::string& packagePath);
    void LoadLibrary(const std::string& libraryPath, const std::string& symbol);
    // A plug-in linked into the test itself.
    void UseEntry(FilterEntryProc entry);
    const PluginLoader* Loader() const { return loader.get(); }

    // ---- The document
    FakeDocument& Document() { return document; }
    const FakeDocument& Document() const { return document; }
    // Another document becomes the active one; the plug-in and its kept state stay.
    void SwitchDocument(FakeDocument next);

    // ---- Runs
    // One filter run by the protocol. On a non-zero result the document is put back as it was.
    RunOutcome Run(RunMode mode, const DescriptorContent& descriptor = {});
    // The pieces of a run, for tests that drive the plug-in's code in process: the record as at
    // the start of a run, one selector call, and the end of the run.
    FilterRecord* PrepareRecord(
        RunMode mode = RunMode::Interactive, const DescriptorContent& descriptor = {});
    int16_t CallSelector(int16_t selector, int16_t initialResult = 0);
    RunOutcome FinishRun(int16_t result);
    FilterRecord* Record() { return &record; }
    // Called on the record after it is built, to take procedures away or change fields.
    std::function<void(FilterRecord&)> adjustRecord;
    // Called before every selector call, with the selector: what a test does between two calls.
    std::function<void(int16_t selector)> beforeSelector;
    // The descriptor the last run left (null when none), and the kept parameter block's bytes.
    const DescriptorContent* RecordedDescriptor() const { return recorded ? &*recorded : nullptr; }
    std::vector<uint8_t> ParameterBlock() const;

    // ---- Script
    // The k-th abort poll from now (counted from 1) and every later one answer stop.
    void CancelAtPoll(int poll) { cancelPoll = abortPolls + poll; }
    // Every abort poll from the first at which cancelled() is true answers stop.
    void CancelWhen(std::function<bool()> cancelled) { cancelTest = std::move(cancelled); }
    // The k-th advanceState call from now (counted from 1) answers code instead of serving.
    void FailAdvanceStateAt(int call, int16_t code) { advanceFailures[advanceCalls + call] = code; }
    // The user cancels in the host at the k-th advanceState call from now.
    void CancelAtAdvanceState(int call) { FailAdvanceStateAt(call, kHostErrUserCanceled); }
    void RefuseSuite(const std::string& name, int32_t version) { refusedSuites.insert({ name, version }); }
    void RefuseProperty(uint32_t key) { refusedProperties.push_back(key); }
    void RegisterEntry(const std::string& key, DescriptorContent content);
    void DropEntry(const std::string& key);
    // The registry's Get answers code (and no descriptor) while it is not 0.
    void SetRegistryGetError(SuiteError code) { registryGetError = code; }
    void SetDisplayPixelsError(HostError code) { displayError = code; }
    HostColorServices& ColorServices() { return colors; }
    HostDescriptors& Descriptors() { return descriptors; }
    HostHandleTable& Handles() { return handles; }
    int32_t hostVersion = 0x00010000;
    std::string hostIdentity = "org.tolvan.standin-host";
    int32_t maxSpace = 256 << 20;

    // ---- What happened
    const std::vector<std::string>& Violations() const { return violations; }
    const std::vector<Request>& Requests() const { return requests; }
    const std::vector<ProgressCall>& Progress() const { return progress; }
    const std::vector<int>& WatchCursor() const { return watchCursor; }
    const std::vector<DisplayCall>& DisplayCalls() const { return displayCalls; }
    const std::vector<PortRead>& PortReads() const { return portReads; }
    int AbortPolls() const { return abortPolls; }
    int AdvanceStateCalls() const { return advanceCalls; }
    int Acquisitions(const std::string& name, int32_t version) const;
    int Releases(const std::string& name, int32_t version) const;
    // in, out and mask buffers handed out and not yet taken back.
    int OutstandingBuffers() const;
    // Everything left behind or misused, one line each: handles other than those the record
    // holds for the host, buffers, descriptors, ZStrings, suites still held, and the problems
    // of the handle table and the descriptor store. Empty when clean.
    std::string Audit() const;

    // ---- Served through the record's procedures and suites (the C entry points call these)
    HostError AdvanceState();
    uint8_t TestAbort();
    void UpdateProgress(int32_t done, int32_t total);
    HostError GetProperty(
        uint32_t signature, uint32_t key, int32_t index, intptr_t* simple, HostHandle* complex);
    HostError SetProperty(
        uint32_t signature, uint32_t key, int32_t index, intptr_t simple, HostHandle complex);
    HostError DisplayPixels(
        const PSPixelMap* source, const VRect* sourceRect, int32_t row, int32_t column, void* target);
    HostError ReadPortPixels(bool throughSuite, const VRect* writeRect, VRect* wroteRect);
    SuiteError AcquireSuite(const char* name, int32_t version, const void** suite);
    SuiteError ReleaseSuite(const char* name, int32_t version);
    SuiteError RegistryGet(const char* key, HostDescriptor* descriptor);

private:
    struct Served {
        std::vector<uint8_t> bytes;
        IntRect rect;
        std::vector<int> planes; // document planes, in buffer order
        bool live = false;
    };

    void BuildRecord(RunMode mode, const DescriptorContent& descriptor);
    void BuildChannelLists();
    bool Using32Bit() const;
    VRect ReadRect(const Rect& narrow, const VRect& wide) const;
    bool AnyRequest() const;
    // Takes written pixels back and drops every handed-out buffer.
    void TakeBackBuffers();
    HostError Serve();
    void Violation(std::string text);
    std::vector<int> InputPlanes() const;
    std::vector<int> OutputPlanes() const;

    FakeDocument document;
    std::optional<FakeDocument> snapshot;
    std::unique_ptr<PluginLoader> loader;
    FilterEntryProc entry = nullptr;
    intptr_t pluginData = 0;

    FilterRecord record {};
    HandleProcs handleProcs {};
    BufferProcs bufferProcs {};
    PropertyProcs propertyProcs {};
    ChannelPortProcs channelPortProcs {};
    HostBasicSuite basicSuite {};
    DescriptorParameters descriptorParameters {};
    BigDocumentInfo bigDocument {};
    ReadImageDocumentDesc documentInfo {};
    std::vector<std::unique_ptr<ReadChannelDesc>> channelDescs;
    std::vector<std::string> channelNames;
    IntRect imageRect; // the filter's image in document coordinates
    bool playingAction = false;
    bool inRun = false;
    bool inCall = false;

    Served in;
    Served out;
    Served mask;

    HostHandleTable handles;
    HostDescriptors descriptors;
    HostColorServices colors;
    HostHandle keptParameters = nullptr;
    std::optional<DescriptorContent> recorded;

    int cancelPoll = 0;
    std::map<int, int16_t> advanceFailures;
    std::set<std::pair<std::string, int32_t>> refusedSuites;
    std::vector<uint32_t> refusedProperties;
    SuiteError registryGetError = 0;
    HostError displayError = 0;

    std::vector<std::string> violations;
    std::vector<Request> requests;
    std::vector<ProgressCall> progress;
    std::vector<int> watchCursor;
    std::vector<DisplayCall> displayCalls;
    std::vector<PortRead> portReads;
    std::map<std::pair<std::string, int32_t>, int> acquired;
    std::map<std::pair<std::string, int32_t>, int> released;
    std::vector<SelectorCall> calls;
    int abortPolls = 0;
    std::function<bool()> cancelTest;
    int advanceCalls = 0;
};
