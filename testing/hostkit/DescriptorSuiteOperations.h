// What both stand-in hosts' ZString and descriptor suites do with the live objects of a store:
// each suite entry finds its host's store and hands it here. A null store (no host is active),
// a dead object or a null out-pointer answers kHostErrGeneral.
#pragma once
#include "testing/hostkit/HostDescriptors.h"

namespace hostkit {

// ---- ZStrings
SuiteError MakeZString(HostDescriptors* store, const uint16_t* units, size_t count, HostZString* zstring);
SuiteError ReleaseZString(HostDescriptors* store, HostZString zstring);
// The length with the terminating zero.
SuiteError ZStringLength(HostDescriptors* store, HostZString zstring, size_t* length);
// At most length - 1 units and a zero.
SuiteError ZStringUnits(HostDescriptors* store, HostZString zstring, uint16_t* buffer, size_t length);

// ---- Descriptors
// Puts value under key, replacing an earlier value in place.
SuiteError PutValue(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, DescriptorValue value);
SuiteError PutZString(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, HostZString zstring);
SuiteError CountKeys(HostDescriptors* store, HostDescriptor descriptor, uint32_t* count);
SuiteError KeyAt(HostDescriptors* store, HostDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
SuiteError HasKey(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, uint8_t* hasKey);
SuiteError TypeOf(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);

// The value under key; null when absent or the descriptor is not live.
const DescriptorValue* FindValue(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key);
// The same, only when it has the type asked for.
const DescriptorValue* FindTyped(
    HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID type);

// Reads of a found value (null: kHostErrGeneral).
SuiteError ReadInteger(const DescriptorValue* found, int32_t* value);
SuiteError ReadBoolean(const DescriptorValue* found, uint8_t* value);
// UTF-8 bytes, at most maxLength - 1 and a zero: the copy may end inside a character.
SuiteError ReadString(const DescriptorValue* found, char* text, uint32_t maxLength);
SuiteError ReadZString(HostDescriptors* store, const DescriptorValue* found, HostZString* zstring);

} // namespace hostkit
