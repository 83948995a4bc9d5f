// The wire records between the application and the filter plug-in: one fixed-size record per
// selector, travelling in one 768-byte queue slot.
//
// Every record starts with its int32 selector; there is no length or version field. Integers are
// native (little-endian) and naturally aligned; every padding byte is an explicit field, so a
// default-constructed record is all zero apart from its selector. Rectangles travel as
// WireRect (left, right, top, bottom). Text fields are NUL-padded and may fill their whole width
// without a terminator; read them with the readers of MessageFields.h, never as C strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

inline constexpr std::size_t kMessageSlotSize = 768;

// The first field of every record.
struct msgBase {
    int32_t selector = 0;
};

// A rectangle in wire order; convert with ToWireRect and FromWireRect (MessageFields.h).
struct WireRect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

// The records that are a bare selector.
template <int32_t Selector> struct msgBareRecord {
    static constexpr int32_t kSelector = Selector;
    int32_t selector = kSelector;
};

using msgPing = msgBareRecord<0>; // P→A request, answered by msgPingResponse
using msgPingResponse = msgBareRecord<1>;
using msgOnOK = msgBareRecord<4>; // A→P
using msgOnCancel = msgBareRecord<5>; // A→P
using msgShowUI = msgBareRecord<6>; // P→A
using msgHideUI = msgBareRecord<7>; // P→A
using msgBringToFront = msgBareRecord<8>; // P→A
using msgGetParametersSize = msgBareRecord<13>; // P→A request, answered by 14
using msgRenderAll = msgBareRecord<22>; // P→A
using msgQuit = msgBareRecord<24>; // P→A
using msgGetNewLayerParameters = msgBareRecord<27>; // P→A request, answered by 28

// The host's capabilities, sent once per new server (P→A).
struct msgSendEnvironment {
    static constexpr int32_t kSelector = 2;
    int32_t selector = kSelector;
    uint8_t standaloneHost = 0; // the images are files the application owns (the plug-in sends 0)
    uint8_t reserved5 = 0;
    uint8_t reserved6 = 0;
    uint8_t reserved7 = 0;
    uint8_t outputOnNewLayerAvailable = 0;
    uint8_t reserved9 = 0;
    uint8_t imagesRemovable = 0; // images may be removed from the application's list
    uint8_t reserved11 = 0;
    uint8_t maskFromTransparency = 0;
    uint8_t scriptedParameters = 0; // the host supplied the parameters by scripting
    uint8_t reserved14 = 0;
    uint8_t padding15 = 0;
    uint16_t foreground[4] = {};
    uint16_t background[4] = {};
};

// Describes one image (P→A).
struct msgSendOneImage {
    static constexpr int32_t kSelector = 3;
    int32_t selector = kSelector;
    int32_t imageId = 0;
    uint8_t bytesPerChannel = 0; // 1 or 2
    uint8_t hasMask = 0;
    uint8_t selectionExists = 0;
    char documentName[512] = {}; // UTF-8, NUL-terminated, empty when longer than 511 bytes
    uint8_t padding523 = 0;
    WireRect layerRect; // the area to filter
    WireRect documentRect;
    WireRect selectionRect; // bounding rectangle
    uint8_t colorModel = 0;
    uint8_t colorChannels = 0;
    uint8_t hasAlpha = 0;
    uint8_t padding575 = 0;
};

// Names the shared buffer that holds (9) or is to receive (11) a parameter blob (P→A requests).
template <int32_t Selector> struct msgParametersBufferRecord {
    static constexpr int32_t kSelector = Selector;
    int32_t selector = kSelector;
    char bufferName[32] = {};
};
using msgSetParameters = msgParametersBufferRecord<9>; // answered by 10
using msgGetParameters = msgParametersBufferRecord<11>; // answered by 12

// Responses and acknowledgements of one int32 value.
template <int32_t Selector> struct msgValueRecord {
    static constexpr int32_t kSelector = Selector;
    int32_t selector = kSelector;
    int32_t value = 0;
};
using msgSetParametersResponse = msgValueRecord<10>; // status, 0
using msgGetParametersResponse = msgValueRecord<12>; // status: 0 = the buffer holds the blob
using msgGetParametersSizeResponse = msgValueRecord<14>; // byte length of the blob; 0 = empty map
using msgReadScaledInputPixelsResponse = msgValueRecord<16>; // 0 written, -128 user cancel, else error
using msgWriteOutputPixelsResponse = msgValueRecord<20>; // 0 written, non-zero = stop (one-way)
using msgColorCorrectResponse = msgValueRecord<32>; // status, 0

// Asks for one block of source pixels (A→P request, answered by 16).
struct msgReadScaledInputPixels {
    static constexpr int32_t kSelector = 15;
    int32_t selector = kSelector;
    WireRect rect;
    int32_t samplingDivisor = 0; // the host's input rate is this × 65536
    uint8_t convertTo8Bit = 0;
    uint8_t firstBlock = 0; // the receiver re-opens the buffer by name
    uint8_t padding26[2] = {};
    int32_t rowBytes = 0;
    int32_t bytesPerSample = 0;
    int32_t channels = 0;
    uint8_t colorModel8Bit = 0; // used only with convertTo8Bit
    uint8_t colorChannels8Bit = 0;
    uint8_t hasAlpha8Bit = 0;
    char bufferName[32] = {};
    uint8_t padding75 = 0;
};

// Asks for one block of the selection mask (A→P request, answered by 18).
struct msgReadScaledMaskPixels {
    static constexpr int32_t kSelector = 17;
    int32_t selector = kSelector;
    WireRect rect;
    uint8_t noMask = 0; // answer at once without pixels
    uint8_t reserved21 = 0;
    uint8_t firstBlock = 0;
    uint8_t padding23 = 0;
    int32_t rowBytes = 0;
    int32_t bytesPerSample = 0;
    int32_t channels = 0; // 1
    uint8_t reserved36[8] = {};
    char bufferName[32] = {};
};

struct msgReadScaledMaskPixelsResponse {
    static constexpr int32_t kSelector = 18;
    int32_t selector = kSelector;
    int32_t result = 0;
    uint8_t copied = 0; // 1: mask pixels were written; 0: the plug-in has no mask
    uint8_t padding9[3] = {};
};

// Delivers one finished tile (A→P, acknowledged by 20).
struct msgWriteOutputPixels {
    static constexpr int32_t kSelector = 19;
    int32_t selector = kSelector;
    WireRect rect;
    int32_t rowBytes = 0;
    int32_t bytesPerSample = 0;
    int32_t channels = 0;
    int32_t colorModel = 0;
    int32_t colorChannels = 0;
    uint8_t hasAlpha = 0;
    char bufferName[32] = {};
    uint8_t recreated = 0; // the buffer has a new name since the last tile
    uint8_t padding74[2] = {};
};

// The result of the final render of one image (A→P).
struct msgFinishedRenderingImage {
    static constexpr int32_t kSelector = 23;
    int32_t selector = kSelector;
    int32_t imageId = 0;
    int32_t result = 0; // a QVResult code
};

// The plug-in leaves the application running for a later run (P→A).
struct msgDetaching {
    static constexpr int32_t kSelector = 26;
    int32_t selector = kSelector;
    int32_t seconds = 0; // below 1: no limit
};

struct msgGetNewLayerParametersResponse {
    static constexpr int32_t kSelector = 28;
    int32_t selector = kSelector;
    char productName[32] = {}; // UTF-8
    char fullName[32] = {}; // UTF-8
    uint8_t newLayerMode3 = 0;
    uint8_t newLayerMode4 = 0;
    char16_t layerName[65] = {}; // UTF-16, at most 64 units, zero-filled
};

// Runs the host's colour picker (A→P request, answered by the same record).
struct msgPickColor {
    static constexpr int32_t kSelector = 29;
    int32_t selector = kSelector;
    uint8_t colorSpace = 0;
    uint8_t padding5 = 0;
    uint16_t color[4] = {}; // the start colour, in the answer the picked one
    uint8_t padding14[2] = {};
    int32_t status = 0; // answer: 0 picked, 1 cancelled or failed
};

// Converts a colour with the host's colour services (A→P request, answered by the same record).
struct msgConvertColor {
    static constexpr int32_t kSelector = 30;
    int32_t selector = kSelector;
    uint8_t sourceSpace = 0;
    uint8_t padding5 = 0;
    uint16_t color[4] = {};
    uint8_t padding14[2] = {};
    int32_t status = 0;
    uint8_t targetSpace = 0;
    uint8_t padding21[3] = {};
};

// Asks the host to correct a block of pixels for display (A→P request, answered by 32).
struct msgColorCorrect {
    static constexpr int32_t kSelector = 31;
    int32_t selector = kSelector;
    WireRect rect; // places the block on the display
    int32_t rowBytes = 0;
    int32_t bytesPerSample = 0;
    int32_t channels = 0;
    int32_t bytesPerPixel = 0;
    uint8_t colorModel = 0;
    uint8_t colorChannels = 0;
    uint8_t hasAlpha = 0;
    char sourceBufferName[32] = {};
    uint8_t sourceRecreated = 0;
    uint8_t resultRecreated = 0;
    uint8_t inPlace = 0; // 0: write 4 bytes per pixel into the result buffer
    char resultBufferName[32] = {};
    uint8_t padding106[2] = {};
};

// Progress or an abort question (A→P), or the user's stop in the host (P→A). One-way.
struct msgProgressAndAbort {
    static constexpr int32_t kSelector = 33;
    int32_t selector = kSelector;
    int32_t done = 0; // progress × 1000, or -1: run the host's abort test
    int32_t total = 0; // 1000
    int32_t reserved = 0;
};

// A record type: a standard-layout, trivially copyable struct without hidden padding whose first
// field is its int32 selector and which fits one slot.
template <typename T>
inline constexpr bool kIsMessageRecord
    = std::is_standard_layout_v<T>&& std::is_trivially_copyable_v<T>&&
            std::has_unique_object_representations_v<T>&&
                std::is_same_v<decltype(T::kSelector), const int32_t>&& offsetof(T, selector)
        == 0
    && sizeof(T) <= kMessageSlotSize;

// One received slot: the record followed by whatever the slot held before.
union MessageSlot {
    msgBase base;
    unsigned char bytes[kMessageSlotSize];
    MessageSlot()
        : bytes {}
    {
    }
};

// What the selector table makes of a selector: a call awaits exactly one answer; a one-way record
// and a response are never answered. A selector outside the table (21, 25, negative, beyond 33) is
// Unlisted.
enum class RecordKind { Call, OneWay, Response, Unlisted };

// The one table of the records: type, selector, kind and length in bytes on the wire. Everything
// that lists the records (the kind and length of a selector, the layout checks, the tests) is made
// from it; a new record is added here and nowhere else.
#define TOLVAN_MESSAGE_RECORDS(X)                                                                            \
    X(msgPing, 0, Call, 4)                                                                                   \
    X(msgPingResponse, 1, Response, 4)                                                                       \
    X(msgSendEnvironment, 2, OneWay, 32)                                                                     \
    X(msgSendOneImage, 3, OneWay, 576)                                                                       \
    X(msgOnOK, 4, OneWay, 4)                                                                                 \
    X(msgOnCancel, 5, OneWay, 4)                                                                             \
    X(msgShowUI, 6, OneWay, 4)                                                                               \
    X(msgHideUI, 7, OneWay, 4)                                                                               \
    X(msgBringToFront, 8, OneWay, 4)                                                                         \
    X(msgSetParameters, 9, Call, 36)                                                                         \
    X(msgSetParametersResponse, 10, Response, 8)                                                             \
    X(msgGetParameters, 11, Call, 36)                                                                        \
    X(msgGetParametersResponse, 12, Response, 8)                                                             \
    X(msgGetParametersSize, 13, Call, 4)                                                                     \
    X(msgGetParametersSizeResponse, 14, Response, 8)                                                         \
    X(msgReadScaledInputPixels, 15, Call, 76)                                                                \
    X(msgReadScaledInputPixelsResponse, 16, Response, 8)                                                     \
    X(msgReadScaledMaskPixels, 17, Call, 76)                                                                 \
    X(msgReadScaledMaskPixelsResponse, 18, Response, 12)                                                     \
    X(msgWriteOutputPixels, 19, OneWay, 76)                                                                  \
    X(msgWriteOutputPixelsResponse, 20, OneWay, 8)                                                           \
    X(msgRenderAll, 22, OneWay, 4)                                                                           \
    X(msgFinishedRenderingImage, 23, OneWay, 12)                                                             \
    X(msgQuit, 24, OneWay, 4)                                                                                \
    X(msgDetaching, 26, OneWay, 8)                                                                           \
    X(msgGetNewLayerParameters, 27, Call, 4)                                                                 \
    X(msgGetNewLayerParametersResponse, 28, Response, 200)                                                   \
    X(msgPickColor, 29, Call, 20)                                                                            \
    X(msgConvertColor, 30, Call, 24)                                                                         \
    X(msgColorCorrect, 31, Call, 108)                                                                        \
    X(msgColorCorrectResponse, 32, Response, 8)                                                              \
    X(msgProgressAndAbort, 33, OneWay, 16)

// One row of the table.
struct MessageRecordRow {
    int32_t selector;
    RecordKind kind;
    std::size_t length;
};
inline constexpr MessageRecordRow kMessageRecordTable[] = {
#define TOLVAN_RECORD_ROW(type, selector, kind, length) { selector, RecordKind::kind, length },
    TOLVAN_MESSAGE_RECORDS(TOLVAN_RECORD_ROW)
#undef TOLVAN_RECORD_ROW
};
constexpr std::size_t kMessageRecordRows = sizeof kMessageRecordTable / sizeof kMessageRecordTable[0];

// Each record type against its row: the selector, the length, and the shape of a record.
#define TOLVAN_RECORD_MATCHES_ROW(type, selectorValue, kind, size)                                           \
    static_assert(                                                                                           \
        kIsMessageRecord<type> && sizeof(type) == (size) && type::kSelector == (selectorValue), #type);
TOLVAN_MESSAGE_RECORDS(TOLVAN_RECORD_MATCHES_ROW)
#undef TOLVAN_RECORD_MATCHES_ROW

// One row per selector, in the order of the selectors.
constexpr bool SelectorsAscend()
{
    for (std::size_t i = 1; i < kMessageRecordRows; ++i)
        if (kMessageRecordTable[i].selector <= kMessageRecordTable[i - 1].selector)
            return false;
    return true;
}
static_assert(SelectorsAscend());

// The index of a selector's row in the table; kMessageRecordRows for a selector outside it. (An
// index, not a pointer: a sanitizer build does not take a pointer's test against null as constant.)
constexpr std::size_t RowIndexOfSelector(int32_t selector)
{
    for (std::size_t i = 0; i < kMessageRecordRows; ++i)
        if (kMessageRecordTable[i].selector == selector)
            return i;
    return kMessageRecordRows;
}

constexpr RecordKind KindOfSelector(int32_t selector)
{
    const std::size_t row = RowIndexOfSelector(selector);
    return row < kMessageRecordRows ? kMessageRecordTable[row].kind : RecordKind::Unlisted;
}
static_assert(KindOfSelector(0) == RecordKind::Call && KindOfSelector(20) == RecordKind::OneWay
    && KindOfSelector(21) == RecordKind::Unlisted && KindOfSelector(30) == RecordKind::Call
    && KindOfSelector(32) == RecordKind::Response && KindOfSelector(33) == RecordKind::OneWay
    && KindOfSelector(34) == RecordKind::Unlisted);

// The refusal of a call that the receiving end has no handler for: a value record (8 bytes) of the
// next selector, as most calls are answered, holding the failure code -1.
constexpr int32_t RefusalSelector(int32_t refusedSelector)
{
    return static_cast<int32_t>(static_cast<uint32_t>(refusedSelector) + 1u);
}

// The length of the record of a selector of the table; 0 for a selector outside it (21, 25,
// negative, beyond 33).
constexpr std::size_t RecordLengthOfSelector(int32_t selector)
{
    const std::size_t row = RowIndexOfSelector(selector);
    return row < kMessageRecordRows ? kMessageRecordTable[row].length : 0;
}
static_assert(RecordLengthOfSelector(21) == 0 && RecordLengthOfSelector(25) == 0
    && RecordLengthOfSelector(34) == 0 && RecordLengthOfSelector(-1) == 0);

// The last 12 bytes of a slot, which no record reaches. Every request-queue post of this system's
// ends fills its whole slot: the record, zeros, and here the mark (kCallMark for a call that
// waits for its answer, kOneWayMark for a one-way record), the record's own selector and its
// length. An end without a handler for a selector thereby tells a call that waits for an answer
// from a one-way record that must not get one, outside the selector table too, and every end
// knows how long the record in a whole slot is. A post of the record's bytes alone (an older end,
// a test's raw post) carries no trailer: its record is as long as the post.
struct SlotTrailer {
    uint32_t mark = 0;
    int32_t selector = 0;
    uint32_t length = 0;
};
inline constexpr std::size_t kSlotTrailerOffset = kMessageSlotSize - sizeof(SlotTrailer);
inline constexpr uint32_t kCallMark = 0x4C4C4143u; // "CALL"
inline constexpr uint32_t kOneWayMark = 0x444E4553u; // "SEND"
static_assert(sizeof(SlotTrailer) == 12);

// A record that leaves the trailer free.
template <typename T> inline constexpr bool kFitsBeforeTrailer = sizeof(T) <= kSlotTrailerOffset;

// A whole slot to post: the record's length bytes, zeros, and the trailer marking a call when
// call, a one-way record otherwise.
inline MessageSlot SlotToPost(const void* record, std::size_t length, bool call)
{
    MessageSlot slot;
    const std::size_t kept = length < kSlotTrailerOffset ? length : kSlotTrailerOffset;
    std::memcpy(slot.bytes, record, kept);
    SlotTrailer trailer;
    trailer.mark = call ? kCallMark : kOneWayMark;
    std::memcpy(&trailer.selector, slot.bytes, sizeof trailer.selector);
    trailer.length = static_cast<uint32_t>(kept);
    std::memcpy(slot.bytes + kSlotTrailerOffset, &trailer, sizeof trailer);
    return slot;
}

// What a received slot holds: the record's length, and whether its sender marked it as a call.
struct SlotRecord {
    std::size_t length = 0;
    bool markedCall = false;
};

// The record of a slot that received receivedSize bytes (the queue keeps each post's length). A
// whole slot whose trailer carries a mark, the record's own selector and a length from 4 up to
// the trailer holds a record of that length; any other post is a record as long as the post,
// unmarked.
inline SlotRecord RecordInSlot(const MessageSlot& slot, std::size_t receivedSize)
{
    SlotRecord record;
    record.length = receivedSize;
    if (receivedSize != kMessageSlotSize)
        return record;
    SlotTrailer trailer;
    std::memcpy(&trailer, slot.bytes + kSlotTrailerOffset, sizeof trailer);
    if ((trailer.mark != kCallMark && trailer.mark != kOneWayMark) || trailer.selector != slot.base.selector
        || trailer.length < sizeof(msgBase) || trailer.length > kSlotTrailerOffset)
        return record;
    record.length = trailer.length;
    record.markedCall = trailer.mark == kCallMark;
    return record;
}

// The record of type T at the start of a received slot. record must point at a whole slot copy
// (MessageSlot), as every handler's argument does; the bytes are copied, never cast.
template <typename T> T ReadRecord(const msgBase* record)
{
    static_assert(kIsMessageRecord<T>, "not a message record");
    T result;
    std::memcpy(static_cast<void*>(&result), record, sizeof(T));
    return result;
}

// ---- Layout checks against the wire tables ----
#define TOLVAN_RECORD_FIELD(type, field, offset)                                                             \
    static_assert(offsetof(type, field) == (offset), #type "." #field)

static_assert(sizeof(WireRect) == 16 && offsetof(WireRect, right) == 4 && offsetof(WireRect, top) == 8
    && offsetof(WireRect, bottom) == 12);

TOLVAN_RECORD_FIELD(msgSendEnvironment, standaloneHost, 4);
TOLVAN_RECORD_FIELD(msgSendEnvironment, reserved5, 5);
TOLVAN_RECORD_FIELD(msgSendEnvironment, reserved6, 6);
TOLVAN_RECORD_FIELD(msgSendEnvironment, reserved7, 7);
TOLVAN_RECORD_FIELD(msgSendEnvironment, outputOnNewLayerAvailable, 8);
TOLVAN_RECORD_FIELD(msgSendEnvironment, reserved9, 9);
TOLVAN_RECORD_FIELD(msgSendEnvironment, imagesRemovable, 10);
TOLVAN_RECORD_FIELD(msgSendEnvironment, reserved11, 11);
TOLVAN_RECORD_FIELD(msgSendEnvironment, maskFromTransparency, 12);
TOLVAN_RECORD_FIELD(msgSendEnvironment, scriptedParameters, 13);
TOLVAN_RECORD_FIELD(msgSendEnvironment, reserved14, 14);
TOLVAN_RECORD_FIELD(msgSendEnvironment, padding15, 15);
TOLVAN_RECORD_FIELD(msgSendEnvironment, foreground, 16);
TOLVAN_RECORD_FIELD(msgSendEnvironment, background, 24);

TOLVAN_RECORD_FIELD(msgSendOneImage, imageId, 4);
TOLVAN_RECORD_FIELD(msgSendOneImage, bytesPerChannel, 8);
TOLVAN_RECORD_FIELD(msgSendOneImage, hasMask, 9);
TOLVAN_RECORD_FIELD(msgSendOneImage, selectionExists, 10);
TOLVAN_RECORD_FIELD(msgSendOneImage, documentName, 11);
TOLVAN_RECORD_FIELD(msgSendOneImage, padding523, 523);
TOLVAN_RECORD_FIELD(msgSendOneImage, layerRect, 524);
TOLVAN_RECORD_FIELD(msgSendOneImage, documentRect, 540);
TOLVAN_RECORD_FIELD(msgSendOneImage, selectionRect, 556);
TOLVAN_RECORD_FIELD(msgSendOneImage, colorModel, 572);
TOLVAN_RECORD_FIELD(msgSendOneImage, colorChannels, 573);
TOLVAN_RECORD_FIELD(msgSendOneImage, hasAlpha, 574);
TOLVAN_RECORD_FIELD(msgSendOneImage, padding575, 575);

TOLVAN_RECORD_FIELD(msgSetParameters, bufferName, 4);
TOLVAN_RECORD_FIELD(msgGetParameters, bufferName, 4);

TOLVAN_RECORD_FIELD(msgValueRecord<10>, value, 4);

TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, rect, 4);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, samplingDivisor, 20);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, convertTo8Bit, 24);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, firstBlock, 25);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, padding26, 26);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, rowBytes, 28);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, bytesPerSample, 32);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, channels, 36);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, colorModel8Bit, 40);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, colorChannels8Bit, 41);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, hasAlpha8Bit, 42);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, bufferName, 43);
TOLVAN_RECORD_FIELD(msgReadScaledInputPixels, padding75, 75);

TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, rect, 4);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, noMask, 20);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, reserved21, 21);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, firstBlock, 22);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, padding23, 23);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, rowBytes, 24);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, bytesPerSample, 28);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, channels, 32);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, reserved36, 36);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixels, bufferName, 44);

TOLVAN_RECORD_FIELD(msgReadScaledMaskPixelsResponse, result, 4);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixelsResponse, copied, 8);
TOLVAN_RECORD_FIELD(msgReadScaledMaskPixelsResponse, padding9, 9);

TOLVAN_RECORD_FIELD(msgWriteOutputPixels, rect, 4);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, rowBytes, 20);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, bytesPerSample, 24);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, channels, 28);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, colorModel, 32);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, colorChannels, 36);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, hasAlpha, 40);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, bufferName, 41);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, recreated, 73);
TOLVAN_RECORD_FIELD(msgWriteOutputPixels, padding74, 74);

TOLVAN_RECORD_FIELD(msgFinishedRenderingImage, imageId, 4);
TOLVAN_RECORD_FIELD(msgFinishedRenderingImage, result, 8);

TOLVAN_RECORD_FIELD(msgDetaching, seconds, 4);

TOLVAN_RECORD_FIELD(msgGetNewLayerParametersResponse, productName, 4);
TOLVAN_RECORD_FIELD(msgGetNewLayerParametersResponse, fullName, 36);
TOLVAN_RECORD_FIELD(msgGetNewLayerParametersResponse, newLayerMode3, 68);
TOLVAN_RECORD_FIELD(msgGetNewLayerParametersResponse, newLayerMode4, 69);
TOLVAN_RECORD_FIELD(msgGetNewLayerParametersResponse, layerName, 70);

TOLVAN_RECORD_FIELD(msgPickColor, colorSpace, 4);
TOLVAN_RECORD_FIELD(msgPickColor, padding5, 5);
TOLVAN_RECORD_FIELD(msgPickColor, color, 6);
TOLVAN_RECORD_FIELD(msgPickColor, padding14, 14);
TOLVAN_RECORD_FIELD(msgPickColor, status, 16);

TOLVAN_RECORD_FIELD(msgConvertColor, sourceSpace, 4);
TOLVAN_RECORD_FIELD(msgConvertColor, padding5, 5);
TOLVAN_RECORD_FIELD(msgConvertColor, color, 6);
TOLVAN_RECORD_FIELD(msgConvertColor, padding14, 14);
TOLVAN_RECORD_FIELD(msgConvertColor, status, 16);
TOLVAN_RECORD_FIELD(msgConvertColor, targetSpace, 20);
TOLVAN_RECORD_FIELD(msgConvertColor, padding21, 21);

TOLVAN_RECORD_FIELD(msgColorCorrect, rect, 4);
TOLVAN_RECORD_FIELD(msgColorCorrect, rowBytes, 20);
TOLVAN_RECORD_FIELD(msgColorCorrect, bytesPerSample, 24);
TOLVAN_RECORD_FIELD(msgColorCorrect, channels, 28);
TOLVAN_RECORD_FIELD(msgColorCorrect, bytesPerPixel, 32);
TOLVAN_RECORD_FIELD(msgColorCorrect, colorModel, 36);
TOLVAN_RECORD_FIELD(msgColorCorrect, colorChannels, 37);
TOLVAN_RECORD_FIELD(msgColorCorrect, hasAlpha, 38);
TOLVAN_RECORD_FIELD(msgColorCorrect, sourceBufferName, 39);
TOLVAN_RECORD_FIELD(msgColorCorrect, sourceRecreated, 71);
TOLVAN_RECORD_FIELD(msgColorCorrect, resultRecreated, 72);
TOLVAN_RECORD_FIELD(msgColorCorrect, inPlace, 73);
TOLVAN_RECORD_FIELD(msgColorCorrect, resultBufferName, 74);
TOLVAN_RECORD_FIELD(msgColorCorrect, padding106, 106);

TOLVAN_RECORD_FIELD(msgProgressAndAbort, done, 4);
TOLVAN_RECORD_FIELD(msgProgressAndAbort, total, 8);
TOLVAN_RECORD_FIELD(msgProgressAndAbort, reserved, 12);

#undef TOLVAN_RECORD_FIELD
