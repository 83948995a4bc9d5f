// The stand-in host's automation side: it loads an automation plug-in, sends it the host's
// messages, serves its suites, answers property reads and plays its commands on layered documents.
#pragma once

#include "plugin/hostabi/AutomationInterface.h"
#include "testing/hostkit/FakeLayeredDocument.h"
#include "testing/hostkit/HostDescriptors.h"
#include "testing/hostkit/PluginLoader.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One command as the host received it.
struct AutomationPlay {
    DescriptorEventID event = 0;
    bool hasDescriptor = false;
    DescriptorContent descriptor;
    int32_t option = 0;
    SuiteError result = 0;
};

// One host at a time: the suites are plain C functions that reach it through Active().
//
// Reads: a reference names the active document ('Dcmn'), a layer ('Lyr ' by layer index, or the
// target one), a saved path ('Path' by index, readable or not), the work path ('WrPt' of class
// 'Path') or the background ('Bckg' of class 'BckL'). A property element answers that property
// alone; an object answers all of its properties. A layer's 'ItmI' is its layer index, plus 1 when
// the document has a background. Reading what does not exist fails with -1.
//
// Commands: 'FltI' flattens; 'CnvS' and 'ImgS' resize (pixels only, anchored at the top-left);
// 'slct' selects a layer, the target layer's mask, a channel, the composite of the mode, or a
// history state (the current one: back to the state before the latest command, which is dropped;
// the previous or the next one: stepping through the history); 'Dplc' makes a copy of the active
// document the active one; 'setd' drops the selection or sets the layer locks it names (the
// others keep); 'move' shifts and 'Trnf' scales the target layer's box (about 'Pstn'); 'Shw ' and
// 'Hd  ' show and hide the listed layers. Each edit is one history entry of the document. A
// command the host cannot carry out fails with -1 and is recorded as a violation; events the host
// does not know go to otherEvents.
class FakeAutomationHost {
public:
    explicit FakeAutomationHost(FakeLayeredDocument document);
    ~FakeAutomationHost();
    FakeAutomationHost(const FakeAutomationHost&) = delete;
    FakeAutomationHost& operator=(const FakeAutomationHost&) = delete;

    static FakeAutomationHost* Active();

    // ---- The plug-in
    void LoadPackage(const std::string& packagePath);
    const PluginLoader* Loader() const { return loader.get(); }
    // One interface message through the loaded entry point. The globals slot carries over.
    int32_t Send(const char* caller, const char* selector);
    struct DoItOutcome {
        int32_t result = 0;
        // The descriptor the event holds afterwards (the one the host records); none when empty.
        std::optional<DescriptorContent> recorded;
        int32_t recordInfo = 0;
    };
    // "Do It" with action parameters holding a descriptor of content (none when empty) and the
    // play option, or without action parameters.
    DoItOutcome SendDoIt(std::optional<DescriptorContent> content, int32_t playInfo = kPlayInfoSilent,
        bool withParameters = true);
    // The slot the host keeps for the plug-in.
    void* globals = nullptr;
    // Messages carry no basic suite while false.
    bool offerBasicSuite = true;
    AutomationBasicSuite* BasicSuite() { return &basicSuite; }
    SPPlugin* PluginRef() { return reinterpret_cast<SPPlugin*>(&pluginRefTag); }

    // ---- Documents
    FakeLayeredDocument& Document() { return documents[active].state; }
    size_t DocumentCount() const { return documents.size(); }
    size_t ActiveDocument() const { return active; }
    FakeLayeredDocument& DocumentAt(size_t index) { return documents.at(index).state; }
    // The active document's history, oldest first, and the index of its current entry.
    std::vector<std::string> HistoryNames() const;
    size_t CurrentHistoryEntry() const { return documents[active].current; }

    // ---- Script
    void RefuseSuite(const std::string& name, int32_t version, SuiteError code = kHostErrGeneral);
    // The call-th call from now (counted from 1) with this label answers code and does nothing.
    // Labels: "play FltI", "get NmbL" (a property or, for an object, its class), "put Wdth",
    // "id layerLocking", "make descriptor", "make reference", "make list". Four-character codes
    // lose their trailing spaces ("play Hd"); long names keep their quotes ("put \"protectAll\"").
    void FailCall(const std::string& label, int call, SuiteError code);
    // The next count layer selects leave the target layer where it was.
    void LagSelects(int count) { lagSelects = count; }
    // Plays of events the host does not know; without it they fail with -1.
    std::function<SuiteError(const AutomationPlay& play, DescriptorContent& answer)> otherEvents;
    // Adds a history entry named name holding the active document as it is now (for edits that
    // otherEvents makes).
    void RecordEdit(const std::string& name) { Record(name); }

    // ---- What happened
    const std::vector<AutomationPlay>& Plays() const { return plays; }
    // Each play as "<event> <descriptor> option <n>", e.g.
    // "setd {null: obj [Chnl.fsel], T: enum Ordn None} option 2".
    std::vector<std::string> PlayTexts() const;
    void ClearPlays() { plays.clear(); }
    std::string Describe(const AutomationPlay& play) const;
    std::string Describe(const DescriptorContent& content) const;
    std::string Describe(const DescriptorValue& value) const;
    // An ID as text: a long name in quotes, four characters without trailing spaces, or hex.
    std::string IdText(uint32_t id) const;
    // The ID the host gives a long name.
    uint32_t TypeID(const std::string& name);
    int Acquisitions(const std::string& name, int32_t version) const;
    int Releases(const std::string& name, int32_t version) const;
    HostDescriptors& Descriptors() { return descriptors; }
    const std::vector<std::string>& Violations() const { return violations; }
    // Descriptors, references, lists and ZStrings left alive, suites still held, misuse of the
    // store; empty when clean.
    std::string Audit() const;

    // ---- Served through the suites (the C entry points call these)
    SuiteError AcquireSuite(const char* name, int32_t version, const void** suite);
    SuiteError ReleaseSuite(const char* name, int32_t version);
    SuiteError Play(
        HostDescriptor* result, DescriptorEventID event, HostDescriptor descriptor, int32_t option);
    SuiteError Get(HostDescriptor* result, HostReference reference);
    SuiteError StringIDToTypeID(const char* stringID, uint32_t* typeID);
    int32_t SuspendHistory(
        HostReference document, HistoryCallbackProc callback, void* data, HostZString name);
    // The scripted failure of this call, or 0; counts the call.
    SuiteError ScriptedFailure(const std::string& label);

private:
    struct HistoryEntry {
        std::string name;
        FakeLayeredDocument state;
    };
    struct OpenDocument {
        FakeLayeredDocument state;
        std::vector<HistoryEntry> history;
        size_t current = 0;
    };
    // What a reference names.
    struct Target {
        enum class Kind { Document, Layer, Path, WorkPath, Background, None } kind = Kind::None;
        int index = 0;
    };

    Target Resolve(const ReferenceContent& elements, size_t from);
    SuiteError Answer(const ReferenceContent& elements, DescriptorContent& answer);
    DescriptorContent DocumentProperties();
    DescriptorContent LayerProperties(int index);
    SuiteError Edit(const AutomationPlay& play, DescriptorContent& answer);
    SuiteError Select(const DescriptorContent& descriptor);
    SuiteError SetLocksOrSelection(const DescriptorContent& descriptor);
    void Record(const std::string& name);
    SuiteError Refuse(const std::string& why);
    std::string LabelOf(const ReferenceContent& elements) const;

    std::vector<OpenDocument> documents;
    size_t active = 0;
    std::unique_ptr<PluginLoader> loader;
    AutomationEntryProc entry = nullptr;
    char pluginRefTag = 0;
    AutomationBasicSuite basicSuite {};
    HostDescriptors descriptors;

    std::map<std::string, uint32_t> stringIDs;
    std::map<uint32_t, std::string> stringNames;
    std::map<std::pair<std::string, int32_t>, SuiteError> refusedSuites;
    std::map<std::string, int> callCounts;
    std::map<std::string, std::map<int, SuiteError>> failures;
    int lagSelects = 0;
    bool suspended = false;

    std::vector<AutomationPlay> plays;
    std::vector<std::string> violations;
    std::map<std::pair<std::string, int32_t>, int> acquired;
    std::map<std::pair<std::string, int32_t>, int> released;
};
