// The user tree's commands over real files: save, delete, edit, export and drops, with their
// questions, and what a failed write leaves behind (nothing changed).
#include "SettingsTreeFixture.h"

#include "base/TolvanParameterKeys.h"
#include "testing/FileSizeCap.h"

#include <QDrag>

#include <cerrno>
#include <cstring>

namespace {

using namespace SettingsTreeTesting;
using TolvanParameterKeys::kAutoRotate;
using TolvanParameterKeys::kGrainAmount;
using Source = SettingDragPayload::Source;

// 260 characters exceed the 255 bytes that common Linux file systems allow for one name, so
// creating such a file fails with ENAMETOOLONG even before the extension is added.
const QString kLongName = QString(260, QLatin1Char('n'));

// The box of a setting file that was not written: the file and the system's reason.
QString NotWritten(const QString& path, int error)
{
    // Both values go through one arg() call, so a percent sign and digit inside the path is not
    // taken for a placeholder. The reason comes from strerror in the running locale rather than
    // from fixed English text.
    return QStringLiteral("The file '%1' could not be written: %2.")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// The grain amount serves as a marker: giving each file its own number lets a test tell whose
// content ended up under a name.
FilterParameters WithGrain(int grain)
{
    FilterParameters values = ProductDefaults();
    values.insert(kGrainAmount, grain);
    return values;
}

// Reads on top of the default image parameters, so a key absent from the file shows its default. A
// failed read is recorded as a test failure, but the map is still returned.
FilterParameters ReadSetting(const QString& path)
{
    FilterParameters map = MakeDefaultImageParameters();
    EXPECT_TRUE(SettingsFile::Read(path, map)) << path.toStdString();
    return map;
}

class SettingsTreeCommandsTest : public SettingsTreeTest {
protected:
    // File names join category and name with two underscores, as in Portrait__A.f1s; a setting
    // without a category is just its name, as in Solo.f1s.
    QString UserFile(const QString& fileName) const { return userRoot + "/Tolvan/" + fileName; }
    QString FactoryFile(const QString& fileName) const { return factoryRoot + "/Tolvan/" + fileName; }
    QStringList UserFiles() const { return FolderEntries(userRoot + "/Tolvan"); }

    // Everything a failed or refused command must leave as it was.
    struct Snapshot {
        QStringList userFiles;
        // In the order of userFiles, so each entry holds the content of the name at the same
        // index.
        std::vector<QByteArray> bytes;
        // The tree as text, top-level settings before categories: "Solo | Portrait[B]" is one
        // loose setting and one category holding B.
        QString userShape;
        QString factoryShape;
        // Compares files and both trees only. The selection, the current parameters and the
        // recorded events are not covered, so tests that care about them check them separately.
        bool operator==(const Snapshot& other) const
        {
            return userFiles == other.userFiles && bytes == other.bytes && userShape == other.userShape
                && factoryShape == other.factoryShape;
        }
    };
    Snapshot Take() const
    {
        // The file list is taken first and the loop below reads exactly those names, which keeps
        // names and bytes in step.
        Snapshot snapshot { UserFiles(), {}, Shape(user), Shape(factory) };
        for (const QString& name : snapshot.userFiles)
            snapshot.bytes.push_back(FileBytes(UserFile(name)));
        return snapshot;
    }

    void ExpectOneMessage(QMessageBox::Icon icon, const QString& text)
    {
        // A fatal check inside a helper leaves only the helper, not the calling test, and the
        // requests are then not cleared.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].icon, icon);
        EXPECT_EQ(asked[0].text, text);
        EXPECT_EQ(asked[0].title, QStringLiteral("Tolvan"));
        EXPECT_EQ(asked[0].parent, user);
        // Cleared so that the next call again expects exactly one message.
        asked.clear();
    }
};

// --- Save

TEST_F(SettingsTreeCommandsTest, SaveWritesTheCurrentParametersUnderTheChosenIdentity)
{
    // Names are stored under the system locale, so under German the maps checked below have de_DE
    // as their only key.
    ScopedSystemLocale german(QStringLiteral("de_DE"));
    Store(userRoot, "Portrait", "Other");
    MakeTrees();
    // With this as the current name the dialog offers "New Setting"; the overwrite test below uses
    // "Mine", which is offered as it stands.
    object->CurrentParameters().insert(kSettingName, QStringLiteral("Factory Default"));
    object->CurrentParameters().insert(kGrainAmount, 33);

    PropertiesShown shown;
    PropertiesInput input;
    input.name.emplace(QStringLiteral("Mine"));
    input.category = PropertiesInput::Category::Existing;
    input.categoryText = QStringLiteral("Portrait");
    input.description.emplace(QStringLiteral("  Soft light \n"));
    input.autoRotate = false;
    // Queued before the command runs, because the dialog is modal and the command does not return
    // until it has been answered.
    driver.Then(FillProperties(input, &shown));
    user->onSaveCurrentSetting();

    EXPECT_EQ(shown.name, QStringLiteral("New Setting"));
    EXPECT_EQ(shown.choice, QStringLiteral("None"));
    EXPECT_EQ(shown.categories, QStringList { "Portrait" });
    EXPECT_EQ(shown.autoRotate, std::optional<bool>(true)); // a new setting starts checked

    const QString path = UserFile("Portrait__Mine.f1s");
    const FilterParameters stored = ReadSetting(path);
    EXPECT_EQ(stored.value(kLocalizedSettingNames).toMap(), (QVariantMap { { "de_DE", "Mine" } }));
    EXPECT_EQ(stored.value(kLocalizedCategoryNames).toMap(), (QVariantMap { { "de_DE", "Portrait" } }));
    // Blanks and the line break around the typed description are trimmed before it is stored.
    EXPECT_EQ(stored.value(kLocalizedDescriptions).toMap(), (QVariantMap { { "de_DE", "Soft light" } }));
    // The grain comes from the current parameters, the rotation flag from the dialog: both sources
    // meet in the one file.
    EXPECT_EQ(GetIntParameter(stored, kGrainAmount), 33);
    EXPECT_FALSE(GetBoolParameter(stored, kAutoRotate));

    // Selected without loading; the filter object's signal reaches no one; the save is told.
    EXPECT_EQ(Shape(user), "Portrait[Mine, Other]");
    EXPECT_EQ(user->currentItem(), user->FindSettingItem("Mine", "Portrait"));
    EXPECT_EQ(events, std::vector<std::string> { "user:saved Mine" });
    EXPECT_EQ(CurrentName(), QStringLiteral("Mine"));
    EXPECT_EQ(GetStringParameter(Current(), kSettingCategory), QStringLiteral("Portrait"));
    EXPECT_TRUE(GetBoolParameter(Current(), kIsUserSetting));
    EXPECT_TRUE(asked.empty());

    // The factory tree saves nothing.
    factory->onSaveCurrentSetting();
    // Still the one dialog from the user tree's save, so the factory tree did not even open one.
    EXPECT_EQ(driver.AllShown().size(), 1u);
}

TEST_F(SettingsTreeCommandsTest, SaveOverAnExistingSettingAsksFirst)
{
    const QString path = Store(userRoot, "", "Mine", "", WithGrain(20));
    MakeTrees();
    object->CurrentParameters().insert(kSettingName, QStringLiteral("Mine"));
    // The file holds 20 and the current parameters 44, which shows at the end whether the file was
    // really replaced.
    object->CurrentParameters().insert(kGrainAmount, 44);
    const Snapshot before = Take();

    // Cancel, then No to the question: nothing changes and no save is reported.
    PropertiesInput cancel;
    cancel.cancel = true;
    driver.Then(FillProperties(cancel));
    user->onSaveCurrentSetting();
    EXPECT_TRUE(asked.empty());
    answers = { QMessageBox::No };
    // An empty input changes no field, so the dialog is accepted with the current name, Mine,
    // which collides with the stored file.
    driver.Then(FillProperties({}));
    user->onSaveCurrentSetting();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
        QStringLiteral(" 'Mine' already exists. Would you like to replace it? This operation cannot be undone"));
    // The snapshot includes the file's bytes, so this also proves that 20 is still stored.
    EXPECT_TRUE(Take() == before);
    EXPECT_TRUE(events.empty());

    answers = { QMessageBox::Yes };
    driver.Then(FillProperties({}));
    user->onSaveCurrentSetting();
    EXPECT_EQ(GetIntParameter(ReadSetting(path), kGrainAmount), 44);
    EXPECT_EQ(Shape(user), "Mine");
    EXPECT_EQ(UserFiles(), QStringList { "Mine.f1s" });
    EXPECT_EQ(events, std::vector<std::string> { "user:saved Mine" });
}

TEST_F(SettingsTreeCommandsTest, FailedSaveChangesNothingAndSaysWhichFileAndWhy)
{
    Store(userRoot, "", "Mine");
    MakeTrees();
    const Snapshot before = Take();
    PropertiesInput input;
    input.name.emplace(kLongName);
    driver.Then(FillProperties(input));
    user->onSaveCurrentSetting();
    // The expected path is the one the setting would have had, although no such file ever came
    // into being.
    ExpectOneMessage(QMessageBox::Critical, NotWritten(UserFile(kLongName + ".f1s"), ENAMETOOLONG));
    EXPECT_TRUE(Take() == before);

    // A disk that takes no more: the setting in the way stays as it was.
    answers = { QMessageBox::Yes };
    driver.Then(FillProperties({}));
    // The name now matches the stored file, so the write goes against an existing setting and the
    // replace question comes first.
    object->CurrentParameters().insert(kSettingName, QStringLiteral("Mine"));
    {
        // The setting does not fit under this cap, so the write fails with EFBIG. The block ends
        // the cap before the checks that follow.
        const FileSizeCap cap(100);
        user->onSaveCurrentSetting();
    }
    ASSERT_EQ(asked.size(), 2u);
    // ExpectOneMessage insists on exactly one request, so the question is taken out and only the
    // error remains.
    asked.erase(asked.begin()); // the question about the file in the way
    ExpectOneMessage(QMessageBox::Critical, NotWritten(UserFile("Mine.f1s"), EFBIG));
    // Compares content as well as names: a Mine.f1s cut short by the failed write would show up
    // here.
    EXPECT_TRUE(Take() == before);
    EXPECT_TRUE(events.empty());
}

TEST_F(SettingsTreeCommandsTest, WithoutUserFolderSaveWritesNothing)
{
    // A data home that cannot hold folders leaves the user root empty.
    ASSERT_TRUE(WriteBytes(home.filePath("not-a-folder"), "x"));
    // Set before the trees are built, because they take their folder from the place this variable
    // leads to.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("not-a-folder")));
    ASSERT_TRUE(object->UserSettingsFolder().isEmpty());
    MakeTrees();
    EXPECT_EQ(user->Folder(), QString());
    EXPECT_EQ(user->topLevelItemCount(), 0);
    // Taken after the blocking file was written, so that file is part of the expected listing.
    const QStringList homeBefore = FolderEntries(home.path());

    object->CurrentParameters().insert(kSettingName, QStringLiteral("Mine"));
    driver.Then(FillProperties({}));
    user->onSaveCurrentSetting();
    const QString nowhere
        = QStringLiteral("The setting could not be written: no folder of user settings is open.");
    ExpectOneMessage(QMessageBox::Critical, nowhere);

    // A factory setting dropped there has nowhere to go either.
    const QString source = Store(factoryRoot, "", "Soft");
    // The trees were built before this setting was stored, so the factory tree has to read its
    // folder again.
    factory->PopulateList();
    dropSource = factory;
    // The drop counts as accepted even though nothing can be written: the failure is told in a
    // box, whereas a refused drop returns false and stays silent.
    EXPECT_TRUE(DragOver(user, Payload(Source::Factory, "", "Soft", source), EmptySpace(user), true));
    ExpectOneMessage(QMessageBox::Critical, nowhere);
    EXPECT_EQ(FolderEntries(home.path()), homeBefore);
    EXPECT_TRUE(events.empty());
}

// --- Delete

TEST_F(SettingsTreeCommandsTest, DeleteAsksThenRemovesFileItemAndEmptiedCategory)
{
    const QString a = Store(userRoot, "Portrait", "A");
    const QString b = Store(userRoot, "Portrait", "B");
    Store(userRoot, "", "Solo");
    MakeTrees();
    user->expandAll();
    user->SelectSetting("Portrait", "A", true, false, false);
    // Selecting A above loads it; those events are dropped so that the list shows only what the
    // delete command causes.
    events.clear();
    const Snapshot before = Take();

    answers = { QMessageBox::No };
    RunContextCommand(user, user->FindSettingItem("A", "Portrait"), "Delete");
    // Only the menu was shown as a widget; the question went to the answerer and is counted in
    // asked.
    ASSERT_EQ(driver.AllShown().size(), 1u);
    EXPECT_EQ(driver.AllShown()[0].menuEntries,
        QStringList({ "Delete", "Export", "Edit Name, Category, or Comment" }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Are you sure you want to delete 'A'? This operation cannot be undone."));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(asked[0].parent, user);
    EXPECT_TRUE(Take() == before);

    // Deleting the loaded setting loads no other: the current parameters keep its name.
    answers = { QMessageBox::Yes };
    // The item is looked up afresh for each command instead of keeping a pointer, since a delete
    // takes items out of the tree.
    RunContextCommand(user, user->FindSettingItem("A", "Portrait"), "Delete");
    EXPECT_FALSE(QFileInfo::exists(a));
    // B still holds the category open; once B is deleted below, Portrait disappears with it.
    EXPECT_EQ(Shape(user), "Solo | Portrait[B]");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(CurrentName(), QStringLiteral("A"));
    EXPECT_EQ(GetStringParameter(Current(), kSettingCategory), QStringLiteral("Portrait"));

    answers = { QMessageBox::Yes };
    RunContextCommand(user, user->FindSettingItem("B", "Portrait"), "Delete");
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_EQ(Shape(user), "Solo");
}

TEST_F(SettingsTreeCommandsTest, MenuOnlyOverUserSettings)
{
    Store(factoryRoot, "", "F");
    Store(userRoot, "Portrait", "A");
    MakeTrees();
    OpenContextMenu(factory, factory->FindSettingItem("F", ""));
    OpenContextMenu(user, user->topLevelItem(0)); // a category
    // Neither a factory setting nor a category item opens a menu, so nothing at all was shown.
    EXPECT_TRUE(driver.AllShown().empty());
}

TEST_F(SettingsTreeCommandsTest, DeleteQuestionIsARealBoxWithoutTheSeam)
{
    const QString a = Store(userRoot, "", "A");
    MakeTrees();
    // A null answerer lets the real QMessageBox through. The handler passed with the command below
    // then has to answer it, or the command would stay blocked.
    SetSettingsMessageBoxAnswerer(nullptr);
    RunContextCommand(user, user->FindSettingItem("A", ""), "Delete", { [](QWidget* box) {
        ModalWidgetDriver::PressButton(box, QStringLiteral("No"));
    } });
    // Entry 0 is the context menu and entry 1 the box, in the order in which they appeared.
    ASSERT_EQ(driver.AllShown().size(), 2u);
    const ModalWidgetDriver::Shown& box = driver.AllShown()[1];
    EXPECT_EQ(box.className, QStringLiteral("QMessageBox"));
    EXPECT_EQ(box.text, QStringLiteral("Are you sure you want to delete 'A'? This operation cannot be undone."));
    EXPECT_EQ(box.title, QStringLiteral("Tolvan"));
    EXPECT_EQ(box.parent, user);
    EXPECT_EQ(box.defaultButton, QStringLiteral("Yes"));
    EXPECT_TRUE(QFileInfo::exists(a));
}

// --- Edit

TEST_F(SettingsTreeCommandsTest, EditingTheDescriptionRewritesTheSameFileAndLoadsIt)
{
    FilterParameters values = WithGrain(21);
    // A new setting starts with this checked, so finding it unchecked in the dialog shows that the
    // value came from the file.
    values.insert(kAutoRotate, false);
    const QString path = Store(userRoot, "Portrait", "A", "old text", values);
    MakeTrees();

    PropertiesShown shown;
    PropertiesInput input;
    // Only the description is given; name, category and rotation stay as the dialog offers them,
    // so the file name does not change.
    input.description.emplace(QStringLiteral("new text"));
    RunContextCommand(user, user->FindSettingItem("A", "Portrait"), "Edit Name, Category, or Comment",
        { FillProperties(input, &shown) });
    EXPECT_EQ(shown.name, QStringLiteral("A"));
    EXPECT_EQ(shown.choice, QStringLiteral("Existing"));
    EXPECT_EQ(shown.existing, QStringLiteral("Portrait"));
    EXPECT_EQ(shown.description, QStringLiteral("old text"));
    EXPECT_EQ(shown.autoRotate, std::optional<bool>(false));

    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(UserFiles(), QStringList { "Portrait__A.f1s" });
    const FilterParameters stored = ReadSetting(path);
    EXPECT_EQ(GetStringParameter(stored, kSettingDescription), QStringLiteral("new text"));
    // The dialog has no say over the grain, so 21 has to survive the rewrite from the old file.
    EXPECT_EQ(GetIntParameter(stored, kGrainAmount), 21);
    EXPECT_EQ(Shape(user), "Portrait[A]");
    EXPECT_EQ(user->FindSettingItem("A", "Portrait")->toolTip(0), QStringLiteral("new text"));
    EXPECT_EQ(user->currentItem(), user->FindSettingItem("A", "Portrait"));
    EXPECT_EQ(CurrentName(), QStringLiteral("A"));
    EXPECT_EQ(GetStringParameter(Current(), kSettingDescription), QStringLiteral("new text"));
    // Unlike a save, an edit loads the setting it wrote. Only a lower bound is checked, so more
    // than one load is allowed.
    EXPECT_GE(Count("filter:loaded"), 1);
}

TEST_F(SettingsTreeCommandsTest, RenamingOntoAnotherSettingAsksAndLeavesOneItem)
{
    // Grain 21 belongs to A and 22 to B; whichever number is found under B's name at the end tells
    // whose content won.
    const QString a = Store(userRoot, "Portrait", "A", "", WithGrain(21));
    const QString b = Store(userRoot, "Portrait", "B", "", WithGrain(22));
    Store(userRoot, "", "Solo");
    MakeTrees();
    const Snapshot before = Take();

    PropertiesInput rename;
    rename.name.emplace(QStringLiteral("B"));
    answers = { QMessageBox::No };
    RunContextCommand(
        user, user->FindSettingItem("A", "Portrait"), "Edit Name, Category, or Comment", { FillProperties(rename) });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
        QStringLiteral(" 'B' already exists. Would you like to replace it? This operation cannot be undone"));
    EXPECT_TRUE(Take() == before);

    asked.clear();
    answers = { QMessageBox::Yes };
    RunContextCommand(
        user, user->FindSettingItem("A", "Portrait"), "Edit Name, Category, or Comment", { FillProperties(rename) });
    EXPECT_FALSE(QFileInfo::exists(a));
    // B's file now carries A's 21 and A's file is gone: the rename replaced the target and removed
    // its source.
    EXPECT_EQ(GetIntParameter(ReadSetting(b), kGrainAmount), 21);
    EXPECT_EQ(Shape(user), "Solo | Portrait[B]");
    EXPECT_EQ(CurrentName(), QStringLiteral("B"));
    EXPECT_EQ(GetIntParameter(Current(), kGrainAmount), 21);

    // Into a new category: the emptied one goes.
    PropertiesInput move;
    move.category = PropertiesInput::Category::New;
    move.categoryText = QStringLiteral("Land");
    // No name is given, so the setting remains B and only its category changes, from Portrait to
    // Land.
    RunContextCommand(
        user, user->FindSettingItem("B", "Portrait"), "Edit Name, Category, or Comment", { FillProperties(move) });
    EXPECT_EQ(Shape(user), "Solo | Land[B]");
    // Portrait__B.f1s is missing from the list, so the move left no second copy behind.
    EXPECT_EQ(UserFiles(), QStringList({ "Land__B.f1s", "Solo.f1s" }));
}

TEST_F(SettingsTreeCommandsTest, EditStopsBeforeItsDialogWhenTheFileCannotBeRead)
{
    const QString path = Store(userRoot, "", "A");
    MakeTrees();
    // Broken only after the trees were built, so the item is still there to be clicked while its
    // file no longer parses.
    ASSERT_TRUE(WriteBytes(path, "<setting"));
    const Snapshot before = Take();
    RunContextCommand(user, user->FindSettingItem("A", ""), "Edit Name, Category, or Comment");
    ExpectOneMessage(QMessageBox::Critical, QStringLiteral("The setting file could not be read."));
    EXPECT_EQ(driver.AllShown().size(), 1u); // the menu only
    EXPECT_TRUE(Take() == before);
}

TEST_F(SettingsTreeCommandsTest, FailedEditKeepsTheOldFile)
{
    // The only setting in its category, so losing the old file would empty Portrait and change the
    // tree's shape as well.
    Store(userRoot, "Portrait", "A", "", WithGrain(21));
    MakeTrees();
    const Snapshot before = Take();
    PropertiesInput input;
    input.name.emplace(kLongName);
    RunContextCommand(
        user, user->FindSettingItem("A", "Portrait"), "Edit Name, Category, or Comment", { FillProperties(input) });
    // The category is part of the name in the message, just as it would have been on disk.
    ExpectOneMessage(
        QMessageBox::Critical, NotWritten(UserFile("Portrait__" + kLongName + ".f1s"), ENAMETOOLONG));
    EXPECT_TRUE(Take() == before);
    EXPECT_TRUE(events.empty());
}

// --- Drops

TEST_F(SettingsTreeCommandsTest, FactorySettingDroppedOnEmptySpaceIsCopiedWithItsLanguages)
{
    FilterParameters values = WithGrain(31);
    values.insert(kLocalizedSettingNames, QVariantMap { { "de_DE", "Weich" } });
    values.insert(kLocalizedCategoryNames, QVariantMap { { "de_DE", "Porträt" } });
    const QString source = Store(factoryRoot, "Portrait", "Soft", "Soft light", values);
    // Kept to show that dropping a factory setting copies it and leaves the source byte for byte
    // the same.
    const QByteArray sourceBytes = FileBytes(source);
    Store(userRoot, "", "Mine");
    MakeTrees();
    // Stands for the widget the drag started from; the refusal test below shows that the drop
    // depends on it.
    dropSource = factory;

    ASSERT_TRUE(DragOver(user, Payload(Source::Factory, "Portrait", "Soft", source), EmptySpace(user), true));
    EXPECT_EQ(FileBytes(source), sourceBytes);
    const FilterParameters copied = ReadSetting(UserFile("Portrait__Soft.f1s"));
    // With its category unchanged the copy keeps the German texts beside the English ones; a drop
    // that changes the category does not, as the next test shows.
    EXPECT_EQ(copied.value(kLocalizedSettingNames).toMap(), (QVariantMap { { "de_DE", "Weich" }, { "en_US", "Soft" } }));
    EXPECT_EQ(copied.value(kLocalizedCategoryNames).toMap(),
        (QVariantMap { { "de_DE", "Porträt" }, { "en_US", "Portrait" } }));
    EXPECT_EQ(GetIntParameter(copied, kGrainAmount), 31);
    // A factory setting dropped on empty space keeps its own category, while a user setting
    // dropped there moves to the top level.
    EXPECT_EQ(Shape(user), "Mine | Portrait[Soft]");
    EXPECT_EQ(user->FindSettingItem("Soft", "Portrait")->toolTip(0), QStringLiteral("Soft light"));

    // Selected and loaded once the drop is over.
    EXPECT_EQ(user->currentItem(), nullptr);
    // Selecting and loading wait for the event loop, so nothing is current right after the drop
    // and the test has to let events run.
    EXPECT_TRUE(QTest::qWaitFor([this] { return user->currentItem() == user->FindSettingItem("Soft", "Portrait"); }));
    EXPECT_EQ(CurrentName(), QStringLiteral("Soft"));
    EXPECT_TRUE(GetBoolParameter(Current(), kIsUserSetting));
    EXPECT_EQ(GetIntParameter(Current(), kGrainAmount), 31);
}

TEST_F(SettingsTreeCommandsTest, DropTargetsAndTheNamesOfAMovedSetting)
{
    FilterParameters values = WithGrain(32);
    values.insert(kLocalizedSettingNames, QVariantMap { { "de_DE", "Weich" } });
    values.insert(kLocalizedDescriptions, QVariantMap { { "de_DE", "Sanft" } });
    const QString factorySoft = Store(factoryRoot, "Portrait", "Soft", "Soft light", values);
    const QString moved = Store(userRoot, "Portrait", "U", "", values);
    Store(userRoot, "Land", "L");
    Store(userRoot, "Sea", "S");
    MakeTrees();
    user->expandAll();

    // A factory setting dropped on a setting takes its category, and only this locale's texts.
    dropSource = factory;
    ASSERT_TRUE(DragOver(user, Payload(Source::Factory, "Portrait", "Soft", factorySoft),
        Centre(user, user->FindSettingItem("L", "Land")), true));
    FilterParameters copied = ReadSetting(UserFile("Land__Soft.f1s"));
    // The German "Weich" is gone: a new category rewrites the texts for the current locale only,
    // so names and category cannot disagree between languages.
    EXPECT_EQ(copied.value(kLocalizedSettingNames).toMap(), (QVariantMap { { "en_US", "Soft" } }));
    EXPECT_EQ(copied.value(kLocalizedCategoryNames).toMap(), (QVariantMap { { "en_US", "Land" } }));
    EXPECT_EQ(copied.value(kLocalizedDescriptions).toMap(), (QVariantMap { { "en_US", "Soft light" } }));
    EXPECT_EQ(GetIntParameter(copied, kGrainAmount), 32);

    // A user setting cannot go into its own category.
    dropSource = user;
    const QByteArray payload = Payload(Source::User, "Portrait", "U", moved);
    const Snapshot before = Take();
    // The categories stand as Land, Portrait, Sea, so index 1 is Portrait, where U already is.
    EXPECT_FALSE(DragOver(user, payload, Centre(user, user->topLevelItem(1)), true));
    EXPECT_TRUE(Take() == before);

    // Dropped on a category item it moves there; the old file goes.
    ASSERT_EQ(user->topLevelItem(2)->text(0), QStringLiteral("Sea"));
    ASSERT_TRUE(DragOver(user, payload, Centre(user, user->topLevelItem(2)), true));
    EXPECT_FALSE(QFileInfo::exists(moved));
    EXPECT_EQ(ReadSetting(UserFile("Sea__U.f1s")).value(kLocalizedCategoryNames).toMap(),
        (QVariantMap { { "en_US", "Sea" } }));
    // U was the last setting in Portrait, so the category went with it.
    EXPECT_EQ(Shape(user), "Land[L, Soft] | Sea[S, U]");

    // Dropped on empty space a user setting moves to the top level.
    ASSERT_TRUE(DragOver(user, Payload(Source::User, "Sea", "U", UserFile("Sea__U.f1s")), EmptySpace(user), true));
    EXPECT_EQ(Shape(user), "U | Land[L, Soft] | Sea[S]");
    EXPECT_EQ(UserFiles(), QStringList({ "Land__L.f1s", "Land__Soft.f1s", "Sea__S.f1s", "U.f1s" }));
    // Each earlier drop queued a selection too, so this waits until the last one, U at the top
    // level, is current.
    EXPECT_TRUE(QTest::qWaitFor([this] { return user->currentItem() == user->FindSettingItem("U", ""); }));
    EXPECT_TRUE(asked.empty());
}

TEST_F(SettingsTreeCommandsTest, MovedSettingWithoutTheSystemLocaleKeepsItsDescription)
{
    // Only German texts; the system locale is English, so the German ones are shown.
    FilterParameters values = ProductDefaults();
    values.insert(kLocalizedSettingNames, QVariantMap { { "de_DE", "Weich" } });
    values.insert(kLocalizedCategoryNames, QVariantMap { { "de_DE", "Porträt" } });
    values.insert(kLocalizedDescriptions, QVariantMap { { "de_DE", "Sanft" } });
    const QString source = UserFile("Weich.f1s");
    // Written directly, so the file holds exactly the German maps above. Its name says nothing of
    // a category, yet the tree shows Porträt, which therefore comes from the content.
    ASSERT_TRUE(SettingsFile::Write(source, values, "Tolvan"));
    MakeTrees();
    ASSERT_EQ(Shape(user), QStringLiteral("Porträt[Weich]"));

    dropSource = user;
    ASSERT_TRUE(DragOver(user, Payload(Source::User, "Porträt", "Weich", source), EmptySpace(user), true));
    const FilterParameters moved = ReadSetting(UserFile("Weich.f1s"));
    // The German text that was on display becomes the en_US entry, so a move under another locale
    // does not leave the setting without a name or description.
    EXPECT_EQ(moved.value(kLocalizedSettingNames).toMap(), (QVariantMap { { "en_US", "Weich" } }));
    // The top level is stored as an empty category under the locale, not as a missing entry.
    EXPECT_EQ(moved.value(kLocalizedCategoryNames).toMap(), (QVariantMap { { "en_US", "" } }));
    EXPECT_EQ(moved.value(kLocalizedDescriptions).toMap(), (QVariantMap { { "en_US", "Sanft" } }));
    EXPECT_EQ(Shape(user), QStringLiteral("Weich"));
    EXPECT_EQ(user->topLevelItem(0)->toolTip(0), QStringLiteral("Sanft"));
    // Its new place is its own file: nothing is asked about replacing it.
    EXPECT_TRUE(asked.empty());
}

TEST_F(SettingsTreeCommandsTest, DropsFromElsewhereAreRefused)
{
    const QString factorySoft = Store(factoryRoot, "Portrait", "Soft");
    // The payload joins its fields with this same mark, so a name containing it could not be split
    // back into the right fields.
    const QString separator = Store(factoryRoot, "", "a*!*b");
    const QString userSetting = Store(userRoot, "", "U");
    ASSERT_TRUE(QDir().mkpath(home.filePath("Tolvan")));
    const QString outside = Store(home.path(), "", "Outside");
    // The link lies inside the user folder but leads out of it, so judging by the path as written
    // would not be enough.
    ASSERT_TRUE(QFile::link(outside, UserFile("Link.f1s")));
    MakeTrees();
    // Makes sure that the oddly named setting really is in the tree, so its refusal is due to the
    // name and not to a missing item.
    ASSERT_NE(factory->FindSettingItem("a*!*b", ""), nullptr);
    const Snapshot before = Take();
    QWidget stranger;

    // Each row departs from an acceptable drop in its source, path, kind or form, and each must be
    // refused without a trace.
    const struct {
        const char* what;
        QObject* source;
        QByteArray payload;
    } rows[] = {
        { "no source: another program", nullptr, Payload(Source::Factory, "Portrait", "Soft", factorySoft) },
        { "a foreign widget", &stranger, Payload(Source::Factory, "Portrait", "Soft", factorySoft) },
        { "a path outside the roots", factory, Payload(Source::Factory, "", "Outside", outside) },
        { "a path outside the roots, by dots", factory,
            Payload(Source::User, "", "Outside", userRoot + "/Tolvan/../../../../Tolvan/Outside.f1s") },
        { "a link out of the user folder", user, Payload(Source::User, "", "Link", UserFile("Link.f1s")) },
        { "a user file named as a factory one", factory, Payload(Source::Factory, "", "U", userSetting) },
        { "a factory file named as a user one", user, Payload(Source::User, "Portrait", "Soft", factorySoft) },
        { "a name holding the separator", factory, Payload(Source::Factory, "", "a*!*b", separator) },
        { "too few fields", factory, QByteArray("Factory*!*Portrait*!*Soft") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        dropSource = row.source;
        EXPECT_FALSE(DragOver(user, row.payload, EmptySpace(user), true));
        // Checked within the loop, so a change is blamed on the row that made it.
        EXPECT_TRUE(Take() == before);
    }
    // The factory tree takes no drops at all.
    dropSource = factory;
    // The same payload is accepted by the user tree in other tests, so the refusal comes from the
    // target.
    EXPECT_FALSE(DragOver(factory, Payload(Source::Factory, "Portrait", "Soft", factorySoft), EmptySpace(factory), true));
    EXPECT_TRUE(Take() == before);
    // A user setting is removed from its old place after a move, so this shows that no row was
    // carried out as one.
    EXPECT_TRUE(QFileInfo::exists(outside));
    // Refusals are silent: no box for any of the rows.
    EXPECT_TRUE(asked.empty());
}

TEST_F(SettingsTreeCommandsTest, FailedMoveKeepsTheSourceFile)
{
    // A category too long to be part of a file name, held by a setting stored under a short one.
    const QString longCategory(250, QLatin1Char('c'));
    // The last argument sets a short file name. Derived from the category, a name such as the one
    // for U takes 250 + 7 = 257 bytes, just over the usual limit of 255.
    Store(userRoot, longCategory, "Held", "", ProductDefaults(), "Held.f1s");
    const QString moved = Store(userRoot, "", "U", "", WithGrain(23));
    MakeTrees();
    // U has no category and comes first, which puts the long category at index 1.
    ASSERT_EQ(user->topLevelItem(1)->text(0), longCategory);
    const Snapshot before = Take();

    dropSource = user;
    // Accepted as a drop, then failed in the writing; the source may be removed only once the new
    // file exists.
    EXPECT_TRUE(DragOver(user, Payload(Source::User, "", "U", moved), Centre(user, user->topLevelItem(1)), true));
    ExpectOneMessage(QMessageBox::Critical, NotWritten(UserFile(longCategory + "__U.f1s"), ENAMETOOLONG));
    EXPECT_TRUE(Take() == before);
    EXPECT_EQ(user->currentItem(), nullptr);
}

TEST_F(SettingsTreeCommandsTest, DroppingOverAnExistingSettingAsksFirst)
{
    // 40 in the factory file against 41 in the user's shows which content the final file holds.
    const QString source = Store(factoryRoot, "Portrait", "Soft", "", WithGrain(40));
    Store(userRoot, "Portrait", "Soft", "", WithGrain(41));
    MakeTrees();
    const Snapshot before = Take();
    dropSource = factory;
    answers = { QMessageBox::No };
    DragOver(user, Payload(Source::Factory, "Portrait", "Soft", source), EmptySpace(user), true);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(Take() == before);

    answers = { QMessageBox::Yes };
    DragOver(user, Payload(Source::Factory, "Portrait", "Soft", source), EmptySpace(user), true);
    // The factory's 40 has replaced 41, and the tree still shows one item for the name.
    EXPECT_EQ(GetIntParameter(ReadSetting(UserFile("Portrait__Soft.f1s")), kGrainAmount), 40);
    EXPECT_EQ(Shape(user), "Portrait[Soft]");
}

TEST_F(SettingsTreeCommandsTest, MouseDragCarriesThePayloadAndRunsOnce)
{
    const QString source = Store(factoryRoot, "Portrait", "Soft");
    MakeTrees();
    factory->expandAll();
    QByteArray carried;
    int runs = 0;
    // Takes the place of the platform's drag loop, which would wait for a real pointer; the lambda
    // plays the whole drag in one call.
    const SettingDragRunner previous = SetSettingDragRunner([&](QDrag& drag) {
        ++runs;
        carried = drag.mimeData()->data(QLatin1String(SettingDragPayload::kMimeType));
        // If this were let through it would call the runner again from inside itself, and the
        // count of runs below would exceed one.
        factory->StartSettingDrag(); // a drag is running: no second one
        // The drop happens while the drag runs.
        dropSource = drag.source();
        DragOver(user, carried, EmptySpace(user), true);
        return Qt::MoveAction;
    });

    const QPoint press = Centre(factory, factory->FindSettingItem("Soft", "Portrait"));
    QTest::mousePress(factory->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    const auto moveTo = [&](QPoint at) {
        // Built by hand to say that no button changed while the left one is held down, which is
        // how a move looks during a drag.
        QMouseEvent move(QEvent::MouseMove, at, factory->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(factory->viewport(), &move);
    };
    moveTo(press + QPoint(1, 0)); // within the drag distance
    EXPECT_EQ(runs, 0);
    // One pixel beyond the platform's start distance, measured from the press, so this move begins
    // the drag.
    moveTo(press + QPoint(QApplication::startDragDistance() + 1, 0));
    // Taken out before the checks, since the lambda refers to locals of this test.
    SetSettingDragRunner(previous);
    QTest::mouseRelease(factory->viewport(), Qt::LeftButton, Qt::NoModifier, press);

    EXPECT_EQ(runs, 1);
    // The payload carries the absolute path, whatever form the stored path had.
    EXPECT_EQ(carried, Payload(Source::Factory, "Portrait", "Soft", QFileInfo(source).absoluteFilePath()));
    EXPECT_EQ(Shape(user), "Portrait[Soft]");
    EXPECT_TRUE(QTest::qWaitFor([this] { return CurrentName() == QLatin1String("Soft") && user->currentItem(); }));
}

// --- Export

TEST_F(SettingsTreeCommandsTest, ExportCopiesIntoTheChosenFolderAndRemembersIt)
{
    const QString source = Store(userRoot, "Portrait", "A");
    MakeTrees();
    QTemporaryDir target;
    // The chooser reads this by reference at each call, so assigning to it decides the folder of
    // the next export.
    QString answer = target.path();
    QStringList starts;
    const ExportFolderChooser previous = SetExportFolderChooser([&](QWidget* parent, const QString& start) {
        EXPECT_EQ(parent, user);
        starts << start;
        return answer;
    });
    const auto exportA = [&] {
        RunContextCommand(user, user->FindSettingItem("A", "Portrait"), "Export");
    };
    const auto remembered = [] {
        // Builds a new QSettings at each call, so it reports what is stored now and not a value
        // held from before.
        return QSettings().value("FilterDialog/Tolvan/Export Folder").toString();
    };
    const QString exported = target.filePath("Portrait__A.f1s");

    exportA();
    EXPECT_EQ(FileBytes(exported), FileBytes(source));
    ExpectOneMessage(QMessageBox::Information, QStringLiteral("The setting file was exported successfully."));
    EXPECT_EQ(remembered(), target.path());

    // An earlier export is kept on No and replaced on Yes.
    ASSERT_TRUE(WriteBytes(exported, "earlier"));
    answers = { QMessageBox::No };
    exportA();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
        QStringLiteral(" 'A' already exists. Would you like to replace it? This operation cannot be undone"));
    EXPECT_EQ(FileBytes(exported), QByteArray("earlier"));
    asked.clear();
    answers = { QMessageBox::Yes };
    exportA();
    EXPECT_EQ(FileBytes(exported), FileBytes(source));
    // The replace question first, then the message of success.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, QStringLiteral("The setting file was exported successfully."));
    asked.clear();

    // A failed copy still remembers the folder; a cancel changes nothing.
    answer = target.filePath("missing");
    exportA();
    ExpectOneMessage(QMessageBox::Warning,
        QStringLiteral("The setting file could not be exported to '%1': %2.")
            .arg(target.filePath("missing/Portrait__A.f1s"), QString::fromLocal8Bit(std::strerror(ENOENT))));
    EXPECT_EQ(remembered(), target.filePath("missing"));
    // An empty path is what the chooser returns for a cancel.
    answer.clear();
    exportA();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(remembered(), target.filePath("missing"));

    // One start folder per export, the cancelled one included. The second starts where the first
    // went, and the fifth in the missing folder, remembered although its copy failed.
    ASSERT_EQ(starts.size(), 5);
    EXPECT_EQ(starts[1], target.path());
    EXPECT_EQ(starts[4], target.filePath("missing"));
    // The failed export did not create the missing folder on its way.
    EXPECT_EQ(FolderEntries(target.path()), QStringList { "Portrait__A.f1s" });
    SetExportFolderChooser(previous);
    EXPECT_TRUE(events.empty());
}

} // namespace
