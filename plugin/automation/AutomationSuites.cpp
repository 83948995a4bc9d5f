// Suite holders of the automation plug-in: lazy acquisition through the basic suite, one release.
#include "plugin/automation/AutomationSuites.h"

#include "plugin/automation/AutomationErrors.h"

#include <cstring>

namespace {

// Keeps the basic suite pointer and five suite holders as shared state. An accessor asks its
// holder for the table, which calls the host only while the holder is empty, and casts the result
// to the struct for that suite. ReleaseSuites empties the holders but leaves the basic suite set,
// so a later accessor call acquires again. Nothing here locks, so callers have to stay on one
// thread.
AutomationBasicSuite* gBasic = nullptr;

struct SuiteHolder {
    const char* name;
    int32_t version;
    const void* table = nullptr;
    SuiteError error = 0;

    const void* Acquire()
    {
        if (table != nullptr)
            return table;
        if (gBasic == nullptr || gBasic->AcquireSuite == nullptr)
            throw AutomationResult(static_cast<uint32_t>(kResultNoBasicSuite));
        const void* acquired = nullptr;
        error = gBasic->AcquireSuite(name, version, &acquired);
        // Success without a table counts as a failure, because the accessors dereference what this
        // returns.
        if (error == 0 && acquired == nullptr)
            error = kHostErrGeneral;
        // table is still null here, so the next use asks the host again. The cast keeps the bits:
        // -1 travels as 0xFFFFFFFF and the entry point turns it back into -1.
        if (error != 0)
            throw AutomationResult(static_cast<uint32_t>(error));
        table = acquired;
        return table;
    }

    void Release()
    {
        if (table != nullptr && gBasic != nullptr && gBasic->ReleaseSuite != nullptr)
            gBasic->ReleaseSuite(name, version);
        // Cleared even when there was no way to return the suite. error stays, so LastSuiteError
        // still answers after a release.
        table = nullptr;
    }
};

// Name and version must fit the struct the accessor casts to, since nothing checks the table's
// layout.
SuiteHolder gDescriptor { kActionDescriptorSuiteName, 2 };
SuiteHolder gControl { kActionControlSuiteName, 2 };
SuiteHolder gReference { kActionReferenceSuiteName, 2 };
SuiteHolder gList { kActionListSuiteName, 1 };
SuiteHolder gZString { kZStringSuiteName, 1 };

SuiteHolder* const kHolders[] = { &gDescriptor, &gControl, &gReference, &gList, &gZString };

} // namespace

void SetBasicSuite(AutomationBasicSuite* basic)
{
    gBasic = basic;
}

AutomationBasicSuite* BasicSuite()
{
    return gBasic;
}

bool HostTextsEqual(const char* text1, const char* text2)
{
    if (text1 == nullptr || text2 == nullptr)
        return false;
    // IsEqual answers nonzero for equal texts, the reverse of strcmp.
    if (gBasic != nullptr && gBasic->IsEqual != nullptr)
        return gBasic->IsEqual(text1, text2) != 0;
    return std::strcmp(text1, text2) == 0;
}

const FullActionDescriptorSuite2& DescriptorSuite()
{
    return *static_cast<const FullActionDescriptorSuite2*>(gDescriptor.Acquire());
}

const ActionControlSuite2& ControlSuite()
{
    return *static_cast<const ActionControlSuite2*>(gControl.Acquire());
}

const ActionReferenceSuite2& ReferenceSuite()
{
    return *static_cast<const ActionReferenceSuite2*>(gReference.Acquire());
}

const ActionListSuite1& ListSuite()
{
    return *static_cast<const ActionListSuite1*>(gList.Acquire());
}

const ZStringSuite1& ZStringSuite()
{
    return *static_cast<const ZStringSuite1*>(gZString.Acquire());
}

SuiteError LastSuiteError(const char* name)
{
    for (const SuiteHolder* holder : kHolders) {
        if (std::strcmp(holder->name, name) == 0)
            return holder->error;
    }
    return 0;
}

void ReleaseSuites()
{
    for (SuiteHolder* holder : kHolders)
        holder->Release();
}

SuiteError CheckSuiteOffered(const char* name, int32_t version)
{
    if (gBasic == nullptr || gBasic->AcquireSuite == nullptr)
        return kResultNoBasicSuite;
    const void* table = nullptr;
    SuiteError error = gBasic->AcquireSuite(name, version, &table);
    if (error == 0 && table == nullptr)
        error = kHostErrGeneral;
    // Balances the one successful acquisition above. The holders are not involved, so a held table
    // and its stored error stay as they are.
    if (error == 0 && gBasic->ReleaseSuite != nullptr)
        gBasic->ReleaseSuite(name, version);
    return error;
}
