// Owners of the host's scripting objects and the calls that play and read through them.
#pragma once

#include "plugin/hostabi/AutomationInterface.h"

#include <cstdint>
#include <string>

// Every object below frees its host object when it goes. Operations that make or fill an object
// throw HostCallError with the host's code; reads answer the host's code and leave their output
// alone on failure. A suite that cannot be acquired throws AutomationResult (AutomationSuites.h).

class ActionReference {
public:
    // A new, empty reference.
    static ActionReference Make();
    ActionReference(ActionReference&& other) noexcept;
    ActionReference& operator=(ActionReference&& other) noexcept;
    ~ActionReference();

    HostReference Get() const { return reference; }

    // Elements in order: what is meant first, then its containers.
    ActionReference& PutClass(DescriptorClassID desiredClass);
    ActionReference& PutEnumerated(
        DescriptorClassID desiredClass, DescriptorEnumTypeID type, DescriptorEnumID value);
    ActionReference& PutIndex(DescriptorClassID desiredClass, uint32_t index);
    ActionReference& PutProperty(DescriptorClassID desiredClass, DescriptorKeyID key);

private:
    explicit ActionReference(HostReference reference);
    HostReference reference = nullptr;
};

class ActionList {
public:
    static ActionList Make();
    ActionList(ActionList&& other) noexcept;
    ActionList& operator=(ActionList&& other) noexcept;
    ~ActionList();

    HostList Get() const { return list; }
    ActionList& PutReference(const ActionReference& reference);

private:
    explicit ActionList(HostList list);
    HostList list = nullptr;
};

class ActionDescriptor {
public:
    // A new, empty descriptor.
    static ActionDescriptor Make();
    // Takes over a descriptor the host handed out; null holds nothing.
    explicit ActionDescriptor(HostDescriptor adopted = nullptr);
    ActionDescriptor(ActionDescriptor&& other) noexcept;
    ActionDescriptor& operator=(ActionDescriptor&& other) noexcept;
    ~ActionDescriptor();

    HostDescriptor Get() const { return descriptor; }
    bool IsNull() const { return descriptor == nullptr; }
    // Gives the descriptor up to the caller, who frees it or hands it to the host.
    HostDescriptor Release();

    ActionDescriptor& PutInteger(DescriptorKeyID key, int32_t value);
    ActionDescriptor& PutFloat(DescriptorKeyID key, double value);
    ActionDescriptor& PutBoolean(DescriptorKeyID key, bool value);
    // UTF-8.
    ActionDescriptor& PutString(DescriptorKeyID key, const std::string& text);
    ActionDescriptor& PutUnitFloat(DescriptorKeyID key, DescriptorUnitID unit, double value);
    ActionDescriptor& PutEnumerated(DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID value);
    ActionDescriptor& PutObject(
        DescriptorKeyID key, DescriptorClassID classID, const ActionDescriptor& object);
    ActionDescriptor& PutReference(DescriptorKeyID key, const ActionReference& reference);
    ActionDescriptor& PutList(DescriptorKeyID key, const ActionList& list);

    bool HasKey(DescriptorKeyID key) const;
    SuiteError GetInteger(DescriptorKeyID key, int32_t& value) const;
    SuiteError GetFloat(DescriptorKeyID key, double& value) const;
    SuiteError GetBoolean(DescriptorKeyID key, bool& value) const;
    SuiteError GetUnitFloat(DescriptorKeyID key, DescriptorUnitID& unit, double& value) const;
    SuiteError GetEnumerated(DescriptorKeyID key, DescriptorEnumTypeID& type, DescriptorEnumID& value) const;
    SuiteError GetObject(DescriptorKeyID key, DescriptorClassID& classID, ActionDescriptor& object) const;
    // At most maxBytes bytes of UTF-8, never ending inside a character.
    SuiteError GetString(DescriptorKeyID key, size_t maxBytes, std::string& text) const;

private:
    HostDescriptor descriptor = nullptr;
};

// Throws HostCallError when code is not 0.
void ThrowIfHostError(SuiteError code);

// Plays event with descriptor (null for none) and option; answers the event's answer, which may
// hold nothing.
ActionDescriptor PlayEvent(DescriptorEventID event, const ActionDescriptor* descriptor, int32_t option);
// Gets what reference names: the property under its key, or the object's properties.
SuiteError TryGetProperties(const ActionReference& reference, ActionDescriptor& answer);
ActionDescriptor GetProperties(const ActionReference& reference);
// The host's type ID of a long name.
uint32_t TypeIDOf(const char* stringID);

// References the steps use again and again.
ActionReference TargetLayer();
ActionReference LayerAt(uint32_t index);
ActionReference PropertyOfTargetDocument(DescriptorKeyID key);
ActionReference PropertyOfTargetLayer(DescriptorKeyID key);
ActionReference PropertyOfLayer(DescriptorKeyID key, uint32_t index);

// Cuts text to at most maxBytes bytes without splitting a UTF-8 character at the end.
std::string CutUtf8(std::string text, size_t maxBytes);
