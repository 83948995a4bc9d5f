// Parameter blob: the byte layout, round trips, and malformed blobs read safely.
#include "base/ParameterBlob.h"

#include "base/ParameterKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace {

const int kSSrw = FourCharCode("SSrw");
const int kNLnl = FourCharCode("NLnl");

// Shifting puts the low byte first whatever the byte order of the host.
void Append32(ParameterBlob& blob, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One record with the given header and raw payload, whether or not they agree.
ParameterBlob Record(int key, std::int32_t length, std::uint8_t type, const ParameterBlob& payload = {})
{
    ParameterBlob blob;
    Append32(blob, static_cast<std::uint32_t>(key));
    Append32(blob, static_cast<std::uint32_t>(length));
    // Four bytes of key, four of length and one of type make a header of 9 bytes. The length is
    // written as given, not taken from the payload, so that tests can make the two disagree.
    blob.push_back(type);
    blob.insert(blob.end(), payload.begin(), payload.end());
    return blob;
}

ParameterBlob IntRecord(int key, std::int32_t value)
{
    ParameterBlob payload;
    Append32(payload, static_cast<std::uint32_t>(value));
    return Record(key, 4, 2, payload);
}

// Type 1 with 8 payload bytes. The bytes are copied in the host's order, unlike those of Append32.
ParameterBlob DoubleRecord(int key, double value)
{
    ParameterBlob payload(8);
    std::memcpy(payload.data(), &value, 8);
    return Record(key, 8, 1, payload);
}

// Records follow each other without a separator or a count, so a reader finds the next one just by
// the length of the last.
ParameterBlob Join(std::initializer_list<ParameterBlob> parts)
{
    ParameterBlob blob;
    for (const ParameterBlob& part : parts)
        blob.insert(blob.end(), part.begin(), part.end());
    return blob;
}

// Decoding starts from the default parameters and lays the records over them, so expected maps are
// built the same way.
FilterParameters DefaultsWith(std::initializer_list<std::pair<int, QVariant>> entries)
{
    FilterParameters parameters = MakeDefaultImageParameters();
    for (const auto& entry : entries)
        parameters.insert(entry.first, entry.second);
    return parameters;
}

// Decodes from a heap copy of exactly the blob's size, so the sanitizer sees any read past it.
FilterParameters DecodeExact(const ParameterBlob& blob)
{
    // An empty blob still gets one byte of storage, while the length handed on stays 0. The null
    // pointer has its own check in the last test.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[blob.size() + (blob.empty() ? 1 : 0)]);
    std::copy(blob.begin(), blob.end(), bytes.get());
    return DecodeParameterMap(bytes.get(), blob.size());
}

TEST(ParameterBlobTest, OneIntegerEncodesAsThirteenBytes)
{
    FilterParameters parameters;
    parameters.insert(kSSrw, 3000);
    // The key is stored low byte first, so SSrw reads backwards as w, r, S, S. Then come length 4,
    // type 2 and 3000 = 0x0BB8 as B8 0B 00 00: 4 + 4 + 1 + 4 = 13 bytes.
    const ParameterBlob expected { 0x77, 0x72, 0x53, 0x53, 0x04, 0x00, 0x00, 0x00, 0x02, 0xB8, 0x0B, 0x00, 0x00 };
    EXPECT_EQ(EncodeParameterMap(parameters), expected);

    const FilterParameters decoded = DecodeParameterMap(expected);
    EXPECT_EQ(decoded, DefaultsWith({ { kSSrw, 3000 } }));
    // QVariant can compare equal across numeric types, so the equality above does not prove that
    // the value is still an int.
    EXPECT_EQ(decoded.value(kSSrw).userType(), QMetaType::Int);
}

TEST(ParameterBlobTest, EachValueTypeRoundTripsWithItsType)
{
    FilterParameters parameters = MakeDefaultImageParameters();
    parameters.insert(FourCharCode("SEna"), QString::fromUtf8("Größe – 大"));
    // A null string may come back as an empty one; QString treats the two as equal.
    parameters.insert(FourCharCode("SEde"), QString());
    parameters.insert(FourCharCode("SSso"), 0.85);
    parameters.insert(FourCharCode("SSrr"), -1e-300);
    parameters.insert(FourCharCode("SSha"), -25);
    parameters.insert(FourCharCode("SSrm"), FourCharCode("SSrm"));
    parameters.insert(kNLnl, true);
    parameters.insert(FourCharCode("SSa8"), false);
    parameters.insert(static_cast<int>(0x80000001u), 7); // negative key

    const FilterParameters decoded = DecodeParameterMap(EncodeParameterMap(parameters));
    EXPECT_EQ(decoded, parameters);
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        EXPECT_EQ(decoded.value(it.key()).userType(), it.value().userType()) << FourCharCodeText(it.key()).toStdString();
}

TEST(ParameterBlobTest, OnlyTheFourValueTypesAreWritten)
{
    FilterParameters parameters = MakeDefaultImageParameters();
    // The defaults add no bytes, which is why decoding has to supply them itself.
    EXPECT_TRUE(EncodeParameterMap(parameters).empty());
    // A value of another type is left out without an error. Even a float is lost, so it must be
    // stored as a double to be saved.
    parameters.insert(FourCharCode("Flt1"), 1.5f);
    parameters.insert(FourCharCode("Lng1"), qlonglong(5));
    parameters.insert(FourCharCode("Lst1"), QVariantList { 1, 2 });
    parameters.insert(FourCharCode("Inv1"), QVariant());
    EXPECT_TRUE(EncodeParameterMap(parameters).empty());
}

TEST(ParameterBlobTest, RecordsFollowSignedKeyOrderAndBooleansTravelAsInt32)
{
    // NLnl is inserted second but written first, because N is below S in the top byte of the key.
    // Keys with the top bit set are negative and come before both.
    FilterParameters parameters;
    parameters.insert(kSSrw, 1);
    parameters.insert(kNLnl, true);
    const ParameterBlob blob = EncodeParameterMap(parameters);
    // Two records of 13 bytes. The assertion guards the iterator arithmetic below, which would run
    // past a shorter blob.
    ASSERT_EQ(blob.size(), 26u);
    const ParameterBlob booleanRecord { 0x6C, 0x6E, 0x4C, 0x4E, 4, 0, 0, 0, 3, 1, 0, 0, 0 };
    EXPECT_EQ(ParameterBlob(blob.begin(), blob.begin() + 13), booleanRecord);
    EXPECT_EQ(DecodeParameterMap(blob).value(kNLnl).userType(), QMetaType::Bool);
}

struct MalformedCase {
    const char* label;
    ParameterBlob blob;
    FilterParameters expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MalformedCase. Failures then show the label.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

class MalformedBlobTest : public ::testing::TestWithParam<MalformedCase> { };

TEST_P(MalformedBlobTest, DecodesWithinTheBytes) { EXPECT_EQ(DecodeExact(GetParam().blob), GetParam().expected); }

const int kA = FourCharCode("AAAA");
// A well-formed record placed after a bad one shows whether decoding went on; placed before, it
// shows that earlier results are kept.
const ParameterBlob kValid = IntRecord(kA, 11);

// Three rules explain the results. A length that is negative or runs past the end stops decoding,
// and what was read before stays. A length that fits the blob but not the type, or a value that is
// not finite, drops that record alone. An unknown type moves on by the 9 header bytes without
// looking at its length, so even -7 does no harm there. Strings lose their last byte, taken as the
// terminator, and end at the first 0 before it.
INSTANTIATE_TEST_SUITE_P(Blobs, MalformedBlobTest,
    ::testing::Values(
        MalformedCase { "empty", {}, DefaultsWith({}) },
        MalformedCase { "shorter than a header", { 1, 2, 3, 4, 5 }, DefaultsWith({}) },
        MalformedCase { "negative length ends", Join({ kValid, Record(kSSrw, -1, 2, { 1, 0, 0, 0 }), kValid }),
            DefaultsWith({ { kA, 11 } }) },
        MalformedCase { "huge length ends", Join({ kValid, Record(kSSrw, 0x7FFFFFFF, 0, { 'a', 0 }) }),
            DefaultsWith({ { kA, 11 } }) },
        MalformedCase { "truncated payload ends", Join({ kValid, Record(kSSrw, 4, 2, { 1, 0 }) }),
            DefaultsWith({ { kA, 11 } }) },
        MalformedCase { "truncated header ends", Join({ kValid, { 1, 2, 3, 4, 5, 6, 7, 8 } }),
            DefaultsWith({ { kA, 11 } }) },
        MalformedCase { "int of 8 bytes is skipped",
            Join({ Record(kSSrw, 8, 2, { 1, 0, 0, 0, 0, 0, 0, 0 }), kValid }), DefaultsWith({ { kA, 11 } }) },
        MalformedCase { "double of 4 bytes is skipped", Join({ Record(kSSrw, 4, 1, { 0, 0, 0, 0 }), kValid }),
            DefaultsWith({ { kA, 11 } }) },
        MalformedCase { "boolean of 0 bytes is skipped", Join({ Record(kNLnl, 0, 3), kValid }),
            DefaultsWith({ { kA, 11 } }) },
        MalformedCase { "non-finite doubles are refused",
            Join({ DoubleRecord(kSSrw, std::numeric_limits<double>::quiet_NaN()),
                DoubleRecord(kNLnl, -std::numeric_limits<double>::infinity()), kValid }),
            DefaultsWith({ { kA, 11 } }) },
        // The unknown record's 4 payload bytes are read as the key of the next record.
        MalformedCase { "unknown type skips its header only",
            Join({ Record(kNLnl, 4, 7), IntRecord(kSSrw, 5) }), DefaultsWith({ { kSSrw, 5 } }) },
        MalformedCase { "unknown type with a bogus length", Join({ Record(kNLnl, -7, 200), kValid }),
            DefaultsWith({ { kA, 11 } }) },
        MalformedCase { "string cut at an inner 0", Record(kSSrw, 6, 0, { 'a', 'b', 0, 'c', 'd', 0 }),
            DefaultsWith({ { kSSrw, QString("ab") } }) },
        MalformedCase { "string of length 0", Join({ Record(kSSrw, 0, 0), kValid }),
            DefaultsWith({ { kSSrw, QString("") }, { kA, 11 } }) },
        MalformedCase { "string without terminator drops its last byte", Record(kSSrw, 3, 0, { 'a', 'b', 'c' }),
            DefaultsWith({ { kSSrw, QString("ab") } }) },
        MalformedCase { "invalid UTF-8", Record(kSSrw, 3, 0, { 0xFF, 0xC3, 0 }),
            DefaultsWith({ { kSSrw, QString::fromUtf8("\xFF\xC3") } }) },
        MalformedCase { "later record replaces earlier and defaults", Join({ kValid, IntRecord(kA, 12),
            IntRecord(FourCharCode("SEls"), 3) }),
            DefaultsWith({ { kA, 12 }, { FourCharCode("SEls"), 3 } }) }));

TEST(ParameterBlobTest, GarbageAndEveryPrefixDecodeWithoutReadingPastTheEnd)
{
    // The output of mt19937 for a given seed is fixed by the standard, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    // The 67 bytes mix known types, a padded string and an unknown type, so that a changed byte
    // can hit each kind of header.
    ParameterBlob source = Join({ kValid, Record(kSSrw, 6, 0, { 'x', 'y', 0, 0, 0, 0 }), DoubleRecord(kNLnl, 2.5),
        Record(kA, 4, 9, {}), IntRecord(kSSrw, 3) });
    for (int round = 0; round < 200; ++round) {
        ParameterBlob blob = source;
        // Small lengths and types are likely, so the mutations reach deep into the records.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i)
            blob[random() % blob.size()] = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : random() % 10);
        // Both ends count: length 0 and the whole blob are decoded too, which makes 68 cuts in a
        // round.
        for (std::size_t length = 0; length <= blob.size(); ++length) {
            const FilterParameters decoded = DecodeExact(ParameterBlob(blob.begin(), blob.begin() + length));
            // Records can replace or add entries but not remove them, so at least the three
            // defaults remain.
            EXPECT_GE(decoded.size(), 3);
        }
    }
    ParameterBlob noise(4096);
    for (std::uint8_t& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    // The result is ignored here: the check is that the read finishes inside the buffer.
    DecodeExact(noise);
    // A null pointer gives the defaults even when the length claims 100 bytes.
    EXPECT_EQ(DecodeParameterMap(nullptr, 100), MakeDefaultImageParameters());
}

} // namespace
