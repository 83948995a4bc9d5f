// The stand-in host's scripting data: action descriptors, ZStrings and the descriptor registry.
#pragma once

#include "plugin/hostabi/HostInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One typed value of a descriptor. Text is UTF-16, whether it was put as a string or a ZString.
struct DescriptorValue {
    DescriptorTypeID type = kDescriptorTypeInteger;
    int32_t integer = 0;
    double number = 0.0;
    bool boolean = false;
    std::u16string text;

    static DescriptorValue Integer(int32_t value);
    static DescriptorValue Float(double value);
    static DescriptorValue Boolean(bool value);
    static DescriptorValue Text(std::u16string value);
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
// The byte form a descriptor takes in a handle; Parse answers false for bytes it did not write.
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
    std::map<std::string, DescriptorContent> registry;
    std::vector<std::string> problems;
};
