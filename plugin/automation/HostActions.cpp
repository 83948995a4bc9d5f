// Scripting objects of the host held by their owners, and the play, get and ID calls.
#include "plugin/automation/HostActions.h"

#include "plugin/automation/AutomationErrors.h"
#include "plugin/automation/AutomationSuites.h"

#include <utility>
#include <vector>

// Wraps the host's references, lists and descriptors in owners and builds the play, get and ID
// calls on them. Make asks a suite for a handle, the Put calls fill it and return the object for
// chaining, and the destructor frees it. Failures travel two ways: creating, filling and playing
// throw HostCallError through this check, while the descriptor's Get calls and TryGetProperties
// answer the host's code and leave the caller's variables alone. Reaching a suite can also throw
// AutomationResult, in either group.
void ThrowIfHostError(SuiteError code)
{
    if (code != 0)
        throw HostCallError(code);
}

// ---- References

ActionReference::ActionReference(HostReference reference)
    : reference(reference)
{
}

ActionReference ActionReference::Make()
{
    HostReference made = nullptr;
    // A failure throws before an owner exists, so the object returned below holds the handle of a
    // successful call.
    ThrowIfHostError(ReferenceSuite().Make(&made));
    return ActionReference(made);
}

// The source is left with null, which the destructor skips, so the handle is freed once.
ActionReference::ActionReference(ActionReference&& other) noexcept
    : reference(std::exchange(other.reference, nullptr))
{
}

ActionReference& ActionReference::operator=(ActionReference&& other) noexcept
{
    // The old handle of this object goes to other, whose destructor frees it. Assigning an object
    // to itself changes nothing.
    std::swap(reference, other.reference);
    return *this;
}

ActionReference::~ActionReference()
{
    if (reference == nullptr)
        return;
    // Getting the suite may mean acquiring it again after a release, and that can throw. An
    // exception leaving a destructor would end the program.
    try {
        ReferenceSuite().Free(reference);
    } catch (...) {
        // The suite is gone; so is whatever the host kept for the reference.
    }
}

ActionReference& ActionReference::PutClass(DescriptorClassID desiredClass)
{
    ThrowIfHostError(ReferenceSuite().PutClass(reference, desiredClass));
    return *this;
}

ActionReference& ActionReference::PutEnumerated(
    DescriptorClassID desiredClass, DescriptorEnumTypeID type, DescriptorEnumID value)
{
    ThrowIfHostError(ReferenceSuite().PutEnumerated(reference, desiredClass, type, value));
    return *this;
}

ActionReference& ActionReference::PutIndex(DescriptorClassID desiredClass, uint32_t index)
{
    ThrowIfHostError(ReferenceSuite().PutIndex(reference, desiredClass, index));
    return *this;
}

ActionReference& ActionReference::PutProperty(DescriptorClassID desiredClass, DescriptorKeyID key)
{
    ThrowIfHostError(ReferenceSuite().PutProperty(reference, desiredClass, key));
    return *this;
}

// ---- Lists

ActionList::ActionList(HostList list)
    : list(list)
{
}

ActionList ActionList::Make()
{
    HostList made = nullptr;
    ThrowIfHostError(ListSuite().Make(&made));
    return ActionList(made);
}

ActionList::ActionList(ActionList&& other) noexcept
    : list(std::exchange(other.list, nullptr))
{
}

// After the swap other owns the previous list and frees it when it is destroyed.
ActionList& ActionList::operator=(ActionList&& other) noexcept
{
    std::swap(list, other.list);
    return *this;
}

ActionList::~ActionList()
{
    if (list == nullptr)
        return;
    // The suite access can throw here just as it can for references, and must not leave the
    // destructor.
    try {
        ListSuite().Free(list);
    } catch (...) {
    }
}

ActionList& ActionList::PutReference(const ActionReference& reference)
{
    // The handle is only lent for the call; reference keeps it and still frees it.
    ThrowIfHostError(ListSuite().PutReference(list, reference.Get()));
    return *this;
}

// ---- Descriptors

ActionDescriptor::ActionDescriptor(HostDescriptor adopted)
    : descriptor(adopted)
{
}

ActionDescriptor ActionDescriptor::Make()
{
    HostDescriptor made = nullptr;
    // Make, Free and the plain values sit in the table's basic part; unit floats, enumerated
    // values, objects, references and lists are called on the full table directly.
    ThrowIfHostError(DescriptorSuite().basic.Make(&made));
    return ActionDescriptor(made);
}

ActionDescriptor::ActionDescriptor(ActionDescriptor&& other) noexcept
    : descriptor(std::exchange(other.descriptor, nullptr))
{
}

ActionDescriptor& ActionDescriptor::operator=(ActionDescriptor&& other) noexcept
{
    // Swapping also defers the free: the descriptor held before lives until other is destroyed.
    std::swap(descriptor, other.descriptor);
    return *this;
}

ActionDescriptor::~ActionDescriptor()
{
    if (descriptor == nullptr)
        return;
    try {
        DescriptorSuite().basic.Free(descriptor);
    } catch (...) {
    }
}

// Gives up the handle without freeing it. The caller has to free it or pass it on, and this object
// is left empty, so its destructor does nothing.
HostDescriptor ActionDescriptor::Release()
{
    return std::exchange(descriptor, nullptr);
}

ActionDescriptor& ActionDescriptor::PutInteger(DescriptorKeyID key, int32_t value)
{
    ThrowIfHostError(DescriptorSuite().basic.PutInteger(descriptor, key, value));
    return *this;
}

ActionDescriptor& ActionDescriptor::PutFloat(DescriptorKeyID key, double value)
{
    ThrowIfHostError(DescriptorSuite().basic.PutFloat(descriptor, key, value));
    return *this;
}

ActionDescriptor& ActionDescriptor::PutBoolean(DescriptorKeyID key, bool value)
{
    ThrowIfHostError(DescriptorSuite().basic.PutBoolean(descriptor, key, value ? 1 : 0));
    return *this;
}

ActionDescriptor& ActionDescriptor::PutString(DescriptorKeyID key, const std::string& text)
{
    // The text is passed null-terminated, so a null byte inside it ends the string there.
    ThrowIfHostError(DescriptorSuite().basic.PutString(descriptor, key, text.c_str()));
    return *this;
}

ActionDescriptor& ActionDescriptor::PutUnitFloat(DescriptorKeyID key, DescriptorUnitID unit, double value)
{
    ThrowIfHostError(DescriptorSuite().PutUnitFloat(descriptor, key, unit, value));
    return *this;
}

ActionDescriptor& ActionDescriptor::PutEnumerated(
    DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID value)
{
    ThrowIfHostError(DescriptorSuite().PutEnumerated(descriptor, key, type, value));
    return *this;
}

ActionDescriptor& ActionDescriptor::PutObject(
    DescriptorKeyID key, DescriptorClassID classID, const ActionDescriptor& object)
{
    // object remains the owner of its handle, so it can be used again after this call.
    ThrowIfHostError(DescriptorSuite().PutObject(descriptor, key, classID, object.Get()));
    return *this;
}

ActionDescriptor& ActionDescriptor::PutReference(DescriptorKeyID key, const ActionReference& reference)
{
    ThrowIfHostError(DescriptorSuite().PutReference(descriptor, key, reference.Get()));
    return *this;
}

ActionDescriptor& ActionDescriptor::PutList(DescriptorKeyID key, const ActionList& list)
{
    ThrowIfHostError(DescriptorSuite().PutList(descriptor, key, list.Get()));
    return *this;
}

// A host error reads as an absent key, so false does not tell the two apart. A suite that cannot
// be acquired still throws.
bool ActionDescriptor::HasKey(DescriptorKeyID key) const
{
    uint8_t has = 0;
    return DescriptorSuite().basic.HasKey(descriptor, key, &has) == 0 && has != 0;
}

SuiteError ActionDescriptor::GetInteger(DescriptorKeyID key, int32_t& value) const
{
    // Read into a local first, so that value keeps its earlier content, such as a caller's
    // default, when the host reports an error.
    int32_t read = 0;
    const SuiteError error = DescriptorSuite().basic.GetInteger(descriptor, key, &read);
    if (error == 0)
        value = read;
    return error;
}

SuiteError ActionDescriptor::GetFloat(DescriptorKeyID key, double& value) const
{
    double read = 0.0;
    const SuiteError error = DescriptorSuite().basic.GetFloat(descriptor, key, &read);
    if (error == 0)
        value = read;
    return error;
}

SuiteError ActionDescriptor::GetBoolean(DescriptorKeyID key, bool& value) const
{
    uint8_t read = 0;
    const SuiteError error = DescriptorSuite().basic.GetBoolean(descriptor, key, &read);
    // Any nonzero byte counts as true.
    if (error == 0)
        value = read != 0;
    return error;
}

SuiteError ActionDescriptor::GetUnitFloat(DescriptorKeyID key, DescriptorUnitID& unit, double& value) const
{
    DescriptorUnitID readUnit = 0;
    double read = 0.0;
    const SuiteError error = DescriptorSuite().GetUnitFloat(descriptor, key, &readUnit, &read);
    // unit and value change together or not at all, so a number is never paired with the unit of
    // another read.
    if (error == 0) {
        unit = readUnit;
        value = read;
    }
    return error;
}

SuiteError ActionDescriptor::GetEnumerated(
    DescriptorKeyID key, DescriptorEnumTypeID& type, DescriptorEnumID& value) const
{
    DescriptorEnumTypeID readType = 0;
    DescriptorEnumID read = 0;
    const SuiteError error = DescriptorSuite().GetEnumerated(descriptor, key, &readType, &read);
    if (error == 0) {
        type = readType;
        value = read;
    }
    return error;
}

SuiteError ActionDescriptor::GetObject(
    DescriptorKeyID key, DescriptorClassID& classID, ActionDescriptor& object) const
{
    DescriptorClassID readClass = 0;
    HostDescriptor read = nullptr;
    const SuiteError error = DescriptorSuite().GetObject(descriptor, key, &readClass, &read);
    // Whatever the host handed out is ours to free, even alongside an error.
    ActionDescriptor taken(read);
    if (error == 0) {
        classID = readClass;
        // The move swaps, so taken now holds the descriptor object had before and frees it on
        // return.
        object = std::move(taken);
    }
    return error;
}

// Reads at most maxBytes bytes without splitting a character. With maxBytes 4 the buffer has 6
// bytes, room for five of text and the terminator. If the host fills them with a, b, c, C3, A9,
// the byte at index 4 continues a character, so the cut moves back to 3 and text becomes "abc".
SuiteError ActionDescriptor::GetString(DescriptorKeyID key, size_t maxBytes, std::string& text) const
{
    // One byte beyond the limit shows whether the host's copy ends inside a character there.
    std::vector<char> buffer(maxBytes + 2, '\0');
    const SuiteError error = DescriptorSuite().basic.GetString(
        descriptor, key, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (error == 0) {
        // Ends the text inside the buffer even if the host filled it to the last byte.
        buffer.back() = '\0';
        text = CutUtf8(std::string(buffer.data()), maxBytes);
    }
    return error;
}

// ---- Control

ActionDescriptor PlayEvent(DescriptorEventID event, const ActionDescriptor* descriptor, int32_t option)
{
    HostDescriptor answer = nullptr;
    // A null descriptor pointer is passed on as a null handle, for an event played without
    // parameters.
    const SuiteError error
        = ControlSuite().Play(&answer, event, descriptor != nullptr ? descriptor->Get() : nullptr, option);
    // Takes ownership before the check, so an answer that came with an error is freed when the
    // throw unwinds.
    ActionDescriptor taken(answer);
    ThrowIfHostError(error);
    return taken;
}

SuiteError TryGetProperties(const ActionReference& reference, ActionDescriptor& answer)
{
    HostDescriptor read = nullptr;
    const SuiteError error = ControlSuite().Get(&read, reference.Get());
    // Owned at once for the same reason: on an error it is freed here and answer stays untouched.
    ActionDescriptor taken(read);
    if (error == 0)
        answer = std::move(taken);
    return error;
}

// The throwing form of TryGetProperties, for callers that cannot go on without the answer.
ActionDescriptor GetProperties(const ActionReference& reference)
{
    ActionDescriptor answer;
    ThrowIfHostError(TryGetProperties(reference, answer));
    return answer;
}

uint32_t TypeIDOf(const char* stringID)
{
    uint32_t id = 0;
    // Throws rather than answering 0, so a failed lookup cannot pass for an ID.
    ThrowIfHostError(ControlSuite().StringIDToTypeID(stringID, &id));
    return id;
}

// ---- References the steps use

ActionReference TargetLayer()
{
    ActionReference reference = ActionReference::Make();
    // Names the layer by the target ordinal, so no index has to be known.
    reference.PutEnumerated(kClassLayer, kTypeOrdinal, kEnumTarget);
    return reference;
}

ActionReference LayerAt(uint32_t index)
{
    ActionReference reference = ActionReference::Make();
    reference.PutIndex(kClassLayer, index);
    return reference;
}

ActionReference PropertyOfTargetDocument(DescriptorKeyID key)
{
    ActionReference reference = ActionReference::Make();
    // The order matters: a reference goes from the innermost part outwards, so the property comes
    // first and then the document it is read from.
    reference.PutProperty(kClassProperty, key).PutEnumerated(kClassDocument, kTypeOrdinal, kEnumTarget);
    return reference;
}

ActionReference PropertyOfTargetLayer(DescriptorKeyID key)
{
    ActionReference reference = ActionReference::Make();
    reference.PutProperty(kClassProperty, key).PutEnumerated(kClassLayer, kTypeOrdinal, kEnumTarget);
    return reference;
}

ActionReference PropertyOfLayer(DescriptorKeyID key, uint32_t index)
{
    ActionReference reference = ActionReference::Make();
    // Property first here too, with the layer picked by index instead of by the target ordinal.
    reference.PutProperty(kClassProperty, key).PutIndex(kClassLayer, index);
    return reference;
}

std::string CutUtf8(std::string text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // The return above leaves the text longer than maxBytes, so text[end] exists and is the first
    // byte to be dropped. For C3 A9 C3 A9 and a limit of 3, index 3 is a continuation byte and
    // index 2 is not, so end becomes 2 and one whole character stays.
    size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that crosses
    // the limit, and cut before it.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    // end reaches 0 when the first character alone is longer than the limit; the result is then
    // empty.
    text.resize(end);
    return text;
}
