// The settings trees over real files: what they list and in which order, selecting and loading,
// stepping, the item operations, and the factory list document.
#include "SettingsTreeFixture.h"

#include "filter/SystemLocale.h"

#include <QTemporaryDir>

namespace {

using namespace SettingsTreeTesting;

using SettingsTreeWidgetTest = SettingsTreeTest;

// Settings.f1s files are stored out of order on purpose, so the expected shape can only come from
// sorting. Upper-case letters precede lower-case ones by code unit, which puts the category Zoom
// (Z is 0x5A) before apple (a is 0x61).
TEST_F(SettingsTreeWidgetTest, ListsSettingsBeforeCategoriesInCodeUnitOrder)
{
    // This is 54 characters long, past the forty at which WrapDescription breaks a line, so the
    // tooltip check further down can tell wrapped text from raw text.
    const QString description = QStringLiteral("Gentle sharpening for portraits printed on matte paper");
    Store(factoryRoot, "", "Top2");
    const QString top1 = Store(factoryRoot, "", "Top1", description);
    Store(factoryRoot, "Zoom", "b");
    Store(factoryRoot, "Zoom", "a");
    Store(factoryRoot, "apple", "c");
    Store(factoryRoot, "", ".dot"); // a hidden file
    // Left out: another filter, no language, not a settings document.
    FilterParameters foreign = ProductDefaults();
    // This one has a name and lies in the right folder, so the filter name "Other" passed to Write
    // is the one thing that can keep it off the list.
    foreign.insert(kLocalizedSettingNames, QVariantMap { { "en_US", "Foreign" } });
    ASSERT_TRUE(SettingsFile::Write(factoryRoot + "/Tolvan/Foreign.f1s", foreign, "Other"));
    ASSERT_TRUE(SettingsFile::Write(factoryRoot + "/Tolvan/Nameless.f1s", ProductDefaults(), "Tolvan"));
    ASSERT_TRUE(WriteBytes(factoryRoot + "/Tolvan/Junk.f1s", "<setting"));
    Store(userRoot, "Mine", "u");

    MakeTrees();
    // Shape joins the top-level items with " | " and puts the children of a category in brackets.
    // The dot (0x2E) sorts before T (0x54), so the hidden file comes first among the settings.
    EXPECT_EQ(Shape(factory), ".dot | Top1 | Top2 | Zoom[a, b] | apple[c]");
    EXPECT_EQ(Shape(user), "Mine[u]");
    EXPECT_EQ(factory->headerItem()->text(0), QStringLiteral("Factory Settings"));
    EXPECT_EQ(user->headerItem()->text(0), QStringLiteral("User Settings"));
    EXPECT_EQ(factory->Library(), library.get());
    EXPECT_EQ(user->Library(), library.get());
    EXPECT_TRUE(user->acceptDrops());
    EXPECT_FALSE(factory->acceptDrops());

    // FindSettingItem takes the name first and the category second, the reverse of Store,
    // SelectSetting, ContainsSetting and RemoveSettingItem. Swapped arguments still compile, since
    // both are texts.
    const QTreeWidgetItem* item = factory->FindSettingItem("Top1", "");
    ASSERT_NE(item, nullptr);
    // The item carries the absolute path of its file under Qt::UserRole. The drop test further
    // down builds its payload from the same role.
    EXPECT_EQ(item->data(0, Qt::UserRole).toString(), QFileInfo(top1).absoluteFilePath());
    EXPECT_EQ(item->data(0, Qt::ToolTipRole).toString(), SettingsTreeWidget::WrapDescription(description));
    // Top2 was stored without a description, so its tooltip falls back to the name.
    EXPECT_EQ(factory->FindSettingItem("Top2", "")->data(0, Qt::ToolTipRole).toString(), QStringLiteral("Top2"));
    // PopulateList tells whether the folder could be listed. It gives true here, and false for the
    // missing and refused folders of the next test.
    EXPECT_TRUE(factory->PopulateList());
}

TEST_F(SettingsTreeWidgetTest, MissingFolderOrUnsafeFolderNameListsNothing)
{
    // Settings that a name leading out of the filter's folder would reach.
    for (const QString& path : { factoryRoot + "/Root.f1s", home.filePath("Home.f1s"), userRoot + "/UserRoot.f1s",
             userRoot + "/../Above.f1s" }) {
        FilterParameters setting = ProductDefaults();
        // Each file is a valid setting of the right filter, named after itself. It would appear as
        // an item if a tree followed one of the folder names below, so an empty tree means that
        // the name was refused and not that the files were unfit.
        setting.insert(kLocalizedSettingNames, QVariantMap { { "en_US", QFileInfo(path).baseName() } });
        ASSERT_TRUE(SettingsFile::Write(path, setting, "Tolvan"));
    }
    MakeTrees();

    // "Missing" is a plain name with no folder behind it. The empty name, "." and "Tolvan/.." all
    // lead to the root itself, ".." leads above it, "../Tolvan" leaves and enters again, and "a/b"
    // goes two levels down. Both trees must list nothing for each of them.
    for (const char* name : { "Missing", "..", ".", "", "../Tolvan", "Tolvan/..", "a/b" }) {
        SCOPED_TRACE(name);
        factory->SetFilterFolder(QString::fromLatin1(name));
        EXPECT_EQ(factory->topLevelItemCount(), 0);
        EXPECT_FALSE(factory->PopulateList());
        user->SetFilterFolder(QString::fromLatin1(name));
        EXPECT_EQ(user->topLevelItemCount(), 0);
    }
    // The user tree creates its plain folder, and no other.
    EXPECT_TRUE(QFileInfo(userRoot + "/Missing").isDir());
    // The factory tree was given the same name, but it only reads and leaves no new folder behind.
    EXPECT_FALSE(QFileInfo::exists(factoryRoot + "/Missing"));
    // "a/b" is refused as a whole, so not even its first part is created.
    EXPECT_FALSE(QFileInfo::exists(userRoot + "/a"));
}

// Follows one selection as it moves between the two trees. Both show the same library, and at most
// one of them may hold a current setting, because the loaded parameters come from a single place.
TEST_F(SettingsTreeWidgetTest, SelectingInOneTreeClearsTheOther)
{
    Store(factoryRoot, "", "F1");
    Store(factoryRoot, "Cat", "F2");
    Store(userRoot, "", "U1");
    Store(userRoot, "Cat", "U2");
    MakeTrees();
    factory->expandAll();
    user->expandAll();

    Click(factory, factory->FindSettingItem("F1", ""));
    EXPECT_EQ(CurrentName(), QStringLiteral("F1"));
    EXPECT_FALSE(GetBoolParameter(Current(), kIsUserSetting));
    // Selecting runs the handler, and so does the click itself.
    const std::vector<std::string> load = { "filter:loaded", "factory:fromControl", "factory:undo" };
    // One click on an unselected item gives two runs of the three events, six in all: the change
    // of the current item causes the first run and the click signal the second.
    std::vector<std::string> twice = load;
    twice.insert(twice.end(), load.begin(), load.end());
    EXPECT_EQ(events, twice);

    events.clear();
    Click(user, user->FindSettingItem("U1", ""));
    EXPECT_EQ(CurrentName(), QStringLiteral("U1"));
    EXPECT_TRUE(GetBoolParameter(Current(), kIsUserSetting));
    // Both the current item and the selection must go. A current item left behind would keep the
    // factory tree from noticing a later click on F1 as a change.
    EXPECT_EQ(factory->currentItem(), nullptr);
    EXPECT_TRUE(factory->selectedItems().isEmpty());
    EXPECT_EQ(user->currentItem(), user->FindSettingItem("U1", ""));
    EXPECT_TRUE(user->IsSettingSelected());

    // Clicking the selected setting loads it again, once.
    events.clear();
    Click(user, user->FindSettingItem("U1", ""));
    // Three events and not six, because the current item does not change and only the click runs
    // the handler.
    EXPECT_EQ(events, (std::vector<std::string> { "filter:loaded", "user:fromControl", "user:undo" }));

    // A category loads nothing and says nothing; a right press changes no selection.
    events.clear();
    // Settings come before categories, so index 0 is U1 and index 1 is the category Cat.
    Click(user, user->topLevelItem(1));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(user->IsSettingSelected());
    EXPECT_EQ(CurrentName(), QStringLiteral("U1"));
    // The right press lands on U1 while Cat is selected. If it did select, the selection would
    // move to U1 and the setting would load.
    const QPoint u1 = Centre(user, user->FindSettingItem("U1", ""));
    QTest::mousePress(user->viewport(), Qt::RightButton, Qt::NoModifier, u1);
    QTest::mouseRelease(user->viewport(), Qt::RightButton, Qt::NoModifier, u1);
    EXPECT_EQ(user->selectedItems(), QList<QTreeWidgetItem*> { user->topLevelItem(1) });
    EXPECT_TRUE(events.empty());
}

TEST_F(SettingsTreeWidgetTest, UnreadableSettingLoadsNothingYetAddsAnUndoStep)
{
    // The file has to be valid while the trees are built, since a broken one is not listed at all.
    // It is spoiled afterwards, so the item exists but its file can no longer be read.
    const QString path = Store(userRoot, "", "Broken");
    MakeTrees();
    ASSERT_TRUE(WriteBytes(path, "<setting"));
    const FilterParameters before = Current();

    Click(user, user->FindSettingItem("Broken", ""));
    // Both runs of the handler, from the selection and from the click, fail to read the file. Each
    // leaves out the loaded and fromControl events but still adds its undo step.
    EXPECT_EQ(events, (std::vector<std::string> { "user:undo", "user:undo" }));
    EXPECT_EQ(Current(), before);
}

// SelectSetting takes the category, the name and three flags. As used here, the first flag loads
// the setting, the second only brings it into view without leaving it selected, and the third puts
// the work off until the event loop runs.
TEST_F(SettingsTreeWidgetTest, SelectSettingLoadsOrOnlyShows)
{
    Store(userRoot, "", "U1");
    Store(userRoot, "Cat", "U2");
    MakeTrees();
    const FilterParameters before = Current();

    // Shown but neither loaded nor left selected.
    user->SelectSetting("Cat", "U2", false, true, false);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(user->currentItem(), nullptr);
    EXPECT_TRUE(user->selectedItems().isEmpty());
    // The category was opened to bring U2 into view, and it stays open although the selection is
    // gone.
    EXPECT_TRUE(user->topLevelItem(1)->isExpanded());
    EXPECT_EQ(Current(), before);

    user->SelectSetting("Cat", "U2", true, false, false);
    EXPECT_EQ(CurrentName(), QStringLiteral("U2"));
    EXPECT_EQ(user->currentItem(), user->FindSettingItem("U2", "Cat"));

    // Unlisted: nothing changes.
    events.clear();
    user->SelectSetting("", "Nowhere", true, false, false);
    // The category differs from "Cat" in case alone. Names are compared exactly, so this counts as
    // unlisted just like "Nowhere".
    user->SelectSetting("cat", "U2", true, false, false);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(user->currentItem(), user->FindSettingItem("U2", "Cat"));

    // Deferred: not yet, then after the event loop has run.
    user->SelectSetting("", "U1", true, false, true);
    // This must be checked before events are processed, otherwise an immediate load could not be
    // told from a deferred one. qWaitFor then runs the event loop until U1 has loaded or its time
    // is up.
    EXPECT_EQ(CurrentName(), QStringLiteral("U2"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return CurrentName() == QLatin1String("U1"); }));
    EXPECT_EQ(user->currentItem(), user->FindSettingItem("U1", ""));
}

TEST_F(SettingsTreeWidgetTest, SelectingTheCurrentSettingWithoutLoadingKeepsArrowKeysLoading)
{
    Store(userRoot, "", "A");
    Store(userRoot, "", "B");
    MakeTrees();

    // Not current yet: selected without loading.
    user->SelectSetting("", "B", false, false, false);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(user->currentItem(), user->FindSettingItem("B", ""));
    // Up moves the current item from B to A, and that change alone has to load A. It also shows
    // that the silent selection of B did not silence the change after it.
    QTest::keyClick(user, Qt::Key_Up);
    EXPECT_EQ(CurrentName(), QStringLiteral("A"));

    // Current already: no handler runs, and the next key still loads.
    events.clear();
    // A is current already, so no change of the current item follows. Anything set up to silence
    // that one change would stay in force and swallow the next key press instead.
    user->SelectSetting("", "A", false, false, false);
    EXPECT_TRUE(events.empty());
    QTest::keyClick(user, Qt::Key_Down);
    EXPECT_EQ(CurrentName(), QStringLiteral("B"));
    // A key press changes the current item without a click, so the handler runs once and not
    // twice.
    EXPECT_EQ(Count("filter:loaded"), 1);
}

// The stepping order is the order on display, with category rows passed over: T1, T2, Cat/a,
// Cat/b, Dog/c.
TEST_F(SettingsTreeWidgetTest, StepsThroughSettingsAcrossCategoriesAndStopsAtTheEnds)
{
    Store(factoryRoot, "", "T1");
    Store(factoryRoot, "", "T2");
    Store(factoryRoot, "Cat", "a");
    Store(factoryRoot, "Cat", "b");
    Store(factoryRoot, "Dog", "c");
    Store(userRoot, "", "U1");
    Store(userRoot, "", "U2");
    MakeTrees();

    factory->SelectSetting("", "T1", true, false, false);
    QStringList visited;
    // Only four settings follow T1, so the fifth step has nowhere to go and must leave c loaded
    // instead of wrapping round to T1.
    for (int i = 0; i < 5; ++i) {
        factory->movetoNextSetting();
        visited << CurrentName();
    }
    EXPECT_EQ(visited, QStringList({ "T2", "a", "b", "c", "c" }));
    visited.clear();
    for (int i = 0; i < 5; ++i) {
        factory->movetoPreviousSetting();
        visited << CurrentName();
    }
    EXPECT_EQ(visited, QStringList({ "b", "a", "T2", "T1", "T1" }));

    // Past either end nothing loads.
    events.clear();
    factory->movetoPreviousSetting();
    EXPECT_TRUE(events.empty());
    // Loading c fills the event list again, so it is cleared once more before the step past the
    // end is measured.
    factory->SelectSetting("Dog", "c", true, false, false);
    events.clear();
    factory->movetoNextSetting();
    EXPECT_TRUE(events.empty());

    // With the focus in the user tree the factory tree's slot steps the user tree.
    user->SelectSetting("", "U1", true, false, false);
    user->setFocus();
    // Which tree gets stepped depends on the focus, so without it the checks below would test the
    // wrong branch. The test stops here if the window system withholds the focus.
    ASSERT_TRUE(user->hasFocus());
    factory->movetoNextSetting();
    EXPECT_EQ(CurrentName(), QStringLiteral("U2"));
    EXPECT_EQ(factory->currentItem(), nullptr);
    // Elsewhere it steps itself, from the setting it last selected.
    factory->setFocus();
    factory->movetoPreviousSetting();
    // Selecting U1 cleared the factory tree's current item, yet the step starts from c, the last
    // setting selected there, and so arrives at b.
    EXPECT_EQ(CurrentName(), QStringLiteral("b"));
    EXPECT_EQ(user->currentItem(), nullptr);
}

TEST_F(SettingsTreeWidgetTest, WithoutFactoryFolderOnlyTheFocusedUserTreeSteps)
{
    // The folder goes before the trees are built, so the factory tree starts out with nothing to
    // step through.
    ASSERT_TRUE(QDir(factoryRoot + "/Tolvan").removeRecursively());
    Store(userRoot, "", "U1");
    Store(userRoot, "", "U2");
    MakeTrees();
    EXPECT_EQ(factory->topLevelItemCount(), 0);
    user->SelectSetting("", "U1", true, false, false);

    factory->setFocus();
    factory->movetoNextSetting();
    // With the focus in the empty factory tree the slot finds no setting of its own and must not
    // fall back on the user tree.
    EXPECT_EQ(CurrentName(), QStringLiteral("U1"));
    user->setFocus();
    factory->movetoNextSetting();
    EXPECT_EQ(CurrentName(), QStringLiteral("U2"));
}

// A tree built from items only: "Solo | Cat[Solo, x] | cat[y]".
class ItemTableTest : public SettingsTreeTest {
protected:
    // The base class goes first, because Build uses members inherited from it.
    void SetUp() override
    {
        SettingsTreeTest::SetUp();
        Build();
    }

    // Makes a fresh library and tree with the same four settings, so a test can call it again for
    // each row of a table and no row sees the changes of the one before.
    void Build()
    {
        library = std::make_unique<SettingsLibraryModel>(object);
        tree = std::make_unique<SettingsTreeWidget>(SettingsTreeWidget::UserTree, false, library.get());
        // The settings go in unsorted, and "Cat" and "cat" become two categories because case
        // counts. The paths name no real files: they are marks that tell the top-level Solo (/p/s)
        // from the one in Cat (/p/cs).
        tree->InsertSettingItem("x", "Cat", "/p/x", "");
        tree->InsertSettingItem("Solo", "Cat", "/p/cs", "");
        tree->InsertSettingItem("y", "cat", "/p/y", "");
        tree->InsertSettingItem("Solo", "", "/p/s", "");
        ASSERT_EQ(Shape(tree.get()), "Solo | Cat[Solo, x] | cat[y]");
    }

    // Gives "none" for a null item, so a table row can state a miss in the same column as a path.
    QString PathOf(const QTreeWidgetItem* item) const
    {
        return item ? item->data(0, Qt::UserRole).toString() : QStringLiteral("none");
    }

    std::unique_ptr<SettingsTreeWidget> tree;
};

TEST_F(ItemTableTest, FindAndContainsCompareExactTexts)
{
    // In all of these rows ContainsSetting agrees with FindSettingItem. The case after the loop is
    // the one where the two part ways.
    const struct {
        const char* category;
        const char* name;
        const char* found;
        bool contained;
    } rows[] = {
        { "Cat", "x", "/p/x", true },
        { "cat", "x", "none", false },
        { "cat", "y", "/p/y", true },
        { "", "Solo", "/p/s", true },
        { "Cat", "Solo", "/p/cs", true },
        { "Cat", "X", "none", false },
        { "", "Cat", "none", false }, // a category is no setting
        { "", "", "none", false },
        { "Dog", "x", "none", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.category) + "/" + row.name);
        EXPECT_EQ(PathOf(tree->FindSettingItem(row.name, row.category)), QString::fromLatin1(row.found));
        EXPECT_EQ(tree->ContainsSetting(row.category, row.name), row.contained);
    }

    // Two top-level items with the category's text: not contained, though found.
    tree->InsertSettingItem("Cat", "", "/p/c", "");
    EXPECT_FALSE(tree->ContainsSetting("Cat", "x"));
    EXPECT_EQ(PathOf(tree->FindSettingItem("x", "Cat")), QStringLiteral("/p/x"));
}

TEST_F(ItemTableTest, RemoveSettingItemTakesExactlyTheNamedSetting)
{
    // Taking the last setting of a category removes the category too, as with cat/y. Cat/Solo and
    // the top-level Solo are told apart by the category, and a category's own name with no
    // category given matches nothing.
    const struct {
        const char* category;
        const char* name;
        const char* shape;
    } rows[] = {
        { "cat", "x", "Solo | Cat[Solo, x] | cat[y]" },
        { "Cat", "x", "Solo | Cat[Solo] | cat[y]" },
        { "cat", "y", "Solo | Cat[Solo, x]" },
        { "CAT", "y", "Solo | Cat[Solo, x] | cat[y]" },
        { "", "Solo", "Cat[Solo, x] | cat[y]" },
        { "Cat", "Solo", "Solo | Cat[x] | cat[y]" },
        { "", "Cat", "Solo | Cat[Solo, x] | cat[y]" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.category) + "/" + row.name);
        Build();
        tree->RemoveSettingItem(row.category, row.name);
        EXPECT_EQ(Shape(tree.get()), QString::fromLatin1(row.shape));
    }
    // The last row removed nothing, so the tree is whole again at this point. Removing by item
    // drops the emptied category just as removing by name does.
    tree->RemoveItem(tree->FindSettingItem("y", "cat"));
    EXPECT_EQ(Shape(tree.get()), "Solo | Cat[Solo, x]");
}

TEST_F(ItemTableTest, TopLevelItemsArePlacedByKindThenCodeUnits)
{
    // The kind is compared before the text: the setting Z stays ahead of the category Cat, and the
    // category A goes behind the setting Solo. Within a kind, Z comes before a.
    const struct {
        const char* text;
        bool category;
        const char* shape;
    } rows[] = {
        { "A", false, "A | Solo | Cat[Solo, x] | cat[y]" },
        { "Z", false, "Solo | Z | Cat[Solo, x] | cat[y]" },
        { "a", false, "Solo | a | Cat[Solo, x] | cat[y]" },
        { "Bat", true, "Solo | Bat[s] | Cat[Solo, x] | cat[y]" },
        { "Dog", true, "Solo | Cat[Solo, x] | Dog[s] | cat[y]" },
        { "dog", true, "Solo | Cat[Solo, x] | cat[y] | dog[s]" },
        { "A", true, "Solo | A[s] | Cat[Solo, x] | cat[y]" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Build();
        auto* item = new QTreeWidgetItem();
        item->setText(0, QString::fromLatin1(row.text));
        // Having a child is what makes the item a category here, so the child must be in place
        // before the insertion picks the position.
        if (row.category)
            item->addChild(new QTreeWidgetItem(QStringList { "s" }));
        tree->InsertTopLevelItemSorted(item);
        EXPECT_EQ(Shape(tree.get()), QString::fromLatin1(row.shape));
    }
}

TEST(SettingsTreeWrapTest, LongDescriptionsBreakAfterFortyCharacters)
{
    // A break comes after the first word that brings the line to forty characters or more. In the
    // fourth row four words make 39, so the fifth is still added and the break follows at 49. In
    // the fifth row counting starts after "three", so the line runs to "eleven" (41); counted from
    // "three" it would reach 40 and break at "ten". Text under the limit comes back unchanged,
    // while wrapped text ends in a blank.
    const struct {
        const char* text;
        const char* wrapped;
    } rows[] = {
        { "", "" },
        { "abcdefghij abcdefghij abcdefghij abcdef", "abcdefghij abcdefghij abcdefghij abcdef" }, // 39
        { "abcdefghij abcdefghij abcdefghij abcdefg", "abcdefghij abcdefghij abcdefghij abcdefg \n" }, // 40
        { "aaaaaaaa1 aaaaaaaa2 aaaaaaaa3 aaaaaaaa4 aaaaaaaa5 aaaaaaaa6 aaaaaaaa7 aaaaaaaa8 aaaaaaaa9",
            "aaaaaaaa1 aaaaaaaa2 aaaaaaaa3 aaaaaaaa4 aaaaaaaa5 \naaaaaaaa6 aaaaaaaa7 aaaaaaaa8 aaaaaaaa9 " },
        // A line feed inside a word starts the count again after that word.
        { "one two\nthree four five six seven eight nine ten eleven twelve thirteen",
            "one two\nthree four five six seven eight nine ten eleven \ntwelve thirteen " },
        // Runs of blanks stay.
        { "a  bcccccccccccccccccccccccccccccccccccccccc", "a  bcccccccccccccccccccccccccccccccccccccccc \n" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(SettingsTreeWidget::WrapDescription(QString::fromLatin1(row.text)), QString::fromLatin1(row.wrapped))
            << row.text;
}

TEST(SettingsTreeIdentityTest, IdentityGoesUnderTheSystemLocale)
{
    // Fixes the locale for this scope, so that the expected keys do not depend on the machine
    // running the test.
    ScopedSystemLocale german(QStringLiteral("de_DE"));
    FilterParameters map;
    map.insert(kLocalizedSettingNames, QVariantMap { { "en_US", "Soft" }, { "de_DE", "Alt" } });
    // The map starts with names in two languages and with no categories or descriptions. The call
    // must replace the German name, keep the English one, and create the two other maps with a
    // German entry only.
    SettingsTreeWidget::SetSettingIdentity(map, "Weich", "Porträt", "Sanft");
    EXPECT_EQ(GetStringParameter(map, kSettingName), QStringLiteral("Weich"));
    EXPECT_EQ(GetStringParameter(map, kSettingCategory), QStringLiteral("Porträt"));
    EXPECT_EQ(GetStringParameter(map, kSettingDescription), QStringLiteral("Sanft"));
    EXPECT_EQ(map.value(kLocalizedSettingNames).toMap(), (QVariantMap { { "en_US", "Soft" }, { "de_DE", "Weich" } }));
    EXPECT_EQ(map.value(kLocalizedCategoryNames).toMap(), (QVariantMap { { "de_DE", "Porträt" } }));
    EXPECT_EQ(map.value(kLocalizedDescriptions).toMap(), (QVariantMap { { "de_DE", "Sanft" } }));
}

TEST_F(SettingsTreeWidgetTest, DestroyedTreeIsForgotten)
{
    Store(factoryRoot, "", "F1");
    MakeTrees();
    {
        // This tree is built on the shared library and destroyed at the end of the block, while
        // the library and the other trees live on.
        SettingsTreeWidget stray(SettingsTreeWidget::UserTree, false, library.get());
    }
    user->setFocus();
    // The tree dies while it holds the focus. The calls below would reach it if the library still
    // listed it as a view or if the other tree still looked to it when stepping.
    delete user;
    user = nullptr;
    factory->SelectSetting("", "F1", true, false, false);
    factory->movetoNextSetting();
    EXPECT_EQ(CurrentName(), QStringLiteral("F1"));
    EXPECT_EQ(library->CurrentRoot(), SettingsLibraryModel::FactoryRoot);
    // Destroys the splitter together with the remaining tree, so the factory pointer must not be
    // used after this.
    splitter.reset();
    // The library outlives its views and tells nobody.
    library->SetCurrent(SettingsLibraryModel::UserRoot, QString());
    EXPECT_TRUE(library->Reload(SettingsLibraryModel::FactoryRoot));
}

TEST_F(SettingsTreeWidgetTest, EveryViewOfTheLibraryFollowsItsRoot)
{
    Store(factoryRoot, "", "F1");
    const QString u1 = Store(userRoot, "Cat", "U1");
    MakeTrees();
    // A second view of the user settings, in the same window.
    auto* mirror = new SettingsTreeWidget(SettingsTreeWidget::UserTree, false, library.get());
    splitter->addWidget(mirror);
    mirror->SetFilterFolder("Tolvan");
    EXPECT_EQ(Shape(mirror), "Cat[U1]");

    FilterParameters parameters = ProductDefaults();
    // The save goes through the library and not through a tree, so both user trees can learn of U2
    // only from the library's own notice.
    ASSERT_TRUE(library->Save(parameters, "U2", "", "").Written());
    EXPECT_EQ(Shape(user), "U2 | Cat[U1]");
    EXPECT_EQ(Shape(mirror), "U2 | Cat[U1]");
    EXPECT_EQ(Shape(factory), "F1");
    // The caller supplies the function that deletes the file. U1 was the last setting in Cat, so
    // the category leaves both views with it.
    ASSERT_TRUE(library->Remove(u1, [](const QString& path) { return QFile::remove(path); }));
    EXPECT_EQ(Shape(user), "U2");
    EXPECT_EQ(Shape(mirror), "U2");

    // A setting made current in one view clears the views of the other root only.
    Click(user, user->FindSettingItem("U2", ""));
    Click(factory, factory->FindSettingItem("F1", ""));
    EXPECT_EQ(user->currentItem(), nullptr);
    Click(mirror, mirror->FindSettingItem("U2", ""));
    EXPECT_EQ(factory->currentItem(), nullptr);
    EXPECT_EQ(library->CurrentRoot(), SettingsLibraryModel::UserRoot);

    // A tree of another library is no source of drops for this one.
    SettingsLibraryModel otherLibrary(object);
    // Lists the same factory files through a library of its own. Being declared after that
    // library, it is also destroyed before it.
    SettingsTreeWidget stranger(SettingsTreeWidget::FactoryTree, false, &otherLibrary);
    stranger.SetFilterFolder("Tolvan");
    const QByteArray f1 = Payload(SettingDragPayload::Source::Factory, "", "F1",
        factory->FindSettingItem("F1", "")->data(0, Qt::UserRole).toString());
    // The payload is the same in both attempts, so the source widget alone decides: the drag is
    // refused from the stranger and accepted from this library's factory tree.
    dropSource = &stranger;
    EXPECT_FALSE(DragOver(user, f1, EmptySpace(user), false));
    dropSource = factory;
    EXPECT_TRUE(DragOver(user, f1, EmptySpace(user), false));
}

TEST_F(SettingsTreeWidgetTest, FactoryListNamesCategoriesByTheirPlace)
{
    Store(factoryRoot, "", "Top");
    Store(factoryRoot, "Cat", "b");
    Store(factoryRoot, "Cat", "a & b");
    Store(factoryRoot, "Dog", "c");
    MakeTrees();
    QTemporaryDir output;
    // The list is written to the current folder, which belongs to the whole process. It is kept
    // here and restored below, so that later tests do not run inside a deleted temporary folder.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(output.path()));
    factory->WriteFactorySettingsList();
    // Calling it on the user tree writes nothing. Otherwise the content checked below would have
    // been replaced by a list without Cat and Dog.
    user->WriteFactorySettingsList();
    QDir::setCurrent(previous);

    // Categories are numbered from 1 in the order shown, which gives the thumbnail names. The
    // top-level setting Top belongs to no category and is left out, and the ampersand is escaped
    // for XML.
    EXPECT_EQ(FileBytes(output.filePath("FactorySettingsList.xml")),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<list>\n"
                   "    <category name=\"Cat\" thumbnailImage=\"../images/icons/thumbnail1.png\">\n"
                   "        <setting name=\"a &amp; b\"/>\n"
                   "        <setting name=\"b\"/>\n"
                   "    </category>\n"
                   "    <category name=\"Dog\" thumbnailImage=\"../images/icons/thumbnail2.png\">\n"
                   "        <setting name=\"c\"/>\n"
                   "    </category>\n"
                   "</list>\n"));
    EXPECT_EQ(FolderEntries(output.path()), QStringList { "FactorySettingsList.xml" });
}

} // namespace
