// The locale name that settings choose their texts by.
#include "filter/SystemLocale.h"

#include <gtest/gtest.h>

namespace {

// Feeds platform locale names through a replaceable source and checks that C, POSIX and an empty
// name read as en_US, while real locales pass through unchanged.
TEST(SystemLocaleTest, UnconfiguredLocalesReadAsEnglish)
{
    const struct {
        const char* platform;
        const char* expected;
    } cases[] = {
        { "de_DE", "de_DE" },
        { "ja_JP", "ja_JP" },
        { "C", "en_US" },
        { "POSIX", "en_US" },
        { "", "en_US" },
    };
    for (const auto& row : cases) {
        const QString platform = QString::fromLatin1(row.platform);
        SetSystemLocaleSource([platform] { return platform; });
        EXPECT_EQ(GetSystemLocaleName(), row.expected) << row.platform;
    }
    // The source outlives the test, so it is reset here. The name then depends on the machine, and
    // only its presence can be checked.
    SetSystemLocaleSource(nullptr);
    EXPECT_FALSE(GetSystemLocaleName().isEmpty());
}

} // namespace
