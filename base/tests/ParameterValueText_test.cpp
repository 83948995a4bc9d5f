// Typed parameter values from document text: the rule both settings readers share.
#include "base/ParameterValueText.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ParameterValueFromText, ConvertsEachStoredTypeAndRefusesWhatDoesNotFit)
{
    // Integer text may have a fraction, which is cut toward zero before the range check:
    // -2147483648.9 becomes INT_MIN and fits, while 2147483648 is one too large. Spaces around a
    // number are ignored, but a string keeps its own.
    const struct {
        int type;
        const char* text;
        bool converts;
        QVariant expected;
    } cases[] = {
        { QMetaType::Int, "42", true, 42 },
        { QMetaType::Int, "-12.7", true, -12 },
        { QMetaType::Int, " 7 ", true, 7 },
        { QMetaType::Int, "2147483648", false, QVariant() },
        { QMetaType::Int, "-2147483648.9", true, INT_MIN },
        { QMetaType::Int, "inf", false, QVariant() },
        { QMetaType::Int, "seven", false, QVariant() },
        { QMetaType::Double, "2.25", true, 2.25 },
        { QMetaType::Double, "1e300", true, 1e300 },
        { QMetaType::Double, "nan", false, QVariant() },
        { QMetaType::Double, "", false, QVariant() },
        { QMetaType::QString, " a b ", true, QStringLiteral(" a b ") },
        { QMetaType::QVariantMap, "x", false, QVariant() },
        { QMetaType::UnknownType, "1", false, QVariant() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The boolean rule must make no difference to the other types, so each row runs under
        // both.
        for (const BooleanText booleans : { BooleanText::ExactlyTrue, BooleanText::QtRule }) {
            // The marker shows that a refused text leaves the caller's value as it was, so a
            // default set beforehand survives.
            QVariant value(QStringLiteral("before"));
            EXPECT_EQ(ParameterValueFromText(c.type, QString::fromUtf8(c.text), booleans, value), c.converts);
            EXPECT_EQ(value, c.converts ? c.expected : QVariant(QStringLiteral("before")));
        }
    }
}

TEST(ParameterValueFromText, BooleansFollowTheDocumentsSpelling)
{
    // ExactlyTrue accepts the lower-case word alone. QtRule takes all but an empty text, 0 and
    // false in either case as true, so the two differ on TRUE, 1 and yes.
    const struct {
        const char* text;
        bool exactlyTrue;
        bool qtRule;
    } cases[] = {
        { "true", true, true },
        { "TRUE", false, true },
        { "1", false, true },
        { "yes", false, true },
        { "false", false, false },
        { "FALSE", false, false },
        { "0", false, false },
        { "", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QVariant value;
        // Boolean text is not refused: even an empty one converts, to false.
        ASSERT_TRUE(ParameterValueFromText(
            QMetaType::Bool, QString::fromUtf8(c.text), BooleanText::ExactlyTrue, value));
        EXPECT_EQ(value, QVariant(c.exactlyTrue));
        ASSERT_TRUE(
            ParameterValueFromText(QMetaType::Bool, QString::fromUtf8(c.text), BooleanText::QtRule, value));
        EXPECT_EQ(value, QVariant(c.qtRule));
    }
}

} // namespace
