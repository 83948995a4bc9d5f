// The settings library without any tree: listing the two folders, what each file operation
// answers and changes, the signals it gives, and the current setting.
#include "settings/SettingsLibraryModel.h"

#include "SettingsTestSupport.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "filter/SystemLocale.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "testing/FakeHostAdapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ParameterKeys;
using namespace SettingsTestSupport;
using namespace TolvanParameterKeys;

// The recorded signal lines print roots as numbers: 0 is the factory root, 1 the user root, and -1
// stands for NoRoot.
constexpr int kFactory = SettingsLibraryModel::FactoryRoot;
constexpr int kUser = SettingsLibraryModel::UserRoot;

// Runs a real general filter and a real library model over folders in a temporary home. Every
// signal of interest is turned into a line of text in "said", so a test performs an operation and
// then compares Said() with the exact lines in their exact order. That makes a missing, extra or
// misplaced signal a failure.
class SettingsLibraryModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The data and configuration paths are redirected before the filter object is created, so
        // that its lookups land in the temporary home. QSettings::setPath does not affect
        // QSettings objects that already exist, so it has to come early as well.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, home.filePath(QStringLiteral("config")));
        factoryRoot = home.filePath(QStringLiteral("factory"));
        // The factory folder has to be made here because the model creates only the user folder.
        ASSERT_TRUE(QDir().mkpath(factoryRoot + QStringLiteral("/Tolvan")));
        qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(factoryRoot));
        generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
        // CreateGeneralFilter returns the interface that TearDown later hands back for
        // destruction. The model and the signal connection need the concrete object, which is
        // taken from the global once creation has succeeded.
        object = gGeneralFilter;
        userRoot = object->UserSettingsFolder();
        ASSERT_FALSE(userRoot.isEmpty());
        // The filter's own signal goes into the same list as the model's. This shows whether an
        // operation made the filter announce a load, and where that falls among the model's
        // signals.
        QObject::connect(
            object, &GeneralFilter::newSettingLoaded, [this] { said.push_back("filter:loaded"); });

        library = std::make_unique<SettingsLibraryModel>(object);
        QObject::connect(library.get(), &SettingsLibraryModel::Reloaded,
            [this](int root) { said.push_back("reloaded " + std::to_string(root)); });
        QObject::connect(library.get(), &SettingsLibraryModel::SettingRemoved,
            [this](int root, const QString& category, const QString& name) {
                said.push_back(
                    "removed " + std::to_string(root) + " " + (category + "/" + name).toStdString());
            });
        // Only the file name is recorded, because the temporary directory in the full path differs
        // from run to run.
        QObject::connect(
            library.get(), &SettingsLibraryModel::SettingFileRemoved, [this](int root, const QString& path) {
                said.push_back(
                    "file removed " + std::to_string(root) + " " + QFileInfo(path).fileName().toStdString());
            });
        QObject::connect(library.get(), &SettingsLibraryModel::SettingAdded,
            [this](int root, const ListedSetting& setting) {
                said.push_back("added " + std::to_string(root) + " "
                    + (setting.category + "/" + setting.name + " " + QFileInfo(setting.path).fileName() + " "
                        + setting.description)
                          .toStdString());
            });
        QObject::connect(
            library.get(), &SettingsLibraryModel::CurrentChanged, [this](int root, const QString& path) {
                said.push_back(
                    "current " + std::to_string(root) + " " + QFileInfo(path).fileName().toStdString());
            });
        QObject::connect(library.get(), &SettingsLibraryModel::CurrentModifiedChanged,
            [this](bool modified) { said.push_back(modified ? "modified" : "unmodified"); });
    }

    void TearDown() override
    {
        // The model was built on the filter object, so it goes first. "said" is declared after the
        // model and would be destroyed before it, so the reset here also makes sure the model is
        // gone while the list its handlers write to still exists.
        library.reset();
        DestroyGeneralFilter(generalFilter);
        qunsetenv("TOLVAN_SHARE_DIR");
    }

    // Writes a setting file straight to disk, without telling the model, under the name the
    // library itself would choose: category "Portrait" and name "Soft" give Portrait__Soft.f1s,
    // and an empty category gives Soft.f1s. The grain amount serves as a mark by which tests
    // recognise whose values they read. The absolute path is returned so it can be compared with
    // the paths the model reports.
    QString Store(const QString& root, const QString& category, const QString& name, int grain = 0)
    {
        FilterParameters values = ProductDefaults();
        values.insert(kLocalizedSettingNames, QVariantMap { { "en_US", name } });
        values.insert(kLocalizedCategoryNames, QVariantMap { { "en_US", category } });
        values.insert(kLocalizedDescriptions, QVariantMap { { "en_US", "About " + name } });
        SetParameter(values, kGrainAmount, grain);
        const QString path = SettingFilePath(category, name, root, QStringLiteral("Tolvan"));
        // These checks are not fatal because the fatal ones return without a value, which a
        // function returning a string cannot do.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        EXPECT_TRUE(SettingsFile::Write(path, values, QStringLiteral("Tolvan")));
        return QFileInfo(path).absoluteFilePath();
    }

    // The root's content as "category/name" in the library's order.
    QStringList Listed(int root) const
    {
        QStringList listed;
        for (const ListedSetting& setting : library->Settings(root))
            listed << setting.category + "/" + setting.name;
        return listed;
    }

    // Tests use the result both to check what was written and as the parameters for a following
    // edit, move or copy. A failed read is reported, but the map is still returned.
    FilterParameters ReadBack(const QString& path) const
    {
        FilterParameters read = ProductDefaults();
        EXPECT_TRUE(SettingsFile::Read(path, read));
        return read;
    }

    // Lists both roots and then drops the "reloaded" lines this causes, so a test starts with an
    // empty record. Files meant to be listed from the start must be stored before this call.
    void Open()
    {
        ASSERT_TRUE(library->SetFilterFolder(kFactory, QStringLiteral("Tolvan")));
        ASSERT_TRUE(library->SetFilterFolder(kUser, QStringLiteral("Tolvan")));
        said.clear();
    }

    // Takes the recorded lines out of the list, so each check sees only what happened since the
    // one before. Calling it without using the result discards the lines.
    std::vector<std::string> Said()
    {
        std::vector<std::string> taken;
        taken.swap(said);
        return taken;
    }

    // QFile::remove has both a static and a member form. This wrapper has a single signature and
    // can be passed as the remover by its address.
    static bool Remove(const QString& path) { return QFile::remove(path); }

    QTemporaryDir home;
    QString factoryRoot;
    QString userRoot;
    FakeHostAdapter host;
    IGeneralFilter* generalFilter = nullptr;
    GeneralFilter* object = nullptr;
    ScopedSystemLocale locale { QStringLiteral("en_US") };
    std::unique_ptr<SettingsLibraryModel> library;
    std::vector<std::string> said;
};

using Lines = std::vector<std::string>;

TEST_F(SettingsLibraryModelTest, ListsBothFoldersAndCreatesOnlyTheUserOne)
{
    // Stored out of order, so the expected order must come from the model.
    Store(factoryRoot, "Zoom", "b");
    Store(factoryRoot, "", "Top");
    Store(factoryRoot, "apple", "a");
    Store(factoryRoot, "Zoom", "a");

    EXPECT_TRUE(library->SetFilterFolder(kFactory, QStringLiteral("Tolvan")));
    EXPECT_TRUE(library->SetFilterFolder(kUser, QStringLiteral("Tolvan")));
    EXPECT_TRUE(QFileInfo(userRoot + "/Tolvan").isDir());
    EXPECT_EQ(Said(), (Lines { "reloaded 0", "reloaded 1" }));
    // The setting without a category comes first. The rest go by category and then by name in
    // character order, so "Zoom" precedes "apple" because capitals have lower codes.
    EXPECT_EQ(Listed(kFactory), (QStringList { "/Top", "Zoom/a", "Zoom/b", "apple/a" }));
    // Two settings share "Zoom", but it is named once, and the empty category is not named at all.
    EXPECT_EQ(library->Categories(kFactory), (QStringList { "Zoom", "apple" }));
    EXPECT_TRUE(Listed(kUser).isEmpty());
    ASSERT_NE(library->Find(kFactory, "Zoom", "a"), nullptr);
    EXPECT_EQ(library->Find(kFactory, "Zoom", "a")->description, QStringLiteral("About a"));
    EXPECT_EQ(library->Find(kFactory, "zoom", "a"), nullptr);

    // A name that would lead out of the settings roots, or a folder that is missing, lists nothing.
    for (const QString& name :
        { QString(), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("Missing") }) {
        SCOPED_TRACE(name.toStdString());
        // The factory list held four settings before the first round, so a refused name must also
        // clear what was listed earlier, not just return false.
        EXPECT_FALSE(library->SetFilterFolder(kFactory, name));
        EXPECT_TRUE(Listed(kFactory).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(factoryRoot + "/Missing"));
    EXPECT_FALSE(library->SetFilterFolder(SettingsLibraryModel::NoRoot, QStringLiteral("Tolvan")));
}

TEST_F(SettingsLibraryModelTest, SaveReplacesTheListedSettingAndHandsItQuietlyToTheFilterObject)
{
    const QString old = Store(userRoot, "Portrait", "Soft", 3);
    Open();
    FilterParameters parameters = ProductDefaults();
    SetParameter(parameters, kGrainAmount, 17);
    // The category and name match the stored file, so the path is the same and its content is
    // replaced: the grain amount goes from 3 to 17. The signals withdraw the old entry before
    // adding the new one, so a listener does not show the setting twice. No "filter:loaded"
    // appears, although the checks below find the saved values in the filter object.
    const SettingsLibrary::Result saved = library->Save(parameters, "Soft", "Portrait", "Gentle");
    ASSERT_EQ(saved.write, SettingWriteResult::Written);
    EXPECT_EQ(QFileInfo(saved.path).absoluteFilePath(), old);
    EXPECT_EQ(
        Said(), (Lines { "removed 1 Portrait/Soft", "added 1 Portrait/Soft Portrait__Soft.f1s Gentle" }));
    EXPECT_EQ(Listed(kUser), (QStringList { "Portrait/Soft" }));
    EXPECT_EQ(GetIntParameter(ReadBack(old), kGrainAmount), 17);
    EXPECT_TRUE(GetBoolParameter(object->CurrentParameters(), kIsUserSetting));
    EXPECT_EQ(GetIntParameter(object->CurrentParameters(), kGrainAmount), 17);

    // A setting that cannot be written changes nothing and says nothing.
    const QString tooLong(250, QLatin1Char('c'));
    FilterParameters more = ProductDefaults();
    // The file name would be 250 letters of category, "__", "x" and ".f1s", 257 bytes in all and
    // over the usual limit of 255, so the write fails before any signal is given.
    EXPECT_EQ(library->Save(more, "x", tooLong, QString()).write, SettingWriteResult::NotWritten);
    EXPECT_TRUE(Said().empty());
    EXPECT_EQ(Listed(kUser), (QStringList { "Portrait/Soft" }));
}

TEST_F(SettingsLibraryModelTest, EditMoveCopyAndRemoveAnswerAndReportEachChange)
{
    const QString soft = Store(userRoot, "Portrait", "Soft", 5);
    const QString factoryCrisp = Store(factoryRoot, "Street", "Crisp", 6);
    Open();

    FilterParameters edited = ReadBack(soft);
    // The new name gives a new file, so the old one goes to the remover. The first signal
    // withdraws Portrait/Softer, the place about to be filled, even though nothing was listed
    // there; a listener must therefore accept the removal of an entry it does not have.
    const SettingsLibrary::Result renamed
        = library->Edit(soft, edited, "Softer", "Portrait", "Renamed", &SettingsLibraryModelTest::Remove);
    ASSERT_EQ(renamed.write, SettingWriteResult::Written);
    EXPECT_FALSE(QFileInfo::exists(soft));
    EXPECT_EQ(Said(),
        (Lines { "removed 1 Portrait/Softer", "file removed 1 Portrait__Soft.f1s",
            "added 1 Portrait/Softer Portrait__Softer.f1s Renamed" }));

    // A user setting moved to another category; the old file goes.
    FilterParameters moving = ReadBack(renamed.path);
    // The two categories are the one moved from and the one moved to, here from "Portrait" to
    // none. Entries at both places are withdrawn before the new one is added. The description is
    // still "Renamed" because it travels in the parameters read from the file.
    const SettingsLibrary::Result moved
        = library->Place(moving, "Softer", "Portrait", "", renamed.path, &SettingsLibraryModelTest::Remove);
    ASSERT_EQ(moved.write, SettingWriteResult::Written);
    EXPECT_FALSE(QFileInfo::exists(renamed.path));
    EXPECT_EQ(Said(),
        (Lines { "removed 1 /Softer", "removed 1 Portrait/Softer", "added 1 /Softer Softer.f1s Renamed" }));

    // A factory setting copied in keeps its source; an old file that will not go stays listed.
    FilterParameters copying = ReadBack(factoryCrisp);
    // An empty old path turns the move into a copy: there is nothing to remove, so the factory
    // file stays although a working remover is passed.
    const SettingsLibrary::Result copied
        = library->Place(copying, "Crisp", "Street", "Street", QString(), &SettingsLibraryModelTest::Remove);
    ASSERT_TRUE(copied.Written());
    EXPECT_TRUE(QFileInfo::exists(factoryCrisp));
    FilterParameters kept = ReadBack(copied.path);
    // The remover refuses, so Crisper is written and Crisp stays on disk. The list must show both,
    // or it would disagree with the folder.
    EXPECT_EQ(
        library->Edit(copied.path, kept, "Crisper", "Street", "", [](const QString&) { return false; }).write,
        SettingWriteResult::WrittenOldKept);
    // Drops the lines of the copy and the edit, so that the refused removal below can be checked
    // for silence.
    Said();
    EXPECT_EQ(Listed(kUser), (QStringList { "/Softer", "Street/Crisp", "Street/Crisper" }));
    EXPECT_EQ(Listed(kFactory), (QStringList { "Street/Crisp" }));

    // Removing: a file that will not go stays listed.
    EXPECT_FALSE(library->Remove(moved.path, [](const QString&) { return false; }));
    EXPECT_TRUE(Said().empty());
    EXPECT_TRUE(library->Remove(moved.path, &SettingsLibraryModelTest::Remove));
    EXPECT_EQ(Said(), (Lines { "file removed 1 Softer.f1s" }));
    EXPECT_EQ(Listed(kUser), (QStringList { "Street/Crisp", "Street/Crisper" }));
    EXPECT_EQ(library->Categories(kUser), (QStringList { "Street" }));

    // Export copies the file whole; the folder chosen is remembered for the filter.
    QTemporaryDir exports;
    // The target is given as a folder, and the copy keeps the file name of its source,
    // Street__Crisp.f1s.
    EXPECT_TRUE(SettingsLibraryModel::Export(copied.path, exports.path()));
    EXPECT_EQ(FileBytes(exports.filePath("Street__Crisp.f1s")), FileBytes(copied.path));
    library->RememberExportFolder(exports.path());
    EXPECT_EQ(library->ExportStartFolder(), exports.path());
}

TEST_F(SettingsLibraryModelTest, CurrentSettingIsSaidEachTimeAndForgottenWithItsFile)
{
    const QString top = Store(factoryRoot, "", "Top", 9);
    const QString mine = Store(userRoot, "", "Mine", 4);
    Open();
    EXPECT_EQ(library->CurrentRoot(), SettingsLibraryModel::NoRoot);

    // Loading hands the values to the filter object and makes it signal, but it does not set the
    // current setting; that takes the separate SetCurrent call below. The root passed in decides
    // whether the parameters are marked as a user setting.
    EXPECT_TRUE(library->Load(kFactory, top));
    EXPECT_FALSE(GetBoolParameter(object->CurrentParameters(), kIsUserSetting));
    EXPECT_EQ(GetIntParameter(object->CurrentParameters(), kGrainAmount), 9);
    // Setting the same current setting again is announced each time, whereas the modified flag is
    // announced only when it changes. Hence two "current" lines but a single "modified".
    library->SetCurrent(kFactory, top);
    library->SetCurrent(kFactory, top);
    library->SetCurrentModified(true);
    library->SetCurrentModified(true);
    EXPECT_TRUE(library->IsCurrentModified());
    EXPECT_EQ(Said(), (Lines { "filter:loaded", "current 0 Top.f1s", "current 0 Top.f1s", "modified" }));

    EXPECT_TRUE(library->Load(kUser, mine));
    EXPECT_TRUE(GetBoolParameter(object->CurrentParameters(), kIsUserSetting));
    // The flag was still true from the factory setting. Choosing another current setting clears
    // it, and "unmodified" follows the "current" line.
    library->SetCurrent(kUser, mine);
    EXPECT_EQ(Said(), (Lines { "filter:loaded", "current 1 Mine.f1s", "unmodified" }));
    EXPECT_EQ(library->CurrentPath(), mine);

    // Reloading the other root keeps it; removing its file forgets it.
    library->Reload(kFactory);
    EXPECT_EQ(library->CurrentRoot(), kUser);
    EXPECT_TRUE(library->Remove(mine, &SettingsLibraryModelTest::Remove));
    EXPECT_EQ(library->CurrentRoot(), SettingsLibraryModel::NoRoot);
    // The current setting is given up before the file's removal is announced, so a listener
    // handling the second signal no longer finds a current path to a deleted file. The line
    // "current -1 " ends in a space because the path is empty.
    EXPECT_EQ(Said(), (Lines { "reloaded 0", "current -1 ", "file removed 1 Mine.f1s" }));

    // An unreadable file loads nothing.
    EXPECT_FALSE(library->Load(kUser, mine));
    EXPECT_TRUE(Said().empty());
}

TEST_F(SettingsLibraryModelTest, WhatAWriteAddsIsWhatTheNextReloadFinds)
{
    // The trees are given a folder name of their own (the preference "Last Mode"), which need not
    // be the filter's short name; the writes go where the model lists.
    const QString factoryCrisp = Store(factoryRoot, "Street", "Crisp", 6);
    // Made here so that the check at the end looks into a folder that exists and shows that no
    // write went there instead of to "Other".
    ASSERT_TRUE(QDir().mkpath(userRoot + "/Tolvan"));
    ASSERT_TRUE(library->SetFilterFolder(kUser, QStringLiteral("Other")));
    ASSERT_NE(library->FilterName(), QStringLiteral("Other"));
    // Compares what the model lists after its own bookkeeping with what it finds on disk after a
    // fresh reload. Both lists are sorted, so only their content counts and not their order. On a
    // mismatch the failure message shows both.
    const auto sameAfterReload = [this] {
        QStringList before = Listed(kUser);
        before.sort();
        library->Reload(kUser);
        QStringList after = Listed(kUser);
        after.sort();
        return before == after ? testing::AssertionSuccess()
                               : testing::AssertionFailure()
                << before.join(", ").toStdString() << " then " << after.join(", ").toStdString();
    };

    FilterParameters parameters = ProductDefaults();
    const SettingsLibrary::Result saved = library->Save(parameters, "Mine", "Portrait", "");
    ASSERT_TRUE(saved.Written()) << saved.failure.toStdString();
    EXPECT_EQ(QFileInfo(saved.path).absolutePath(), QFileInfo(userRoot + "/Other").absoluteFilePath());
    // The path predicted for a category and name must be the one a save really uses, or a caller
    // asking beforehand would look at the wrong file.
    EXPECT_EQ(saved.path, library->UserPathFor("Portrait", "Mine"));
    EXPECT_TRUE(sameAfterReload());

    FilterParameters edited = ReadBack(saved.path);
    ASSERT_TRUE(library->Edit(saved.path, edited, "Yours", "Portrait", "", &SettingsLibraryModelTest::Remove)
                    .Written());
    EXPECT_TRUE(sameAfterReload());

    FilterParameters copied = ReadBack(factoryCrisp);
    ASSERT_TRUE(
        library->Place(copied, "Crisp", "Street", "Street", QString(), &SettingsLibraryModelTest::Remove)
            .Written());
    EXPECT_TRUE(sameAfterReload());
    EXPECT_EQ(Listed(kUser), (QStringList { "Portrait/Yours", "Street/Crisp" }));
    EXPECT_TRUE(FolderEntries(userRoot + "/Tolvan").isEmpty());

    // Without a user folder listed there is nowhere to write.
    EXPECT_FALSE(library->SetFilterFolder(kUser, QStringLiteral("..")));
    FilterParameters more = ProductDefaults();
    const SettingsLibrary::Result refused = library->Save(more, "Mine", "", "");
    EXPECT_FALSE(refused.Written());
    EXPECT_FALSE(refused.failure.isEmpty());
    EXPECT_TRUE(library->UserPathFor("", "Mine").isEmpty());
}

// Each case makes a user setting current, changes it through one write operation, and then checks
// the list, the files behind it and the current setting. The current setting survives only where
// its old file could not be removed; otherwise it is forgotten, and it does not follow the setting
// to its new path.
TEST_F(SettingsLibraryModelTest, AReplaceOrAMoveOfTheCurrentSettingLeavesItPointingAtWhatExists)
{
    // Names for the oldFileGoes column, so that the table rows read as words.
    const bool removes = true;
    const bool keeps = false;
    struct Case {
        const char* what;
        bool oldFileGoes;
        // Runs the write on the current setting at path; answers the result.
        std::function<SettingsLibrary::Result(SettingsLibraryModel&, const QString& path, bool oldFileGoes)>
            write;
        QStringList listed;
        bool currentKept; // the current setting stays at its path (its file is still there)
    };
    // Makes a remover for one round. The flag is captured by value because the returned function
    // is used after the outer call has ended. With false, the file is not touched at all and the
    // answer is a refusal.
    const auto removeOld
        = [](bool goes) { return [goes](const QString& path) { return goes && QFile::remove(path); }; };
    const Case cases[] = {
        { "moved to another category", removes,
            [&](SettingsLibraryModel& model, const QString& path, bool goes) {
                FilterParameters moving = ReadBack(path);
                return model.Place(moving, "Soft", "Portrait", "Street", path, removeOld(goes));
            },
            { "Street/Soft" }, false },
        { "moved, its old file will not go", keeps,
            [&](SettingsLibraryModel& model, const QString& path, bool goes) {
                FilterParameters moving = ReadBack(path);
                return model.Place(moving, "Soft", "Portrait", "Street", path, removeOld(goes));
            },
            { "Portrait/Soft", "Street/Soft" }, true },
        { "renamed", removes,
            [&](SettingsLibraryModel& model, const QString& path, bool goes) {
                FilterParameters edited = ReadBack(path);
                return model.Edit(path, edited, "Softer", "Portrait", "", removeOld(goes));
            },
            { "Portrait/Softer" }, false },
        { "renamed, its old file will not go", keeps,
            [&](SettingsLibraryModel& model, const QString& path, bool goes) {
                FilterParameters edited = ReadBack(path);
                return model.Edit(path, edited, "Softer", "Portrait", "", removeOld(goes));
            },
            { "Portrait/Soft", "Portrait/Softer" }, true },
        { "replaced by a save", removes,
            [&](SettingsLibraryModel& model, const QString&, bool) {
                FilterParameters saving = ProductDefaults();
                // A save takes no remover, since it overwrites the file at the same path. The row
                // is marked "removes" because the result must be plain Written, not
                // WrittenOldKept.
                return model.Save(saving, "Soft", "Portrait", "");
            },
            { "Portrait/Soft" }, false },
        { "replaced by a copy of a factory setting", removes,
            [&](SettingsLibraryModel& model, const QString&, bool goes) {
                FilterParameters copying = ReadBack(factoryRoot + "/Tolvan/Portrait__Soft.f1s");
                // The factory copy has the same category and name as the current user setting, so
                // it lands on that very file and replaces it.
                return model.Place(copying, "Soft", "Portrait", "Portrait", QString(), removeOld(goes));
            },
            { "Portrait/Soft" }, false },
    };
    // The source for the last case. It is stored once, outside the loop, because the loop clears
    // only the user folder.
    Store(factoryRoot, "Portrait", "Soft", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round starts from a user folder with just one setting. The files are changed
        // behind the model's back, so Open() has to follow to list them anew.
        QDir(userRoot + "/Tolvan").removeRecursively();
        const QString soft = Store(userRoot, "Portrait", "Soft", 2);
        Open();
        library->SetCurrent(kUser, soft);

        const SettingsLibrary::Result result = c.write(*library, soft, c.oldFileGoes);
        ASSERT_TRUE(result.Written()) << result.failure.toStdString();
        // Compares two truths: a row marked "keeps" must give WrittenOldKept, and a row marked
        // "removes" must not.
        EXPECT_EQ(result.write == SettingWriteResult::WrittenOldKept, !c.oldFileGoes);
        EXPECT_EQ(Listed(kUser), c.listed);
        // No entry may outlive its file, whichever way the write went.
        for (const ListedSetting& listed : library->Settings(kUser))
            EXPECT_TRUE(QFileInfo::exists(listed.path)) << listed.path.toStdString();
        if (c.currentKept) {
            EXPECT_EQ(library->CurrentRoot(), kUser);
            EXPECT_EQ(library->CurrentPath(), soft);
            EXPECT_TRUE(QFileInfo::exists(soft));
        } else {
            // This holds even for the two replacing cases, where a file still exists at the old
            // path: its content is now another setting, so the model no longer calls it current.
            EXPECT_EQ(library->CurrentRoot(), SettingsLibraryModel::NoRoot);
            EXPECT_TRUE(library->CurrentPath().isEmpty());
        }
    }
}

TEST(SettingsLibraryModelWithoutFilterTest, ListsAndWritesNothing)
{
    // With no filter object to work on, the model must answer each call with a refusal or an empty
    // value instead of using the null pointer.
    SettingsLibraryModel library(nullptr);
    EXPECT_FALSE(library.SetFilterFolder(SettingsLibraryModel::UserRoot, QStringLiteral("Tolvan")));
    EXPECT_TRUE(library.Folder(SettingsLibraryModel::UserRoot).isEmpty());
    FilterParameters parameters = ProductDefaults();
    EXPECT_FALSE(library.SaveableParameters(parameters));
    EXPECT_FALSE(library.Save(parameters, "x", QString(), QString()).Written());
}

} // namespace
