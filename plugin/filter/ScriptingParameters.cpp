// The recorded parameters: the host's parameter block and its scripting descriptor.
#include "base/FilterParameters.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/PhotoshopSelectorHandler.h"
#include "plugin/filter/QVPhotoshopUtil.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Carries the plug-in's parameters between the PluginParameters map and two stores in the filter
// record: a handle with one flattened block, and a scripting descriptor with a typed value per
// key. Four-character codes serve as both map keys and descriptor keys, so no table translates
// between them. Text is UTF-8 in the map and UTF-16 in the descriptor, and passes through toUtf8
// and toUnicode. Descriptors and strings obtained from the suites sit in holders that free them on
// each return. Failures are not reported: the functions return early or skip the value.
DescriptorKeyID Key(const char (&code)[5])
{
    return static_cast<DescriptorKeyID>(FourCharCode(code));
}

// An error from the suite counts as an absent key. The suite pointer is not tested here, so
// callers must have done so.
bool Has(HostDescriptor descriptor, DescriptorKeyID key)
{
    uint8_t has = 0;
    return s_PSActionDescriptor->HasKey(descriptor, key, &has) == 0 && has != 0;
}

// A descriptor made from a handle, freed on every path.
class DescriptorHolder {
public:
    DescriptorHolder() = default;
    ~DescriptorHolder()
    {
        // A holder that was never filled frees nothing, so the functions may return before or
        // after the suite call succeeds.
        if (descriptor != nullptr && s_PSActionDescriptor != nullptr)
            s_PSActionDescriptor->Free(descriptor);
    }
    // A copy would hold the same descriptor and free it a second time.
    DescriptorHolder(const DescriptorHolder&) = delete;
    DescriptorHolder& operator=(const DescriptorHolder&) = delete;
    HostDescriptor descriptor = nullptr;
};

// Releases a string obtained from the suite, whether PutText made it or ReadText fetched it.
class ZStringHolder {
public:
    ~ZStringHolder()
    {
        if (zstring != nullptr && s_ASZString != nullptr)
            s_ASZString->Release(zstring);
    }
    HostZString zstring = nullptr;
};

void PutText(HostDescriptor descriptor, DescriptorKeyID key, const std::vector<uint16_t>& units)
{
    // Empty text writes no entry at all, so its key is missing from the descriptor instead of
    // holding an empty string.
    if (s_ASZString == nullptr || units.empty())
        return;
    ZStringHolder text;
    if (s_ASZString->MakeFromUnicode(units.data(), units.size(), &text.zstring) != 0
        || text.zstring == nullptr)
        return;
    s_PSActionDescriptor->PutZString(descriptor, key, text.zstring);
}

bool ReadText(HostDescriptor descriptor, DescriptorKeyID key, std::string& out)
{
    if (s_ASZString == nullptr)
        return false;
    ZStringHolder text;
    if (s_PSActionDescriptor->GetZString(descriptor, key, &text.zstring) != 0 || text.zstring == nullptr)
        return false;
    size_t length = 0;
    // The length includes the terminator, so 0 is refused because length - 1 would wrap around.
    // The upper limit of 2^24 units bounds the allocation below.
    if (s_ASZString->LengthAsUnicodeCString(text.zstring, &length) != 0 || length == 0 || length > (1u << 24))
        return false;
    std::vector<uint16_t> units(length, 0);
    if (s_ASZString->AsUnicodeCString(text.zstring, units.data(), length) != 0)
        return false;
    // Drops the terminator: a two-letter text reports length 3 and keeps 2 units. An empty text
    // reports 1 and yields an empty string, which still counts as read.
    units.resize(length - 1);
    out = PhotoshopSelectorHandler::toUtf8(units);
    return true;
}

} // namespace

// Accepts only well-formed UTF-16. A single unpaired surrogate makes the whole result empty, so no
// partly converted text comes out.
std::string PhotoshopSelectorHandler::toUtf8(const std::vector<uint16_t>& units)
{
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The end of the text is tested first, so a high surrogate in last place does not read
            // past the vector.
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return {};
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The increment consumes the second half, so the loop does not meet it again.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return {};
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes hold 11 bits: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes hold 16 bits: 20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes cover what came from a surrogate pair: 1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The strict counterpart of toUtf8. Malformed input gives an empty vector, which callers cannot
// tell from empty text; PutText skips both.
std::vector<uint16_t> PhotoshopSelectorHandler::toUnicode(const std::string& text)
{
    std::vector<uint16_t> units;
    units.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        int extra = 0;
        uint32_t c = 0;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80, and is refused.
        uint32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            return {};
        }
        // The last continuation byte sits at i + extra and must lie inside the text, or the loop
        // below would read beyond it.
        if (extra > 0 && i + static_cast<size_t>(extra) >= size)
            return {};
        for (int k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return {};
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        if (extra > 0 && c < least)
            return {};
        // Surrogate code points are not characters of their own, and values above 0x10FFFF have no
        // UTF-16 form.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return {};
        if (c >= 0x10000) {
            // Splits the value into two halves of ten bits: 0x1F600 leaves 0xF600, whose halves
            // 0x3D and 0x200 give D83D DE00.
            c -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(c));
        }
        i += 1 + extra;
    }
    return units;
}

// Both ends must be present and readable before either global changes, so ProgressStart and
// ProgressEnd always come from the same descriptor. A start equal to the end is accepted.
void CheckProgressBoundaries(HostDescriptor descriptor)
{
    if (s_PSActionDescriptor == nullptr || descriptor == nullptr)
        return;
    if (!Has(descriptor, Key("Ssps")) || !Has(descriptor, Key("Sspe")))
        return;
    double start = 0.0;
    double end = 0.0;
    if (s_PSActionDescriptor->GetFloat(descriptor, Key("Ssps"), &start) != 0
        || s_PSActionDescriptor->GetFloat(descriptor, Key("Sspe"), &end) != 0)
        return;
    // Only a share inside the bar counts: anything else would drive the host's bar backwards or
    // past its end.
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0.0 || start > end || end > 1.0)
        return;
    ProgressStart = start;
    ProgressEnd = end;
}

void PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(PluginParameters& parameters)
{
    // Exceptions end here and do not reach the caller. The parameters are assigned only after
    // unflattening has succeeded, so a bad block leaves them as they were.
    try {
        const FilterRecord* record = gFilterRecord;
        if (record == nullptr || record->parameters == nullptr)
            return;
        const int32_t size = QVPhotoshopUtil::HostGetHandleSize(record->parameters);
        if (size <= 0)
            return;
        const char* data = QVPhotoshopUtil::HostLockHandle(record->parameters, false);
        if (data == nullptr)
            return;
        // Copied while the handle is locked, since the pointer is good only until the unlock.
        // Unflattening then works on the copy, and if it throws, the handle is already unlocked.
        const std::vector<uint8_t> bytes(data, data + size);
        QVPhotoshopUtil::HostUnlockHandle(record->parameters);
        parameters = FilterGlobals::UnflattenParameters(bytes);
    } catch (...) {
    }
}

void PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(PluginParameters& parameters)
{
    const FilterRecord* record = gFilterRecord;
    if (s_PSActionDescriptor == nullptr || record == nullptr || record->descriptorParameters == nullptr
        || record->descriptorParameters->descriptor == nullptr)
        return;
    DescriptorHolder holder;
    if (s_PSActionDescriptor->HandleToDescriptor(record->descriptorParameters->descriptor, &holder.descriptor)
            != 0
        || holder.descriptor == nullptr)
        return;
    const HostDescriptor descriptor = holder.descriptor;
    uint32_t count = 0;
    // An empty or unreadable descriptor turns scripting off and leaves the parameters alone.
    if (s_PSActionDescriptor->GetCount(descriptor, &count) != 0 || count == 0) {
        scripting = false;
        return;
    }
    CheckProgressBoundaries(descriptor);

    // A descriptor with this key is not read as filter settings: the function returns with the
    // parameters and the scripting flag untouched.
    if (Has(descriptor, Key("NLap"))) {
        HostDescriptor entry = nullptr;
        const SuiteError error
            = s_SPRegistry != nullptr ? s_SPRegistry->Get("Running from TolvanAutoLayer", &entry) : 0;
        if (entry != nullptr)
            s_PSActionDescriptor->Free(entry);
        // A registry error counts the same as a found entry. Without a registry suite the error is
        // 0 and the entry null, so automation keeps its value.
        if ((error != 0 || entry != nullptr) && gFilterGlobals)
            gFilterGlobals->automation = true;
        return;
    }
    uint8_t skip = 0;
    // The global changes only when the key is present and readable; otherwise its earlier value
    // stays. The loop below also sees this key and stores it as an ordinary parameter.
    if (Has(descriptor, Key("QVsf")) && s_PSActionDescriptor->GetBoolean(descriptor, Key("QVsf"), &skip) == 0
        && gFilterGlobals)
        gFilterGlobals->skipFinalRendering = skip != 0;

    scripting = true;
    // From here the descriptor replaces the map instead of merging into it, so settings missing
    // from it are gone afterwards.
    parameters.clear();
    for (uint32_t index = 0; index < count; ++index) {
        DescriptorKeyID key = 0;
        DescriptorTypeID type = 0;
        // An entry whose key or type cannot be read is skipped without ending the loop.
        if (s_PSActionDescriptor->GetKey(descriptor, index, &key) != 0
            || s_PSActionDescriptor->GetType(descriptor, key, &type) != 0)
            continue;
        const int32_t mapKey = static_cast<int32_t>(key);
        // Text that cannot be read leaves its key out, while a number or flag that cannot be read
        // is stored as 0 or false. Entries of other types are ignored.
        if (type == kDescriptorTypeText) {
            std::string text;
            if (ReadText(descriptor, key, text))
                parameters[mapKey] = text;
        } else if (type == kDescriptorTypeBoolean) {
            uint8_t value = 0;
            if (s_PSActionDescriptor->GetBoolean(descriptor, key, &value) != 0)
                value = 0;
            parameters[mapKey] = value != 0;
        } else if (type == kDescriptorTypeFloat) {
            double value = 0.0;
            if (s_PSActionDescriptor->GetFloat(descriptor, key, &value) != 0)
                value = 0.0;
            parameters[mapKey] = value;
        } else if (type == kDescriptorTypeInteger) {
            int32_t value = 0;
            if (s_PSActionDescriptor->GetInteger(descriptor, key, &value) != 0)
                value = 0;
            parameters[mapKey] = value;
        }
    }
    // The keys of an earlier new-layer run never reach the server.
    for (const ParameterKey key : { FourCharCode("NLab"), FourCharCode("NLdu"), FourCharCode("NLde"),
             FourCharCode("NLfi"), FourCharCode("NLrr"), FourCharCode("NLis"), FourCharCode("NLlo"),
             FourCharCode("NLfn"), FourCharCode("NLav") })
        parameters.erase(key);
}

// Adds the new-layer keys to a descriptor that the caller made and still owns.
// WriteParametersToHostScriptingSystem calls it only for a detached run, before writing the
// ordinary parameters.
void PhotoshopSelectorHandler::WriteNewLayerParametersToHostScriptingSystem(
    const PluginParameters& parameters, HostDescriptor descriptor)
{
    if (s_PSActionDescriptor == nullptr || descriptor == nullptr || !gFilterGlobals)
        return;
    bool first = false;
    bool second = false;
    std::string firstName;
    std::string secondName;
    // Room for 65 units of UTF-16, of which the loop below reads at most 64, bytes 0 to 127.
    char layerName[130] = {};
    gFilterGlobals->GetNewLayerParams(first, second, firstName, secondName, layerName);

    s_PSActionDescriptor->PutString(descriptor, Key("NLav"), "4");
    s_PSActionDescriptor->PutBoolean(descriptor, Key("NLab"), 1);
    s_PSActionDescriptor->PutBoolean(descriptor, Key("NLdu"), first ? 1 : 0);
    s_PSActionDescriptor->PutBoolean(descriptor, Key("NLde"), second ? 1 : 0);
    s_PSActionDescriptor->PutBoolean(
        descriptor, Key("NLis"), QVPhotoshopUtil::LayerWithoutSelection() ? 1 : 0);
    // The value is passed on only if the map holds it as an integer; otherwise the key stays
    // absent.
    const auto intensity = parameters.find(FourCharCode("Intn"));
    if (intensity != parameters.end())
        if (const int32_t* value = std::get_if<int32_t>(&intensity->second))
            s_PSActionDescriptor->PutInteger(descriptor, Key("NLlo"), *value);
    s_PSActionDescriptor->PutString(descriptor, Key("NLfn"), firstName.c_str());
    s_PSActionDescriptor->PutString(descriptor, Key("NLfi"), secondName.c_str());
    std::vector<uint16_t> units;
    for (int i = 0; i < 64; ++i) {
        uint16_t unit = 0;
        // Copied bytewise because a char array need not be aligned for 16-bit reads. The first
        // zero unit ends the name.
        std::memcpy(&unit, layerName + 2 * i, 2);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    PutText(descriptor, Key("NLln"), units);
}

void PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(const PluginParameters& parameters)
{
    FilterRecord* record = gFilterRecord;
    if (s_PSActionDescriptor == nullptr || record == nullptr)
        return;
    DescriptorHolder holder;
    if (s_PSActionDescriptor->Make(&holder.descriptor) != 0 || holder.descriptor == nullptr)
        return;
    const HostDescriptor descriptor = holder.descriptor;
    if (gFilterGlobals && gFilterGlobals->detached)
        WriteNewLayerParametersToHostScriptingSystem(parameters, descriptor);
    for (const auto& [mapKey, value] : parameters) {
        const auto key = static_cast<DescriptorKeyID>(mapKey);
        if (const auto* text = std::get_if<std::string>(&value)) {
            // Empty strings are left out, and so is malformed UTF-8, because toUnicode turns it
            // into an empty vector.
            if (!text->empty())
                PutText(descriptor, key, toUnicode(*text));
        } else if (const auto* integer = std::get_if<int32_t>(&value)) {
            s_PSActionDescriptor->PutInteger(descriptor, key, *integer);
        } else if (const auto* number = std::get_if<double>(&value)) {
            s_PSActionDescriptor->PutFloat(descriptor, key, *number);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            s_PSActionDescriptor->PutBoolean(descriptor, key, *flag ? 1 : 0);
        }
    }
    DescriptorParameters* target = record->descriptorParameters;
    // With nowhere to store the result, the finished descriptor is simply freed by its holder.
    if (target == nullptr)
        return;
    // The old handle goes before the new one is requested, and the field is cleared so that a
    // failing AsHandle does not leave it pointing at freed memory.
    if (target->descriptor != nullptr && QVPhotoshopUtil::HostHandleProcsAvailable(record->handleProcs)) {
        QVPhotoshopUtil::HostDisposeHandle(target->descriptor);
        target->descriptor = nullptr;
    }
    HostHandle handle = nullptr;
    // The record keeps the handle for the host, while the descriptor it was made from is freed by
    // the holder on return.
    if (s_PSActionDescriptor->AsHandle(descriptor, &handle) == 0)
        target->descriptor = handle;
}

void PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(const PluginParameters& parameters)
{
    FilterRecord* record = gFilterRecord;
    if (record == nullptr)
        return;
    try {
        // Flattened before the old block is touched, so an exception here leaves the record's
        // parameters intact.
        const std::vector<uint8_t> blob = FilterGlobals::FlattenParameters(parameters);
        if (record->parameters != nullptr) {
            QVPhotoshopUtil::HostDisposeHandle(record->parameters);
            record->parameters = nullptr;
        }
        // The size is passed to the host as a signed 32-bit number. An empty or larger block ends
        // here, with the record's parameters null.
        if (blob.empty() || blob.size() > 0x7FFFFFFF)
            return;
        HostHandle handle = QVPhotoshopUtil::HostNewHandle(static_cast<int32_t>(blob.size()));
        if (handle == nullptr)
            return;
        record->parameters = handle;
        char* data = QVPhotoshopUtil::HostLockHandle(handle, false);
        if (data != nullptr) {
            // The block's address is valid only between lock and unlock, so the copy happens
            // inside that pair.
            std::memcpy(data, blob.data(), blob.size());
            QVPhotoshopUtil::HostUnlockHandle(handle);
        }
    } catch (...) {
    }
}
