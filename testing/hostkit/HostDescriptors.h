// The stand-in host's scripting data: action descriptors, ZStrings and the descriptor registry.
#pragma once

#include "plugin/hostabi/AutomationInterface.h"
#include "plugin/hostabi/HostInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct DescriptorEntry;

// One element of a reference: the object of a class the host takes by default (Class), one named
// by an enumeration (Enumerated: enumType and value), the index-th one (Index: value), or a
// property of one (Property: value is the key).
struct ReferenceElement {
    enum class Form : uint8_t { Class, Enumerated, Index, Property };
    Form form = Form::Class;
    DescriptorClassID desiredClass = 0;
    uint32_t enumType = 0;
    uint32_t value = 0;
    bool operator==(const ReferenceElement& other) const;
    bool operator!=(const ReferenceElement& other) const { return !(*this == other); }
};
// What is meant first, then its containers.
using ReferenceContent = std::vector<ReferenceElement>;

// One typed value of a descriptor. Text is UTF-16, whether it was put as a string or a ZString.
struct DescriptorValue {
    DescriptorTypeID type = kDescriptorTypeInteger;
    int32_t integer = 0;
    double number = 0.0; // floats and unit floats
    bool boolean = false;
    std::u16string text;
    DescriptorUnitID unit = 0; // unit floats
    DescriptorEnumTypeID enumType = 0; // enumerations
    uint32_t id = 0; // an enumeration's value, a class, an object's class
    std::vector<DescriptorEntry> object;
    ReferenceContent reference;
    std::vector<DescriptorValue> list;

    static DescriptorValue Integer(int32_t value);
    static DescriptorValue Float(double value);
    static DescriptorValue Boolean(bool value);
    static DescriptorValue Text(std::u16string value);
    static DescriptorValue UnitFloat(DescriptorUnitID unit, double value);
    static DescriptorValue Enumerated(DescriptorEnumTypeID type, uint32_t value);
    static DescriptorValue Class(DescriptorClassID classID);
    static DescriptorValue Object(DescriptorClassID classID, std::vector<DescriptorEntry> content);
    static DescriptorValue Reference(ReferenceContent elements);
    static DescriptorValue List(std::vector<DescriptorValue> values);
    bool operator==(const DescriptorValue& other) const;
    bool operator!=(const DescriptorValue& other) const { return !(*this == other); }
};

struct DescriptorEntry {
    DescriptorKeyID key = 0;
    DescriptorValue value;
    bool operator==(const DescriptorEntry& other) const { return key == other.key && value == other.value; }
};

// Keys in the order they were first put; putting a key again replaces its value in place.
using DescriptorContent = std::vector<DescriptorEntry>;

// The value under key, or null.
const DescriptorValue* FindDescriptorValue(const DescriptorContent& content, DescriptorKeyID key);
// The byte form a descriptor takes in a handle; Parse answers false for bytes it did not write
// (and for objects nested deeper than 32).
std::vector<uint8_t> SerializeDescriptor(const DescriptorContent& content);
bool ParseDescriptor(const std::vector<uint8_t>& bytes, DescriptorContent& content);

// The live objects behind the suites' opaque pointers. Every object made is tracked until it is
// freed or released; a pointer the store never made, or one already gone, is recorded as a
// problem and answered with an error.
class HostDescriptors {
public:
    HostDescriptors();
    ~HostDescriptors();

    HostDescriptor Make(const DescriptorContent& content = {});
    SuiteError Free(HostDescriptor descriptor);
    // The descriptor's entries, or null when it is not live (recorded as a problem).
    DescriptorContent* Content(HostDescriptor descriptor, const char* what);
    size_t LiveDescriptors() const { return descriptors.size(); }

    HostZString MakeZString(std::u16string text);
    SuiteError ReleaseZString(HostZString zstring);
    // The text, or null when it is not live (recorded as a problem).
    const std::u16string* ZStringText(HostZString zstring, const char* what);
    size_t LiveZStrings() const { return zstrings.size(); }

    // References and lists of the automation suites, tracked like descriptors.
    HostReference MakeReference(ReferenceContent content = {});
    SuiteError FreeReference(HostReference reference);
    ReferenceContent* Reference(HostReference reference, const char* what);
    size_t LiveReferences() const { return references.size(); }
    HostList MakeList(std::vector<DescriptorValue> values = {});
    SuiteError FreeList(HostList list);
    std::vector<DescriptorValue>* List(HostList list, const char* what);
    size_t LiveLists() const { return lists.size(); }

    // The registry: what a test registered, or a plug-in through the suite.
    void Register(const std::string& key, DescriptorContent content);
    void Erase(const std::string& key);
    const DescriptorContent* Registered(const std::string& key) const;

    const std::vector<std::string>& Problems() const { return problems; }

private:
    std::unordered_map<const void*, std::unique_ptr<DescriptorContent>> descriptors;
    std::unordered_map<const void*, std::unique_ptr<std::u16string>> zstrings;
    std::vector<std::unique_ptr<DescriptorContent>> retired;
    std::vector<std::unique_ptr<std::u16string>> retiredTexts;
    std::unordered_map<const void*, std::unique_ptr<ReferenceContent>> references;
    std::vector<std::unique_ptr<ReferenceContent>> retiredReferences;
    std::unordered_map<const void*, std::unique_ptr<std::vector<DescriptorValue>>> lists;
    std::vector<std::unique_ptr<std::vector<DescriptorValue>>> retiredLists;
    std::map<std::string, DescriptorContent> registry;
    std::vector<std::string> problems;
};
