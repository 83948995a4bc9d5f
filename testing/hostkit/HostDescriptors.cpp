// The stand-in host's descriptors, ZStrings and registry.
#include "testing/hostkit/HostDescriptors.h"

#include <cstring>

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

bool DescriptorValue::operator==(const DescriptorValue& other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case kDescriptorTypeInteger:
        return integer == other.integer;
    case kDescriptorTypeFloat:
        return std::memcmp(&number, &other.number, sizeof number) == 0;
    case kDescriptorTypeBoolean:
        return boolean == other.boolean;
    default:
        return text == other.text;
    }
}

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

template <typename T> void Append(std::vector<uint8_t>& out, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T> bool Take(const std::vector<uint8_t>& in, size_t& at, T& value)
{
    if (in.size() - at < sizeof(T))
        return false;
    std::memcpy(&value, in.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

} // namespace

std::vector<uint8_t> SerializeDescriptor(const DescriptorContent& content)
{
    std::vector<uint8_t> out;
    Append(out, kMagic);
    Append(out, static_cast<uint32_t>(content.size()));
    for (const DescriptorEntry& entry : content) {
        Append(out, entry.key);
        Append(out, entry.value.type);
        switch (entry.value.type) {
        case kDescriptorTypeInteger:
            Append(out, entry.value.integer);
            break;
        case kDescriptorTypeFloat:
            Append(out, entry.value.number);
            break;
        case kDescriptorTypeBoolean:
            Append(out, static_cast<uint8_t>(entry.value.boolean));
            break;
        default:
            Append(out, static_cast<uint32_t>(entry.value.text.size()));
            for (char16_t unit : entry.value.text)
                Append(out, static_cast<uint16_t>(unit));
            break;
        }
    }
    return out;
}

bool ParseDescriptor(const std::vector<uint8_t>& bytes, DescriptorContent& content)
{
    size_t at = 0;
    uint32_t magic = 0;
    uint32_t count = 0;
    if (!Take(bytes, at, magic) || magic != kMagic || !Take(bytes, at, count))
        return false;
    DescriptorContent parsed;
    for (uint32_t i = 0; i < count; ++i) {
        DescriptorEntry entry;
        if (!Take(bytes, at, entry.key) || !Take(bytes, at, entry.value.type))
            return false;
        switch (entry.value.type) {
        case kDescriptorTypeInteger:
            if (!Take(bytes, at, entry.value.integer))
                return false;
            break;
        case kDescriptorTypeFloat:
            if (!Take(bytes, at, entry.value.number))
                return false;
            break;
        case kDescriptorTypeBoolean: {
            uint8_t flag = 0;
            if (!Take(bytes, at, flag))
                return false;
            entry.value.boolean = flag != 0;
            break;
        }
        case kDescriptorTypeText: {
            uint32_t length = 0;
            if (!Take(bytes, at, length) || (bytes.size() - at) / 2 < length)
                return false;
            for (uint32_t k = 0; k < length; ++k) {
                uint16_t unit = 0;
                Take(bytes, at, unit);
                entry.value.text.push_back(static_cast<char16_t>(unit));
            }
            break;
        }
        default:
            return false;
        }
        parsed.push_back(std::move(entry));
    }
    if (at != bytes.size())
        return false;
    content = std::move(parsed);
    return true;
}

HostDescriptors::HostDescriptors() = default;
HostDescriptors::~HostDescriptors() = default;

HostDescriptor HostDescriptors::Make(const DescriptorContent& content)
{
    auto block = std::make_unique<DescriptorContent>(content);
    const void* key = block.get();
    descriptors.emplace(key, std::move(block));
    return reinterpret_cast<HostDescriptor>(const_cast<void*>(key));
}

SuiteError HostDescriptors::Free(HostDescriptor descriptor)
{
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
    retiredTexts.push_back(std::move(found->second));
    zstrings.erase(found);
    return kHostNoError;
}

const std::u16string* HostDescriptors::ZStringText(HostZString zstring, const char* what)
{
    const auto found = zstrings.find(zstring);
    if (found == zstrings.end()) {
        problems.push_back(std::string(what) + ": not a live ZString");
        return nullptr;
    }
    return found->second.get();
}

void HostDescriptors::Register(const std::string& key, DescriptorContent content)
{
    registry[key] = std::move(content);
}

void HostDescriptors::Erase(const std::string& key)
{
    registry.erase(key);
}

const DescriptorContent* HostDescriptors::Registered(const std::string& key) const
{
    const auto found = registry.find(key);
    return found != registry.end() ? &found->second : nullptr;
}
