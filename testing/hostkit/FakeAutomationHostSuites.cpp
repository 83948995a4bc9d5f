// The suites of the stand-in host's automation side: C entry points that reach the active host.
#include "testing/hostkit/FakeAutomationHostSuites.h"
#include "testing/hostkit/DescriptorSuiteEntries.h"
#include "testing/hostkit/FakeAutomationHost.h"

#include <QString>

#include <algorithm>
#include <cstring>

// Automation plug-ins only check that the host offers it.
struct BufferSuite1 {
    int unused;
};

namespace {

// The active host is looked up anew on each call, because the suite tables below are static and
// outlive a single host. It is null while no host is active, so callers test it before use.
FakeAutomationHost* Host()
{
    return FakeAutomationHost::Active();
}

HostDescriptors* Store()
{
    // Null exactly when no host is active, which is why the entry points test this before they
    // touch a handle.
    return Host() != nullptr ? &Host()->Descriptors() : nullptr;
}

SuiteError Scripted(const std::string& label)
{
    // Asking counts as one call of that label, so an entry point should ask once per operation: a
    // second query would shift which call a scripted failure hits. Zero means go ahead.
    return Host() != nullptr ? Host()->ScriptedFailure(label) : kHostErrGeneral;
}

// ---- Basic suite

SuiteError AcquireSuiteEntry(const char* name, int32_t version, const void** suite)
{
    // The output is cleared before the host is consulted, so a caller that ignores the error code
    // finds null instead of a stale table, even when no host is active.
    if (suite != nullptr)
        *suite = nullptr;
    return Host() != nullptr ? Host()->AcquireSuite(name, version, suite) : kHostErrGeneral;
}

SuiteError ReleaseSuiteEntry(const char* name, int32_t version)
{
    return Host() != nullptr ? Host()->ReleaseSuite(name, version) : kHostErrGeneral;
}

uint8_t IsEqualEntry(const char* text1, const char* text2)
{
    // A null text equals nothing, not even another null: both null gives 0. The test comes first
    // because strcmp must not receive a null pointer.
    return text1 != nullptr && text2 != nullptr && std::strcmp(text1, text2) == 0 ? 1 : 0;
}

// ---- ZString and action descriptor suites

// The automation side: descriptors stay live objects (the byte forms are the filter's), a put or a
// make may be scripted to fail, and a unit float reads as its value, since recorded events replay
// whichever of the two was written.
struct AutomationDescriptors {
    // The leading :: reaches the file's own function; an unqualified call would find this member
    // and recurse without end.
    static HostDescriptors* Store() { return ::Store(); }
    static SuiteError BeforeMake() { return Scripted("make descriptor"); }
    static SuiteError BeforePut(DescriptorKeyID key)
    {
        // The label is built from the key's text, so a put under the key 'Wdth' asks for "put
        // Wdth". The host must be tested before IdText, since the text comes from it.
        return Host() != nullptr ? Scripted("put " + Host()->IdText(key)) : kHostErrGeneral;
    }
    static constexpr bool kUnitFloatReadsAsFloat = true;

    // Refuses each conversion from bytes, whatever the handle holds, and nulls the output so that
    // no caller goes on with an old descriptor.
    static SuiteError HandleToDescriptor(HostHandle, HostDescriptor* descriptor)
    {
        if (descriptor != nullptr)
            *descriptor = nullptr;
        return kHostErrGeneral;
    }

    static SuiteError AsHandle(HostDescriptor, HostHandle* handle)
    {
        if (handle != nullptr)
            *handle = nullptr;
        return kHostErrGeneral;
    }
};

using DescriptorEntries = hostkit::DescriptorSuiteEntries<AutomationDescriptors>;
// A reference, not a copy, so the address given out by AutomationHostSuiteTable is that of the
// shared table itself.
const ZStringSuite1& kZStringSuite = DescriptorEntries::kZStringSuite;

DescriptorContent* ContentOf(HostDescriptor descriptor, const char* what)
{
    // The second argument names the operation for the store. A null answer means there is no
    // content to work on, and callers turn it into kHostErrGeneral.
    return Store() != nullptr ? Store()->Content(descriptor, what) : nullptr;
}

SuiteError Put(HostDescriptor descriptor, DescriptorKeyID key, DescriptorValue value)
{
    // The typed puts below each wrap their arguments in a DescriptorValue and end here, so a rule
    // for puts belongs in the shared entry, not in the single functions.
    return DescriptorEntries::Put(descriptor, key, std::move(value));
}

const DescriptorValue* Find(HostDescriptor descriptor, DescriptorKeyID key)
{
    return DescriptorEntries::Find(descriptor, key);
}

const DescriptorValue* FindTyped(HostDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID type)
{
    // For getters that accept exactly one type; they treat null as failure. DGetUnitFloat uses
    // Find instead because it accepts two types.
    return DescriptorEntries::Typed(descriptor, key, type);
}

SuiteError DPutUnitFloat(HostDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID unit, double value)
{
    return Put(descriptor, key, DescriptorValue::UnitFloat(unit, value));
}

// A float reads as a unit float without unit.
SuiteError DGetUnitFloat(
    HostDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID* unit, double* value)
{
    const DescriptorValue* found = Find(descriptor, key);
    // Both outputs are written after the whole check has passed, so a failed read leaves them
    // untouched. For example, a plain float 2.5 answers kUnitNone and 2.5, while an enumerated
    // value under the same key fails.
    if (found == nullptr || unit == nullptr || value == nullptr
        || (found->type != kDescriptorTypeFloat && found->type != kDescriptorTypeUnitFloat))
        return kHostErrGeneral;
    *unit = found->type == kDescriptorTypeUnitFloat ? found->unit : kUnitNone;
    *value = found->number;
    return kHostNoError;
}

SuiteError DPutEnumerated(
    HostDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID value)
{
    return Put(descriptor, key, DescriptorValue::Enumerated(type, value));
}

SuiteError DGetEnumerated(
    HostDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID* type, DescriptorEnumID* value)
{
    const DescriptorValue* found = FindTyped(descriptor, key, kDescriptorTypeEnumerated);
    // A DescriptorValue keeps the enumerated value in id and its type in enumType. The same id
    // field holds the class for class values and objects, so the type check in FindTyped has to
    // come before it is read.
    if (found == nullptr || type == nullptr || value == nullptr)
        return kHostErrGeneral;
    *type = found->enumType;
    *value = found->id;
    return kHostNoError;
}

SuiteError DPutClass(HostDescriptor descriptor, DescriptorKeyID key, DescriptorClassID classID)
{
    return Put(descriptor, key, DescriptorValue::Class(classID));
}

SuiteError DGetClass(HostDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* classID)
{
    const DescriptorValue* found = FindTyped(descriptor, key, kDescriptorTypeClass);
    if (found == nullptr || classID == nullptr)
        return kHostErrGeneral;
    *classID = found->id;
    return kHostNoError;
}

SuiteError DPutObject(
    HostDescriptor descriptor, DescriptorKeyID key, DescriptorClassID classID, HostDescriptor object)
{
    // The object handle is resolved to its content first, and it is the content that goes into the
    // value, not the handle. An unresolved object returns before Put is reached.
    const DescriptorContent* content = ContentOf(object, "put object");
    if (content == nullptr)
        return kHostErrGeneral;
    return Put(descriptor, key, DescriptorValue::Object(classID, *content));
}

SuiteError DGetObject(
    HostDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* classID, HostDescriptor* object)
{
    // Cleared ahead of the lookup, so a missing key or a wrong type leaves a null handle that the
    // caller cannot mistake for a live descriptor.
    if (object != nullptr)
        *object = nullptr;
    // Each successful read makes a further descriptor in the store from the nested content. The
    // caller has to free it, or the host's Audit reports it as left alive; reading the same key
    // twice means two to free.
    const DescriptorValue* found = FindTyped(descriptor, key, kDescriptorTypeObject);
    if (found == nullptr || classID == nullptr || object == nullptr)
        return kHostErrGeneral;
    *classID = found->id;
    *object = Store()->Make(found->object);
    return kHostNoError;
}

SuiteError DPutReference(HostDescriptor descriptor, DescriptorKeyID key, HostReference reference)
{
    const ReferenceContent* elements
        = Store() != nullptr ? Store()->Reference(reference, "put reference") : nullptr;
    // An unresolved reference stops here, so the descriptor is not touched.
    if (elements == nullptr)
        return kHostErrGeneral;
    return Put(descriptor, key, DescriptorValue::Reference(*elements));
}

SuiteError DGetReference(HostDescriptor descriptor, DescriptorKeyID key, HostReference* reference)
{
    if (reference != nullptr)
        *reference = nullptr;
    // As with objects, success hands out a newly made reference that the caller must free,
    // separate from the value held in the descriptor.
    const DescriptorValue* found = FindTyped(descriptor, key, kDescriptorTypeReference);
    if (found == nullptr || reference == nullptr)
        return kHostErrGeneral;
    *reference = Store()->MakeReference(found->reference);
    return kHostNoError;
}

SuiteError DPutList(HostDescriptor descriptor, DescriptorKeyID key, HostList list)
{
    const std::vector<DescriptorValue>* values
        = Store() != nullptr ? Store()->List(list, "put list") : nullptr;
    // Tests the handle, not the length: an empty list is a valid value and is put like any other.
    if (values == nullptr)
        return kHostErrGeneral;
    return Put(descriptor, key, DescriptorValue::List(*values));
}

SuiteError DGetList(HostDescriptor descriptor, DescriptorKeyID key, HostList* list)
{
    if (list != nullptr)
        *list = nullptr;
    // The list made here is again the caller's to free; a failed read makes none.
    const DescriptorValue* found = FindTyped(descriptor, key, kDescriptorTypeList);
    if (found == nullptr || list == nullptr)
        return kHostErrGeneral;
    *list = Store()->MakeList(found->list);
    return kHostNoError;
}

// The table is filled by position: the shared entries first, then the automation side's additions
// in the order the suite declares them. Two entries with matching signatures could be swapped
// without a compile error, so keep the order in step with the interface.
const FullActionDescriptorSuite2 kDescriptorSuite = { DescriptorEntries::kActionDescriptorSuite,
    DPutUnitFloat, DGetUnitFloat, DPutEnumerated, DGetEnumerated, DPutClass, DGetClass, DPutObject,
    DGetObject, DPutReference, DGetReference, DPutList, DGetList };

// ---- Action reference suite

SuiteError AddElement(HostReference reference, ReferenceElement element)
{
    ReferenceContent* elements = Store() != nullptr ? Store()->Reference(reference, "put element") : nullptr;
    if (elements == nullptr)
        return kHostErrGeneral;
    // Elements are kept in the order of the puts, and the host resolves a reference from a
    // position in that sequence, so order is part of the meaning. Duplicates are not merged.
    elements->push_back(element);
    return kHostNoError;
}

SuiteError RMake(HostReference* reference)
{
    if (Store() == nullptr || reference == nullptr)
        return kHostErrGeneral;
    // The script is asked after the argument checks, so a call without an output pointer does not
    // use up a scripted failure. When one does hit, nothing is made and the output keeps its
    // value.
    if (const SuiteError failure = Scripted("make reference"))
        return failure;
    *reference = Store()->MakeReference();
    return kHostNoError;
}

SuiteError RFree(HostReference reference)
{
    return Store() != nullptr ? Store()->FreeReference(reference) : kHostErrGeneral;
}

SuiteError RPutClass(HostReference reference, DescriptorClassID desiredClass)
{
    // The four fields are form, class, enumeration type and value. The last one carries an
    // enumerated value, an index or a property key depending on the form; fields a form does not
    // need are 0.
    return AddElement(reference, ReferenceElement { ReferenceElement::Form::Class, desiredClass, 0, 0 });
}

SuiteError RPutEnumerated(HostReference reference, DescriptorClassID desiredClass, DescriptorEnumTypeID type,
    DescriptorEnumID value)
{
    return AddElement(
        reference, ReferenceElement { ReferenceElement::Form::Enumerated, desiredClass, type, value });
}

SuiteError RPutIndex(HostReference reference, DescriptorClassID desiredClass, uint32_t index)
{
    // The index is stored as given, without a range check, so an index that names nothing is still
    // accepted here.
    return AddElement(reference, ReferenceElement { ReferenceElement::Form::Index, desiredClass, 0, index });
}

SuiteError RPutProperty(HostReference reference, DescriptorClassID desiredClass, DescriptorKeyID key)
{
    return AddElement(reference, ReferenceElement { ReferenceElement::Form::Property, desiredClass, 0, key });
}

const ActionReferenceSuite2 kReferenceSuite
    = { RMake, RFree, RPutClass, RPutEnumerated, RPutIndex, RPutProperty };

// ---- Action list suite

SuiteError LMake(HostList* list)
{
    if (Store() == nullptr || list == nullptr)
        return kHostErrGeneral;
    // Same order as in RMake: a rejected call is not counted, and a scripted failure makes no
    // list.
    if (const SuiteError failure = Scripted("make list"))
        return failure;
    *list = Store()->MakeList();
    return kHostNoError;
}

SuiteError LFree(HostList list)
{
    return Store() != nullptr ? Store()->FreeList(list) : kHostErrGeneral;
}

SuiteError LGetCount(HostList list, uint32_t* count)
{
    const std::vector<DescriptorValue>* values
        = Store() != nullptr ? Store()->List(list, "list count") : nullptr;
    // An empty list succeeds with a count of 0; an error means that the list or the output pointer
    // was unusable.
    if (values == nullptr || count == nullptr)
        return kHostErrGeneral;
    *count = static_cast<uint32_t>(values->size());
    return kHostNoError;
}

SuiteError LPutReference(HostList list, HostReference reference)
{
    std::vector<DescriptorValue>* values = Store() != nullptr ? Store()->List(list, "list put") : nullptr;
    const ReferenceContent* elements
        = Store() != nullptr ? Store()->Reference(reference, "list put") : nullptr;
    // Both handles are resolved before the list changes, so a bad reference leaves it as it was.
    if (values == nullptr || elements == nullptr)
        return kHostErrGeneral;
    values->push_back(DescriptorValue::Reference(*elements));
    return kHostNoError;
}

const ActionListSuite1 kListSuite = { LMake, LFree, LGetCount, LPutReference };

// ---- Action control suite

SuiteError CPlay(HostDescriptor* result, DescriptorEventID event, HostDescriptor descriptor, int32_t option)
{
    // Cleared before the host runs the command, so the caller holds null unless the play sets a
    // result.
    if (result != nullptr)
        *result = nullptr;
    return Host() != nullptr ? Host()->Play(result, event, descriptor, option) : kHostErrGeneral;
}

SuiteError CGet(HostDescriptor* result, HostReference reference)
{
    // Cleared first for the same reason: a failed read must not leave an earlier answer in the
    // caller's variable.
    if (result != nullptr)
        *result = nullptr;
    return Host() != nullptr ? Host()->Get(result, reference) : kHostErrGeneral;
}

SuiteError CStringIDToTypeID(const char* stringID, uint32_t* typeID)
{
    return Host() != nullptr ? Host()->StringIDToTypeID(stringID, typeID) : kHostErrGeneral;
}

int32_t CSuspendHistory(HostReference document, HistoryCallbackProc callback, void* data, HostZString name)
{
    // Without an active host the callback is not run, and the caller gets the general error in its
    // place.
    return Host() != nullptr ? Host()->SuspendHistory(document, callback, data, name) : kHostErrGeneral;
}

const ActionControlSuite2 kControlSuite = { CPlay, CGet, CStringIDToTypeID, CSuspendHistory };

// Its address is what acquisition needs; the value inside is not read here.
const BufferSuite1 kBufferSuite = { 0 };

} // namespace

AutomationBasicSuite AutomationHostBasicSuite()
{
    return AutomationBasicSuite { AcquireSuiteEntry, ReleaseSuiteEntry, IsEqualEntry };
}

const void* AutomationHostSuiteTable(const std::string& name, int32_t version)
{
    // Names are compared by content and versions must match exactly: the descriptor suite at
    // version 1 yields null, not the version 2 table. The tables have static storage, so a pointer
    // stays valid after a host is gone. This lookup neither counts nor refuses anything.
    if (name == kActionDescriptorSuiteName && version == 2)
        return &kDescriptorSuite;
    if (name == kActionControlSuiteName && version == 2)
        return &kControlSuite;
    if (name == kActionReferenceSuiteName && version == 2)
        return &kReferenceSuite;
    if (name == kActionListSuiteName && version == 1)
        return &kListSuite;
    if (name == kZStringSuiteName && version == 1)
        return &kZStringSuite;
    if (name == kBufferSuiteName && version == 1)
        return &kBufferSuite;
    return nullptr;
}
