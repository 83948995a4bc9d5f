// The C entry points of the ZString and action descriptor suites, written once for both stand-in
// hosts. A host supplies a small policy class:
//   static HostDescriptors* Store();                       the active host's store, or null
//   static SuiteError BeforeMake();                        a scripted failure, or kHostNoError
//   static SuiteError BeforePut(DescriptorKeyID key);      the same for a put (and no host: an error)
//   static SuiteError HandleToDescriptor(HostHandle, HostDescriptor*);
//   static SuiteError AsHandle(HostDescriptor, HostHandle*);
//   static constexpr bool kUnitFloatReadsAsFloat;          GetFloat also answers a unit float
// and takes its tables from DescriptorSuiteEntries<Policy>::kZStringSuite and kActionDescriptorSuite.
#pragma once
#include "testing/hostkit/DescriptorSuiteOperations.h"

#include <QString>

namespace hostkit {

// Adapts the policy class Host to the plain function pointers of the two suites. The members are
// static because a C table entry carries no object; each call therefore asks Host::Store() afresh
// and follows whichever host is active then. Handle and pointer checks are mostly left to the
// shared operations, while this layer adds the points at which a host can script a failure.
template <typename Host> struct DescriptorSuiteEntries {
    // ---- ZString suite
    static SuiteError ZMakeFromUnicode(const uint16_t* units, size_t count, HostZString* zstring)
    {
        return MakeZString(Host::Store(), units, count, zstring);
    }
    static SuiteError ZRelease(HostZString zstring) { return ReleaseZString(Host::Store(), zstring); }
    static SuiteError ZLengthAsUnicodeCString(HostZString zstring, size_t* length)
    {
        // The length reported counts the closing zero, so it can be passed on unchanged as the
        // buffer size of ZAsUnicodeCString.
        return ZStringLength(Host::Store(), zstring, length);
    }
    static SuiteError ZAsUnicodeCString(HostZString zstring, uint16_t* buffer, size_t length)
    {
        return ZStringUnits(Host::Store(), zstring, buffer, length);
    }

    // ---- Helpers the hosts' further descriptor entries use too
    static SuiteError Put(HostDescriptor descriptor, DescriptorKeyID key, DescriptorValue value)
    {
        // The policy is asked before the store is touched, so a scripted failure leaves the
        // descriptor as it was. Any nonzero code counts as failure here, which relies on
        // kHostNoError being zero.
        if (const SuiteError failure = Host::BeforePut(key))
            return failure;
        return PutValue(Host::Store(), descriptor, key, std::move(value));
    }
    // The result is borrowed, not owned. The getters below read it within the same call; don't
    // keep it across a later put or free.
    static const DescriptorValue* Find(HostDescriptor descriptor, DescriptorKeyID key)
    {
        return FindValue(Host::Store(), descriptor, key);
    }
    // Null stands for an unknown descriptor, a missing key and a value of another type alike, and
    // the Read functions turn it into kHostErrGeneral.
    static const DescriptorValue* Typed(HostDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID type)
    {
        return FindTyped(Host::Store(), descriptor, key, type);
    }

    // ---- Action descriptor suite
    static SuiteError DMake(HostDescriptor* descriptor)
    {
        // Bad calls are refused before BeforeMake is asked, so the policy sees only makes that
        // could succeed. On either failure the caller's handle is not written.
        if (Host::Store() == nullptr || descriptor == nullptr)
            return kHostErrGeneral;
        if (const SuiteError failure = Host::BeforeMake())
            return failure;
        *descriptor = Host::Store()->Make();
        return kHostNoError;
    }
    static SuiteError DFree(HostDescriptor descriptor)
    {
        return Host::Store() != nullptr ? Host::Store()->Free(descriptor) : kHostErrGeneral;
    }
    static SuiteError DGetCount(HostDescriptor descriptor, uint32_t* count)
    {
        return CountKeys(Host::Store(), descriptor, count);
    }
    // Indexes run from 0 to the count from DGetCount minus 1; a larger one is an error.
    static SuiteError DGetKey(HostDescriptor descriptor, uint32_t index, DescriptorKeyID* key)
    {
        return KeyAt(Host::Store(), descriptor, index, key);
    }
    static SuiteError DHasKey(HostDescriptor descriptor, DescriptorKeyID key, uint8_t* hasKey)
    {
        return HasKey(Host::Store(), descriptor, key, hasKey);
    }
    static SuiteError DGetType(HostDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type)
    {
        return TypeOf(Host::Store(), descriptor, key, type);
    }
    static SuiteError DPutInteger(HostDescriptor descriptor, DescriptorKeyID key, int32_t value)
    {
        return Put(descriptor, key, DescriptorValue::Integer(value));
    }
    static SuiteError DPutFloat(HostDescriptor descriptor, DescriptorKeyID key, double value)
    {
        return Put(descriptor, key, DescriptorValue::Float(value));
    }
    static SuiteError DPutBoolean(HostDescriptor descriptor, DescriptorKeyID key, uint8_t value)
    {
        // Any nonzero byte is stored as true, and DGetBoolean answers only 0 or 1: a 2 put here
        // reads back as 1.
        return Put(descriptor, key, DescriptorValue::Boolean(value != 0));
    }
    static SuiteError DPutString(HostDescriptor descriptor, DescriptorKeyID key, const char* text)
    {
        // A null text is refused before Put, so BeforePut is not asked about it.
        if (text == nullptr)
            return kHostErrGeneral;
        // Text is held as UTF-16 whichever entry put it, so the UTF-8 input is converted first:
        // the two bytes C3 A9 become the single unit 00E9.
        return Put(descriptor, key, DescriptorValue::Text(QString::fromUtf8(text).toStdU16String()));
    }
    static SuiteError DPutZString(HostDescriptor descriptor, DescriptorKeyID key, HostZString zstring)
    {
        // Resolves the ZString first, so a bad handle fails without BeforePut being asked. It then
        // goes through Put rather than the shared PutZString, because that one writes to the store
        // without consulting the policy.
        HostDescriptors* const store = Host::Store();
        const std::u16string* text = store != nullptr ? store->ZStringText(zstring, "put ZString") : nullptr;
        if (text == nullptr)
            return kHostErrGeneral;
        return Put(descriptor, key, DescriptorValue::Text(*text));
    }
    static SuiteError DGetInteger(HostDescriptor descriptor, DescriptorKeyID key, int32_t* value)
    {
        return ReadInteger(Typed(descriptor, key, kDescriptorTypeInteger), value);
    }
    static SuiteError DGetFloat(HostDescriptor descriptor, DescriptorKeyID key, double* value)
    {
        // Uses Find instead of Typed because two types may be acceptable. A float always is, a
        // unit float only when the policy's constant says so; an integer is refused, not
        // converted.
        const DescriptorValue* found = Find(descriptor, key);
        const bool readable = found != nullptr
            && (found->type == kDescriptorTypeFloat
                || (Host::kUnitFloatReadsAsFloat && found->type == kDescriptorTypeUnitFloat));
        if (!readable || value == nullptr)
            return kHostErrGeneral;
        *value = found->number;
        return kHostNoError;
    }
    static SuiteError DGetBoolean(HostDescriptor descriptor, DescriptorKeyID key, uint8_t* value)
    {
        return ReadBoolean(Typed(descriptor, key, kDescriptorTypeBoolean), value);
    }
    // maxLength is the size of the buffer in bytes, closing zero included; longer text is cut
    // without an error.
    static SuiteError DGetString(
        HostDescriptor descriptor, DescriptorKeyID key, char* text, uint32_t maxLength)
    {
        return ReadString(Typed(descriptor, key, kDescriptorTypeText), text, maxLength);
    }
    static SuiteError DGetZString(HostDescriptor descriptor, DescriptorKeyID key, HostZString* zstring)
    {
        // Each successful read makes another ZString in the store, so the caller gets a handle of
        // its own to give back through ZRelease.
        return ReadZString(Host::Store(), Typed(descriptor, key, kDescriptorTypeText), zstring);
    }

    // Both tables are filled by position, so their order must follow the members of the suite
    // structs. The compiler notices a swap only where the signatures differ.
    static constexpr ZStringSuite1 kZStringSuite
        = { ZMakeFromUnicode, ZRelease, ZLengthAsUnicodeCString, ZAsUnicodeCString };
    // The two handle conversions come straight from the policy, since how a descriptor maps to a
    // handle is the host's own affair.
    static constexpr ActionDescriptorSuite2 kActionDescriptorSuite = { DMake, DFree, Host::HandleToDescriptor,
        Host::AsHandle, DGetCount, DGetKey, DHasKey, DGetType, DPutInteger, DPutFloat, DPutBoolean,
        DPutString, DPutZString, DGetInteger, DGetFloat, DGetBoolean, DGetString, DGetZString };
};

} // namespace hostkit
