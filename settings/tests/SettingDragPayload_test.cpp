// The drag data of a setting: its exact bytes, and which texts parse.
#include "settings/SettingDragPayload.h"

#include <gtest/gtest.h>

namespace {

using Source = SettingDragPayload::Source;

// Encode joins source, category, name and path in that order with "*!*". The test first fixes the
// bytes, then parses them back to show that the two methods agree.
TEST(SettingDragPayloadTest, FourFieldsJoinedBySeparator)
{
    SettingDragPayload payload;
    payload.source = Source::User;
    payload.name = QStringLiteral("Soft");
    payload.path = QStringLiteral("/u/Tolvan/Soft.f1s");
    // No category travels as a single blank.
    EXPECT_EQ(payload.Encode(), QByteArray("User*!* *!*Soft*!*/u/Tolvan/Soft.f1s"));

    payload.source = Source::Factory;
    // The a-umlaut is one character but two UTF-8 bytes, so this row fixes the encoding, which the
    // plain ASCII text above cannot do.
    payload.category = QStringLiteral("Porträt");
    EXPECT_EQ(payload.Encode(), QStringLiteral("Factory*!*Porträt*!*Soft*!*/u/Tolvan/Soft.f1s").toUtf8());

    // Starts from a default payload, so the values checked below must have come from Parse.
    SettingDragPayload back;
    ASSERT_TRUE(SettingDragPayload::Parse(payload.Encode(), back));
    EXPECT_EQ(back.source, Source::Factory);
    EXPECT_EQ(back.category, QStringLiteral("Porträt"));
    EXPECT_EQ(back.name, QStringLiteral("Soft"));
    EXPECT_EQ(back.path, QStringLiteral("/u/Tolvan/Soft.f1s"));
}

// Parse wants exactly four fields and a source spelled "User" or "Factory", case included.
// "User*!**!**!*" still holds three separators and so gives three empty fields, while a name with
// a separator in it makes five fields and is refused.
TEST(SettingDragPayloadTest, OnlyFourFieldsFromAKnownTreeParse)
{
    const struct {
        const char* text;
        bool parses;
        Source source;
        const char* category;
        const char* name;
        const char* path;
    } rows[] = {
        { "User*!* *!*Soft*!*/p", true, Source::User, "", "Soft", "/p" },
        { "Factory*!*Portrait*!*Soft*!*/p", true, Source::Factory, "Portrait", "Soft", "/p" },
        { "User*!*  *!*Soft*!*/p", true, Source::User, "  ", "Soft", "/p" }, // two blanks are a category
        { "User*!**!**!*", true, Source::User, "", "", "" }, // empty fields are kept
        { "User*!* *!*a*!*b*!*/p", false, Source::User, "", "", "" }, // a name holding the separator
        { "User*!* *!*Soft", false, Source::User, "", "", "" },
        { "", false, Source::User, "", "", "" },
        { "user*!* *!*Soft*!*/p", false, Source::User, "", "", "" },
        { "Other*!* *!*Soft*!*/p", false, Source::User, "", "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        SettingDragPayload payload;
        // A marker value: a refused text must leave the caller's payload as it was, so a name
        // already overwritten when the refusal comes shows up here.
        payload.name = QStringLiteral("untouched");
        ASSERT_EQ(SettingDragPayload::Parse(QByteArray(row.text), payload), row.parses);
        if (!row.parses) {
            EXPECT_EQ(payload.name, QStringLiteral("untouched"));
            continue;
        }
        EXPECT_EQ(payload.source, row.source);
        EXPECT_EQ(payload.category, QString::fromLatin1(row.category));
        EXPECT_EQ(payload.name, QString::fromLatin1(row.name));
        EXPECT_EQ(payload.path, QString::fromLatin1(row.path));
    }
}

} // namespace
