// The filter window as a user meets it between and during runs: the undo history, settings loaded
// and saved, the window state kept between runs, keys and closing.
#include "FilterWindowFixture.h"

#include "base/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "ui/ControlLayoutWidget.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/Preview.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/TemporaryHand.h"
#include "ui/ZoomLineEdit.h"

#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

using namespace filterwindowtest;
using namespace ParameterKeys;

// Opens the window's protected members to the tests.
struct Access : FilterWindow {
    // A derived class may name a protected member through itself, and the pointer it gets has the
    // type of a FilterWindow member. A test can therefore apply it to its own window with ->*,
    // without that window being an Access.
    static bool FilterWindow::*Busy() { return &Access::thumbnailBusy; }
    static LowPriorityAbort FilterWindow::*Abort() { return &Access::lowPriorityAbort; }
};

// What a window loads at its start has to be in place before MakeWindow: setting files through
// StoreSetting, the last-used record through StoreLastUsed, the host's map directly. The tests
// give each source a different number under kFakeFilterOffset, so the offset shown afterwards
// tells which source won.
class FilterWindowBehaviourTest : public FilterWindowFixture {
protected:
    void SetUp() override
    {
        FilterWindowFixture::SetUp();
        UseHost(&host);
        for (const QString& root : { general->FactorySettingsFolder(), general->UserSettingsFolder() }) {
            // The folders are on disk and outlive a test, so both start empty each time. A Factory
            // Default left behind would change what the next test's window loads.
            QDir(root + QStringLiteral("/Fake")).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Fake")));
        }
        // The temporary hand is not held by the window, so a test that ended with it active would
        // pass it on to the next.
        SetIsTemporaryHand(false);
        // Settings documents carry only the keys the registry knows.
        ParameterRegistry::DefineParameter(kFakeFilterOffset, QMetaType::Int, 0, QStringLiteral("Offset"));
    }

    static void SetIsTemporaryHand(bool active) { SetTemporaryHandActive(active); }

    // A setting file of the fake filter with the offset key, in the factory or the user folder.
    void StoreSetting(bool user, const QString& category, const QString& name, int offset)
    {
        FilterParameters values = MakeDefaultImageParameters();
        // The names inside the file are kept per language, and the file's path is built from the
        // same two strings.
        values.insert(kLocalizedSettingNames, QVariantMap { { QStringLiteral("en_US"), name } });
        values.insert(kLocalizedCategoryNames, QVariantMap { { QStringLiteral("en_US"), category } });
        values.insert(kFakeFilterOffset, offset);
        const QString root = user ? general->UserSettingsFolder() : general->FactorySettingsFolder();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(SettingsFile::Write(
            SettingFilePath(category, name, root, QStringLiteral("Fake")), values, QStringLiteral("Fake")));
    }

    // Stores the record in the form that closing with OK leaves behind: a whole settings document
    // as text under the group's "last used" key. The group chooses the key only, while the
    // document always names the filter Fake.
    void StoreLastUsed(const FilterParameters& values, const QString& group = QStringLiteral("Fake"))
    {
        QString text;
        ASSERT_TRUE(SettingsFile::WriteString(text, values, QStringLiteral("Fake")));
        QSettings().setValue(QStringLiteral("FilterDialog/") + group + QStringLiteral("/last used"), text);
    }

    int Offset() const { return GetIntParameter(general->CurrentParameters(), kFakeFilterOffset); }
    void SetOffset(int value) { SetParameter(general->CurrentParameters(), kFakeFilterOffset, value); }
    // The history reduced to its offsets, oldest first, so that a whole sequence of states can be
    // compared at once.
    QList<int> RecordedOffsets() const
    {
        QList<int> offsets;
        for (const FilterParameters& state : window->UndoStates())
            offsets << GetIntParameter(state, kFakeFilterOffset);
        return offsets;
    }

    BatchHost host { 1, true };
};

// --- Undo and redo

TEST_F(FilterWindowBehaviourTest, UndoAndRedoStepThroughRecordedStatesAndAnEditDropsTheNewerOnes)
{
    MakeWindow();
    ASSERT_TRUE(window->UndoStates().isEmpty());
    QSignalSpy undone(window.get(), SIGNAL(UndoOccured()));
    QSignalSpy redone(window.get(), SIGNAL(RedoOccured()));

    // Nothing recorded, then one state: both directions change nothing.
    SetOffset(1);
    window->Undo();
    window->Redo();
    // The index counts back from the newest state: 0 is the newest, 1 the one before it, and -1
    // means that nothing is recorded.
    EXPECT_EQ(window->UndoIndex(), -1);
    window->AddStepToUndoStack();
    window->AddStepToUndoStack(); // unchanged: still one state
    window->Undo();
    window->Redo();
    EXPECT_EQ(RecordedOffsets(), QList<int>({ 1 }));
    EXPECT_EQ(window->UndoIndex(), 0);
    // A step that cannot be taken sends no signal, so listeners hear only of states that were
    // really loaded.
    EXPECT_EQ(undone.count() + redone.count(), 0);

    SetOffset(2);
    window->AddStepToUndoStack();
    SetOffset(3);
    window->AddStepToUndoStack();
    window->Undo();
    EXPECT_EQ(Offset(), 2);
    window->Undo();
    EXPECT_EQ(Offset(), 1);
    window->Undo(); // beeps
    EXPECT_EQ(Offset(), 1);
    // Three calls but two signals: the states go from 3 to 2 to 1, and the third call finds
    // nothing older.
    EXPECT_EQ(undone.count(), 2);
    window->Redo();
    EXPECT_EQ(Offset(), 2);
    EXPECT_EQ(redone.count(), 1);

    // State 2 is shown and 3 still lies ahead. Recording 4 from here drops 3, which leaves 1, 2, 4
    // with 4 as the newest.
    SetOffset(4);
    window->AddStepToUndoStack();
    EXPECT_EQ(RecordedOffsets(), QList<int>({ 1, 2, 4 }));
    EXPECT_EQ(window->UndoIndex(), 0);
    window->Redo(); // nothing newer
    EXPECT_EQ(Offset(), 4);
}

TEST_F(FilterWindowBehaviourTest, UndoRestoresTheModifiedMarkAndReselectsOnlyUnmodifiedSettings)
{
    StoreSetting(false, QString(), QStringLiteral("Crisp"), 30);
    MakeWindow();
    // A reference to the live map. Writing to it directly goes past the window's edit handling, so
    // the modified mark changes only where the test sets it.
    FilterParameters& current = general->CurrentParameters();
    SetParameter(current, kSettingName, QStringLiteral("Crisp"));
    SetParameter(current, kSettingCategory, QString());
    SetParameter(current, kIsUserSetting, false);
    SetParameter(current, kSettingModified, false);
    // Three states follow: 5 unmodified, then 6 and 7 modified. The file holds 30, a value none of
    // them has.
    SetOffset(5); // the reload brings the file's 30 back
    window->AddStepToUndoStack();
    SetParameter(current, kSettingModified, true);
    SetOffset(6);
    window->AddStepToUndoStack();
    SetOffset(7);
    window->AddStepToUndoStack();

    window->Undo();
    EXPECT_EQ(Offset(), 6);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)"))) << window->windowTitle().toStdString();
    // A modified state no longer matches the file of its setting. Selecting the setting would load
    // the file and lose the recorded 6.
    EXPECT_TRUE(window->FactoryTree()->selectedItems().isEmpty());

    window->Undo();
    EXPECT_FALSE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
    ASSERT_EQ(window->FactoryTree()->selectedItems().size(), 1);
    EXPECT_EQ(window->FactoryTree()->selectedItems().first()->text(0), QStringLiteral("Crisp"));
    // The state recorded 5, but being unmodified it selects its setting again, and that loads the
    // file's 30.
    EXPECT_EQ(Offset(), 30);
}

TEST_F(FilterWindowBehaviourTest, EditsMadeWhileAStateLoadsAreNotRecorded)
{
    MakeWindow();
    SetOffset(1);
    window->AddStepToUndoStack();
    SetOffset(2);
    window->AddStepToUndoStack();
    // A control that reports an edit as soon as the loaded values reach it.
    QObject::connect(general.get(), &GeneralFilter::newSettingLoaded, window.get(), [this] {
        // Undo loads 1 and this makes it 101. Were that recorded, it would drop the 2 ahead of it
        // and leave 1, 101, and the redo would have nothing to go to.
        SetOffset(Offset() + 100);
        window->AddStepToUndoStack();
    });
    window->Undo();
    window->Redo();
    EXPECT_EQ(RecordedOffsets(), QList<int>({ 1, 2 }));
}

// --- Settings

TEST_F(FilterWindowBehaviourTest, AFirstStartLoadsTheFactoryDefault)
{
    // There is no last-used record, which is what makes this a first start.
    StoreSetting(false, QString(), QStringLiteral("Factory Default"), 12);
    MakeWindow();
    EXPECT_EQ(Offset(), 12);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane Tolvan 3 | Tolvan | Factory Default"));
    ASSERT_EQ(window->FactoryTree()->selectedItems().size(), 1);
}

TEST_F(FilterWindowBehaviourTest, AModifiedLastUsedRecordKeepsItsMarkAndIsTheFirstUndoState)
{
    StoreSetting(false, QString(), QStringLiteral("Factory Default"), 12);
    StoreSetting(false, QString(), QStringLiteral("Crisp"), 30);
    FilterParameters record = MakeDefaultImageParameters();
    record.insert(kLocalizedSettingNames, QVariantMap { { QStringLiteral("en_US"), QStringLiteral("Crisp") } });
    SetParameter(record, kSettingModified, true);
    // Each source has its own number: the default's file 12, the Crisp file 30 and the record 33.
    // Only 33 shows that the record was kept as it was and that the Crisp file was not loaded over
    // it.
    SetParameter(record, kFakeFilterOffset, 33);
    StoreLastUsed(record);
    MakeWindow();
    EXPECT_EQ(Offset(), 33);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane Tolvan 3 | Tolvan | Crisp (modified)"));
    EXPECT_TRUE(window->FactoryTree()->selectedItems().isEmpty());
    EXPECT_TRUE(window->UserTree()->selectedItems().isEmpty());
    EXPECT_EQ(window->UndoStates().size(), 1);
}

TEST_F(FilterWindowBehaviourTest, AnUnmodifiedLastUsedRecordSelectsAndReloadsItsSettingInTheNamedTree)
{
    StoreSetting(false, QString(), QStringLiteral("Mine"), 30);
    StoreSetting(true, QString(), QStringLiteral("Mine"), 40);
    FilterParameters record = MakeDefaultImageParameters();
    record.insert(kLocalizedSettingNames, QVariantMap { { QStringLiteral("en_US"), QStringLiteral("Mine") } });
    // Both trees hold a setting called Mine, and this flag decides between them. The record
    // carries no modified mark and so counts as unmodified: its own 1 gives way to the 40 of the
    // user file, not to the 30 of the factory one.
    SetParameter(record, kIsUserSetting, true);
    SetParameter(record, kFakeFilterOffset, 1);
    StoreLastUsed(record);
    MakeWindow();
    EXPECT_EQ(Offset(), 40);
    ASSERT_EQ(window->UserTree()->selectedItems().size(), 1);
    EXPECT_TRUE(window->FactoryTree()->selectedItems().isEmpty());
}

TEST_F(FilterWindowBehaviourTest, SavingClearsTheModifiedMarkOnlyOnceTheFileIsWritten)
{
    MakeWindow();
    SetParameter(general->CurrentParameters(), kSettingName, QStringLiteral("Crisp"));
    // Goes through the window's own edit handling, unlike SetOffset, because that is where the
    // modified mark gets set.
    window->OnUIParameterChanged(kFakeFilterOffset, 3); // an edit marks the setting modified
    ASSERT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
    // The user tree's save dialog: completed or cancelled as the test says.
    QObject::disconnect(window.get(), SIGNAL(SaveCurrentSettings()), window->UserTree(), nullptr);
    bool completes = false;
    // Takes the place of the tree's handler, which was disconnected above. Sending SettingSaved is
    // how the tree says that the file is written; staying silent is what a cancelled dialog looks
    // like.
    QObject::connect(window.get(), &FilterWindow::SaveCurrentSettings, window.get(), [&] {
        if (completes)
            emit window->UserTree()->SettingSaved(QStringLiteral("Crisp"));
    });

    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    // The click alone must not clear the mark. With nothing written, the user would lose the only
    // sign of unsaved changes.
    EXPECT_TRUE(GetBoolParameter(general->CurrentParameters(), kSettingModified));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));

    completes = true;
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_FALSE(GetBoolParameter(general->CurrentParameters(), kSettingModified));
    EXPECT_FALSE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
}

TEST_F(FilterWindowBehaviourTest, AGroupWithoutRecordLoadsTheNeutralSetting)
{
    StoreSetting(false, QString(), QStringLiteral("Factory Default"), 12);
    MakeWindow();
    // A value that no file holds, so that the 12 below can only come from a new load and not from
    // the window's start.
    SetOffset(99);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "LoadLastSettings", Q_ARG(QString, QStringLiteral("Other"))));
    EXPECT_EQ(Offset(), 12);
}

TEST_F(FilterWindowBehaviourTest, EarlierUserSettingsAreImportedOnlyOnce)
{
    const QString imported = QStringLiteral("FilterDialog/User Settings Imported");
    // The first window of the first run imports shortly after it opens and records it.
    MakeWindow();
    // The import runs from the event loop some time after the window is made, so right after
    // MakeWindow nothing is recorded yet.
    EXPECT_FALSE(QSettings().contains(imported));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QSettings().value(imported).toBool(); }, 5000));

    // Recorded (here as "1", which no import writes): a later window never imports again.
    QSettings().setValue(imported, QStringLiteral("1"));
    window.reset();
    MakeWindow();
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "runUserSettingsImport"));
    // Gives a delayed import time to show itself. Checked at once, the value would still be "1"
    // either way.
    QTest::qWait(300);
    EXPECT_EQ(QSettings().value(imported).toString(), QStringLiteral("1"));
}

// --- Window state

TEST_F(FilterWindowBehaviourTest, CancelKeepsTheLastUsedSettingAndOkWritesIt)
{
    MakeWindow();
    window->show();
    QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    ProcessPendingEvents();
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    // How the window looks is kept on cancel too. Only the setting itself and the last mode are
    // left to OK.
    for (const char* key : { "screens", "geometry", "mainSplit", "SettingsTabSplitter", "Fake/last tab", "Fake/split mode" })
        EXPECT_TRUE(settings.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(settings.contains(QStringLiteral("Last Mode")));
    EXPECT_FALSE(settings.contains(QStringLiteral("Fake/last used")));

    // The map belongs to the general filter and not to the window. With no record and no factory
    // file to load over it, the second window keeps the 21, and OK writes it.
    SetOffset(21);
    MakeWindow();
    window->show();
    QTest::mouseClick(window->OkButton(), Qt::LeftButton);
    ProcessPendingEvents();
    EXPECT_EQ(settings.value(QStringLiteral("Last Mode")).toString(), QStringLiteral("Fake"));
    const QString lastUsed = settings.value(QStringLiteral("Fake/last used")).toString();
    EXPECT_TRUE(lastUsed.contains(QStringLiteral("filter=\"Fake\""))) << lastUsed.toStdString();
    FilterParameters stored;
    // Read back through the settings reader, so the stored text is shown to be a document that a
    // later window can load.
    SettingsFile::ReadString(lastUsed, stored);
    EXPECT_EQ(GetIntParameter(stored, kFakeFilterOffset), 21);
}

TEST_F(FilterWindowBehaviourTest, GeometryIsRestoredOnlyWhileTheSavedScreensStillExist)
{
    // Without a saved place: nine tenths of the screen's free area, centred.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Whole-number arithmetic, which the expected values have to share with the window to agree to
    // the pixel. A free area of 1920 x 1080 at the origin gives a window of 1728 x 972 at (96,
    // 54).
    const QSize opened(area.width() * 9 / 10, area.height() * 9 / 10);
    const QPoint centred(
        area.x() + (area.width() - opened.width()) / 2, area.y() + (area.height() - opened.height()) / 2);
    MakeWindow();
    EXPECT_EQ(window->size(), opened);
    EXPECT_EQ(window->pos(), centred);
    // Differs from the default place in both position and size, so a window that ignored the saved
    // geometry would be noticed.
    window->setGeometry(150, 120, 700, 500);
    window->close();

    MakeWindow();
    EXPECT_EQ(window->pos(), QPoint(150, 120));
    EXPECT_EQ(window->size(), QSize(700, 500));
    window->close();

    // The same geometry saved on two screens, of which one is connected today; and a record
    // that does not read whole.
    QByteArray twoScreens;
    QDataStream stream(&twoScreens, QIODevice::WriteOnly);
    // The record is the number of screens followed by left, top, right and bottom of each, all as
    // 32-bit integers. The order has to be the one the window reads.
    stream << qint32(2);
    for (int i = 0; i < 2; ++i)
        stream << qint32(area.left()) << qint32(area.top()) << qint32(area.right()) << qint32(area.bottom());
    for (const QByteArray& screens : { twoScreens, QByteArray::fromHex("00000001000000") }) {
        // Only the screens are replaced. The geometry saved by the close above is still stored, so
        // falling back to the default place is due to this record alone.
        QSettings().setValue(QStringLiteral("FilterDialog/screens"), screens);
        MakeWindow();
        EXPECT_EQ(window->size(), opened);
        EXPECT_EQ(window->pos(), centred);
    }
}

TEST_F(FilterWindowBehaviourTest, AScriptedHostBringsItsOwnParametersInsteadOfTheLastUsed)
{
    FilterParameters record = MakeDefaultImageParameters();
    SetParameter(record, kFakeFilterOffset, 9);
    // The record is there to be passed over: 9 would show that the window had loaded it, 5 that it
    // took the host's map.
    StoreLastUsed(record);
    host.scripted = true;
    FilterParameters scripted = MakeDefaultImageParameters();
    SetParameter(scripted, kFakeFilterOffset, 5);
    SetParameter(scripted, kSettingModified, true);
    // Stored for image 10, the host's only one and so the current one. It has to be there before
    // MakeWindow, which loads it.
    host.parameters[10] = scripted;
    MakeWindow();
    EXPECT_EQ(Offset(), 5);
    EXPECT_TRUE(GetBoolParameter(general->CurrentParameters(), kSettingModified));
    EXPECT_EQ(window->UndoStates().size(), 1);
}

// --- Keys and closing

TEST_F(FilterWindowBehaviourTest, LettersCommaAndPeriodOnlyTypeInTextFields)
{
    StoreSetting(false, QString(), QStringLiteral("A"), 1);
    StoreSetting(false, QString(), QStringLiteral("B"), 2);
    StoreSetting(false, QString(), QStringLiteral("Factory Default"), 3);
    MakeWindow();
    // Gives an empty string unless exactly one setting is selected, so a lost or a double
    // selection fails the comparisons too.
    const auto selected = [this] {
        const QList<QTreeWidgetItem*> items = window->FactoryTree()->selectedItems();
        return items.size() == 1 ? items.first()->text(0) : QString();
    };
    ASSERT_EQ(selected(), QStringLiteral("Factory Default"));
    window->show();
    // A window of its own beside the filter window, so the fields get the keys while the filter
    // window is open but not active.
    QWidget page;
    auto* const line = new QLineEdit(&page);
    auto* const text = new QTextEdit(&page);
    auto* const combo = new QComboBox(&page);
    combo->setEditable(true);
    page.show();
    const int tool = window->Tool();
    // The three fields have different types, so the list's element type has to be spelled out.
    for (QWidget* target : std::initializer_list<QWidget*> { line, text, combo }) {
        target->setFocus();
        QApplication::setActiveWindow(&page);
        for (const char key : { 'h', 'z', 'a', ',', '.' })
            QTest::keyClick(target, key);
        EXPECT_EQ(window->Tool(), tool);
        EXPECT_EQ(selected(), QStringLiteral("Factory Default"));
    }
    EXPECT_EQ(line->text(), QStringLiteral("hza,."));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("hza,."));
    EXPECT_EQ(combo->currentText(), QStringLiteral("hza,."));

    // Outside text fields the same keys choose tools and step through the factory settings.
    window->activateWindow();
    // Shortcuts act only in the active window, and the page with the text fields was the active
    // one until now.
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_Z);
    EXPECT_EQ(window->Tool(), 2);
    QTest::keyClick(window.get(), Qt::Key_H);
    EXPECT_EQ(window->Tool(), 0);
    QTest::keyClick(window.get(), Qt::Key_Comma);
    // The tree is in the order A, B, Factory Default. Comma steps back from the last to B and
    // loads its 2, and Period steps forward again.
    EXPECT_EQ(selected(), QStringLiteral("B"));
    EXPECT_EQ(Offset(), 2);
    QTest::keyClick(window.get(), Qt::Key_Period);
    EXPECT_EQ(selected(), QStringLiteral("Factory Default"));
}

// Return on a setting of a tree loads it; held with Ctrl, Shift or Alt it is the tree's all the
// same (never OK) but loads nothing: what the window shows stays as it was.
TEST_F(FilterWindowBehaviourTest, OnlyAPlainReturnOnATreesSettingLoadsIt)
{
    StoreSetting(true, QString(), QStringLiteral("Mine"), 40);
    MakeWindow();
    window->show();
    SettingsTreeWidget* const tree = window->UserTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
        tree->visualItemRect(tree->topLevelItem(0)).center());
    ASSERT_EQ(Offset(), 40) << "the click loads the setting";
    ASSERT_EQ(tree->selectedItems().size(), 1);

    // Key_Enter is the key of the number pad and comes with KeypadModifier. That modifier alone
    // must not count as one held by the user, so plain Enter loads just as Return does.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool loads;
    } rows[] = {
        { "Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false },
        { "Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false },
        { "Alt+Return", Qt::Key_Return, Qt::AltModifier, false },
        { "Shift+Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, false },
        { "Ctrl+Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier, false },
        { "Return", Qt::Key_Return, Qt::NoModifier, true },
        { "Enter", Qt::Key_Enter, Qt::KeypadModifier, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The map moved on from the setting (the tree still on it): loading it again brings 40 back.
        SetOffset(7);
        QTest::keyClick(tree, row.key, row.modifiers);
        EXPECT_EQ(Offset(), row.loads ? 40 : 7);
        EXPECT_TRUE(window->isVisible());
        // The flag is 1 while the window is open and OK has not been pressed. With the window
        // still visible, it shows that the key was not passed on to OK.
        EXPECT_EQ(window->CancelledFlag(), 1);
    }
}

TEST_F(FilterWindowBehaviourTest, CommaAndPeriodReachASpinBox)
{
    struct Spin : QDoubleSpinBox {
        QList<int> keys;
        void keyPressEvent(QKeyEvent* event) override
        {
            // Noted before the base class handles it, so the key counts whether or not the spin
            // box has a use for it.
            keys << event->key();
            QDoubleSpinBox::keyPressEvent(event);
        }
    };
    MakeWindow();
    Spin spin;
    spin.show();
    spin.setFocus();
    QTest::keyClick(&spin, Qt::Key_Comma);
    QTest::keyClick(&spin, Qt::Key_Period);
    // Both keys arrive once each and in order, although the filter window uses them to step
    // through its settings.
    EXPECT_EQ(spin.keys, QList<int>({ Qt::Key_Comma, Qt::Key_Period }));
}

TEST_F(FilterWindowBehaviourTest, SpaceShowsTheOriginalWithTheHandUntilReleaseOrDeactivation)
{
    MakeWindow();
    window->show();
    QApplication::setActiveWindow(window.get());
    QTest::keyPress(window.get(), Qt::Key_Space);
    EXPECT_TRUE(window->PreviewScene()->IsShowingOriginal());
    EXPECT_TRUE(IsTemporaryHandActive());
    QTest::keyRelease(window.get(), Qt::Key_Space);
    EXPECT_FALSE(window->PreviewScene()->IsShowingOriginal());
    EXPECT_FALSE(IsTemporaryHandActive());

    // Another key while Space is held (Ctrl for the zoom cursor) keeps the original shown.
    QTest::keyPress(window.get(), Qt::Key_Space);
    // Sent to the window handle rather than to a widget, so that Qt delivers it as it would a key
    // from the platform, to whatever has the focus.
    QTest::keyPress(window->windowHandle(), Qt::Key_Control);
    EXPECT_TRUE(window->PreviewScene()->IsShowingOriginal());
    QTest::keyRelease(window->windowHandle(), Qt::Key_Control);
    QTest::keyRelease(window.get(), Qt::Key_Space);
    EXPECT_FALSE(window->PreviewScene()->IsShowingOriginal());

    QTest::keyPress(window.get(), Qt::Key_Space);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    // An application that loses the focus may never see the key released, so deactivation has to
    // end the original view and the hand by itself.
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(window->PreviewScene()->IsShowingOriginal());
    EXPECT_FALSE(IsTemporaryHandActive());

    // A held Before button lets go at any key the window gets: one nothing takes, a shortcut's,
    // one a focused field takes.
    const std::pair<const char*, Qt::Key> keys[] = { { "X", Qt::Key_X }, { "H", Qt::Key_H },
        { "Z", Qt::Key_Z }, { "Up", Qt::Key_Up } };
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        window->setFocus();
        window->BeforeButton()->setDown(true);
        // setDown changes the button's state without sending its pressed signal, so the slot is
        // called by hand to bring the original up.
        window->originalPressed();
        ASSERT_TRUE(window->PreviewScene()->IsShowingOriginal());
        QTest::keyClick(window->windowHandle(), key);
        EXPECT_FALSE(window->BeforeButton()->isDown());
        EXPECT_FALSE(window->PreviewScene()->IsShowingOriginal());
    }
    // A key a focused field claims on its way (a digit typed into the zoom field).
    window->ZoomField()->setFocus();
    window->BeforeButton()->setDown(true);
    window->originalPressed();
    // The zoom field has the focus and takes the digit for itself. The button still has to let go,
    // so the window must notice the key before or apart from the field.
    QTest::keyClick(window->windowHandle(), Qt::Key_5);
    EXPECT_FALSE(window->BeforeButton()->isDown()) << "a key typed into a field";
    EXPECT_FALSE(window->PreviewScene()->IsShowingOriginal());
}

TEST_F(FilterWindowBehaviourTest, PastingReachesTheSelectedImagesOnlyFromTheFocusedStrip)
{
    // Three images in place of the fixture's one, so that a paste has images it could wrongly
    // reach.
    BatchHost batch(3, true);
    UseHost(&batch);
    MakeWindow();
    window->show();
    QApplication::setActiveWindow(window.get());
    ProcessPendingEvents();
    ASSERT_EQ(window->BatchList()->count(), 3);

    // Nothing copied yet: nothing to paste.
    window->BatchList()->setFocus();
    batch.handedOver.clear();
    QTest::keyClick(window->BatchList(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(batch.handedOver.empty());

    SetOffset(77);
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
    // Changed after copying, so that a 77 found later can only come from the copied settings.
    SetOffset(0);
    window->OkButton()->setFocus();
    QTest::keyClick(window->OkButton(), Qt::Key_V, Qt::ControlModifier);
    // With the focus on a button the same keys hand nothing to the images. Pasting over a batch is
    // left to the strip, where the user can see what is selected.
    EXPECT_TRUE(batch.handedOver.empty());

    window->BatchList()->SelectOnlyCurrent();
    window->BatchList()->setFocus();
    batch.handedOver.clear();
    QTest::keyClick(window->BatchList(), Qt::Key_V, Qt::ControlModifier);
    // Only the current image is selected, so 10 is the one id handed over, and 11 and 12 stay as
    // they were.
    EXPECT_EQ(batch.HandedOverIds(), std::vector<int>({ 10 }));
    EXPECT_EQ(GetIntParameter(batch.parameters[10], kFakeFilterOffset), 77);
    EXPECT_EQ(Offset(), 77); // the current image's map is back in the window
}

TEST_F(FilterWindowBehaviourTest, ACloseDuringAThumbnailRenderWaitsForItAndSavesOnce)
{
    MakeWindow();
    window->show();
    QSignalSpy closed(window.get(), SIGNAL(mainWindowClosed()));
    // Stands for a thumbnail render in progress. Closing now would take the window away from under
    // it.
    window.get()->*Access::Busy() = true;
    window->close();
    EXPECT_TRUE(window->isVisible());
    // The close is put off, and the render is asked to stop early so that the wait stays short.
    EXPECT_TRUE((window.get()->*Access::Abort()).abort);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("FilterDialog/screens")));
    EXPECT_EQ(closed.count(), 0);

    window.get()->*Access::Busy() = false;
    // Nothing calls close a second time. The window has to remember the request and finish it once
    // the flag is clear.
    EXPECT_TRUE(closed.wait(1000));
    // Time for a second close to turn up if the waiting had queued more than one, since the count
    // below must still be 1.
    QTest::qWait(30);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QSettings().contains(QStringLiteral("FilterDialog/screens")));
    EXPECT_EQ(window->CancelledFlag(), 1); // the title-bar close counts as cancel
}

TEST_F(FilterWindowBehaviourTest, TheApplicationsQuitCommandCancelsTheDialog)
{
    MakeWindow();
    window->show();
    QSignalSpy closed(window.get(), SIGNAL(mainWindowClosed()));
    QCloseEvent quit;
    QCoreApplication::sendEvent(qApp, &quit);
    // The quit is refused at first, and the dialog closes through its own cancel path in the
    // events that follow.
    EXPECT_FALSE(quit.isAccepted());
    ProcessPendingEvents();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(window->CancelledFlag(), 1);
    // A quit counts as cancel, so the setting in use is not stored as the last used.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("FilterDialog/Fake/last used")));
}

} // namespace
