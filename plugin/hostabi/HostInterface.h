/* The interface between a host image editor and a filter plug-in: the filter record, the host's
 * procedures and the host suites that filter plug-ins use. Our own definition; the layout is
 * ours and is not meant to match any other program's.
 *
 * A filter run, as the host drives it through the plug-in's entry point:
 *   1. prepare (selector 2). A non-zero result ends the run.
 *   2. start (selector 3). After a non-zero result the host calls nothing more for this run.
 *   3. continue (selector 4), again and again, while it answers 0 and leaves at least one of the
 *      in, out and mask rectangles non-empty. Before each call the host serves those requests.
 *   4. finish (selector 5).
 * About (selector 0) and parameters (selector 1) may come outside a run.
 *
 * Requests: the plug-in names a rectangle, a plane range and a 16.16 sampling rate in the record
 * (in: inRect, inLoPlane..inHiPlane, inputRate; out: outRect, outLoPlane..outHiPlane at rate 1;
 * mask: maskRect at maskRate, one 8-bit plane) and calls advanceState, or returns from start or
 * continue. The host then hands out inData, outData and maskData for the non-empty requests, the
 * requested planes interleaved per pixel in plane order (colour planes first, then transparency,
 * then layer masks), rows inRowBytes (outRowBytes, maskRowBytes) apart. A rectangle requested at
 * rate r names positions on a grid r times coarser than the image; each position delivers the
 * sample at the top-left of its cell. A buffer is valid until the next advanceState (or the
 * return from the selector), which also takes the pixels written into outData. With every
 * rectangle empty, advanceState hands out nothing.
 *
 * 32-bit coordinates: when bigDocumentData is present and the plug-in sets its
 * PluginUsing32BitCoordinates to non-zero, the host reads and writes the 32-bit copies of the
 * sizes and rectangles there and ignores the 16-bit fields of the record.
 *
 * Results are 0 for success or a negative host error; a procedure the host does not offer is a
 * null pointer. */
#ifndef TOLVAN_PLUGIN_HOSTABI_HOSTINTERFACE_H
#define TOLVAN_PLUGIN_HOSTABI_HOSTINTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ---------------------------------------------------------------------------- */

#define HOST_FOURCC(a, b, c, d)                                                                   \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8  \
        | (uint32_t)(uint8_t)(d))

/* A host result: 0 or a negative error. */
typedef int16_t HostError;
/* A suite operation's result: 0 or a negative error. */
typedef int32_t SuiteError;
/* A 16.16 fixed-point number: the value v is stored as v × 65536. */
typedef int32_t HostFixed;

#define kHostNoError ((HostError)0)
#define kHostErrGeneral ((HostError)-1)
#define kHostErrOutOfMemory ((HostError)-108)
/* The user cancelled in the host. */
#define kHostErrUserCanceled ((HostError)-128)
/* The host's own working storage is exhausted. */
#define kHostErrOutOfScratch ((HostError)-12100)

/* Rectangles are half-open; the 16-bit forms are the record's own, the V forms 32-bit. */
typedef struct Rect {
    int16_t top, left, bottom, right;
} Rect;
typedef struct VRect {
    int32_t top, left, bottom, right;
} VRect;
typedef struct Point {
    int16_t v, h;
} Point;
typedef struct VPoint {
    int32_t v, h;
} VPoint;

/* 16 bits per component, 0..65535. */
typedef struct HostRGBColor {
    uint16_t red, green, blue;
} HostRGBColor;

/* ---- Selectors, filter cases and image modes -------------------------------------------------- */

enum {
    kFilterSelectorAbout = 0,
    kFilterSelectorParameters = 1,
    kFilterSelectorPrepare = 2,
    kFilterSelectorStart = 3,
    kFilterSelectorContinue = 4,
    kFilterSelectorFinish = 5
};

/* What the filter runs on. */
enum {
    kFilterCaseFlatImageNoSelection = 1,
    kFilterCaseFlatImageWithSelection = 2,
    kFilterCaseFloatingSelection = 3,
    kFilterCaseEditableTransparencyNoSelection = 4,
    kFilterCaseEditableTransparencyWithSelection = 5,
    kFilterCaseProtectedTransparencyNoSelection = 6,
    kFilterCaseProtectedTransparencyWithSelection = 7
};

enum {
    kImageModeGrayScale = 1,
    kImageModeIndexedColor = 2,
    kImageModeRGBColor = 3,
    kImageModeCMYKColor = 4,
    kImageModeHSLColor = 5,
    kImageModeHSBColor = 6,
    kImageModeMultichannel = 7,
    kImageModeDuotone = 8,
    kImageModeLabColor = 9,
    kImageModeGray16 = 10,
    kImageModeRGB48 = 11,
    kImageModeLab48 = 12,
    kImageModeCMYK64 = 13,
    kImageModeDeepMultichannel = 14,
    kImageModeDuotone16 = 15,
    kImageModeRGB96 = 16,
    kImageModeGray32 = 17
};

/* ---- Handles and buffers ------------------------------------------------------------------------ */

/* A block of host memory that outlives a call (the parameter block, descriptors as bytes). */
typedef struct HostHandleBlock* HostHandle;

typedef HostHandle (*NewHandleProc)(int32_t size);
typedef void (*DisposeHandleProc)(HostHandle handle);
typedef int32_t (*GetHandleSizeProc)(HostHandle handle);
typedef HostError (*SetHandleSizeProc)(HostHandle handle, int32_t newSize);
/* The handle's bytes, valid until it is unlocked; null on failure. */
typedef char* (*LockHandleProc)(HostHandle handle, uint8_t moveHigh);
typedef void (*UnlockHandleProc)(HostHandle handle);

typedef struct HandleProcs {
    NewHandleProc newProc;
    DisposeHandleProc disposeProc;
    GetHandleSizeProc getSizeProc;
    SetHandleSizeProc setSizeProc;
    LockHandleProc lockProc;
    UnlockHandleProc unlockProc;
} HandleProcs;

/* Working memory for the length of a run. */
typedef struct HostBufferBlock* HostBufferID;

typedef HostError (*AllocateBufferProc)(int32_t size, HostBufferID* bufferID);
typedef char* (*LockBufferProc)(HostBufferID bufferID, uint8_t moveHigh);
typedef void (*UnlockBufferProc)(HostBufferID bufferID);
typedef void (*FreeBufferProc)(HostBufferID bufferID);
typedef int32_t (*BufferSpaceProc)(void);

typedef struct BufferProcs {
    AllocateBufferProc allocateProc;
    LockBufferProc lockProc;
    UnlockBufferProc unlockProc;
    FreeBufferProc freeProc;
    BufferSpaceProc spaceProc;
} BufferProcs;

/* ---- Properties --------------------------------------------------------------------------------- */

/* A simple property answers in simpleProperty; a complex one in a new handle that the caller
 * disposes of. */
typedef HostError (*GetPropertyProc)(uint32_t signature, uint32_t key, int32_t index,
    intptr_t* simpleProperty, HostHandle* complexProperty);
typedef HostError (*SetPropertyProc)(uint32_t signature, uint32_t key, int32_t index,
    intptr_t simpleProperty, HostHandle complexProperty);

typedef struct PropertyProcs {
    GetPropertyProc getPropertyProc;
    SetPropertyProc setPropertyProc;
} PropertyProcs;

#define kHostPropertySignature HOST_FOURCC('8', 'B', 'I', 'M')
/* Simple: non-zero while the host plays an action. */
#define kPropPlayingAction HOST_FOURCC('p', 'l', 'i', 'p')
/* Simple, set only: 1 shows the busy cursor, 0 the ordinary one. */
#define kPropWatchCursor HOST_FOURCC('w', 't', 'c', 'h')
/* Simple: the host's version, major << 16 | minor << 8 | fix. */
#define kPropHostVersion HOST_FOURCC('v', 'e', 'r', 's')
/* Complex: the document's name as UTF-16 code units in host byte order, no terminator. */
#define kPropUnicodeDocumentName HOST_FOURCC('u', 'n', 'n', 'm')
/* Complex: the host's identifier (as "org.example.editor") in UTF-8, no terminator. */
#define kPropHostIdentity HOST_FOURCC('h', 'b', 'i', 'd')

/* ---- Progress, abort and request processing ------------------------------------------------- */

typedef void (*ProgressProc)(int32_t done, int32_t total);
/* Non-zero when the user asked to stop. */
typedef uint8_t (*TestAbortProc)(void);
typedef HostError (*AdvanceStateProc)(void);

/* ---- Colour services ---------------------------------------------------------------------------- */

enum {
    kColorServicesChooseColor = 0,
    kColorServicesConvertColor = 1
};

/* Colour-services spaces; components are 0..255 for RGB, CMYK and gray. */
enum {
    kColorServicesChosenSpace = -1,
    kColorServicesRGB = 0,
    kColorServicesHSB = 1,
    kColorServicesCMYK = 2,
    kColorServicesLab = 3,
    kColorServicesGray = 4,
    kColorServicesHSL = 5,
    kColorServicesXYZ = 6
};

typedef struct ColorServicesInfo {
    int32_t infoSize; /* sizeof(ColorServicesInfo) */
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace; /* kColorServicesChosenSpace: the space the user picks */
    void* reservedSourceSpaceInfo;
    void* reservedResultSpaceInfo;
    int16_t colorComponents[4];
    void* reserved;
    union {
        const char* pickerPrompt; /* choose: a prompt, or null */
    } selectorParameter;
} ColorServicesInfo;

typedef HostError (*ColorServicesProc)(ColorServicesInfo* info);

/* ---- Display pixels ------------------------------------------------------------------------------- */

/* Pixels for the host to draw: bounds in the pixels' own coordinates, one byte per sample. */
typedef struct PSPixelMap {
    int32_t version;
    VRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
} PSPixelMap;

/* Where the host draws: premultiplied ARGB (alpha first), 4 bytes per pixel, whose first row in
 * memory is the bottom row of the picture; rect is the area drawn into. */
typedef struct DisplayPixelsTarget {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    VRect rect;
} DisplayPixelsTarget;

/* Draws srcRect of source, colour-corrected for the display, with its top-left at (dstRow,
 * dstCol) of the target (a DisplayPixelsTarget). */
typedef HostError (*DisplayPixelsProc)(const PSPixelMap* source, const VRect* srcRect,
    int32_t dstRow, int32_t dstCol, void* platformContext);

/* ---- Channel ports and the document's channels -------------------------------------------------- */

typedef struct ChannelPortBlock* ChannelReadPort;

typedef struct PSScaling {
    VRect sourceRect;
    VRect destinationRect;
} PSScaling;

typedef struct PixelMemoryDesc {
    void* data;
    int32_t rowBits;
    int32_t colBits;
    int32_t bitOffset;
    int32_t depth;
} PixelMemoryDesc;

typedef HostError (*ReadPixelsProc)(ChannelReadPort port, const PSScaling* scaling,
    const VRect* writeRect, const PixelMemoryDesc* destination, VRect* wroteRect);

typedef struct ChannelPortProcs {
    ReadPixelsProc readPixelsProc;
} ChannelPortProcs;

/* The arguments of one read through a channel port. */
typedef struct ReadPixelsParameters {
    ChannelReadPort port;
    const PSScaling* scaling;
    const VRect* writeRect;
    const PixelMemoryDesc* destination;
    VRect* wroteRect;
} ReadPixelsParameters;

/* One channel of the document; lists end with a null next. */
typedef struct ReadChannelDesc {
    struct ReadChannelDesc* next;
    ChannelReadPort port;
    VRect bounds;
    int32_t depth;
    const char* name;
} ReadChannelDesc;

typedef struct ReadImageDocumentDesc {
    int32_t depth;
    VRect bounds;
    int32_t imageMode;
    ReadChannelDesc* targetCompositeChannels;
    ReadChannelDesc* targetTransparency;
    ReadChannelDesc* mergedCompositeChannels;
    ReadChannelDesc* mergedTransparency;
} ReadImageDocumentDesc;

/* ---- Suites ------------------------------------------------------------------------------------- */

/* Suites are acquired by name and version and released with the same pair. A refused suite
 * leaves *suite null and answers an error. */
typedef struct HostBasicSuite {
    SuiteError (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SuiteError (*ReleaseSuite)(const char* name, int32_t version);
} HostBasicSuite;

#define kChannelPortsSuiteName "Photoshop ChannelPorts Suite for Plug-ins"
#define kDescriptorRegistrySuiteName "61e608b0-40fd-11d1-8da3-00c04fd5f7ee"
#define kActionDescriptorSuiteName "df135115-c769-11d0-8079-00c04fd7ec47"
#define kHandleSuiteName "Photoshop Handle Suite for Plug-ins"
#define kColorSpaceSuiteName "Photoshop ColorSpace Suite for Plug-ins"
#define kZStringSuiteName "AS ZString Suite"

/* Host text: counted UTF-16, reference counted by the host. */
typedef struct ZStringBlock* HostZString;

typedef struct ZStringSuite1 {
    SuiteError (*MakeFromUnicode)(const uint16_t* units, size_t count, HostZString* zstring);
    SuiteError (*Release)(HostZString zstring);
    /* The number of code units with a terminating zero. */
    SuiteError (*LengthAsUnicodeCString)(HostZString zstring, size_t* length);
    /* Copies at most length - 1 units and a terminating zero. */
    SuiteError (*AsUnicodeCString)(HostZString zstring, uint16_t* buffer, size_t length);
} ZStringSuite1;

/* A key-and-value record that the host stores in actions and plays back; keys keep the order
 * in which they were first put. */
typedef struct ActionDescriptorBlock* HostDescriptor;
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescriptorTypeID;

#define kDescriptorTypeText HOST_FOURCC('T', 'E', 'X', 'T')
#define kDescriptorTypeBoolean HOST_FOURCC('b', 'o', 'o', 'l')
#define kDescriptorTypeFloat HOST_FOURCC('d', 'o', 'u', 'b')
#define kDescriptorTypeInteger HOST_FOURCC('l', 'o', 'n', 'g')

typedef struct ActionDescriptorSuite2 {
    SuiteError (*Make)(HostDescriptor* descriptor);
    SuiteError (*Free)(HostDescriptor descriptor);
    /* A new descriptor from a handle made by AsHandle; the handle stays the caller's. */
    SuiteError (*HandleToDescriptor)(HostHandle handle, HostDescriptor* descriptor);
    /* A new handle holding the descriptor; the caller owns it. */
    SuiteError (*AsHandle)(HostDescriptor descriptor, HostHandle* handle);
    SuiteError (*GetCount)(HostDescriptor descriptor, uint32_t* count);
    SuiteError (*GetKey)(HostDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    SuiteError (*HasKey)(HostDescriptor descriptor, DescriptorKeyID key, uint8_t* hasKey);
    SuiteError (*GetType)(HostDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);
    SuiteError (*PutInteger)(HostDescriptor descriptor, DescriptorKeyID key, int32_t value);
    SuiteError (*PutFloat)(HostDescriptor descriptor, DescriptorKeyID key, double value);
    SuiteError (*PutBoolean)(HostDescriptor descriptor, DescriptorKeyID key, uint8_t value);
    /* UTF-8 text ending at its zero. */
    SuiteError (*PutString)(HostDescriptor descriptor, DescriptorKeyID key, const char* text);
    SuiteError (*PutZString)(HostDescriptor descriptor, DescriptorKeyID key, HostZString zstring);
    SuiteError (*GetInteger)(HostDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    SuiteError (*GetFloat)(HostDescriptor descriptor, DescriptorKeyID key, double* value);
    SuiteError (*GetBoolean)(HostDescriptor descriptor, DescriptorKeyID key, uint8_t* value);
    /* UTF-8, at most maxLength - 1 bytes and a terminating zero. */
    SuiteError (*GetString)(HostDescriptor descriptor, DescriptorKeyID key, char* text, uint32_t maxLength);
    /* A new ZString that the caller releases. */
    SuiteError (*GetZString)(HostDescriptor descriptor, DescriptorKeyID key, HostZString* zstring);
} ActionDescriptorSuite2;

/* Process-wide named descriptors. Get answers a new descriptor that the caller frees, or 0 and
 * a null descriptor when nothing is registered under the key. */
typedef struct DescriptorRegistrySuite1 {
    SuiteError (*Register)(const char* key, HostDescriptor descriptor, uint8_t persistent);
    SuiteError (*Erase)(const char* key);
    SuiteError (*Get)(const char* key, HostDescriptor* descriptor);
} DescriptorRegistrySuite1;

/* The record's handle procedures as a suite; both reach the same handles. */
typedef struct HandleSuite2 {
    NewHandleProc New;
    DisposeHandleProc Dispose;
    GetHandleSizeProc GetSize;
    SetHandleSizeProc SetSize;
    LockHandleProc Lock;
    UnlockHandleProc Unlock;
} HandleSuite2;

/* Versions 2 and 3 share this layout. */
typedef struct ChannelPortsSuite {
    SuiteError (*ReadScaledPixels)(ChannelReadPort port, const VRect* writeRect,
        const PSScaling* scaling, const PixelMemoryDesc* destination);
} ChannelPortsSuite;

/* Acquired and released by filter plug-ins; none of its operations is used. */
typedef struct ColorSpaceSuite1 ColorSpaceSuite1;

/* ---- Scripting ---------------------------------------------------------------------------------- */

enum {
    /* Run without dialogs. */
    kPlayInfoSilent = 0,
    /* Show the plug-in's dialogs. */
    kPlayInfoDisplayDialogs = 1
};

typedef struct DescriptorParameters {
    int16_t playInfo;
    int16_t recordInfo;
    /* The descriptor to play (null for an interactive run); the plug-in may replace it with the
     * one to record, disposing of the old handle. */
    HostHandle descriptor;
} DescriptorParameters;

/* ---- The filter record ------------------------------------------------------------------------ */

typedef struct BigDocumentInfo {
    int32_t PluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
    VPoint floatCoord32;
    VPoint wholeSize32;
} BigDocumentInfo;

typedef struct FilterRecord {
    /* The image. */
    Point imageSize;
    int16_t planes;
    Rect filterRect;
    int16_t imageMode;
    int32_t depth; /* bits per sample: 8, 16 or 32 (float); 0 means 8 */
    HostFixed imageHRes; /* pixels per inch */
    uint8_t isFloating;
    Point floatCoord;
    Point wholeSize;
    uint8_t haveMask;
    int16_t filterCase;
    HostRGBColor background;
    HostRGBColor foreground;

    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inLayerMasks;
    int16_t inInvertedLayerMasks;
    int16_t inNonLayerPlanes;
    int16_t outLayerPlanes;
    int16_t outTransparencyMask;
    int16_t outLayerMasks;
    int16_t outInvertedLayerMasks;
    int16_t outNonLayerPlanes;

    /* Requests and what the host hands out for them. */
    Rect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    HostFixed inputRate;
    Rect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    Rect maskRect;
    HostFixed maskRate;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    void* maskData;
    int32_t maskRowBytes;
    /* Set by the host before start: the host blends the output through the selection itself.
     * A plug-in that masks its output on its own clears it. */
    uint8_t autoMask;

    /* Memory the plug-in may use, in bytes; prepare may lower it. */
    int32_t maxSpace;
    /* The plug-in's parameter block, kept by the host between runs. */
    HostHandle parameters;
    DescriptorParameters* descriptorParameters;
    BigDocumentInfo* bigDocumentData;
    ReadImageDocumentDesc* documentInfo;

    /* Host procedures. */
    TestAbortProc abortProc;
    ProgressProc progressProc;
    AdvanceStateProc advanceState;
    HandleProcs* handleProcs;
    BufferProcs* bufferProcs;
    PropertyProcs* propertyProcs;
    ColorServicesProc colorServices;
    DisplayPixelsProc displayPixels;
    ChannelPortProcs* channelPortProcs;
    HostBasicSuite* sSPBasic;
} FilterRecord;

/* The plug-in's entry point: one call per selector; *result is the plug-in's answer (0, or a
 * host error, or 1 when it stopped after telling the user why). */
typedef void (*FilterEntryProc)(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif

#endif
