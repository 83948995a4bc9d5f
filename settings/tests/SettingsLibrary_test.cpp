// The user's settings library without a tree: saving, editing under a new name, placing a setting
// in another category (moved or copied) and exporting, each with what it answers.
#include "settings/SettingsLibrary.h"

#include "SettingsTestSupport.h"
#include "base/ParameterKeys.h"
#include "filter/SystemLocale.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ParameterKeys;
using namespace SettingsTestSupport;

// Runs SettingsLibrary on real files in a temporary folder and judges each call by the result it
// returns and the files it leaves. The tests chain their calls: the path that one call returns is
// the input of the next, and the file behind it is read back over the product defaults to look at
// its keys. Deletion is passed in as a callback, so a test can let it work or make it fail.
class SettingsLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("Tolvan"))));
    }
    FilterParameters ReadBack(const QString& path)
    {
        // Starts from the defaults and lets Read fill in what the file holds. EXPECT is used
        // because ASSERT returns without a value, which a function with a result cannot do.
        FilterParameters read = ProductDefaults();
        EXPECT_TRUE(SettingsFile::Read(path, read));
        return read;
    }

    // Must stay above library, whose initialiser takes root.path(): members are built in the order
    // they are declared.
    QTemporaryDir root;
    SettingsLibrary library { root.path(), QStringLiteral("Tolvan") };
    SettingsLibrary::RemoveFile remove = [](const QString& path) { return QFile::remove(path); };
};

TEST_F(SettingsLibraryTest, SaveThenEditUnderANewNameLeavesOneFile)
{
    FilterParameters parameters = ProductDefaults();
    const SettingsLibrary::Result saved = library.Save(
        parameters, QStringLiteral("Soft"), QStringLiteral("Portraits"), QStringLiteral("Gentle"));
    ASSERT_EQ(saved.write, SettingWriteResult::Written);
    EXPECT_EQ(saved.path, library.PathFor(QStringLiteral("Portraits"), QStringLiteral("Soft")));
    EXPECT_EQ(GetStringParameter(ReadBack(saved.path), kSettingName), QStringLiteral("Soft"));

    // The name changes from Soft to Softer, so the setting gets another path and the old file has
    // to go through remove.
    const SettingsLibrary::Result edited = library.Edit(saved.path, parameters, QStringLiteral("Softer"),
        QStringLiteral("Portraits"), QStringLiteral("More"), remove);
    ASSERT_EQ(edited.write, SettingWriteResult::Written);
    EXPECT_FALSE(QFile::exists(saved.path));
    const FilterParameters read = ReadBack(edited.path);
    EXPECT_EQ(GetStringParameter(read, kSettingName), QStringLiteral("Softer"));
    EXPECT_EQ(GetStringParameter(read, kSettingDescription), QStringLiteral("More"));

    // A file that will not go is reported, and the new one is in place.
    const SettingsLibrary::Result kept = library.Edit(edited.path, parameters, QStringLiteral("Third"),
        QStringLiteral("Portraits"), QString(), [](const QString&) { return false; });
    // The callback returns false without touching the file, so both the Softer and the Third file
    // are expected on disk.
    EXPECT_EQ(kept.write, SettingWriteResult::WrittenOldKept);
    EXPECT_TRUE(QFile::exists(edited.path));
    EXPECT_TRUE(QFile::exists(kept.path));
}

TEST_F(SettingsLibraryTest, APlacedSettingKeepsOnlyTheSystemLocalesTextsInItsNewCategory)
{
    FilterParameters parameters = ProductDefaults();
    const SettingsLibrary::Result saved = library.Save(
        parameters, QStringLiteral("Soft"), QStringLiteral("Portraits"), QStringLiteral("Gentle"));
    ASSERT_TRUE(saved.Written());

    FilterParameters moving = ReadBack(saved.path);
    QVariantMap names = moving.value(kLocalizedSettingNames).toMap();
    // Adds a second language beside the name that Save stored, so that Place has something to
    // drop.
    names.insert(QStringLiteral("xx_XX"), QStringLiteral("Other language"));
    SetParameter(moving, kLocalizedSettingNames, names);
    // Passing the source path makes this a move: the old file is handed to remove once the setting
    // is placed.
    const SettingsLibrary::Result moved
        = library.Place(moving, QStringLiteral("Landscapes"), saved.path, remove);
    ASSERT_EQ(moved.write, SettingWriteResult::Written);
    EXPECT_FALSE(QFile::exists(saved.path));
    EXPECT_EQ(moved.description, QStringLiteral("Gentle"));
    const FilterParameters read = ReadBack(moved.path);
    EXPECT_EQ(GetStringParameter(read, kSettingCategory), QStringLiteral("Landscapes"));
    // Compares the whole map, so a leftover xx_XX entry would fail the test as surely as a missing
    // name.
    EXPECT_EQ(read.value(kLocalizedSettingNames).toMap(),
        (QVariantMap { { GetSystemLocaleName(), QStringLiteral("Soft") } }));

    // A copy leaves its source; an export copies the file whole.
    FilterParameters copying = ReadBack(moved.path);
    // An empty source path makes this a copy; remove is passed as before but must not touch the
    // file at moved.path.
    const SettingsLibrary::Result copied = library.Place(copying, QStringLiteral("Other"), QString(), remove);
    ASSERT_TRUE(copied.Written());
    EXPECT_TRUE(QFile::exists(moved.path));
    QTemporaryDir exports;
    ASSERT_TRUE(SettingsLibrary::Export(copied.path, exports.path()));
    EXPECT_EQ(FileBytes(SettingsLibrary::ExportPath(copied.path, exports.path())), FileBytes(copied.path));
    EXPECT_FALSE(SettingsLibrary::Export(root.filePath(QStringLiteral("missing.f1s")), exports.path()));
}

} // namespace
