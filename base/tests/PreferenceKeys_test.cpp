// Preference reads at the ends of their ranges: a value at either end is kept, one past it is held
// to the end (a clamped number) or gives the default (a choice), as the favour-speed slider and the
// checkerboard size read them.
#include "base/PreferenceKeys.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace PreferenceKeys;

TEST(PreferenceKeys, NumbersAtTheEndsOfTheirRangesAreKeptAndOnePastIsNot)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings settings(folder.filePath(QStringLiteral("preferences.conf")), QSettings::IniFormat);
    const struct {
        const char* stored;
        int clampedSpeed; // 0 .. 100, default 50 read for what is not a number
        int clampedSize; // 2 .. 30
        int choice; // kCheckerboardMatte .. kCustomMatte (0 .. 4), else the default given (2)
    } cases[] = {
        { "-1", 0, 2, 2 },
        { "0", 0, 2, 0 },
        { "1", 1, 2, 1 },
        { "2", 2, 2, 2 },
        { "3", 3, 3, 3 },
        { "4", 4, 4, 4 },
        { "5", 5, 5, 2 },
        { "30", 30, 30, 2 },
        { "31", 31, 30, 2 },
        { "100", 100, 30, 2 },
        { "101", 100, 30, 2 },
        { "many", 50, 8, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.setValue(QStringLiteral("value"), QString::fromLatin1(c.stored));
        EXPECT_EQ(ReadClampedIntPreference(settings, QStringLiteral("value"), 50, kMinimumFavorSpeedFactor,
                      kMaximumFavorSpeedFactor),
            c.clampedSpeed);
        EXPECT_EQ(ReadClampedIntPreference(settings, QStringLiteral("value"), kDefaultCheckerboardSize,
                      kMinimumCheckerboardSize, kMaximumCheckerboardSize),
            c.clampedSize);
        EXPECT_EQ(
            ReadChoicePreference(settings, QStringLiteral("value"), 2, kCheckerboardMatte, kCustomMatte),
            c.choice);
    }
}

} // namespace
