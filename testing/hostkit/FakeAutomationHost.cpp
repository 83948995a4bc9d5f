// The stand-in host's automation side: messages, reads, commands, history and what was played.
#include "testing/hostkit/FakeAutomationHost.h"

#include "testing/hostkit/FakeAutomationHostSuites.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

// Plays the host to an automation plug-in: Send and SendDoIt call its entry, and the suite calls
// it makes back are answered from documents held in memory. Get turns a reference into a
// descriptor through Resolve and Answer; Play passes an event to Edit, which changes the active
// document and records history states. Suite acquisitions, plays and refusals are logged so that a
// test can compare them afterwards. ScriptedFailure lets a test make a chosen call fail. One host
// may be active at a time, and gHost is how code outside the object reaches it through Active.
FakeAutomationHost* gHost = nullptr;

// Long names get IDs below every four-character code.
constexpr uint32_t kFirstStringID = 0x00F00001;
constexpr DescriptorClassID kClassTextLayer = FourCC("TxLr");

std::string NumberText(double value)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

std::string Utf8(const std::u16string& text)
{
    return QString::fromStdU16String(text).toUtf8().toStdString();
}

// Maps a document mode to the enum that names its composite channel. A mode that is not listed
// gives 0, so Select then refuses the named composites instead of accepting the wrong one.
DescriptorEnumID CompositeOfMode(uint32_t mode)
{
    switch (mode) {
    case FourCC("RGBC"):
    case FourCC("RGBF"):
    case FourCC("Dtn "):
        return kEnumCompositeRGB;
    case FourCC("CMSF"):
    case FourCC("ECMY"):
        return kEnumCompositeCMYK;
    case FourCC("LbCl"):
    case FourCC("LbCF"):
        return kEnumCompositeLab;
    case FourCC("GryX"):
    case FourCC("Gryc"):
    case FourCC("Grys"):
        return kEnumCompositeGray;
    default:
        return 0;
    }
}

// The value under key when it has the type asked for.
const DescriptorValue* Typed(const DescriptorContent& content, DescriptorKeyID key, DescriptorTypeID type)
{
    // The pointer leads into content, so it is good only while that content lives and is not
    // changed. An absent key and a value of another type both give null, which lets callers refuse
    // either with one test.
    const DescriptorValue* value = FindDescriptorValue(content, key);
    return value != nullptr && value->type == type ? value : nullptr;
}

// A unit float in unit, or null.
const DescriptorValue* InUnit(const DescriptorContent& content, DescriptorKeyID key, DescriptorUnitID unit)
{
    const DescriptorValue* value = Typed(content, key, kDescriptorTypeUnitFloat);
    // The unit is compared and never converted, so a size in percent is not taken for one in
    // pixels. Infinity and NaN are turned away here, which keeps them out of the layer boxes that
    // Edit computes.
    return value != nullptr && value->unit == unit && std::isfinite(value->number) ? value : nullptr;
}

// Both the enum type and the value must match: the right value under another enum type does not
// count.
bool IsEnumerated(
    const DescriptorContent& content, DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID id)
{
    const DescriptorValue* value = Typed(content, key, kDescriptorTypeEnumerated);
    return value != nullptr && value->enumType == type && value->id == id;
}

// A whole number of pixels of at least 1, or 0.
int WholePixels(const DescriptorValue* value)
{
    // The upper bound, 1048576, is itself accepted and keeps the cast to int in range. 300.0 gives
    // 300, while 300.5, 0.0 and a null value give 0, which the callers take as a reason to refuse.
    if (value == nullptr || value->number < 1.0 || value->number > 1 << 20
        || std::floor(value->number) != value->number)
        return 0;
    return static_cast<int>(value->number);
}

} // namespace

FakeAutomationHost::FakeAutomationHost(FakeLayeredDocument document)
{
    // The throw comes before gHost is set. A constructor that throws runs no destructor, so the
    // host that was already active stays active.
    if (gHost != nullptr)
        throw std::logic_error("Only one stand-in automation host may be active at a time");
    gHost = this;
    // The history begins with the opened document itself as entry 0, so there is always a state to
    // step back to, and the current index of 0 points at an existing entry.
    documents.push_back(OpenDocument { document, { HistoryEntry { "Open", document } }, 0 });
    basicSuite = AutomationHostBasicSuite();
}

FakeAutomationHost::~FakeAutomationHost()
{
    gHost = nullptr;
}

FakeAutomationHost* FakeAutomationHost::Active()
{
    return gHost;
}

// ---- The plug-in

void FakeAutomationHost::LoadPackage(const std::string& packagePath)
{
    // The loader is kept in a member because entry points into the module it loaded.
    loader = std::make_unique<PluginLoader>(PluginLoader::FromPackage(packagePath));
    // The loader types every entry as a filter's; this one is the automation entry it names.
    entry = reinterpret_cast<AutomationEntryProc>(reinterpret_cast<void (*)()>(loader->Entry()));
}

// Sends one message that carries no action parameters. Throws when no package has been loaded,
// since there is no entry to call.
int32_t FakeAutomationHost::Send(const char* caller, const char* selector)
{
    if (entry == nullptr)
        throw std::logic_error("No automation plug-in is loaded");
    SPInterfaceMessage message {};
    // The plug-in gets back the globals it left in the previous message. With offerBasicSuite off
    // it gets a null basic suite, which lets a test see how it copes without one.
    message.d = SPMessageData { PluginRef(), globals, offerBasicSuite ? &basicSuite : nullptr };
    const int32_t result = entry(caller, selector, &message);
    // Stored even when the call failed, so whatever the plug-in put in its globals reaches the
    // next message.
    globals = message.d.globals;
    return result;
}

// Sends the message that asks the plug-in to do its work, optionally with a descriptor to play
// from. Without withParameters the plug-in sees a null parameter pointer and content is ignored.
FakeAutomationHost::DoItOutcome FakeAutomationHost::SendDoIt(
    std::optional<DescriptorContent> content, int32_t playInfo, bool withParameters)
{
    if (entry == nullptr)
        throw std::logic_error("No automation plug-in is loaded");
    PIActionParameters parameters { playInfo, 1, nullptr };
    if (withParameters && content)
        parameters.descriptor = descriptors.Make(*content);
    PSActionsPlugInMessage message {};
    message.d = SPMessageData { PluginRef(), globals, offerBasicSuite ? &basicSuite : nullptr };
    message.actionParameters = withParameters ? &parameters : nullptr;
    DoItOutcome outcome;
    outcome.result = entry(kAutomationCallerActions, kAutomationSelectorDoIt, &message);
    globals = message.d.globals;
    outcome.recordInfo = parameters.recordInfo;
    // The handle found here after the call may be the one passed in or one the plug-in put in its
    // place. An untouched input therefore comes back as recorded too. Just this one handle is
    // freed, so a plug-in that swaps in its own has to free the one it was given.
    if (parameters.descriptor != nullptr) {
        if (const DescriptorContent* recorded
            = descriptors.Content(parameters.descriptor, "recorded event")) {
            // The content is copied out before the descriptor is freed, because the pointer leads
            // into the store.
            outcome.recorded = *recorded;
            descriptors.Free(parameters.descriptor);
        }
    }
    return outcome;
}

// ---- Documents and script

std::vector<std::string> FakeAutomationHost::HistoryNames() const
{
    std::vector<std::string> names;
    // Lists the entries after the current one as well, so a state that was stepped back from still
    // shows until Record or taking back a command erases it.
    for (const HistoryEntry& entry : documents[active].history)
        names.push_back(entry.name);
    return names;
}

void FakeAutomationHost::RefuseSuite(const std::string& name, int32_t version, SuiteError code)
{
    // Holds for each later request of exactly this name and version. Other versions of the same
    // suite are still handed out.
    refusedSuites[{ name, version }] = code;
}

void FakeAutomationHost::FailCall(const std::string& label, int call, SuiteError code)
{
    // The call number counts from now, with 1 for the next call. If "play X" was called twice
    // already, a call of 1 plans the failure for the third, because the key stored is 2 + 1.
    failures[label][callCounts[label] + call] = code;
}

SuiteError FakeAutomationHost::ScriptedFailure(const std::string& label)
{
    // Counts the call even when no failure is planned for its label, since FailCall builds on
    // these counts. The count starts at 1 for the first call. A result of 0 means that the caller
    // goes on as usual.
    const int call = ++callCounts[label];
    const auto planned = failures.find(label);
    if (planned == failures.end())
        return 0;
    const auto failure = planned->second.find(call);
    return failure != planned->second.end() ? failure->second : 0;
}

// ---- What happened

std::string FakeAutomationHost::IdText(uint32_t id) const
{
    // Names handed out by TypeID come first and are quoted, so they can't be mistaken for a
    // four-character code in a log or a failure label.
    const auto name = stringNames.find(id);
    if (name != stringNames.end())
        return "\"" + name->second + "\"";
    std::string text;
    // Takes the four bytes from the highest to the lowest. One byte outside printable ASCII turns
    // the whole ID into hexadecimal, so an ID of 5 reads "0x5".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            std::ostringstream hex;
            hex << "0x" << std::hex << id;
            return hex.str();
        }
        text.push_back(c);
    }
    // Drops the padding of short codes: "Dtn " reads "Dtn". One character is left even when all
    // four are spaces, so the text is never empty.
    while (text.size() > 1 && text.back() == ' ')
        text.pop_back();
    return text;
}

uint32_t FakeAutomationHost::TypeID(const std::string& name)
{
    const auto found = stringIDs.find(name);
    if (found != stringIDs.end())
        return found->second;
    // IDs follow the order in which names are first asked for: the first name gets 0x00F00001 and
    // the second 0x00F00002. A test should therefore ask for an ID by name and not rely on its
    // number. The map has to be measured before the new name goes in.
    const uint32_t id = kFirstStringID + static_cast<uint32_t>(stringIDs.size());
    stringIDs[name] = id;
    // The way back from ID to name, which IdText needs; the two maps must be filled together.
    stringNames[id] = name;
    return id;
}

// Gives a value as one line of text that tests can compare. Objects and lists are written by
// recursion, so nested content appears in full. The type leads each text, which keeps an integer
// 3, "long 3", apart from a float 3, "doub 3".
std::string FakeAutomationHost::Describe(const DescriptorValue& value) const
{
    switch (value.type) {
    case kDescriptorTypeInteger:
        return "long " + std::to_string(value.integer);
    case kDescriptorTypeFloat:
        return "doub " + NumberText(value.number);
    case kDescriptorTypeBoolean:
        return value.boolean ? "bool true" : "bool false";
    case kDescriptorTypeText:
        return "TEXT \"" + Utf8(value.text) + "\"";
    case kDescriptorTypeUnitFloat:
        return "UntF " + IdText(value.unit) + " " + NumberText(value.number);
    case kDescriptorTypeEnumerated:
        return "enum " + IdText(value.enumType) + " " + IdText(value.id);
    case kDescriptorTypeClass:
        return "type " + IdText(value.id);
    case kDescriptorTypeObject:
        return "Objc " + IdText(value.id) + " " + Describe(value.object);
    case kDescriptorTypeReference: {
        std::string text = "obj [";
        for (size_t i = 0; i < value.reference.size(); ++i) {
            const ReferenceElement& element = value.reference[i];
            text += i > 0 ? ", " : "";
            text += IdText(element.desiredClass);
            // The form decides what follows the class: nothing for a class alone, type and value
            // for an enumerated one, "#2" for index 2, and a dot with the key for a property.
            switch (element.form) {
            case ReferenceElement::Form::Class:
                break;
            case ReferenceElement::Form::Enumerated:
                text += " " + IdText(element.enumType) + " " + IdText(element.value);
                break;
            case ReferenceElement::Form::Index:
                text += " #" + std::to_string(element.value);
                break;
            case ReferenceElement::Form::Property:
                text += "." + IdText(element.value);
                break;
            }
        }
        return text + "]";
    }
    case kDescriptorTypeList: {
        std::string text = "VlLs (";
        for (size_t i = 0; i < value.list.size(); ++i)
            text += (i > 0 ? ", " : "") + Describe(value.list[i]);
        return text + ")";
    }
    default:
        return "? " + IdText(value.type);
    }
}

std::string FakeAutomationHost::Describe(const DescriptorContent& content) const
{
    std::string text = "{";
    // Entries keep the order in which they were put, so two descriptors with the same entries in
    // another order give different texts.
    for (size_t i = 0; i < content.size(); ++i)
        text += (i > 0 ? ", " : "") + IdText(content[i].key) + ": " + Describe(content[i].value);
    return text + "}";
}

std::string FakeAutomationHost::Describe(const AutomationPlay& play) const
{
    // A play without a descriptor reads "-", while one with an empty descriptor reads "{}", so a
    // test can tell them apart.
    return IdText(play.event) + " " + (play.hasDescriptor ? Describe(play.descriptor) : std::string("-"))
        + " option " + std::to_string(play.option);
}

std::vector<std::string> FakeAutomationHost::PlayTexts() const
{
    std::vector<std::string> texts;
    for (const AutomationPlay& play : plays)
        texts.push_back(Describe(play));
    return texts;
}

int FakeAutomationHost::Acquisitions(const std::string& name, int32_t version) const
{
    const auto found = acquired.find({ name, version });
    return found != acquired.end() ? found->second : 0;
}

int FakeAutomationHost::Releases(const std::string& name, int32_t version) const
{
    const auto found = released.find({ name, version });
    return found != released.end() ? found->second : 0;
}

// Reports what the plug-in still holds, one line for each finding, and is empty when nothing is
// left. Refused commands are not part of it; those are in violations.
std::string FakeAutomationHost::Audit() const
{
    std::ostringstream report;
    if (const size_t live = descriptors.LiveDescriptors())
        report << live << " descriptor(s) were left\n";
    if (const size_t live = descriptors.LiveReferences())
        report << live << " reference(s) were left\n";
    if (const size_t live = descriptors.LiveLists())
        report << live << " list(s) were left\n";
    if (const size_t live = descriptors.LiveZStrings())
        report << live << " ZString(s) were left\n";
    for (const auto& entry : acquired) {
        // Each name and version is balanced by itself: three acquisitions and two releases leave
        // one held. ReleaseSuite refuses a release beyond the count, so this does not fall below
        // zero.
        const int held = entry.second - Releases(entry.first.first, entry.first.second);
        if (held > 0)
            report << "the suite \"" << entry.first.first << "\" version " << entry.first.second
                   << " is held " << held << " time(s)\n";
    }
    for (const std::string& problem : descriptors.Problems())
        report << problem << "\n";
    return report.str();
}

// ---- Suites

SuiteError FakeAutomationHost::AcquireSuite(const char* name, int32_t version, const void** suite)
{
    if (name == nullptr || suite == nullptr)
        return kHostErrGeneral;
    // Asked before the table is looked up, so a planned refusal gives the test's own error code
    // even for a suite the host has. Neither a refusal nor an unknown suite counts as an
    // acquisition, so the plug-in owes no release for it.
    const auto refused = refusedSuites.find({ name, version });
    if (refused != refusedSuites.end())
        return refused->second;
    const void* table = AutomationHostSuiteTable(name, version);
    if (table == nullptr)
        return kHostErrGeneral;
    ++acquired[{ name, version }];
    *suite = table;
    return kHostNoError;
}

SuiteError FakeAutomationHost::ReleaseSuite(const char* name, int32_t version)
{
    if (name == nullptr)
        return kHostErrGeneral;
    // The balance is kept for the exact name and version, so releasing version 2 of a suite that
    // was acquired as version 1 lands here. The release is not counted, which keeps the later
    // balance right.
    if (Acquisitions(name, version) - Releases(name, version) <= 0) {
        violations.push_back(std::string("released the suite \"") + name + "\" version "
            + std::to_string(version) + " more often than it was acquired");
        return kHostErrGeneral;
    }
    ++released[{ name, version }];
    return kHostNoError;
}

SuiteError FakeAutomationHost::StringIDToTypeID(const char* stringID, uint32_t* typeID)
{
    if (stringID == nullptr || typeID == nullptr)
        return kHostErrGeneral;
    // A test plans this failure under "id " followed by the name, without quotes. A failed call
    // assigns no ID and leaves the out value untouched.
    if (const SuiteError failure = ScriptedFailure(std::string("id ") + stringID))
        return failure;
    *typeID = TypeID(stringID);
    return kHostNoError;
}

// ---- Reads

FakeAutomationHost::Target FakeAutomationHost::Resolve(const ReferenceContent& elements, size_t from)
{
    FakeLayeredDocument& document = Document();
    Target target;
    // Nothing left to look at means the active document. That is how a reference holding just a
    // property, which Answer resolves from element 1, asks about the document.
    if (from >= elements.size()) {
        target.kind = Target::Kind::Document;
        return target;
    }
    // This one element decides the target; the containers after it are not looked at.
    const ReferenceElement& element = elements[from];
    // A class by itself and the ordinal "target" both stand for whatever is targeted now.
    const bool byDefault = element.form == ReferenceElement::Form::Class
        || (element.form == ReferenceElement::Form::Enumerated && element.enumType == kTypeOrdinal
            && element.value == kEnumTarget);
    switch (element.desiredClass) {
    case kClassDocument:
        if (byDefault)
            target.kind = Target::Kind::Document;
        break;
    case kClassLayer:
        if (byDefault && document.IsLayerIndex(document.target)) {
            target = Target { Target::Kind::Layer, document.target };
        } else if (element.form == ReferenceElement::Form::Index
            && document.IsLayerIndex(static_cast<int>(element.value))) {
            target = Target { Target::Kind::Layer, static_cast<int>(element.value) };
        }
        break;
    case kClassPath:
        // Path indexes count from 1 while the vector counts from 0. The test for at least 1 must
        // come first, because the subtraction on an unsigned 0 would wrap around. A slot that
        // holds no path is not found either.
        if (element.form == ReferenceElement::Form::Index && element.value >= 1
            && element.value <= document.paths.size() && document.paths[element.value - 1])
            target = Target { Target::Kind::Path, static_cast<int>(element.value) };
        break;
    default:
        break;
    }
    return target;
}

DescriptorContent FakeAutomationHost::DocumentProperties()
{
    const FakeLayeredDocument& document = Document();
    // Gives a side in the unit of the canvas: 600 pixels at a resolution of 300 are 600 * 72 / 300
    // = 144 as a distance. In percent each side is 100, as the canvas is measured against itself.
    auto side = [&](int pixels) {
        if (document.canvasUnit == kUnitDistance)
            return pixels * 72.0 / document.resolution;
        if (document.canvasUnit == kUnitPercent)
            return 100.0;
        return double(pixels);
    };
    return DescriptorContent {
        { kKeyName, DescriptorValue::Text(u"Untitled-1") },
        { kKeyWidth, DescriptorValue::UnitFloat(document.canvasUnit, side(document.Width())) },
        { kKeyHeight, DescriptorValue::UnitFloat(document.canvasUnit, side(document.Height())) },
        { kKeyResolution, DescriptorValue::UnitFloat(kUnitDensity, document.resolution) },
        { kKeyMode, DescriptorValue::Enumerated(kTypeMode, document.Mode()) },
        { kKeyNumberOfLayers, DescriptorValue::Integer(document.LayerCount()) },
        { kKeyNumberOfChannels, DescriptorValue::Integer(document.TotalChannels()) },
        { kKeyNumberOfPaths, DescriptorValue::Integer(static_cast<int32_t>(document.paths.size())) },
    };
}

// Builds the whole descriptor of a layer, from which Answer picks one entry when a single property
// was asked for. Long-named keys go through TypeID, so they match the IDs the plug-in gets from
// StringIDToTypeID.
DescriptorContent FakeAutomationHost::LayerProperties(int index)
{
    const FakeLayeredDocument& document = Document();
    const FakeLayeredDocument::Layer& layer = document.LayerAt(index);
    using Kind = FakeLayeredDocument::LayerKind;
    const uint32_t locking = TypeID(kStringLayerLocking);
    const uint32_t section = TypeID(kStringLayerSection);
    // Every kind other than the two ends of a group counts as content.
    const char* sectionValue = layer.kind == Kind::GroupStart ? kStringLayerSectionStart
        : layer.kind == Kind::GroupEnd                        ? kStringLayerSectionEnd
                                                              : kStringLayerSectionContent;
    // The name must stay the first entry, as the smart object and text entries below copy it from
    // properties[0]. The item index makes room for a background: layer index 1 is answered as 2
    // when the document has one.
    DescriptorContent properties {
        { kKeyName, DescriptorValue::Text(QString::fromStdString(layer.name).toStdU16String()) },
        { kKeyItemIndex, DescriptorValue::Integer(index + (document.HasBackground() ? 1 : 0)) },
        { kKeyVisible, DescriptorValue::Boolean(layer.visible) },
        { kKeyUserMaskEnabled, DescriptorValue::Boolean(layer.pixels.HasUserMask()) },
        { kKeyPreserveTransparency, DescriptorValue::Boolean(layer.protectTransparency) },
        { locking,
            DescriptorValue::Object(locking,
                {
                    { TypeID(kStringProtectAll), DescriptorValue::Boolean(layer.protectAll) },
                    { TypeID(kStringProtectComposite), DescriptorValue::Boolean(layer.protectComposite) },
                    { TypeID(kStringProtectTransparency),
                        DescriptorValue::Boolean(layer.protectTransparency) },
                }) },
        { section, DescriptorValue::Enumerated(TypeID(kStringLayerSectionType), TypeID(sectionValue)) },
    };
    if (layer.kind == Kind::SmartObject) {
        const uint32_t smartObject = TypeID(kStringSmartObject);
        properties.push_back(
            { smartObject, DescriptorValue::Object(smartObject, { { kKeyName, properties[0].value } }) });
    }
    if (layer.kind == Kind::Text)
        properties.push_back(
            { kKeyText, DescriptorValue::Object(kClassTextLayer, { { kKeyText, properties[0].value } }) });
    return properties;
}

SuiteError FakeAutomationHost::Answer(const ReferenceContent& elements, DescriptorContent& answer)
{
    if (elements.empty())
        return kHostErrGeneral;
    const ReferenceElement& first = elements.front();
    // A leading property asks for one value, and the elements after it say whose. The answer then
    // holds that single entry rather than the whole descriptor.
    if (first.form == ReferenceElement::Form::Property) {
        const DescriptorKeyID key = first.value;
        if (first.desiredClass == kClassBackgroundLayer) {
            // The background property exists only when there is a background. Without one the read
            // fails, and the plug-in gets an error instead of false.
            if (key != kKeyBackground || !Document().HasBackground())
                return kHostErrGeneral;
            answer = { { key, DescriptorValue::Boolean(true) } };
            return kHostNoError;
        }
        if (first.desiredClass == kClassPath) {
            if (key != kKeyWorkPath || !Document().workPath)
                return kHostErrGeneral;
            answer = { { key, DescriptorValue::Text(u"Work Path") } };
            return kHostNoError;
        }
        // Starts at 1 to step over the property itself. A path found this way has no property to
        // give and ends in an error, like an unresolved target.
        const Target target = Resolve(elements, 1);
        DescriptorContent all;
        if (target.kind == Target::Kind::Document)
            all = DocumentProperties();
        else if (target.kind == Target::Kind::Layer)
            all = LayerProperties(target.index);
        else
            return kHostErrGeneral;
        const DescriptorValue* value = FindDescriptorValue(all, key);
        if (value == nullptr)
            return kHostErrGeneral;
        answer = { { key, *value } };
        return kHostNoError;
    }
    const Target target = Resolve(elements, 0);
    switch (target.kind) {
    case Target::Kind::Document:
        answer = DocumentProperties();
        return kHostNoError;
    case Target::Kind::Layer:
        answer = LayerProperties(target.index);
        return kHostNoError;
    case Target::Kind::Path:
        answer = { { kKeyName,
            DescriptorValue::Text(u"Path " + QString::number(target.index).toStdU16String()) } };
        return kHostNoError;
    default:
        return kHostErrGeneral;
    }
}

std::string FakeAutomationHost::LabelOf(const ReferenceContent& elements) const
{
    if (elements.empty())
        return "";
    const ReferenceElement& first = elements.front();
    // Names a read for FailCall by its property key if it has one, otherwise by the class of its
    // first element. The text comes from IdText, so a label for a long-named key must include the
    // quotes.
    return IdText(first.form == ReferenceElement::Form::Property ? first.value : first.desiredClass);
}

SuiteError FakeAutomationHost::Get(HostDescriptor* result, HostReference reference)
{
    const ReferenceContent* elements = descriptors.Reference(reference, "get");
    if (result == nullptr || elements == nullptr)
        return kHostErrGeneral;
    // Comes after the handle checks, so a call with a dead reference or a null result is not
    // counted towards a planned failure.
    if (const SuiteError failure = ScriptedFailure("get " + LabelOf(*elements)))
        return failure;
    DescriptorContent answer;
    // The descriptor is made only after the answer succeeded, so a failed read leaves nothing for
    // the plug-in to free.
    if (const SuiteError error = Answer(*elements, answer))
        return error;
    *result = descriptors.Make(answer);
    return kHostNoError;
}

// ---- Commands

SuiteError FakeAutomationHost::Refuse(const std::string& why)
{
    // The plug-in sees just a general error; the reason goes to violations, where a test can find
    // it.
    violations.push_back(why);
    return kHostErrGeneral;
}

// Adds the present state as a new history entry, so the edit must be finished before this is
// called. Entries that were stepped back from go first: with four entries and the current one at
// 1, entries 2 and 3 are erased, and the new one becomes entry 2.
void FakeAutomationHost::Record(const std::string& name)
{
    OpenDocument& open = documents[active];
    open.history.erase(
        open.history.begin() + static_cast<std::ptrdiff_t>(open.current) + 1, open.history.end());
    open.history.push_back(HistoryEntry { name, open.state });
    open.current = open.history.size() - 1;
}

SuiteError FakeAutomationHost::Play(
    HostDescriptor* result, DescriptorEventID event, HostDescriptor descriptor, int32_t option)
{
    AutomationPlay play;
    play.event = event;
    play.option = option;
    if (descriptor != nullptr) {
        // A dead descriptor ends the call before it is counted or added to plays.
        const DescriptorContent* content = descriptors.Content(descriptor, "play");
        if (content == nullptr)
            return kHostErrGeneral;
        play.hasDescriptor = true;
        play.descriptor = *content;
    }
    // A planned failure skips Edit, so the document stays as it was.
    play.result = ScriptedFailure("play " + IdText(event));
    DescriptorContent answer;
    if (play.result == 0)
        play.result = Edit(play, answer);
    // Added after the edit so that the entry carries its result; failed and refused plays are kept
    // as well.
    plays.push_back(play);
    // Without an answer the result handle is not written. The commands built into Edit give none,
    // so an answer can come only from otherEvents.
    if (play.result == 0 && result != nullptr && !answer.empty())
        *result = descriptors.Make(answer);
    return play.result;
}

// Carries out one event on the active document. Arguments are checked before anything changes, and
// a bad one ends in Refuse. Commands that change the picture then call Record; Duplicate opens a
// document with its own history instead, and selecting adds no entry.
SuiteError FakeAutomationHost::Edit(const AutomationPlay& play, DescriptorContent& answer)
{
    FakeLayeredDocument& document = Document();
    const DescriptorContent& d = play.descriptor;
    // Null for Show and Hide, whose target is a list; that case reads the key again under the list
    // type.
    const DescriptorValue* target = Typed(d, kKeyTarget, kDescriptorTypeReference);
    switch (play.event) {
    case kEventFlatten:
        document.Flatten();
        Record("Flatten Image");
        return kHostNoError;
    case kEventSelect:
        return Select(d);
    case kEventSet:
        return SetLocksOrSelection(d);
    case kEventDuplicate: {
        if (target == nullptr || target->reference.empty()
            || target->reference[0].desiredClass != kClassDocument)
            return Refuse("Dplc: no document to duplicate");
        // The duplicate gets its own copy of the state and a history of one entry, and becomes the
        // active document. The source keeps its history, and the reference to it must not be used
        // after the push, which may move the documents.
        const FakeLayeredDocument copy = document;
        documents.push_back(OpenDocument { copy, { HistoryEntry { "Duplicate", copy } }, 0 });
        active = documents.size() - 1;
        return kHostNoError;
    }
    case kEventMove:
    case kEventTransform: {
        const Target layer = target != nullptr ? Resolve(target->reference, 0) : Target {};
        if (layer.kind != Target::Kind::Layer)
            return Refuse("move/Trnf: no target layer");
        FakeLayeredDocument::Box& box = document.LayerAt(layer.index).box;
        if (play.event == kEventMove) {
            const DescriptorValue* offset = Typed(d, kKeyTo, kDescriptorTypeObject);
            const DescriptorValue* dx
                = offset ? InUnit(offset->object, kKeyHorizontal, kUnitPixels) : nullptr;
            const DescriptorValue* dy = offset ? InUnit(offset->object, kKeyVertical, kUnitPixels) : nullptr;
            if (offset == nullptr || offset->id != kClassOffset || dx == nullptr || dy == nullptr)
                return Refuse("move: no offset in pixels");
            // Both edges shift by the same amount, so the size stays: a box from 10 to 30 moved by
            // 5 runs from 15 to 35.
            box = FakeLayeredDocument::Box { box.left + dx->number, box.top + dy->number,
                box.right + dx->number, box.bottom + dy->number };
            Record("Move");
            return kHostNoError;
        }
        const DescriptorValue* position = Typed(d, kKeyPosition, kDescriptorTypeObject);
        const DescriptorValue* px
            = position ? InUnit(position->object, kKeyHorizontal, kUnitPixels) : nullptr;
        const DescriptorValue* py = position ? InUnit(position->object, kKeyVertical, kUnitPixels) : nullptr;
        const DescriptorValue* sx = InUnit(d, kKeyWidth, kUnitPercent);
        const DescriptorValue* sy = InUnit(d, kKeyHeight, kUnitPercent);
        if (!IsEnumerated(d, kKeyTransformCenter, kTypeTransformCenter, kEnumTransformCenterPosition)
            || px == nullptr || py == nullptr || sx == nullptr || sy == nullptr)
            return Refuse("Trnf: no position and scale");
        // Scales a coordinate about the given position, which stays fixed: 30 at 50 percent about
        // 10 gives 10 + 20 * 0.5 = 20. This is why the center must be declared as a position
        // above.
        auto scale
            = [](double v, double origin, double percent) { return origin + (v - origin) * percent / 100.0; };
        box = FakeLayeredDocument::Box { scale(box.left, px->number, sx->number),
            scale(box.top, py->number, sy->number), scale(box.right, px->number, sx->number),
            scale(box.bottom, py->number, sy->number) };
        Record("Transform");
        return kHostNoError;
    }
    case kEventCanvasSize: {
        const uint32_t colorKey = TypeID(kStringCanvasExtensionColorType);
        const int width = WholePixels(InUnit(d, kKeyWidth, kUnitPixels));
        const int height = WholePixels(InUnit(d, kKeyHeight, kUnitPixels));
        // The canvas can grow or shrink in one way only, from the top-left corner with white, so
        // any other anchor or color is refused rather than carried out differently.
        if (width == 0 || height == 0 || !IsEnumerated(d, kKeyHorizontal, kTypeHorizontalLocation, kEnumLeft)
            || !IsEnumerated(d, kKeyVertical, kTypeVerticalLocation, kEnumTop)
            || !IsEnumerated(d, colorKey, colorKey, kEnumWhite))
            return Refuse("CnvS: not a size in whole pixels anchored at the top-left with white");
        document.ResizeCanvas(width, height);
        Record("Canvas Size");
        return kHostNoError;
    }
    case kEventImageSize: {
        const int width = WholePixels(InUnit(d, kKeyWidth, kUnitPixels));
        const int height = WholePixels(InUnit(d, kKeyHeight, kUnitPixels));
        const DescriptorValue* resolution = InUnit(d, kKeyResolution, kUnitDensity);
        if (width == 0 || height == 0 || resolution == nullptr || !(resolution->number > 0.0)
            || !IsEnumerated(d, kKeyInterpolation, kTypeInterpolation, kEnumBicubic))
            return Refuse("ImgS: not a size in whole pixels with a resolution");
        document.ResizeImage(width, height, resolution->number);
        Record("Image Size");
        return kHostNoError;
    }
    case kEventShow:
    case kEventHide: {
        const DescriptorValue* list = Typed(d, kKeyTarget, kDescriptorTypeList);
        if (list == nullptr || list->list.empty())
            return Refuse("Shw/Hd: no layers listed");
        // The whole list is resolved before the first layer changes, so one bad item leaves every
        // layer's visibility as it was.
        std::vector<int> layers;
        for (const DescriptorValue& item : list->list) {
            const Target layer
                = item.type == kDescriptorTypeReference ? Resolve(item.reference, 0) : Target {};
            if (layer.kind != Target::Kind::Layer)
                return Refuse("Shw/Hd: a listed item is not a layer");
            layers.push_back(layer.index);
        }
        for (int index : layers)
            document.LayerAt(index).visible = play.event == kEventShow;
        Record(play.event == kEventShow ? "Show Layer" : "Hide Layer");
        return kHostNoError;
    }
    default:
        // A test can supply events the host does not know. Its function also sets the result code
        // and may fill the answer.
        if (otherEvents)
            return otherEvents(play, answer);
        return Refuse("an event the host does not know: " + IdText(play.event));
    }
}

SuiteError FakeAutomationHost::Select(const DescriptorContent& d)
{
    const DescriptorValue* target = Typed(d, kKeyTarget, kDescriptorTypeReference);
    if (target == nullptr || target->reference.empty())
        return Refuse("slct: no target");
    FakeLayeredDocument& document = Document();
    const ReferenceElement& element = target->reference[0];
    using Form = ReferenceElement::Form;
    if (element.desiredClass == kClassLayer && element.form == Form::Index) {
        const int index = static_cast<int>(element.value);
        if (!document.IsLayerIndex(index))
            return Refuse("slct: no layer " + std::to_string(index));
        // Simulates a host that reports success before the selection has taken effect: the next
        // lagSelects layer selections change nothing. The index is checked first, so a missing
        // layer is still refused and does not use up a lag.
        if (lagSelects > 0) {
            --lagSelects;
            return kHostNoError;
        }
        document.target = index;
        // Choosing a layer drops an earlier choice of its mask or of a single channel, so a
        // plug-in that wants the mask has to select it after the layer.
        document.channelTarget = FakeLayeredDocument::ChannelTarget::Composite;
        return kHostNoError;
    }
    if (element.desiredClass == kClassChannel && element.form == Form::Enumerated
        && element.enumType == kTypeChannel) {
        if (element.value == kEnumMask) {
            if (!document.IsLayerIndex(document.target)
                || !document.LayerAt(document.target).pixels.HasUserMask())
                return Refuse("slct: the target layer has no mask");
            document.channelTarget = FakeLayeredDocument::ChannelTarget::LayerMask;
            return kHostNoError;
        }
        if (element.value != CompositeOfMode(document.Mode()))
            return Refuse("slct: not the composite of the mode: " + IdText(element.value));
        document.channelTarget = FakeLayeredDocument::ChannelTarget::Composite;
        return kHostNoError;
    }
    if (element.desiredClass == kClassChannel && element.form == Form::Index) {
        const int index = static_cast<int>(element.value);
        // Channel indexes count from 1, and the last one equals the total.
        if (index < 1 || index > document.TotalChannels())
            return Refuse("slct: no channel " + std::to_string(index));
        document.channelTarget = FakeLayeredDocument::ChannelTarget::Channel;
        document.targetChannel = index;
        return kHostNoError;
    }
    if (element.desiredClass == kClassHistoryState) {
        OpenDocument& open = documents[active];
        // Selecting the current state as a property takes the last command back for good: with
        // four entries and the current one at 2, entries 2 and 3 are erased and 1 becomes current.
        // Entry 0, the opened document, can't be taken back.
        if (element.form == Form::Property && element.value == kKeyCurrentHistoryState) {
            if (open.current == 0)
                return Refuse("slct: no command to take back");
            open.history.erase(
                open.history.begin() + static_cast<std::ptrdiff_t>(open.current), open.history.end());
            --open.current;
        } else if (element.form == Form::Enumerated && element.value == kEnumPrevious && open.current > 0) {
            // Stepping back moves the index and keeps the entries, so a later step forward can
            // return to them until Record erases them.
            --open.current;
        } else if (element.form == Form::Enumerated && element.value == kEnumNext
            && open.current + 1 < open.history.size()) {
            ++open.current;
        } else {
            return Refuse("slct: no such history state");
        }
        // The whole document is replaced, its target layer and channel included. A selection made
        // after the entry was recorded is not in it and so is lost.
        open.state = open.history[open.current].state;
        return kHostNoError;
    }
    return Refuse("slct: nothing the host can select");
}

SuiteError FakeAutomationHost::SetLocksOrSelection(const DescriptorContent& d)
{
    const DescriptorValue* target = Typed(d, kKeyTarget, kDescriptorTypeReference);
    if (target == nullptr || target->reference.empty())
        return Refuse("setd: no target");
    FakeLayeredDocument& document = Document();
    const ReferenceElement& element = target->reference[0];
    if (element.form == ReferenceElement::Form::Property && element.desiredClass == kClassChannel
        && element.value == kKeySelection) {
        // Clearing the selection is the one change of it that is supported here.
        if (!IsEnumerated(d, kKeyTo, kTypeOrdinal, kEnumNone))
            return Refuse("setd: a selection other than none");
        document.selection.reset();
        Record("Deselect");
        return kHostNoError;
    }
    const Target layer = Resolve(target->reference, 0);
    const DescriptorValue* to = Typed(d, kKeyTo, kDescriptorTypeObject);
    const uint32_t locking = TypeID(kStringLayerLocking);
    // The locks sit two levels down: the layer object under the "to" key holds an object filed
    // under the locking ID, and that object's class must be the same ID.
    const DescriptorValue* locks = to != nullptr && to->id == kClassLayer
        ? Typed(to->object, locking, kDescriptorTypeObject)
        : nullptr;
    if (layer.kind != Target::Kind::Layer || locks == nullptr || locks->id != locking
        || locks->object.empty())
        return Refuse("setd: not the locks of a layer");
    FakeLayeredDocument::Layer& changed = document.LayerAt(layer.index);
    // Locks that are not listed keep their value, so a descriptor may name just the ones to
    // change.
    for (const DescriptorEntry& lock : locks->object) {
        if (lock.value.type != kDescriptorTypeBoolean)
            return Refuse("setd: a lock that is not a boolean");
        if (lock.key == TypeID(kStringProtectAll))
            changed.protectAll = lock.value.boolean;
        else if (lock.key == TypeID(kStringProtectComposite))
            changed.protectComposite = lock.value.boolean;
        else if (lock.key == TypeID(kStringProtectTransparency))
            changed.protectTransparency = lock.value.boolean;
        else
            return Refuse("setd: an unknown lock " + IdText(lock.key));
    }
    Record("Layer Properties");
    return kHostNoError;
}

int32_t FakeAutomationHost::SuspendHistory(
    HostReference document, HistoryCallbackProc callback, void* data, HostZString name)
{
    const ReferenceContent* elements = descriptors.Reference(document, "suspend history");
    const std::u16string* text = descriptors.ZStringText(name, "history name");
    if (elements == nullptr || text == nullptr || callback == nullptr)
        return kHostErrGeneral;
    if (suspended)
        return Refuse("the history was suspended again inside its suspension");
    if (Resolve(*elements, 0).kind != Target::Kind::Document)
        return Refuse("the history suspension names no document");
    // The document is remembered by index because the callback may duplicate it, which changes the
    // active one and may move the vector's elements.
    const size_t suspendedDocument = active;
    const size_t start = documents[suspendedDocument].current;
    // Copied now, so the name is still there after the callback even if the plug-in frees its
    // ZString in the meantime.
    const std::string entryName = Utf8(*text);
    // Marks the time of the callback, so a suspension inside it is refused above.
    suspended = true;
    const int32_t result = callback(data);
    suspended = false;
    OpenDocument& open = documents[suspendedDocument];
    // Folds everything the callback recorded into one entry holding the final state. With the
    // start at 2 and three commands, entries 3 to 5 become a single entry 3. A callback that
    // recorded nothing adds no entry.
    if (open.current > start) {
        HistoryEntry merged { entryName, open.history[open.current].state };
        open.history.erase(open.history.begin() + static_cast<std::ptrdiff_t>(start) + 1, open.history.end());
        open.history.push_back(std::move(merged));
        open.current = start + 1;
    }
    // The callback's own code is passed on. The merge above has happened even if that code is an
    // error, so a plug-in that fails halfway has one entry to take back.
    return result;
}
