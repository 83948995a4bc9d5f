// The file names of settings: escapes, blanks, and paths that stay in their folder.
#include "settings/SettingFileNames.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingFileNamesTest, NamesAreTrimmedJoinedAndEscaped)
{
    const struct {
        const char* category;
        const char* name;
        const char* fileName;
    } rows[] = {
        { "", "  My Setting ", "My Setting.f1s" },
        { "Portraits", "a:b", "Portraits__a-2-b.f1s" },
        { "", "x   y", "x_ y.f1s" },
        { "", "x    y", "x__y.f1s" },
        { "A/B", "c", "A-5-B__c.f1s" },
        { "", "it's", "it-10-s.f1s" },
        { "Old ", "n", "Old __n.f1s" },
        { "", "\\:<>/|\"*?'", "-1--2--3--4--5--6--7--8--9--10-.f1s" },
        // No name leaves its folder or climbs out of it.
        { "", "../x", "..-5-x.f1s" },
        { "..", "..", "..__...f1s" },
        { "", "a\\b", "a-1-b.f1s" },
        // A leading dot stays: the file is hidden, and listings must include hidden files.
        { "", ".hidden", ".hidden.f1s" },
        { "", "   ", ".f1s" },
        { "", "", ".f1s" },
        { "Cat", "  ", "Cat__.f1s" },
        { "", "\tTab\n", "Tab.f1s" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SettingFileName(QString::fromLatin1(row.category), QString::fromLatin1(row.name)),
            QString::fromLatin1(row.fileName))
            << '"' << row.category << "\" \"" << row.name << '"';
    }
}

TEST(SettingFileNamesTest, PathsJoinFolderSubfolderAndFileName)
{
    EXPECT_EQ(SettingFilePath("Portrait", "Soft", "/data/Quorvane/Tolvan 3", "Tolvan"),
        "/data/Quorvane/Tolvan 3/Tolvan/Portrait__Soft.f1s");
    EXPECT_EQ(SettingFilePath("", "Default", "/f", "Size-Presets"), "/f/Size-Presets/Default.f1s");
    // No folder: no path, never one at the file-system root.
    EXPECT_EQ(SettingFilePath("Portrait", "Soft", "", "Tolvan"), "");
}

} // namespace
