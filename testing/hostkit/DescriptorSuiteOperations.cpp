/*
 * Carries out the ZString and descriptor calls on a store that the caller passes in, with no state
 * of its own. Each function resolves its handle through the store, checks the pointers it was
 * given and only then writes a result, so a refused call leaves the caller's outputs untouched.
 * Typed reads take two steps: FindTyped yields a value or null, and a Read function copies it out
 * or turns the null into kHostErrGeneral. A null store, meaning no active host, is an error rather
 * than a crash throughout.
 */
#include "testing/hostkit/DescriptorSuiteOperations.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace hostkit {

SuiteError MakeZString(HostDescriptors* store, const uint16_t* units, size_t count, HostZString* zstring)
{
    // Null units are accepted when count is 0, which makes an empty ZString.
    if (store == nullptr || zstring == nullptr || (units == nullptr && count != 0))
        return kHostErrGeneral;
    std::u16string text;
    // Units are taken over one by one without checking that they form valid UTF-16, and a zero
    // unit inside the range does not end the text.
    for (size_t i = 0; i < count; ++i)
        text.push_back(static_cast<char16_t>(units[i]));
    *zstring = store->MakeZString(std::move(text));
    return kHostNoError;
}

SuiteError ReleaseZString(HostDescriptors* store, HostZString zstring)
{
    return store != nullptr ? store->ReleaseZString(zstring) : kHostErrGeneral;
}

SuiteError ZStringLength(HostDescriptors* store, HostZString zstring, size_t* length)
{
    const std::u16string* text = store != nullptr ? store->ZStringText(zstring, "ZString length") : nullptr;
    // The size written below adds one for the closing zero: "ab" reports 3 and an empty text 1.
    if (text == nullptr || length == nullptr)
        return kHostErrGeneral;
    *length = text->size() + 1;
    return kHostNoError;
}

SuiteError ZStringUnits(HostDescriptors* store, HostZString zstring, uint16_t* buffer, size_t length)
{
    const std::u16string* text = store != nullptr ? store->ZStringText(zstring, "ZString text") : nullptr;
    // A length of 0 must be refused here: there would be no room for the closing zero, and length
    // - 1 would wrap round to a huge count.
    if (text == nullptr || buffer == nullptr || length == 0)
        return kHostErrGeneral;
    // length counts the closing zero. With "abcd" and length 3, count is min(4, 2) = 2 and the
    // buffer receives a, b, 0; the cut is still reported as success.
    const size_t count = std::min(text->size(), length - 1);
    for (size_t i = 0; i < count; ++i)
        buffer[i] = static_cast<uint16_t>((*text)[i]);
    buffer[count] = 0;
    return kHostNoError;
}

namespace {

// Puts the null store check in one place; what names the operation for the store.
DescriptorContent* ContentOf(HostDescriptors* store, HostDescriptor descriptor, const char* what)
{
    return store != nullptr ? store->Content(descriptor, what) : nullptr;
}

} // namespace

SuiteError PutValue(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, DescriptorValue value)
{
    DescriptorContent* content = ContentOf(store, descriptor, "put");
    if (content == nullptr)
        return kHostErrGeneral;
    // An existing key keeps its place and only its value changes, possibly to another type; a new
    // key goes to the end. Keys thus stay unique: putting A, B, then A again leaves a count of 2,
    // with A still at index 0.
    for (DescriptorEntry& entry : *content) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return kHostNoError;
        }
    }
    content->push_back(DescriptorEntry { key, std::move(value) });
    return kHostNoError;
}

SuiteError PutZString(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, HostZString zstring)
{
    // The null store is caught here, before the ZString is looked up; PutValue then checks the
    // descriptor.
    const std::u16string* text = store != nullptr ? store->ZStringText(zstring, "put ZString") : nullptr;
    if (text == nullptr)
        return kHostErrGeneral;
    return PutValue(store, descriptor, key, DescriptorValue::Text(*text));
}

SuiteError CountKeys(HostDescriptors* store, HostDescriptor descriptor, uint32_t* count)
{
    const DescriptorContent* content = ContentOf(store, descriptor, "get count");
    if (content == nullptr || count == nullptr)
        return kHostErrGeneral;
    *count = static_cast<uint32_t>(content->size());
    return kHostNoError;
}

SuiteError KeyAt(HostDescriptors* store, HostDescriptor descriptor, uint32_t index, DescriptorKeyID* key)
{
    const DescriptorContent* content = ContentOf(store, descriptor, "get key");
    // index is unsigned, so one comparison covers the range, and an empty descriptor refuses every
    // index.
    if (content == nullptr || key == nullptr || index >= content->size())
        return kHostErrGeneral;
    *key = (*content)[index].key;
    return kHostNoError;
}

SuiteError HasKey(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, uint8_t* hasKey)
{
    const DescriptorContent* content = ContentOf(store, descriptor, "has key");
    // A missing key is not an error here: the call succeeds and answers 0. TypeOf, by contrast,
    // fails for a missing key.
    if (content == nullptr || hasKey == nullptr)
        return kHostErrGeneral;
    *hasKey = FindDescriptorValue(*content, key) != nullptr ? 1 : 0;
    return kHostNoError;
}

SuiteError TypeOf(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type)
{
    const DescriptorContent* content = ContentOf(store, descriptor, "get type");
    const DescriptorValue* value = content != nullptr ? FindDescriptorValue(*content, key) : nullptr;
    if (value == nullptr || type == nullptr)
        return kHostErrGeneral;
    *type = value->type;
    return kHostNoError;
}

const DescriptorValue* FindValue(HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key)
{
    const DescriptorContent* content = ContentOf(store, descriptor, "get");
    return content != nullptr ? FindDescriptorValue(*content, key) : nullptr;
}

const DescriptorValue* FindTyped(
    HostDescriptors* store, HostDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID type)
{
    const DescriptorValue* value = FindValue(store, descriptor, key);
    // The type must match exactly; nothing is converted. This keeps the Read functions from
    // picking a field of the value that its type does not use.
    return value != nullptr && value->type == type ? value : nullptr;
}

SuiteError ReadInteger(const DescriptorValue* found, int32_t* value)
{
    if (found == nullptr || value == nullptr)
        return kHostErrGeneral;
    *value = found->integer;
    return kHostNoError;
}

SuiteError ReadBoolean(const DescriptorValue* found, uint8_t* value)
{
    if (found == nullptr || value == nullptr)
        return kHostErrGeneral;
    *value = found->boolean ? 1 : 0;
    return kHostNoError;
}

SuiteError ReadString(const DescriptorValue* found, char* text, uint32_t maxLength)
{
    // As in ZStringUnits, a zero size is refused before maxLength - 1 could wrap round.
    if (found == nullptr || text == nullptr || maxLength == 0)
        return kHostErrGeneral;
    const std::string utf8 = QString::fromStdU16String(found->text).toUtf8().toStdString();
    // Counts UTF-8 bytes, not characters, and keeps one for the closing zero: "hello" with
    // maxLength 4 gives min(5, 3) = 3 bytes, so "hel" and the zero. The explicit size_t is needed
    // because the two arguments differ in type.
    const size_t count = std::min<size_t>(utf8.size(), maxLength - 1);
    std::memcpy(text, utf8.data(), count);
    text[count] = '\0';
    return kHostNoError;
}

SuiteError ReadZString(HostDescriptors* store, const DescriptorValue* found, HostZString* zstring)
{
    // found is null for a missing or non-text value, so no ZString is made that the caller would
    // have to release.
    if (store == nullptr || found == nullptr || zstring == nullptr)
        return kHostErrGeneral;
    *zstring = store->MakeZString(found->text);
    return kHostNoError;
}

} // namespace hostkit
