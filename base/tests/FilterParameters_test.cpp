// Typed reads of the parameter map: every stored type read as every wanted type.
#include "base/FilterParameters.h"

#include "base/ParameterKeys.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <limits>

namespace {

// Stores one value at a time in the parameter map and reads it back as int, float, bool, double
// and string, comparing each result with a row of a table. ReadCase holds such a row,
// ParameterReadTest runs the same body for each, and kKey is the key under test. The remaining
// tests cover what the reads rest on: how four characters pack into an int key, the order in which
// the map yields its keys, replacement and copying, and the content of the default image
// parameters.
constexpr int kKey = FourCharCode("SSso");

// One stored value with the result expected from each typed read. The initialisers in the table
// are positional, so a field added or moved here has to be added or moved in each row as well.
struct ReadCase {
    const char* label;
    QVariant stored; // an invalid QVariant with `absent` set means the key is missing
    bool absent;
    int asInt;
    float asFloat;
    bool asBool;
    double asDouble;
    QString asString;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. A failing row is then reported by its label instead of a dump of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class ParameterReadTest : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ParameterReadTest, ReadsAsEveryType)
{
    const ReadCase& c = GetParam();
    FilterParameters parameters;
    // A second key keeps the map from being empty in the absent case, so a lookup that landed on a
    // neighbouring entry would return 5 where 0 is expected.
    parameters.insert(FourCharCode("Othr"), 5);
    if (!c.absent)
        parameters.insert(kKey, c.stored);
    // Taken after the insert and before the first read, so that a read which creates missing
    // entries, as operator[] on a QMap does, shows up as an extra key.
    const FilterParameters before = parameters;

    EXPECT_EQ(GetIntParameter(parameters, kKey), c.asInt);
    EXPECT_FLOAT_EQ(GetFloatParameter(parameters, kKey), c.asFloat);
    EXPECT_EQ(GetBoolParameter(parameters, kKey), c.asBool);
    EXPECT_DOUBLE_EQ(GetDoubleParameter(parameters, kKey), c.asDouble);
    EXPECT_EQ(GetStringParameter(parameters, kKey), c.asString);
    // Reading never inserts or changes anything.
    EXPECT_EQ(parameters.keys(), before.keys());
    // Tells the first two rows apart: both read as zero values, but the key holding an invalid
    // QVariant has to remain in the map.
    EXPECT_EQ(parameters.contains(kKey), !c.absent);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Doubles round to the nearest int with halves going up: 2.5 gives 3, -2.5 gives -2. Bool follows
// the rounded number, so 0.4 is false and 0.85 true. Strings differ: "0.85" is 0 as int yet true
// as bool, and among these rows only "false" and the empty string are false. Too large values stop
// at INT_MAX, INT_MIN or FLT_MAX, while an infinity reads as 0 for float and double.
INSTANTIATE_TEST_SUITE_P(StoredTypes, ParameterReadTest,
    ::testing::Values(
        // label, stored, absent, int, float, bool, double, string
        ReadCase { "absent", QVariant(), true, 0, 0.0f, false, 0.0, "" },
        ReadCase { "invalid", QVariant(), false, 0, 0.0f, false, 0.0, "" },
        ReadCase { "bool true", QVariant(true), false, 1, 1.0f, true, 1.0, "true" },
        ReadCase { "bool false", QVariant(false), false, 0, 0.0f, false, 0.0, "false" },
        ReadCase { "int 7", QVariant(7), false, 7, 7.0f, true, 7.0, "7" },
        ReadCase { "int 0", QVariant(0), false, 0, 0.0f, false, 0.0, "0" },
        ReadCase { "double 0.85", QVariant(0.85), false, 1, 0.85f, true, 0.85, "0.85" },
        ReadCase { "double 2.5", QVariant(2.5), false, 3, 2.5f, true, 2.5, "2.5" },
        ReadCase { "double 0.4", QVariant(0.4), false, 0, 0.4f, false, 0.4, "0.4" },
        ReadCase { "double -2.5", QVariant(-2.5), false, -2, -2.5f, true, -2.5, "-2.5" },
        ReadCase { "double -2.6", QVariant(-2.6), false, -3, -2.6f, true, -2.6, "-2.6" },
        ReadCase { "float 1.5", QVariant(1.5f), false, 2, 1.5f, true, 1.5, "1.5" },
        ReadCase { "string 0.85", QVariant(QString("0.85")), false, 0, 0.85f, true, 0.85, "0.85" },
        ReadCase { "string 12", QVariant(QString(" 12 ")), false, 12, 12.0f, true, 12.0, " 12 " },
        ReadCase { "letters", QVariant(QString("abc")), false, 0, 0.0f, true, 0.0, "abc" },
        ReadCase { "string true", QVariant(QString("true")), false, 0, 0.0f, true, 0.0, "true" },
        ReadCase { "string false", QVariant(QString("false")), false, 0, 0.0f, false, 0.0, "false" },
        ReadCase { "empty string", QVariant(QString("")), false, 0, 0.0f, false, 0.0, "" },
        ReadCase { "locale map", QVariant(QVariantMap { { "de", "Name" } }), false, 0, 0.0f, false, 0.0, "" },
        // Non-finite and out-of-range values never reach a float-to-int conversion.
        ReadCase { "NaN", QVariant(kNaN), false, 0, 0.0f, false, 0.0, "" },
        ReadCase { "float NaN", QVariant(std::numeric_limits<float>::quiet_NaN()), false, 0, 0.0f, false, 0.0,
            "" },
        ReadCase { "+inf", QVariant(kInf), false, INT_MAX, 0.0f, true, 0.0, "inf" },
        ReadCase { "-inf", QVariant(-kInf), false, INT_MIN, 0.0f, true, 0.0, "-inf" },
        ReadCase { "1e10", QVariant(1e10), false, INT_MAX, 1e10f, true, 1e10, "1e+10" },
        ReadCase { "-1e10", QVariant(-1e10), false, INT_MIN, -1e10f, true, -1e10, "-1e+10" },
        ReadCase { "1e300", QVariant(1e300), false, INT_MAX, FLT_MAX, true, 1e300, "1e+300" },
        ReadCase { "string nan", QVariant(QString("nan")), false, 0, 0.0f, true, 0.0, "nan" },
        ReadCase { "string 1e11", QVariant(QString("99999999999")), false, INT_MAX, 99999999999.0f, true,
            99999999999.0, "99999999999" },
        ReadCase { "int64 2^40", QVariant(qlonglong(1) << 40), false, INT_MAX, 1099511627776.0f, true,
            1099511627776.0, "1099511627776" },
        ReadCase { "uint64 max", QVariant(std::numeric_limits<qulonglong>::max()), false, INT_MAX,
            1.8446744e19f, true, 1.8446744073709552e19, "18446744073709551615" }));

TEST(FourCharCodeTest, FirstCharacterIsMostSignificant)
{
    // The letters S, S, r, m are 0x53, 0x53, 0x72, 0x6D and fill the int from the top byte down.
    // On the way back a byte that is not printable, here 0x01, becomes a question mark.
    EXPECT_EQ(FourCharCode("SSrm"), 0x5353726D);
    EXPECT_EQ(FourCharCodeText(FourCharCode("SSrm")), "SSrm");
    EXPECT_EQ(FourCharCodeText(0x01414243), "?ABC");
}

TEST(FilterParametersTest, IteratesInAscendingSignedKeyOrder)
{
    FilterParameters parameters;
    SetParameter(parameters, FourCharCode("Sscl"), 0.0);
    SetParameter(parameters, FourCharCode("SSrm"), FourCharCode("SSrm"));
    SetParameter(parameters, FourCharCode("CCcx"), -1.0);
    SetParameter(parameters, static_cast<int>(0x80000000u), 1); // high bit set: a negative key
    // The key with the high bit set is the smallest int and so comes first. CCcx precedes the
    // others because C is 0x43 and S is 0x53; SSrm precedes Sscl because capital S sorts before
    // small s (0x73).
    const QList<int> expected { static_cast<int>(0x80000000u), FourCharCode("CCcx"), FourCharCode("SSrm"),
        FourCharCode("Sscl") };
    EXPECT_EQ(parameters.keys(), expected);
}

TEST(FilterParametersTest, SetReplacesAndCopiesAreIndependent)
{
    FilterParameters original;
    SetParameter(original, kKey, 1);
    FilterParameters copy = original;
    // The new value also changes the stored type from int to string, which must neither add a
    // second entry nor reach the map copied from.
    SetParameter(copy, kKey, QString("two"));
    EXPECT_EQ(GetIntParameter(original, kKey), 1);
    EXPECT_EQ(GetStringParameter(copy, kKey), "two");
    EXPECT_EQ(copy.size(), 1);
}

TEST(FilterParametersTest, DefaultImageParametersHoldThreeEmptyLocaleMaps)
{
    const FilterParameters parameters = MakeDefaultImageParameters();
    // Listed in ascending key order, since keys() returns them that way; the order is part of the
    // comparison.
    const QList<int> expected { ParameterKeys::kLocalizedCategoryNames, ParameterKeys::kLocalizedDescriptions,
        ParameterKeys::kLocalizedSettingNames };
    EXPECT_EQ(parameters.keys(), expected);
    for (const QVariant& value : parameters) {
        // The type check is needed beside the emptiness check, because toMap() on an invalid
        // QVariant gives an empty map too.
        EXPECT_EQ(value.userType(), QMetaType::QVariantMap);
        EXPECT_TRUE(value.toMap().isEmpty());
    }
}

} // namespace
