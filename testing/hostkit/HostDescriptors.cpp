// The stand-in host's descriptors, ZStrings and registry.
#include "testing/hostkit/HostDescriptors.h"

#include <cstring>

// This and the factories below set the type tag and just the fields that belong to it. Comparison
// and serialization choose their fields by that tag, so the two must match.
DescriptorValue DescriptorValue::Integer(int32_t value)
{
    DescriptorValue v;
    v.type = kDescriptorTypeInteger;
    v.integer = value;
    return v;
}

DescriptorValue DescriptorValue::Float(double value)
{
    DescriptorValue v;
    v.type = kDescriptorTypeFloat;
    v.number = value;
    return v;
}

DescriptorValue DescriptorValue::Boolean(bool value)
{
    DescriptorValue v;
    v.type = kDescriptorTypeBoolean;
    v.boolean = value;
    return v;
}

DescriptorValue DescriptorValue::Text(std::u16string value)
{
    DescriptorValue v;
    v.type = kDescriptorTypeText;
    v.text = std::move(value);
    return v;
}

DescriptorValue DescriptorValue::UnitFloat(DescriptorUnitID unit, double value)
{
    DescriptorValue v;
    v.type = kDescriptorTypeUnitFloat;
    v.unit = unit;
    // Shares the number field with plain floats; the unit beside it and the type tag tell them
    // apart.
    v.number = value;
    return v;
}

DescriptorValue DescriptorValue::Enumerated(DescriptorEnumTypeID type, uint32_t value)
{
    DescriptorValue v;
    v.type = kDescriptorTypeEnumerated;
    v.enumType = type;
    // The id field has three uses, told apart by the type: the enumeration's value here, and the
    // class ID for class and object values.
    v.id = value;
    return v;
}

DescriptorValue DescriptorValue::Class(DescriptorClassID classID)
{
    DescriptorValue v;
    v.type = kDescriptorTypeClass;
    v.id = classID;
    return v;
}

DescriptorValue DescriptorValue::Object(DescriptorClassID classID, std::vector<DescriptorEntry> content)
{
    DescriptorValue v;
    v.type = kDescriptorTypeObject;
    v.id = classID;
    v.object = std::move(content);
    return v;
}

DescriptorValue DescriptorValue::Reference(ReferenceContent elements)
{
    DescriptorValue v;
    v.type = kDescriptorTypeReference;
    v.reference = std::move(elements);
    return v;
}

DescriptorValue DescriptorValue::List(std::vector<DescriptorValue> values)
{
    DescriptorValue v;
    v.type = kDescriptorTypeList;
    v.list = std::move(values);
    return v;
}

bool ReferenceElement::operator==(const ReferenceElement& other) const
{
    // All four fields count whatever the form is, so two elements differ even when only a field of
    // little use to their form does.
    return form == other.form && desiredClass == other.desiredClass && enumType == other.enumType
        && value == other.value;
}

bool DescriptorValue::operator==(const DescriptorValue& other) const
{
    // Once the types agree, only the fields of that type are compared; leftovers in other fields
    // do not matter.
    if (type != other.type)
        return false;
    switch (type) {
    case kDescriptorTypeInteger:
        return integer == other.integer;
    case kDescriptorTypeFloat:
        // Compared bit by bit, so a NaN equals an identical NaN, while 0.0 and -0.0 differ. An
        // exact copy therefore always compares equal.
        return std::memcmp(&number, &other.number, sizeof number) == 0;
    case kDescriptorTypeBoolean:
        return boolean == other.boolean;
    case kDescriptorTypeUnitFloat:
        return unit == other.unit && std::memcmp(&number, &other.number, sizeof number) == 0;
    case kDescriptorTypeEnumerated:
        return enumType == other.enumType && id == other.id;
    case kDescriptorTypeClass:
        return id == other.id;
    case kDescriptorTypeObject:
        return id == other.id && object == other.object;
    case kDescriptorTypeReference:
        return reference == other.reference;
    case kDescriptorTypeList:
        return list == other.list;
    default:
        // Serves text and any type without a case of its own.
        return text == other.text;
    }
}

// The first entry wins when a key occurs twice, and null means the key is absent. The pointer
// leads into content, so it is good only until that content changes or goes.
const DescriptorValue* FindDescriptorValue(const DescriptorContent& content, DescriptorKeyID key)
{
    for (const DescriptorEntry& entry : content) {
        if (entry.key == key)
            return &entry.value;
    }
    return nullptr;
}

namespace {

constexpr uint32_t kMagic = 0x54445343; // "TDSC"

// Writes the value's bytes as they lie in memory, in the machine's own byte order and without
// padding between values. T must be a type that can be copied bytewise.
template <typename T> void Append(std::vector<uint8_t>& out, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Relies on at never passing the end, since the unsigned subtraction would wrap. That holds
// because at moves only after the size check; on failure both at and value stay unchanged.
template <typename T> bool Take(const std::vector<uint8_t>& in, size_t& at, T& value)
{
    if (in.size() - at < sizeof(T))
        return false;
    std::memcpy(&value, in.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

} // namespace

namespace {

// Declared ahead because the two functions call each other: an object value holds content, and
// content holds values.
void AppendContent(std::vector<uint8_t>& out, const DescriptorContent& content);

// Writes the type tag, then the fields of that type. TakeValue reads them back in the same order
// and widths, so a change here needs its counterpart there.
void AppendValue(std::vector<uint8_t>& out, const DescriptorValue& value)
{
    Append(out, value.type);
    switch (value.type) {
    case kDescriptorTypeInteger:
        Append(out, value.integer);
        break;
    case kDescriptorTypeFloat:
        Append(out, value.number);
        break;
    case kDescriptorTypeBoolean:
        // Stored as one byte, whatever size bool has.
        Append(out, static_cast<uint8_t>(value.boolean));
        break;
    case kDescriptorTypeUnitFloat:
        Append(out, value.unit);
        Append(out, value.number);
        break;
    case kDescriptorTypeEnumerated:
        Append(out, value.enumType);
        Append(out, value.id);
        break;
    case kDescriptorTypeClass:
        Append(out, value.id);
        break;
    case kDescriptorTypeObject:
        Append(out, value.id);
        AppendContent(out, value.object);
        break;
    case kDescriptorTypeReference:
        // The count comes first, then 13 bytes per element: 1 for the form and 4 for each of the
        // three others. TakeValue checks the count against that size.
        Append(out, static_cast<uint32_t>(value.reference.size()));
        for (const ReferenceElement& element : value.reference) {
            Append(out, static_cast<uint8_t>(element.form));
            Append(out, element.desiredClass);
            Append(out, element.enumType);
            Append(out, element.value);
        }
        break;
    case kDescriptorTypeList:
        Append(out, static_cast<uint32_t>(value.list.size()));
        for (const DescriptorValue& item : value.list)
            AppendValue(out, item);
        break;
    default:
        // The length counts UTF-16 units, not characters or bytes: a two-letter text is written as
        // the number 2 and 4 bytes of units.
        Append(out, static_cast<uint32_t>(value.text.size()));
        for (char16_t unit : value.text)
            Append(out, static_cast<uint16_t>(unit));
        break;
    }
}

void AppendContent(std::vector<uint8_t>& out, const DescriptorContent& content)
{
    // Entries are written in their stored order and duplicates are kept, so equal entries in a
    // different order give different bytes.
    Append(out, static_cast<uint32_t>(content.size()));
    for (const DescriptorEntry& entry : content) {
        Append(out, entry.key);
        AppendValue(out, entry.value);
    }
}

// Bounds the recursion of the two readers, so damaged input cannot exhaust the stack. Depth starts
// at 0 and grows by one for each object or list entered; 32 is still read, 33 fails.
constexpr int kMaxNesting = 32;

bool TakeContent(const std::vector<uint8_t>& in, size_t& at, DescriptorContent& content, int depth);

// Expects a fresh value, because references, lists and texts are appended to what it holds. After
// a failure the value may be half filled; the callers drop it.
bool TakeValue(const std::vector<uint8_t>& in, size_t& at, DescriptorValue& value, int depth)
{
    if (depth > kMaxNesting || !Take(in, at, value.type))
        return false;
    switch (value.type) {
    case kDescriptorTypeInteger:
        return Take(in, at, value.integer);
    case kDescriptorTypeFloat:
        return Take(in, at, value.number);
    case kDescriptorTypeBoolean: {
        uint8_t flag = 0;
        if (!Take(in, at, flag))
            return false;
        value.boolean = flag != 0;
        return true;
    }
    case kDescriptorTypeUnitFloat:
        return Take(in, at, value.unit) && Take(in, at, value.number);
    case kDescriptorTypeEnumerated:
        return Take(in, at, value.enumType) && Take(in, at, value.id);
    case kDescriptorTypeClass:
        return Take(in, at, value.id);
    case kDescriptorTypeObject:
        return Take(in, at, value.id) && TakeContent(in, at, value.object, depth + 1);
    case kDescriptorTypeReference: {
        uint32_t count = 0;
        // Refuses a count that the remaining bytes cannot hold before any element is read: 30
        // bytes left allow 30 / 13 = 2 elements, so a count of 3 fails.
        if (!Take(in, at, count) || (in.size() - at) / 13 < count)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            ReferenceElement element;
            uint8_t form = 0;
            // The form is checked as a plain byte before the cast, so nothing above Property, the
            // highest form accepted, gets into the enumeration.
            if (!Take(in, at, form) || form > static_cast<uint8_t>(ReferenceElement::Form::Property)
                || !Take(in, at, element.desiredClass) || !Take(in, at, element.enumType)
                || !Take(in, at, element.value))
                return false;
            element.form = static_cast<ReferenceElement::Form>(form);
            value.reference.push_back(element);
        }
        return true;
    }
    case kDescriptorTypeList: {
        uint32_t count = 0;
        // 4 bytes, the type tag, is the least an item can take. Items usually need more, so
        // reading each one can still fail further on.
        if (!Take(in, at, count) || (in.size() - at) / 4 < count)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            DescriptorValue item;
            if (!TakeValue(in, at, item, depth + 1))
                return false;
            value.list.push_back(std::move(item));
        }
        return true;
    }
    case kDescriptorTypeText: {
        uint32_t length = 0;
        if (!Take(in, at, length) || (in.size() - at) / 2 < length)
            return false;
        for (uint32_t k = 0; k < length; ++k) {
            uint16_t unit = 0;
            // The result can be ignored, as the check above made sure that 2 bytes per unit are
            // there: 9 bytes left allow a length of 4 at most.
            Take(in, at, unit);
            value.text.push_back(static_cast<char16_t>(unit));
        }
        return true;
    }
    default:
        // The size of an unknown type's payload cannot be told, so nothing after it could be read
        // either.
        return false;
    }
}

bool TakeContent(const std::vector<uint8_t>& in, size_t& at, DescriptorContent& content, int depth)
{
    uint32_t count = 0;
    if (depth > kMaxNesting || !Take(in, at, count))
        return false;
    // Entries collect in a local, and content is replaced only once all have been read; a failure
    // halfway leaves it as it was.
    DescriptorContent parsed;
    for (uint32_t i = 0; i < count; ++i) {
        DescriptorEntry entry;
        // The value is read at the depth of its content; only entering an object or list adds to
        // it. A count that is too high fails here when the bytes run out.
        if (!Take(in, at, entry.key) || !TakeValue(in, at, entry.value, depth))
            return false;
        parsed.push_back(std::move(entry));
    }
    content = std::move(parsed);
    return true;
}

// Live objects behind opaque pointers: made, looked up and retired (kept, so that an address is
// never reused and a second free is recognised).
template <typename Handle, typename T>
Handle MakeLive(std::unordered_map<const void*, std::unique_ptr<T>>& live, T content)
{
    auto block = std::make_unique<T>(std::move(content));
    // The block's address serves as the handle. It has to be read before the move empties the
    // pointer, and it stays the same afterwards because only the ownership moves.
    const void* key = block.get();
    live.emplace(key, std::move(block));
    return reinterpret_cast<Handle>(const_cast<void*>(key));
}

template <typename T>
SuiteError RetireLive(std::unordered_map<const void*, std::unique_ptr<T>>& live,
    std::vector<std::unique_ptr<T>>& retired, const void* handle, const char* what,
    std::vector<std::string>& problems)
{
    // The handle is only looked up, not dereferenced, so a null, foreign or already retired one
    // ends as a recorded problem.
    const auto found = live.find(handle);
    if (found == live.end()) {
        problems.push_back(std::string(what) + ": not live");
        return kHostErrGeneral;
    }
    // Moved out before the erase, which would otherwise destroy the block and let its address be
    // handed out again.
    retired.push_back(std::move(found->second));
    live.erase(found);
    return kHostNoError;
}

template <typename T>
T* FindLive(std::unordered_map<const void*, std::unique_ptr<T>>& live, const void* handle, const char* what,
    std::vector<std::string>& problems)
{
    const auto found = live.find(handle);
    if (found == live.end()) {
        problems.push_back(std::string(what) + ": not live");
        return nullptr;
    }
    // The map owns the block by pointer, so this address stays good when other objects are added
    // or retired. Callers must not delete it.
    return found->second.get();
}

} // namespace

// Empty content still gives 8 bytes: the magic number and a count of 0.
std::vector<uint8_t> SerializeDescriptor(const DescriptorContent& content)
{
    std::vector<uint8_t> out;
    Append(out, kMagic);
    AppendContent(out, content);
    return out;
}

bool ParseDescriptor(const std::vector<uint8_t>& bytes, DescriptorContent& content)
{
    size_t at = 0;
    uint32_t magic = 0;
    DescriptorContent parsed;
    // The checks run in reading order, and the last one refuses bytes left over after complete
    // content. content is assigned only when everything passed.
    if (!Take(bytes, at, magic) || magic != kMagic || !TakeContent(bytes, at, parsed, 0)
        || at != bytes.size())
        return false;
    content = std::move(parsed);
    return true;
}

HostDescriptors::HostDescriptors() = default;
HostDescriptors::~HostDescriptors() = default;

HostDescriptor HostDescriptors::Make(const DescriptorContent& content)
{
    // Holds its own copy, so later changes to the caller's content do not reach the live
    // descriptor. The address is the handle, as in MakeLive.
    auto block = std::make_unique<DescriptorContent>(content);
    const void* key = block.get();
    descriptors.emplace(key, std::move(block));
    return reinterpret_cast<HostDescriptor>(const_cast<void*>(key));
}

SuiteError HostDescriptors::Free(HostDescriptor descriptor)
{
    // A handle that was freed before is missing from the map, so a second free is recorded as a
    // problem and nothing else changes.
    const auto found = descriptors.find(descriptor);
    if (found == descriptors.end()) {
        problems.push_back("free descriptor: not a live descriptor");
        return kHostErrGeneral;
    }
    // Kept, so that its address is not reused and a second free is recognised.
    retired.push_back(std::move(found->second));
    descriptors.erase(found);
    return kHostNoError;
}

// The pointer leads to the live content itself, so writing through it changes the descriptor for
// every holder of the handle. what names the operation in the problem text.
DescriptorContent* HostDescriptors::Content(HostDescriptor descriptor, const char* what)
{
    const auto found = descriptors.find(descriptor);
    if (found == descriptors.end()) {
        problems.push_back(std::string(what) + ": not a live descriptor");
        return nullptr;
    }
    return found->second.get();
}

HostZString HostDescriptors::MakeZString(std::u16string text)
{
    auto block = std::make_unique<std::u16string>(std::move(text));
    const void* key = block.get();
    zstrings.emplace(key, std::move(block));
    return reinterpret_cast<HostZString>(const_cast<void*>(key));
}

SuiteError HostDescriptors::ReleaseZString(HostZString zstring)
{
    const auto found = zstrings.find(zstring);
    if (found == zstrings.end()) {
        problems.push_back("release ZString: not a live ZString");
        return kHostErrGeneral;
    }
    // Kept for the same reason as freed descriptors: a later ZString cannot get this address, so
    // an old handle is not mistaken for a new one.
    retiredTexts.push_back(std::move(found->second));
    zstrings.erase(found);
    return kHostNoError;
}

// Null means the handle is not live, which is recorded as well. An empty ZString gives a pointer
// to an empty text instead, so callers can tell the two apart.
const std::u16string* HostDescriptors::ZStringText(HostZString zstring, const char* what)
{
    const auto found = zstrings.find(zstring);
    if (found == zstrings.end()) {
        problems.push_back(std::string(what) + ": not a live ZString");
        return nullptr;
    }
    return found->second.get();
}

// References, like the lists below, go through the shared templates. Each kind has its own live
// map, so a list handle passed as a reference is not found.
HostReference HostDescriptors::MakeReference(ReferenceContent content)
{
    return MakeLive<HostReference>(references, std::move(content));
}

SuiteError HostDescriptors::FreeReference(HostReference reference)
{
    // The live map and the retired list must be of the same kind; problems is shared by all kinds,
    // in the order they occur.
    return RetireLive(references, retiredReferences, reference, "free reference", problems);
}

ReferenceContent* HostDescriptors::Reference(HostReference reference, const char* what)
{
    return FindLive(references, reference, what, problems);
}

HostList HostDescriptors::MakeList(std::vector<DescriptorValue> values)
{
    return MakeLive<HostList>(lists, std::move(values));
}

SuiteError HostDescriptors::FreeList(HostList list)
{
    return RetireLive(lists, retiredLists, list, "free list", problems);
}

// Gives the live list for reading and changing; null, with a recorded problem, once it has been
// freed.
std::vector<DescriptorValue>* HostDescriptors::List(HostList list, const char* what)
{
    return FindLive(lists, list, what, problems);
}

void HostDescriptors::Register(const std::string& key, DescriptorContent content)
{
    // Replaces whatever was registered under the key; the old and new entries are not merged.
    registry[key] = std::move(content);
}

void HostDescriptors::Erase(const std::string& key)
{
    // A key that is not registered is no error, and unlike a second free it records no problem.
    registry.erase(key);
}

const DescriptorContent* HostDescriptors::Registered(const std::string& key) const
{
    const auto found = registry.find(key);
    // Points at the registry's own content rather than a copy, so a later Register under this key
    // changes what the caller sees and Erase ends it. A missing key gives null without a recorded
    // problem.
    return found != registry.end() ? &found->second : nullptr;
}
