/* The interface between a host image editor and an automation plug-in: the messages of the
 * plug-in architecture, the action parameters of a played event, the suites that play and read
 * the host's own commands, and the host terminology that automation plug-ins use. Our own
 * definition, like HostInterface.h, whose basic types it shares.
 *
 * The host calls the plug-in's one exported entry point (AutomationEntryProc) with a caller and a
 * selector text and a message record. Every message begins with SPMessageData: the plug-in
 * reference, the plug-in's globals slot (kept by the host from one call to the next) and the
 * basic suite, through which every other suite is acquired by name and version.
 *
 * Scripting objects (descriptors, references, lists) are live host objects: each Make is paired
 * with one Free by whoever holds the object; a Get answers a new object that the caller frees.
 * A reference is a chain of elements: the first names what is meant, each later one the container
 * of the one before (a property, then the layer it belongs to, then possibly the document).
 *
 * Results are 0 for success or a host error: a negative number in the 16-bit range, carried in
 * an int32. */
#ifndef TOLVAN_PLUGIN_HOSTABI_AUTOMATIONINTERFACE_H
#define TOLVAN_PLUGIN_HOSTABI_AUTOMATIONINTERFACE_H

#include "plugin/hostabi/HostInterface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Messages ----------------------------------------------------------------------------------- */

/* The host's handle of one loaded plug-in; opaque to the plug-in. */
typedef struct SPPlugin SPPlugin;

/* Begins like HostBasicSuite, so that one host table can serve both kinds of plug-in. */
typedef struct AutomationBasicSuite {
    SuiteError (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SuiteError (*ReleaseSuite)(const char* name, int32_t version);
    /* Non-zero when the two zero-terminated texts are equal. */
    uint8_t (*IsEqual)(const char* text1, const char* text2);
} AutomationBasicSuite;

/* The head of every message. */
typedef struct SPMessageData {
    SPPlugin* self;
    /* The plug-in's slot: what the plug-in stores here comes back with the next message. */
    void* globals;
    /* May be null on a broken host. */
    AutomationBasicSuite* basic;
} SPMessageData;

/* Load, unload, start-up, shut-down and about. */
typedef struct SPInterfaceMessage {
    SPMessageData d;
} SPInterfaceMessage;

/* How an event is played. */
enum {
    /* Play without dialogs (kPlayInfoSilent), with the played plug-in's dialogs
     * (kPlayInfoDisplayDialogs), or without dialogs whatever the action says. */
    kPlayInfoNoDialogs = 2
};

/* The event being run: its descriptor (null when the user runs the event from the menu), how it
 * is played and how it is recorded. The plug-in may free the descriptor and store another: the
 * one the host records for the event. */
typedef struct PIActionParameters {
    int32_t playInfo;
    int32_t recordInfo;
    HostDescriptor descriptor;
} PIActionParameters;

/* "Do It": run the plug-in's event. actionParameters may be null. */
typedef struct PSActionsPlugInMessage {
    SPMessageData d;
    PIActionParameters* actionParameters;
} PSActionsPlugInMessage;

/* Callers and selectors. */
#define kAutomationCallerAccess "SP Access"
#define kAutomationSelectorUnload "Unload"
#define kAutomationSelectorReload "Reload"
#define kAutomationCallerInterface "SP Interface"
#define kAutomationSelectorAbout "About"
#define kAutomationSelectorStartup "Startup"
#define kAutomationSelectorShutdown "Shutdown"
#define kAutomationCallerActions "PS Photoshop"
#define kAutomationSelectorDoIt "Do It"

/* The plug-in's entry point; the result is 0, a four-character code or a host error. */
typedef int32_t (*AutomationEntryProc)(const char* caller, const char* selector, void* message);

/* ---- Suites ------------------------------------------------------------------------------------- */

#define kActionControlSuiteName "bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee"
#define kActionReferenceSuiteName "df135117-c769-11d0-8079-00c04fd7ec47"
#define kActionListSuiteName "df135116-c769-11d0-8079-00c04fd7ec47"
#define kBufferSuiteName "Photoshop Buffer Suite for Plug-ins"

typedef struct ActionReferenceBlock* HostReference;
typedef struct ActionListBlock* HostList;

typedef uint32_t DescriptorClassID;
typedef uint32_t DescriptorEnumTypeID;
typedef uint32_t DescriptorEnumID;
typedef uint32_t DescriptorUnitID;
typedef uint32_t DescriptorEventID;

/* Value types besides those of HostInterface.h. */
#define kDescriptorTypeUnitFloat HOST_FOURCC('U', 'n', 't', 'F')
#define kDescriptorTypeEnumerated HOST_FOURCC('e', 'n', 'u', 'm')
#define kDescriptorTypeClass HOST_FOURCC('t', 'y', 'p', 'e')
#define kDescriptorTypeObject HOST_FOURCC('O', 'b', 'j', 'c')
#define kDescriptorTypeReference HOST_FOURCC('o', 'b', 'j', ' ')
#define kDescriptorTypeList HOST_FOURCC('V', 'l', 'L', 's')

/* Units of unit floats. */
#define kUnitNone HOST_FOURCC('#', 'N', 'n', 'e')
#define kUnitPixels HOST_FOURCC('#', 'P', 'x', 'l')
/* A distance in points, 72 to the inch. */
#define kUnitDistance HOST_FOURCC('#', 'R', 'l', 't')
#define kUnitPercent HOST_FOURCC('#', 'P', 'r', 'c')
/* Pixels per inch. */
#define kUnitDensity HOST_FOURCC('#', 'R', 's', 'l')

/* The action descriptor suite (kActionDescriptorSuiteName, version 2) in full: the members that
 * filter plug-ins use (ActionDescriptorSuite2) come first, so the host hands out one table.
 * A float may be read as a unit float (unit kUnitNone) and a unit float as a float. */
typedef struct FullActionDescriptorSuite2 {
    ActionDescriptorSuite2 basic;
    SuiteError (*PutUnitFloat)(
        HostDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID unit, double value);
    SuiteError (*GetUnitFloat)(
        HostDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID* unit, double* value);
    SuiteError (*PutEnumerated)(
        HostDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID value);
    SuiteError (*GetEnumerated)(
        HostDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID* type, DescriptorEnumID* value);
    SuiteError (*PutClass)(HostDescriptor descriptor, DescriptorKeyID key, DescriptorClassID classID);
    SuiteError (*GetClass)(HostDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* classID);
    /* The object is copied; the caller keeps and frees its own. */
    SuiteError (*PutObject)(
        HostDescriptor descriptor, DescriptorKeyID key, DescriptorClassID classID, HostDescriptor object);
    /* A new descriptor that the caller frees. */
    SuiteError (*GetObject)(
        HostDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* classID, HostDescriptor* object);
    /* Copied, as objects are. */
    SuiteError (*PutReference)(HostDescriptor descriptor, DescriptorKeyID key, HostReference reference);
    SuiteError (*GetReference)(HostDescriptor descriptor, DescriptorKeyID key, HostReference* reference);
    SuiteError (*PutList)(HostDescriptor descriptor, DescriptorKeyID key, HostList list);
    SuiteError (*GetList)(HostDescriptor descriptor, DescriptorKeyID key, HostList* list);
} FullActionDescriptorSuite2;

/* Version 2. Elements are appended: first what is meant, then its containers. */
typedef struct ActionReferenceSuite2 {
    SuiteError (*Make)(HostReference* reference);
    SuiteError (*Free)(HostReference reference);
    /* The object of desiredClass that the host takes by default (the target one). */
    SuiteError (*PutClass)(HostReference reference, DescriptorClassID desiredClass);
    SuiteError (*PutEnumerated)(HostReference reference, DescriptorClassID desiredClass,
        DescriptorEnumTypeID type, DescriptorEnumID value);
    /* The index-th object of desiredClass. */
    SuiteError (*PutIndex)(HostReference reference, DescriptorClassID desiredClass, uint32_t index);
    /* The property key of an object of desiredClass. */
    SuiteError (*PutProperty)(HostReference reference, DescriptorClassID desiredClass, DescriptorKeyID key);
} ActionReferenceSuite2;

/* Version 1. */
typedef struct ActionListSuite1 {
    SuiteError (*Make)(HostList* list);
    SuiteError (*Free)(HostList list);
    SuiteError (*GetCount)(HostList list, uint32_t* count);
    /* Copied; the caller keeps and frees its own. */
    SuiteError (*PutReference)(HostList list, HostReference reference);
} ActionListSuite1;

/* What SuspendHistory runs; its result is handed back unchanged. */
typedef int32_t (*HistoryCallbackProc)(void* data);

/* Version 2. */
typedef struct ActionControlSuite2 {
    /* Plays event with descriptor (null for none) and a kPlayInfo option. *result receives the
     * event's answer, a new descriptor that the caller frees, or null. */
    SuiteError (*Play)(
        HostDescriptor* result, DescriptorEventID event, HostDescriptor descriptor, int32_t option);
    /* The object or property that reference names: a new descriptor that the caller frees, holding
     * the property under its key, or the object's properties. */
    SuiteError (*Get)(HostDescriptor* result, HostReference reference);
    /* The type ID of a long name ("layerLocking"); the same name always gives the same ID. */
    SuiteError (*StringIDToTypeID)(const char* stringID, uint32_t* typeID);
    /* Runs callback(data) while the history of the document that documentReference names is
     * suspended: whatever the callback plays becomes one history entry named name. */
    int32_t (*SuspendHistory)(
        HostReference documentReference, HistoryCallbackProc callback, void* data, HostZString name);
} ActionControlSuite2;

/* Version 1; automation plug-ins only check that the host offers it. */
typedef struct BufferSuite1 BufferSuite1;

/* ---- Terminology -------------------------------------------------------------------------------- */

/* Classes. */
#define kClassDocument HOST_FOURCC('D', 'c', 'm', 'n')
#define kClassLayer HOST_FOURCC('L', 'y', 'r', ' ')
#define kClassBackgroundLayer HOST_FOURCC('B', 'c', 'k', 'L')
#define kClassChannel HOST_FOURCC('C', 'h', 'n', 'l')
#define kClassPath HOST_FOURCC('P', 'a', 't', 'h')
#define kClassHistoryState HOST_FOURCC('H', 's', 't', 'S')
#define kClassProperty HOST_FOURCC('P', 'r', 'p', 'r')
#define kClassOffset HOST_FOURCC('O', 'f', 's', 't')
#define kClassPoint HOST_FOURCC('P', 'n', 't', ' ')

/* Keys. */
#define kKeyTarget HOST_FOURCC('n', 'u', 'l', 'l')
#define kKeyTo HOST_FOURCC('T', ' ', ' ', ' ')
#define kKeyWidth HOST_FOURCC('W', 'd', 't', 'h')
#define kKeyHeight HOST_FOURCC('H', 'g', 'h', 't')
#define kKeyResolution HOST_FOURCC('R', 's', 'l', 't')
#define kKeyMode HOST_FOURCC('M', 'd', ' ', ' ')
#define kKeyNumberOfLayers HOST_FOURCC('N', 'm', 'b', 'L')
#define kKeyNumberOfChannels HOST_FOURCC('N', 'm', 'b', 'O')
#define kKeyNumberOfPaths HOST_FOURCC('N', 'm', 'b', 'P')
#define kKeyItemIndex HOST_FOURCC('I', 't', 'm', 'I')
#define kKeyBackground HOST_FOURCC('B', 'c', 'k', 'g')
#define kKeyName HOST_FOURCC('N', 'm', ' ', ' ')
#define kKeyText HOST_FOURCC('T', 'x', 't', ' ')
#define kKeyUserMaskEnabled HOST_FOURCC('U', 's', 'r', 'M')
#define kKeyVisible HOST_FOURCC('V', 's', 'b', 'l')
#define kKeyPreserveTransparency HOST_FOURCC('P', 'r', 's', 'T')
#define kKeyWorkPath HOST_FOURCC('W', 'r', 'P', 't')
#define kKeyCurrentHistoryState HOST_FOURCC('C', 'r', 'n', 'H')
#define kKeySelection HOST_FOURCC('f', 's', 'e', 'l')
#define kKeyMakeVisible HOST_FOURCC('M', 'k', 'V', 's')
#define kKeyHorizontal HOST_FOURCC('H', 'r', 'z', 'n')
#define kKeyVertical HOST_FOURCC('V', 'r', 't', 'c')
#define kKeyTransformCenter HOST_FOURCC('F', 'T', 'c', 's')
#define kKeyPosition HOST_FOURCC('P', 's', 't', 'n')
#define kKeyInterpolation HOST_FOURCC('I', 'n', 't', 'r')

/* Enumerations and their values. */
#define kTypeOrdinal HOST_FOURCC('O', 'r', 'd', 'n')
#define kEnumTarget HOST_FOURCC('T', 'r', 'g', 't')
#define kEnumFirst HOST_FOURCC('F', 'r', 's', 't')
#define kEnumPrevious HOST_FOURCC('P', 'r', 'v', 's')
#define kEnumNext HOST_FOURCC('N', 'x', 't', ' ')
#define kEnumNone HOST_FOURCC('N', 'o', 'n', 'e')
#define kTypeChannel HOST_FOURCC('C', 'h', 'n', 'l')
#define kEnumMask HOST_FOURCC('M', 's', 'k', ' ')
#define kEnumCompositeRGB HOST_FOURCC('R', 'G', 'B', ' ')
#define kEnumCompositeCMYK HOST_FOURCC('C', 'M', 'Y', 'K')
#define kEnumCompositeLab HOST_FOURCC('L', 'a', 'b', ' ')
#define kEnumCompositeGray HOST_FOURCC('G', 'r', 'y', ' ')
#define kTypeMode HOST_FOURCC('M', 'd', ' ', ' ')
#define kTypeTransformCenter HOST_FOURCC('Q', 'C', 'S', 't')
#define kEnumTransformCenterPosition HOST_FOURCC('Q', 'c', 's', 'a')
#define kTypeHorizontalLocation HOST_FOURCC('H', 'r', 'z', 'L')
#define kEnumLeft HOST_FOURCC('L', 'e', 'f', 't')
#define kTypeVerticalLocation HOST_FOURCC('V', 'r', 't', 'L')
#define kEnumTop HOST_FOURCC('T', 'o', 'p', ' ')
#define kEnumWhite HOST_FOURCC('W', 'h', 't', ' ')
#define kTypeInterpolation HOST_FOURCC('I', 'n', 't', 'p')
#define kEnumBicubic HOST_FOURCC('B', 'c', 'b', 'c')

/* Events. */
#define kEventFlatten HOST_FOURCC('F', 'l', 't', 'I')
#define kEventSelect HOST_FOURCC('s', 'l', 'c', 't')
#define kEventDuplicate HOST_FOURCC('D', 'p', 'l', 'c')
#define kEventSet HOST_FOURCC('s', 'e', 't', 'd')
#define kEventMove HOST_FOURCC('m', 'o', 'v', 'e')
#define kEventTransform HOST_FOURCC('T', 'r', 'n', 'f')
#define kEventCanvasSize HOST_FOURCC('C', 'n', 'v', 'S')
#define kEventImageSize HOST_FOURCC('I', 'm', 'g', 'S')
#define kEventShow HOST_FOURCC('S', 'h', 'w', ' ')
#define kEventHide HOST_FOURCC('H', 'd', ' ', ' ')

/* Long names, converted with StringIDToTypeID before use. */
#define kStringLayerLocking "layerLocking"
#define kStringProtectAll "protectAll"
#define kStringProtectComposite "protectComposite"
#define kStringProtectTransparency "protectTransparency"
#define kStringLayerSection "layerSection"
#define kStringLayerSectionType "layerSectionType"
#define kStringLayerSectionStart "layerSectionStart"
#define kStringLayerSectionEnd "layerSectionEnd"
#define kStringLayerSectionContent "layerSectionContent"
#define kStringSmartObject "smartObject"
#define kStringCanvasExtensionColorType "canvasExtensionColorType"

#ifdef __cplusplus
}

/* A four-character code from its text: FourCC("Lyr "). */
constexpr uint32_t FourCC(const char (&text)[5])
{
    return HOST_FOURCC(text[0], text[1], text[2], text[3]);
}
#endif

#endif
