// The plug-in's writer and reader of the parameter blob: exact records, round trips, and malformed
// blobs read as the application's reader reads them.
#include "base/FilterParameters.h"
#include "base/ParameterBlob.h"
#include "plugin/filter/FilterGlobals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutInt(Bytes& bytes, int32_t value)
{
    // Lowest byte first: 4000 is 0xFA0 and becomes A0 0F 00 00. The cast to unsigned makes the
    // shift bring in zeros whatever the sign.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
}

// Key, length and type make a header of nine bytes, and the payload follows. The length is passed
// apart from the payload and not checked against it, so that the malformed cases can state one
// that does not fit. The types are 0 for text, 1 for double, 2 for integer and 3 for Boolean.
Bytes Record(int32_t key, int32_t length, uint8_t type, const Bytes& payload)
{
    Bytes bytes;
    PutInt(bytes, key);
    PutInt(bytes, length);
    bytes.push_back(type);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes IntPayload(int32_t value)
{
    Bytes bytes;
    PutInt(bytes, value);
    return bytes;
}

Bytes DoublePayload(double value)
{
    // The double goes in as the machine holds it, without the fixed byte order that PutInt gives
    // an integer.
    Bytes bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const int32_t kWidth = FourCharCode("SSow");
const int32_t kName = FourCharCode("SEna");
const int32_t kScale = FourCharCode("SSso");
const int32_t kFlag = FourCharCode("SSwl");

TEST(PluginParameterBlob, OneIntegerIsOneThirteenByteRecord)
{
    const Bytes blob = FilterGlobals::FlattenParameters({ { kWidth, int32_t(4000) } });
    EXPECT_EQ(blob, Record(kWidth, 4, 2, IntPayload(4000)));
}

TEST(PluginParameterBlob, StringsCarryTheirTerminator)
{
    // The length counts the terminator: 4 for abc, and 1, not 0, for an empty string.
    const Bytes three = FilterGlobals::FlattenParameters({ { kName, std::string("abc") } });
    EXPECT_EQ(three, Record(kName, 4, 0, { 'a', 'b', 'c', 0 }));
    EXPECT_EQ(std::get<std::string>(FilterGlobals::UnflattenParameters(three).at(kName)), "abc");

    const Bytes empty = FilterGlobals::FlattenParameters({ { kName, std::string() } });
    EXPECT_EQ(empty, Record(kName, 1, 0, { 0 }));
    EXPECT_EQ(std::get<std::string>(FilterGlobals::UnflattenParameters(empty).at(kName)), "");
}

TEST(PluginParameterBlob, EveryTypeRoundTrips)
{
    // The name's literal is split because a hex escape takes in every hex digit after it, and the
    // e that follows 9F is one. The last key has its top bit set and so is negative as int32_t.
    const PluginParameters parameters = {
        { kWidth, int32_t(-7) },
        { kName,
            std::string("Gr\xC3\xB6\xC3\x9F"
                        "e 13\xE2\x80\xB3") },
        { kScale, 0.85 },
        { kFlag, true },
        { FourCharCode("SSa8"), false },
        { FourCharCode("Ssps"), -0.0 },
        { int32_t(0x80000001), std::numeric_limits<int32_t>::min() },
    };
    EXPECT_EQ(FilterGlobals::UnflattenParameters(FilterGlobals::FlattenParameters(parameters)), parameters);
    EXPECT_TRUE(FilterGlobals::UnflattenParameters(Bytes()).empty());
    EXPECT_TRUE(FilterGlobals::FlattenParameters({}).empty());
}

TEST(PluginParameterBlob, WideIntegersTravelAsTheirLowThirtyTwoBits)
{
    // 0x100000005 loses its upper half and leaves 5. The low bits of -2 are 0xFFFFFFFE, which read
    // back as -2. Both return as int32_t, so the map read is not equal to the one written.
    const PluginParameters wide = { { kWidth, int64_t(0x100000005) }, { kName, int64_t(-2) } };
    const PluginParameters read = FilterGlobals::UnflattenParameters(FilterGlobals::FlattenParameters(wide));
    EXPECT_EQ(read.at(kWidth), PluginParameterValue(int32_t(5)));
    EXPECT_EQ(read.at(kName), PluginParameterValue(int32_t(-2)));
}

// The application's map of a blob in the plug-in's terms: its defaults left out.
PluginParameters AsTheApplicationReadsIt(const Bytes& blob)
{
    PluginParameters result;
    const FilterParameters decoded = DecodeParameterMap(blob);
    for (auto it = decoded.constBegin(); it != decoded.constEnd(); ++it) {
        // The four cases match the four record types; a value of another type does not enter the
        // comparison.
        switch (it.value().userType()) {
        case QMetaType::QString:
            result[it.key()] = it.value().toString().toStdString();
            break;
        case QMetaType::Double:
            result[it.key()] = it.value().toDouble();
            break;
        case QMetaType::Int:
            result[it.key()] = int32_t(it.value().toInt());
            break;
        case QMetaType::Bool:
            result[it.key()] = it.value().toBool();
            break;
        default:
            break; // the application's own defaults
        }
    }
    return result;
}

TEST(PluginParameterBlob, MalformedBlobsReadAsTheApplicationReadsThem)
{
    const Bytes good = Record(kWidth, 4, 2, IntPayload(4000));
    const Bytes text = Record(kName, 4, 0, { 'a', 'b', 'c', 0 });
    struct Case {
        const char* name;
        Bytes blob;
        PluginParameters expected;
    };
    // A cut ends the reading and keeps what came before, and so does a negative length, even with
    // a good record behind it. A known type with a refused length or value is stepped over by its
    // length, and the next record is read. An unknown type moves on by the nine header bytes
    // alone: its length of 4 has no payload here. Text gives up its last byte as the terminator,
    // so abc of length 3 reads as ab.
    const Case cases[] = {
        { "cut inside a header", good + Bytes { 1, 2, 3 }, { { kWidth, int32_t(4000) } } },
        { "cut inside a payload", good + Bytes(text.begin(), text.end() - 2), { { kWidth, int32_t(4000) } } },
        { "negative length", Record(kName, -1, 0, {}) + good, {} },
        { "unknown type skips its header only", Record(kScale, 4, 7, {}) + good,
            { { kWidth, int32_t(4000) } } },
        { "double of four bytes", Record(kScale, 4, 1, IntPayload(1)) + good, { { kWidth, int32_t(4000) } } },
        { "integer of eight bytes", Record(kWidth, 8, 2, DoublePayload(1.0)) + text,
            { { kName, std::string("abc") } } },
        { "not a number", Record(kScale, 8, 1, DoublePayload(std::nan(""))) + good,
            { { kWidth, int32_t(4000) } } },
        { "infinite", Record(kScale, 8, 1, DoublePayload(HUGE_VAL)), {} },
        { "text ends at its first NUL", Record(kName, 6, 0, { 'a', 0, 'b', 'c', 'd', 0 }),
            { { kName, std::string("a") } } },
        { "text without its terminator", Record(kName, 3, 0, { 'a', 'b', 'c' }),
            { { kName, std::string("ab") } } },
        { "text of length 0", Record(kName, 0, 0, {}), { { kName, std::string() } } },
        { "a later record replaces", good + Record(kWidth, 4, 2, IntPayload(12)),
            { { kWidth, int32_t(12) } } },
        { "Boolean of any non-zero", Record(kFlag, 4, 3, IntPayload(-5)), { { kFlag, true } } },
    };
    for (const Case& c : cases) {
        // Both readers face the same expected map, so a change to one that the other does not
        // follow fails under the case's name.
        EXPECT_EQ(FilterGlobals::UnflattenParameters(c.blob), c.expected) << c.name;
        EXPECT_EQ(AsTheApplicationReadsIt(c.blob), c.expected) << c.name;
    }
}

} // namespace
