// Wire records: zeroed defaults, rectangle order, text and name fields, and reading from a slot.
#include "ipc/MessageFields.h"
#include "ipc/MessageRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies a record's whole object representation, padding included, so the tests can check the
// exact bytes at each offset and not just the field values.
template <typename T> std::vector<unsigned char> BytesOf(const T& record)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), static_cast<const void*>(&record), sizeof(T));
    return bytes;
}

// Goes through memcpy because a byte offset into the vector need not be aligned for an int32_t.
// There is no bounds check, so the caller must keep offset + 4 within the vector.
int32_t WordAt(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The selector takes bytes 0 to 3, so the zero check starts at byte 4. The selector is recorded
// before anything is checked, so a record that fails still appears in the caller's list. ASSERT_EQ
// leaves only this function, at the first nonzero byte, and the remaining records are still
// tested.
template <typename T> void ExpectZeroedApartFromSelector(std::vector<int32_t>& selectors)
{
    const std::vector<unsigned char> bytes = BytesOf(T());
    selectors.push_back(WordAt(bytes, 0));
    EXPECT_EQ(WordAt(bytes, 0), T::kSelector);
    for (std::size_t i = 4; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0) << "selector " << T::kSelector << " byte " << i;
}

} // namespace

TEST(MessageRecords, EveryRecordStartsZeroedWithItsSelector)
{
    std::vector<int32_t> selectors;
// The table macro applies this to each of its entries; the variadic part swallows the columns that
// are not needed here.
#define TOLVAN_CHECK_RECORD(type, ...) ExpectZeroedApartFromSelector<type>(selectors);
    TOLVAN_MESSAGE_RECORDS(TOLVAN_CHECK_RECORD)
#undef TOLVAN_CHECK_RECORD
    std::vector<int32_t> expected;
    // Selectors 21 and 25 have no record. As whole vectors are compared below, a missing,
    // duplicated or out-of-order table entry fails the test.
    for (int32_t selector = 0; selector <= 33; ++selector)
        if (selector != 21 && selector != 25)
            expected.push_back(selector);
    EXPECT_EQ(selectors, expected);
}

TEST(MessageRecords, RectanglesTravelAsLeftRightTopBottom)
{
    msgReadScaledInputPixels request;
    // IntRect is given left, top, right, bottom, while the wire puts both horizontal edges first:
    // 10, 20, 110, 70 is stored as 10, 110, 20, 70, beginning right after the selector.
    request.rect = ToWireRect(IntRect(10, 20, 110, 70));
    const std::vector<unsigned char> bytes = BytesOf(request);
    EXPECT_EQ(WordAt(bytes, 4), 10);
    EXPECT_EQ(WordAt(bytes, 8), 110);
    EXPECT_EQ(WordAt(bytes, 12), 20);
    EXPECT_EQ(WordAt(bytes, 16), 70);
    EXPECT_EQ(FromWireRect(
                  ReadRecord<msgReadScaledInputPixels>(reinterpret_cast<const msgBase*>(bytes.data())).rect),
        IntRect(10, 20, 110, 70));
}

TEST(MessageRecords, RecordsAreReadFromSlotsWithStaleBytes)
{
    MessageSlot slot;
    // Nonzero filler makes sure that the values read back come from the copied record and not from
    // a slot that happened to be zeroed.
    std::memset(slot.bytes, 0xA5, sizeof slot.bytes);
    msgFinishedRenderingImage finished;
    finished.imageId = 1;
    finished.result = -108;
    std::memcpy(slot.bytes, static_cast<const void*>(&finished), sizeof finished);
    EXPECT_EQ(slot.base.selector, 23);
    const auto read = ReadRecord<msgFinishedRenderingImage>(&slot.base);
    EXPECT_EQ(read.imageId, 1);
    EXPECT_EQ(read.result, -108);

    // This record is just its 4-byte selector, so copying it replaces bytes 0 to 3 only. Byte 4 is
    // still the low byte of the earlier imageId, 1, which is why a reader must go by the selector
    // and not by what follows it.
    const msgOnOK shortRecord;
    std::memcpy(slot.bytes, static_cast<const void*>(&shortRecord), sizeof shortRecord);
    EXPECT_EQ(ReadRecord<msgOnOK>(&slot.base).selector, 4);
    EXPECT_EQ(slot.bytes[4], 1); // the older record's bytes stay behind it
}

TEST(MessageRecords, TextFieldsFillTheirWidthAndStopThere)
{
    msgGetNewLayerParametersResponse response;
    const std::string exact(32, 'P');
    WriteUtf8Field(response.productName, QString::fromStdString(exact));
    WriteUtf8Field(response.fullName, "Full");
    EXPECT_EQ(response.fullName[31], 0);
    EXPECT_EQ(ReadUtf8Field(response.productName).toStdString(), exact); // no terminator, read whole
    EXPECT_EQ(ReadTextField(response.productName), exact);

    WriteUtf8Field(response.productName, QString::fromStdString(std::string(40, 'x')));
    EXPECT_EQ(ReadTextField(response.productName), std::string(32, 'x'));

    // A two-byte character that would straddle the end is left out whole.
    WriteUtf8Field(response.productName, QString::fromStdString(std::string(31, 'a') + "\xc3\xa9"));
    // 31 letters plus two bytes make 33, one more than the field holds. Reading exactly 31 also
    // shows that the last 'x' of the previous write was cleared.
    EXPECT_EQ(ReadTextField(response.productName), std::string(31, 'a'));

    // Bytes that are not UTF-8 read as replacement characters.
    WriteTextField(response.productName,
        "a\xff"
        "b");
    // The byte 0xFF never occurs in valid UTF-8, so it alone becomes U+FFFD and the letters around
    // it survive.
    EXPECT_EQ(ReadUtf8Field(response.productName), QString("a") + QChar(0xFFFD) + "b");
}

TEST(MessageRecords, DocumentNamesLongerThan511BytesTravelEmpty)
{
    msgSendOneImage image;
    // 511 bytes plus the terminator fill the 512-byte field exactly. One byte more and the name is
    // dropped whole instead of being cut like the text fields, and the name written before it is
    // gone too.
    WriteDocumentName(image, std::string(511, 'd'));
    EXPECT_EQ(ReadDocumentName(image).size(), 511);
    EXPECT_EQ(image.documentName[511], 0);
    WriteDocumentName(image, std::string(512, 'd'));
    EXPECT_EQ(ReadDocumentName(image), QString());
    WriteDocumentName(image, "Caf\xc3\xa9.tif");
    EXPECT_EQ(ReadDocumentName(image), QString::fromUtf8("Caf\xc3\xa9.tif"));

    // A malformed record without a terminator is read to the field's end and no further.
    std::memset(image.documentName, 'e', sizeof image.documentName);
    // A read that ran on into this byte would add an 'X' to the 512 letters expected below.
    image.padding523 = 'X';
    EXPECT_EQ(ReadDocumentName(image), QString(512, 'e'));
}

TEST(MessageRecords, LayerNamesAreCutAt64Units)
{
    msgGetNewLayerParametersResponse response;
    WriteLayerName(response.layerName, QString(70, 'L'));
    EXPECT_EQ(ReadLayerName(response.layerName), QString(64, 'L'));
    EXPECT_EQ(response.layerName[64], 0);

    // A surrogate pair is kept whole or left out whole.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // The pair needs two UTF-16 units: 63 + 2 exceeds the limit of 64, so it is dropped, whereas
    // 62 + 2 below fits exactly.
    WriteLayerName(response.layerName, QString(63, 'a') + pair);
    EXPECT_EQ(ReadLayerName(response.layerName), QString(63, 'a'));
    WriteLayerName(response.layerName, QString(62, 'a') + pair);
    EXPECT_EQ(ReadLayerName(response.layerName), QString(62, 'a') + pair);

    WriteLayerName(response.layerName, "Short");
    EXPECT_EQ(ReadLayerName(response.layerName), "Short");
    // The field held 64 units before this write, so the zero here is what ends the shorter name.
    EXPECT_EQ(response.layerName[5], 0);

    // A peer that fills all 65 units is read up to 64.
    std::fill(std::begin(response.layerName), std::end(response.layerName), u'z');
    EXPECT_EQ(ReadLayerName(response.layerName), QString(64, 'z'));
}

TEST(MessageRecords, BufferNamesAreCheckedBeforeUse)
{
    struct Case {
        std::string bytes; // the field's content; the rest is 0
        bool fillsField; // all 32 bytes set, no terminator
        bool valid;
    };
    const Case cases[] = {
        { "OutData123450", false, true },
        { std::string(31, 'a'), false, true },
        { "../x", false, false },
        { "a/b", false, false },
        { std::string(32, 'a'), true, false },
        { "", false, false },
        { "\xc3\x9c"
          "nic\xc3\xb6"
          "de",
            false, false },
        { "In 1", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        char field[32] = {};
        // The bound keeps the copy inside the field; a 32-byte case overwrites every zero and so
        // leaves no terminator.
        std::memcpy(field, c.bytes.data(), std::min<std::size_t>(c.bytes.size(), sizeof field));
        // Checks the case's own setup: memchr finds no zero exactly when the field is full.
        ASSERT_EQ(std::memchr(field, 0, sizeof field) == nullptr, c.fillsField);
        const auto name = ReadBufferName(field);
        EXPECT_EQ(name.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*name, c.bytes);
        }
    }
    msgWriteOutputPixels tile;
    WriteBufferName(tile.bufferName, "OutData123451");
    EXPECT_EQ(ReadBufferName(tile.bufferName), std::optional<std::string>("OutData123451"));

    // A longer name is cut to 31 bytes, so that the field keeps its terminator.
    const std::string longName = std::string(31, 'n') + "tail";
    // With the field filled beforehand, the zero at index 31 can only come from WriteBufferName.
    std::memset(tile.bufferName, 'x', sizeof tile.bufferName);
    WriteBufferName(tile.bufferName, longName);
    EXPECT_EQ(tile.bufferName[31], 0);
    EXPECT_EQ(ReadBufferName(tile.bufferName), std::optional<std::string>(std::string(31, 'n')));
    WriteBufferName(tile.bufferName, std::string(31, 'm'));
    EXPECT_EQ(ReadBufferName(tile.bufferName), std::optional<std::string>(std::string(31, 'm')));
}

// What peers of other versions rely on: which selectors are calls, and how long each record is.
TEST(MessageRecords, TheTableGivesEachSelectorItsKindAndLength)
{
    std::string kinds;
    std::vector<std::size_t> lengths;
    // Starts one below and ends one above the selectors in use, so the character or length at
    // index i belongs to selector i - 1.
    for (int32_t selector = -1; selector <= 34; ++selector) {
        const RecordKind kind = KindOfSelector(selector);
        kinds += kind == RecordKind::Call  ? 'C'
            : kind == RecordKind::Response ? 'R'
            : kind == RecordKind::OneWay   ? 'O'
                                           : '-';
        lengths.push_back(RecordLengthOfSelector(selector));
    }
    // A response does not always directly follow its call: selectors 29, 30 and 31 are three calls
    // in a row before the response 32.
    EXPECT_EQ(kinds, "-CROOOOOOOCRCRCRCRCROO-OOO-OCRCCCRO-");
    // A length of 0 means no record and falls on the same selectors as '-' above: -1, 21, 25 and
    // 34.
    EXPECT_EQ(lengths,
        std::vector<std::size_t>({ 0, 4, 4, 32, 576, 4, 4, 4, 4, 4, 36, 8, 36, 8, 4, 8, 76, 8, 76, 12, 76, 8,
            0, 4, 12, 4, 0, 8, 4, 200, 20, 24, 108, 8, 16, 0 }));
}
