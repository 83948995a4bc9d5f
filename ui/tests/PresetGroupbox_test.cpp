// The preset group box driven as a person would, over real preset files: the preset menu and its
// check marks, applying a preset, control changes and the verification after a settings load,
// saving, renaming and deleting user presets, the combo's popup and the manage button's picture.
#include "PresetTestSupport.h"

#include "settings/PresetFiles.h"
#include "ui/DisclosureLayout.h"
#include "ui/EditSettingsDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QToolButton>

#include <cerrno>
#include <cstring>

namespace {

using namespace PresetTesting;

// Notes what the properties dialog shows, types a name (and a description) and presses OK.
ModalWidgetDriver::Action TypeProperties(const QString& name, QString* shownName = nullptr,
    bool* autoRotateShown = nullptr, const QString& description = QString())
{
    // Everything is captured by value because the driver runs this later, when the dialog is up.
    // The two output pointers are copied as pointers, so the variables behind them must outlive
    // the command being driven.
    return [=](QWidget* widget) {
        auto* dialog = qobject_cast<EditSettingsDlg*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
        // Read before any key is pressed, so the caller gets the name the dialog proposed and not
        // the one typed below.
        if (shownName)
            *shownName = field->text();
        if (autoRotateShown)
            *autoRotateShown = dialog->findChild<QCheckBox*>(QStringLiteral("autoRotate")) != nullptr;
        EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("category"))->isVisible());
        // Clearing the field first makes the typed name replace the proposed one instead of being
        // added to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, name);
        // With no description given the field keeps its text. The rename test relies on this to
        // see "Small" carried over to the new file.
        if (!description.isEmpty())
            QTest::keyClicks(dialog->findChild<QTextEdit*>(QStringLiteral("description")), description);
        ModalWidgetDriver::PressButton(dialog, QStringLiteral("OK"));
    };
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A category stands where its first preset falls: Prints comes between A and C because of B, and D
// joins that submenu instead of following C.
TEST_F(PresetGroupboxTest, MenuListsFactoryPresetsByCategoryThenUserPresets)
{
    // After the root and the name come the values, the category, the description, the file name
    // and the group. The description returns below as the entry's tool tip.
    StorePreset(factoryRoot, QStringLiteral("A"), {}, QString(), QStringLiteral("The first"));
    StorePreset(
        factoryRoot, QStringLiteral("B"), {}, QStringLiteral("Prints"), QString(), QStringLiteral("B.f1s"));
    StorePreset(factoryRoot, QStringLiteral("C"));
    StorePreset(
        factoryRoot, QStringLiteral("D"), {}, QStringLiteral("Prints"), QString(), QStringLiteral("D.f1s"));
    // Another group's file and a broken one are left out.
    StorePreset(
        factoryRoot, QStringLiteral("Other"), {}, QString(), QString(), QString(), QStringLiteral("Tolvan"));
    ASSERT_TRUE(WriteBytes(factoryRoot + QStringLiteral("/Size-Presets/Broken.f1s"), "<setting set="));
    StorePreset(userRoot, QStringLiteral("Mine"));
    // The leading dot makes this a hidden file on Unix. It must still be listed, under its setting
    // name and not its file name.
    StorePreset(userRoot, QStringLiteral("Hidden"), {}, QString(), QString(), QStringLiteral(".hidden.f1s"));
    MakeBox();

    // A new box is custom: its entry comes first, checked.
    EXPECT_EQ(Shape(box->PresetMenu()),
        QStringLiteral("Custom (*modified)* | -- | A | Prints[B, D] | C | -User Settings- | Hidden | Mine"));
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Custom"));
    // Positions in the shape above: 0 is the custom entry, 1 the separator, 2 A, 3 the Prints
    // submenu, 4 C, 5 the user heading, 6 Hidden and 7 Mine.
    const QList<QAction*> entries = box->PresetMenu()->actions();
    // An entry's data is the full reference, kind and name, in the form that SetValueWithKey
    // takes. The visible text has no kind, so it could not tell a factory preset from a user
    // preset of the same name.
    EXPECT_EQ(entries.at(2)->data().toString(), QStringLiteral("Factory: A"));
    EXPECT_EQ(entries.at(2)->toolTip(), QStringLiteral("The first"));
    EXPECT_EQ(entries.at(3)->menu()->actions().at(1)->data().toString(), QStringLiteral("Factory: D"));
    EXPECT_EQ(entries.at(7)->data().toString(), QStringLiteral("User: Mine"));

    // Check marks follow the selection, into the category's submenu too.
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("Factory: D"));
    // Once a real preset is selected, the custom entry and its separator are gone, so the
    // positions used above no longer hold.
    EXPECT_EQ(
        Shape(box->PresetMenu()), QStringLiteral("A | Prints[B, D*] | C | -User Settings- | Hidden | Mine"));
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("D"));
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("User: Mine"));
    EXPECT_EQ(
        Shape(box->PresetMenu()), QStringLiteral("A | Prints[B, D] | C | -User Settings- | Hidden | Mine*"));
    // Keys of other groups are not the box's.
    box->SetValueWithKey(kWidth, QStringLiteral("Factory: A"));
    EXPECT_EQ(box->CurrentReference(), QStringLiteral("User: Mine"));
    // SetValueWithKey is the inbound direction: it moves the selection but sends nothing back to
    // the owner.
    EXPECT_TRUE(events.empty());

    // An ampersand in a name is shown as it is.
    StorePreset(userRoot, QStringLiteral("Tom & Jerry"));
    box->RebuildPresetMenu();
    // Qt reads a single ampersand in an action's text as a shortcut marker, so the text needs it
    // doubled. The data keeps the plain name, since it is used to find the preset again.
    EXPECT_EQ(box->PresetMenu()->actions().last()->text(), QStringLiteral("Tom && Jerry"));
    EXPECT_EQ(box->PresetMenu()->actions().last()->data().toString(), QStringLiteral("User: Tom & Jerry"));
    // Removed again so that the last shape in this test lists just Hidden and Mine.
    ASSERT_TRUE(QFile::remove(SettingFilePath(QString(), QStringLiteral("Tom & Jerry"), userRoot, kGroup)));

    // Without factory presets the user's follow directly.
    for (const QString& file : QDir(factoryRoot + QStringLiteral("/Size-Presets")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(factoryRoot + QStringLiteral("/Size-Presets/") + file));
    box->RebuildPresetMenu();
    // The heading separates user presets from factory ones, so it goes when no factory preset is
    // left. The check mark on Mine survives the rebuild.
    EXPECT_EQ(Shape(box->PresetMenu()), QStringLiteral("Hidden | Mine*"));
}

TEST_F(PresetGroupboxTest, ChoosingAPresetSendsItsGroupValuesThenTheReference)
{
    FilterParameters poster = Size(4800, 3600);
    poster.insert(kResizedResolution, 240.0); // not a key of the group
    StorePreset(factoryRoot, QStringLiteral("Poster"), poster, QStringLiteral("Prints"));
    StorePreset(userRoot, QStringLiteral("Mine"), FilterParameters { { kHeight, 900.0 } });
    MakeBox();

    QPoint menuAt;
    QPoint below;
    // The steps are queued before the click because they act on menus that the click opens. The
    // first handles the preset menu, the second the category's submenu.
    driver.Then([&](QWidget* widget) {
        // For a top-level window such as a popup, pos() is in screen coordinates, so it can be
        // compared with the mapped bottom-left corner of the combo.
        menuAt = widget->pos();
        below = box->PresetCombo()->mapToGlobal(QPoint(0, box->PresetCombo()->height()));
        auto* menu = qobject_cast<QMenu*>(widget);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu, box->PresetMenu());
        EXPECT_EQ(menu->activeAction(), nullptr);
        // The box is still custom, so positions 0 and 1 are the custom entry and the separator,
        // and Prints is at 2. Return opens its submenu, where the next step picks Poster.
        menu->setActiveAction(menu->actions().at(2)); // the category
        QTest::keyClick(menu, Qt::Key_Return);
    });
    driver.ThenChooseMenuEntry(QStringLiteral("Poster"));
    QTest::mouseClick(box->PresetCombo(), Qt::LeftButton);
    SettleMenu();
    EXPECT_EQ(menuAt, below);

    // The group's keys in ascending order, once per control that has them; then the reference.
    const std::vector<std::string> applied { "SSrh=3600", "SSrw=4800", "SSrw=4800", "dcsz=Factory: Poster",
        "undo step", "finished dcsz factory" };
    // Width is sent twice because the box's key list holds it twice, once for each control that
    // has it. The resolution of 240 in the file is not sent. The undo step and the finished notice
    // follow the reference, so they come after the values are in place.
    EXPECT_EQ(events, applied);
    EXPECT_EQ(widthControl->Box(kWidth)->value(), 4800.0);
    EXPECT_EQ(sizeControl->Box(kHeight)->value(), 3600.0);
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Poster"));
    EXPECT_EQ(Shape(box->PresetMenu()), QStringLiteral("Prints[Poster*] | -User Settings- | Mine"));

    // A user preset; the width it lacks is left alone.
    events.clear();
    ChoosePreset(QStringLiteral("Mine"));
    const std::vector<std::string> user { "SSrh=900", "dcsz=User: Mine", "undo step", "finished dcsz user" };
    // The preset holds a height alone, so one value goes out before the reference. The finished
    // notice now names the user kind.
    EXPECT_EQ(events, user);
    EXPECT_EQ(widthControl->Box(kWidth)->value(), 4800.0);

    // A custom or missing preset sends nothing.
    events.clear();
    box->ApplyPreset(false, QStringLiteral("Custom_Factory: Poster"));
    box->ApplyPreset(false, QStringLiteral("Factory: Missing"));
    box->ApplyPreset(true, QStringLiteral("Nothing we know"));
    EXPECT_TRUE(events.empty());
    // The menu is rebuilt after the unknown reference because the next step needs the custom
    // entry, which is absent while a real preset is selected.
    box->RebuildPresetMenu();

    // The custom entry changes nothing when chosen.
    ChoosePreset(QStringLiteral("Custom (*modified)"));
    EXPECT_TRUE(events.empty());
}

TEST_F(PresetGroupboxTest, ControlChangesMarkTheSelectionModifiedOnce)
{
    StorePreset(factoryRoot, QStringLiteral("Default"), Size(-1, -1));
    MakeBox();
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("Factory: Default"));
    // Selecting by reference does not apply the preset: no width or height goes to the controls.
    EXPECT_TRUE(events.empty());

    QTest::keyClick(widthControl->Box(kWidth), Qt::Key_Up);
    QTest::keyClick(sizeControl->Box(kHeight), Qt::Key_Up);
    // The first change sends its value and then the reference turned custom. The second finds the
    // selection already custom and sends its value alone, which is the "once" this test checks.
    const std::vector<std::string> changed { "control SSrw=0", "dcsz=Custom: Default", "control SSrh=0" };
    EXPECT_EQ(events, changed);
    // After a control change the combo keeps the preset's name with a star, while the menu spells
    // the change out. Compare the plain "Custom" that verification leaves behind.
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Default*"));
    EXPECT_EQ(box->PresetMenu()->actions().at(0)->text(), QStringLiteral("Default (*modified)"));
    EXPECT_EQ(GetStringParameter(gGeneralFilter->CurrentParameters(), kDocumentSizePreset),
        QStringLiteral("Custom: Default"));

    // While an undo is applied, the reference goes out as it is.
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("Factory: Default"));
    events.clear();
    owner.undoRedo = true;
    QTest::keyClick(widthControl->Box(kWidth), Qt::Key_Up);
    const std::vector<std::string> undone { "control SSrw=1", "dcsz=Factory: Default" };
    // The control still reports its new value, but the kind stays Factory. Marking the selection
    // modified here would undo the very reference the undo is restoring.
    EXPECT_EQ(events, undone);
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Default"));
}

TEST_F(PresetGroupboxTest, VerifyTurnsAVisibleBoxCustomWhenTheValuesDiffer)
{
    StorePreset(factoryRoot, QStringLiteral("Poster"), Size(4800, 3600));
    MakeBox();
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("Factory: Poster"));
    // The values go straight into the filter's parameters, as after a settings load, without
    // passing through the controls. No change is reported, so VerifyPreset has to find a
    // difference by comparing with the preset's file.
    gGeneralFilter->CurrentParameters().insert(kWidth, 4800.0);
    gGeneralFilter->CurrentParameters().insert(kHeight, 3600.0);
    gGeneralFilter->CurrentParameters().insert(kResizedResolution, 72.0); // not the group's
    box->VerifyPreset();
    // Both group values match the file, and the resolution, which is no key of the group, does not
    // count as a difference.
    EXPECT_EQ(box->CurrentReference(), QStringLiteral("Factory: Poster"));

    // The height is now 3000 against 3600 in the file, so from here on a verification that is not
    // held back must turn the box custom.
    gGeneralFilter->CurrentParameters().insert(kHeight, 3000.0);
    // During an undo the check is held back, even though the values differ.
    owner.undoRedo = true;
    box->VerifyPreset();
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Poster"));
    // The undo flag is cleared before hiding, so that being hidden is the one reason left for the
    // next check to do nothing.
    owner.undoRedo = false;
    box->hide();
    box->VerifyPreset();
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Poster"));

    box->show();
    box->VerifyPreset();
    // Only the kind changes; the name stays in the reference, which is what lets MakeModeNotCustom
    // restore the factory preset below.
    EXPECT_EQ(box->CurrentReference(), QStringLiteral("Custom: Poster"));
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Custom"));
    EXPECT_TRUE(events.empty());
    // The preset is still the one to go back to.
    box->MakeModeNotCustom();
    EXPECT_EQ(box->CurrentReference(), QStringLiteral("Factory: Poster"));
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Poster"));
}

TEST_F(PresetGroupboxTest, DeleteAndRenameOnlyForAUserPresetThatHasItsFile)
{
    StorePreset(factoryRoot, QStringLiteral("Poster"));
    StorePreset(userRoot, QStringLiteral("Mine"));
    MakeBox();
    struct Case {
        const char* step;
        std::function<void()> select;
        bool enabled;
    };
    // The order matters: each step acts on the state the one before it left. "user again", for
    // example, returns to Mine only because Mine was selected before the box went custom.
    const Case cases[] = {
        { "new box", [] {}, false },
        { "factory", [this] { box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("Factory: Poster")); },
            false },
        { "user", [this] { box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("User: Mine")); }, true },
        { "custom", [this] { box->MakeModeCustom(); }, false },
        { "user again", [this] { box->MakeModeNotCustom(); }, true },
        { "named by the editor", [this] { box->MakeModeNotCustomWithName(QStringLiteral("Original Size")); },
            false },
        { "new box made not custom",
            [this] {
                // A reference of no known kind names no preset, so leaving custom mode afterwards
                // still gives nothing that could be deleted or renamed.
                box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("Something else"));
                box->MakeModeNotCustom();
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.select();
        EXPECT_TRUE(ManageEntry(QStringLiteral("Save As Preset"))->isEnabled());
        EXPECT_EQ(ManageEntry(QStringLiteral("Delete"))->isEnabled(), c.enabled);
        EXPECT_EQ(ManageEntry(QStringLiteral("Rename"))->isEnabled(), c.enabled);
    }
    // "Original Size" under a user kind: nothing to delete, and nothing is asked.
    box->MakeModeNotCustomWithName(QStringLiteral("Original Size"));
    // Called directly because the menu entries are disabled in this state. The operations must
    // refuse by themselves and not rely on the menu.
    box->DeletePresetSelected();
    box->RenamePresetSelected();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(QFileInfo::exists(SettingFilePath(QString(), QStringLiteral("Mine"), userRoot, kGroup)));
}

TEST_F(PresetGroupboxTest, SaveWritesTheGroupKeysAndSelectsTheNewPreset)
{
    // The localized maps in the saved file are keyed by the system locale, so it is fixed first to
    // make the expected key de_DE on every machine.
    const ScopedSystemLocale german(QStringLiteral("de_DE"));
    MakeBox(true);
    // Saving takes its values from the filter's current parameters, so they are set there and not
    // typed into the controls.
    gGeneralFilter->CurrentParameters().insert(kWidth, 1200.0);
    gGeneralFilter->CurrentParameters().insert(kHeight, 800.0);
    gGeneralFilter->CurrentParameters().insert(kAutoRotate, false);

    QString proposed;
    bool autoRotateOffered = false;
    RunManageCommand(QStringLiteral("Save As Preset"),
        { TypeProperties(
            QStringLiteral("Poster: A2"), &proposed, &autoRotateOffered, QStringLiteral("  Wall  ")) });
    EXPECT_EQ(proposed, QStringLiteral("New Setting"));
    EXPECT_TRUE(autoRotateOffered);

    // The colon is replaced by "-2-" in the file name, so "Poster: A2" becomes "Poster-2- A2". The
    // name stored inside the file keeps its colon.
    const QString path = userRoot + QStringLiteral("/Size-Presets/Poster-2- A2.f1s");
    FilterParameters saved;
    ASSERT_TRUE(SettingsFile::Read(path, saved));
    QString name;
    QString category;
    QString description;
    ASSERT_TRUE(SettingsFile::ReadHeader(path, kGroup, name, category, description));
    EXPECT_EQ(name, QStringLiteral("Poster: A2"));
    // The description was typed with spaces around it, and they are trimmed before it is written.
    EXPECT_EQ(description, QStringLiteral("Wall"));
    EXPECT_EQ(
        saved.value(kLocalizedSettingNames).toMap(), (QVariantMap { { QStringLiteral("de_DE"), name } }));
    // The category's map gets its entry for the locale even though the category is empty.
    EXPECT_EQ(saved.value(kLocalizedCategoryNames).toMap(),
        (QVariantMap { { QStringLiteral("de_DE"), QString() } }));
    EXPECT_EQ(saved.value(kLocalizedDescriptions).toMap(),
        (QVariantMap { { QStringLiteral("de_DE"), QStringLiteral("Wall") } }));
    EXPECT_EQ(saved.value(kWidth), QVariant(1200.0));
    EXPECT_EQ(saved.value(kHeight), QVariant(800.0));
    // Only the group's keys: the auto-rotate box went into the map, but the key is not the group's.
    EXPECT_FALSE(saved.contains(kAutoRotate));
    EXPECT_FALSE(saved.contains(kResizedResolution));

    // The reference sent names the file just written and reads back to it.
    const std::vector<std::string> sent { "dcsz=User: Poster-2- A2" };
    // The reference carries the file's base name and not the display name. No values are sent,
    // because the saved ones are already the current ones.
    EXPECT_EQ(events, sent);
    PresetState readBack;
    readBack.FromReference(
        kGroup, GetStringParameter(gGeneralFilter->CurrentParameters(), kDocumentSizePreset));
    EXPECT_EQ(readBack.kind, PresetState::User);
    EXPECT_EQ(readBack.displayName, QStringLiteral("Poster: A2"));
    // Going from reference to state to path must end at the same file; otherwise the selection
    // would be lost when the settings are loaded again.
    EXPECT_EQ(GetPresetFilePath(readBack), path);
    EXPECT_EQ(Shape(box->PresetMenu()), QStringLiteral("Poster: A2*"));
    EXPECT_TRUE(ManageEntry(QStringLiteral("Rename"))->isEnabled());

    // Saving again under that name asks first; declined, nothing changes.
    const QByteArray before = Bytes(path);
    // The width is changed so that an overwrite would show up: had the file been written despite
    // the No, its bytes would differ.
    gGeneralFilter->CurrentParameters().insert(kWidth, 10.0);
    answers.push_back(QMessageBox::No);
    RunManageCommand(
        QStringLiteral("Save As Preset"), { TypeProperties(QStringLiteral("Poster: A2"), &proposed) });
    // The dialog now proposes the selected preset's name instead of "New Setting".
    EXPECT_EQ(proposed, QStringLiteral("Poster: A2"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
        QStringLiteral(" 'Poster: A2' already exists. Would you like to replace it? This operation "
                       "cannot be undone"));
    EXPECT_EQ(Bytes(path), before);
    // The one event is still that of the first save, so declining sent nothing.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(PresetGroupboxTest, AFailedWriteChangesNothing)
{
    const QString mine = StorePreset(userRoot, QStringLiteral("Mine"), Size(640, 480));
    const QByteArray before = Bytes(mine);
    MakeBox();
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("User: Mine"));
    // Common file systems allow 255 bytes for a file name, so opening a file with this one fails
    // with ENAMETOOLONG.
    const QString tooLong(300, QLatin1Char('x'));

    RunManageCommand(QStringLiteral("Rename"), { TypeProperties(tooLong) });
    RunManageCommand(QStringLiteral("Save As Preset"), { TypeProperties(tooLong) });
    ASSERT_EQ(asked.size(), 2u);
    for (const SettingsMessageBoxRequest& request : asked) {
        // Renaming and saving report a failed write with the same text, naming the full path and
        // the system's reason.
        EXPECT_EQ(request.text,
            QStringLiteral("The file '%1/Size-Presets/%2.f1s' could not be written: %3.")
                .arg(userRoot, tooLong, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))));
        EXPECT_EQ(request.title, GetProductName());
    }
    EXPECT_EQ(Bytes(mine), before);
    // Hidden files are listed too, so a partial or temporary file left by the failed writes would
    // be noticed.
    EXPECT_EQ(QDir(userRoot + QStringLiteral("/Size-Presets")).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Mine.f1s") });
    EXPECT_EQ(box->CurrentReference(), QStringLiteral("User: Mine"));
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Mine"));
    EXPECT_TRUE(events.empty());
}

TEST_F(PresetGroupboxTest, RenameWritesTheNewFileBeforeRemovingTheOld)
{
    const QString mine
        = StorePreset(userRoot, QStringLiteral("Mine"), Size(640, 480), QString(), QStringLiteral("Small"));
    const QString other = StorePreset(userRoot, QStringLiteral("Other"), Size(1, 1));
    const QByteArray otherBytes = Bytes(other);
    MakeBox();
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("User: Mine"));

    // Onto another preset: the question names the preset that would be replaced; No stops.
    answers.push_back(QMessageBox::No);
    RunManageCommand(QStringLiteral("Rename"), { TypeProperties(QStringLiteral("Other")) });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral(" 'Other' already exists.")));
    EXPECT_TRUE(QFileInfo::exists(mine));
    // Declining must leave both files alone: the one to be renamed and the one it would have
    // replaced.
    EXPECT_EQ(Bytes(other), otherBytes);

    QString shown;
    // No answer is queued, because the name is free and no question is expected.
    RunManageCommand(QStringLiteral("Rename"), { TypeProperties(QStringLiteral("Yours"), &shown) });
    EXPECT_EQ(shown, QStringLiteral("Mine"));
    EXPECT_FALSE(QFileInfo::exists(mine));
    const QString yours = userRoot + QStringLiteral("/Size-Presets/Yours.f1s");
    FilterParameters renamed;
    ASSERT_TRUE(SettingsFile::Read(yours, renamed));
    EXPECT_EQ(GetStringParameter(renamed, kSettingName), QStringLiteral("Yours"));
    EXPECT_EQ(GetStringParameter(renamed, kSettingDescription), QStringLiteral("Small"));
    // The values come from the old file: this test puts no width or height into the current
    // parameters. A rename therefore does not save unsaved changes under the new name.
    EXPECT_EQ(renamed.value(kWidth), QVariant(640.0));
    EXPECT_EQ(renamed.value(kHeight), QVariant(480.0));
    EXPECT_EQ(box->CurrentReference(), QStringLiteral("User: Yours"));
    EXPECT_EQ(Shape(box->PresetMenu()), QStringLiteral("Other | Yours*"));
    // Unlike saving, renaming sends no event, although the box's own reference now names the new
    // file.
    EXPECT_TRUE(events.empty());

    // A preset whose file cannot be read is not renamed: its values would be lost.
    ASSERT_TRUE(WriteBytes(yours, "<setting"));
    // No dialog step is passed, because the file is read before the properties dialog would open
    // and the failure ends the command there.
    RunManageCommand(QStringLiteral("Rename"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, QStringLiteral("The preset file could not be read."));
    // The damaged file is left as it was, neither removed nor rewritten.
    EXPECT_EQ(Bytes(yours), QByteArray("<setting"));
}

TEST_F(PresetGroupboxTest, DeleteAsksAndRemovesTheFile)
{
    const QString mine = StorePreset(userRoot, QStringLiteral("Mine"));
    MakeBox();
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("User: Mine"));

    answers.push_back(QMessageBox::No);
    RunManageCommand(QStringLiteral("Delete"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
        QStringLiteral("Are you sure you want to delete 'Mine'? This operation cannot be undone"));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked[0].defaultButton, QMessageBox::Yes);
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_EQ(box->CurrentReference(), QStringLiteral("User: Mine"));

    answers.push_back(QMessageBox::Yes);
    RunManageCommand(QStringLiteral("Delete"));
    EXPECT_FALSE(QFileInfo::exists(mine));
    // With the preset gone no name is left to return to, so the reference says custom twice,
    // unlike "Custom: Poster" after a failed verification.
    EXPECT_EQ(box->CurrentReference(), QStringLiteral("Custom: Custom"));
    EXPECT_EQ(box->PresetCombo()->currentText(), QStringLiteral("Custom"));
    // With no presets at all the menu is just the custom entry and its separator.
    EXPECT_EQ(Shape(box->PresetMenu()), QStringLiteral("Custom (*modified)* | --"));
    EXPECT_FALSE(ManageEntry(QStringLiteral("Delete"))->isEnabled());
    EXPECT_TRUE(events.empty());
}

TEST_F(PresetGroupboxTest, WithoutAUserFolderNothingIsMadeAndSavingFails)
{
    // A data home that cannot hold folders: a file stands where it would be.
    const QString blocked = home.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(WriteBytes(blocked, "x"));
    // This must come before the box is made, because the box looks for the user's presets when it
    // builds its menu.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
    // A precondition for the rest: if a user folder were still found, the checks below would not
    // test its absence.
    ASSERT_TRUE(gGeneralFilter->UserSettingsFolder().isEmpty());
    MakeBox();
    // An empty folder joined with "/Size-Presets" gives a path at the root of the file system, so
    // a box that skipped the check for empty would try to make its folder there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Size-Presets")));
    EXPECT_EQ(Shape(box->PresetMenu()), QStringLiteral("Custom (*modified)* | --"));

    // The properties dialog still opens and takes a name; the missing folder is reported after OK.
    RunManageCommand(QStringLiteral("Save As Preset"), { TypeProperties(QStringLiteral("Mine")) });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
        QStringLiteral("The setting could not be written: there is no folder for user presets."));
    EXPECT_TRUE(events.empty());
}

TEST_F(PresetGroupboxTest, HeaderRowAndManageButton)
{
    MakeBox();
    EXPECT_EQ(box->PresetLabel()->text(), QStringLiteral("Preset: "));
    EXPECT_EQ(box->PresetLabel()->toolTip(), QStringLiteral("Preset for the controls below"));
    // The first text goes to the label and the second becomes the combo's tool tip.
    box->SetPresetLabel(QStringLiteral("Document Size"), QStringLiteral("Select a document size preset"));
    EXPECT_EQ(box->PresetLabel()->text(), QStringLiteral("Document Size"));
    EXPECT_EQ(box->PresetCombo()->toolTip(), QStringLiteral("Select a document size preset"));
    EXPECT_EQ(box->PresetCombo()->focusPolicy(), Qt::NoFocus);
    // The combo holds a single item, the name it displays. The choices are in the popup menu, so
    // the list is not to be read from here.
    EXPECT_EQ(box->PresetCombo()->count(), 1);
    EXPECT_EQ(box->ManageButton()->objectName(), QStringLiteral("managePresetsButton"));
    EXPECT_EQ(box->ManageButton()->toolTip(), QStringLiteral("Manage Presets"));
    QStringList entries;
    for (QAction* action : box->ManageMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries,
        (QStringList {
            QStringLiteral("Save As Preset"), QStringLiteral("Delete"), QStringLiteral("Rename") }));
    // Width is there twice because both controls have it. This is why applying a preset sends it
    // twice.
    EXPECT_EQ(box->GroupParameterKeys(), (QList<int> { kWidth, kWidth, kHeight }));

    // The button shows its picture at its top-left corner and nothing else: where the picture is
    // opaque its pixels, elsewhere the plain background.
    const QImage picture
        = QImage(QStringLiteral(":/icons/manage_preset_mac.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(picture.isNull());
    const QImage shown = box->ManageButton()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_GE(shown.width(), 2);
    // The bottom-right pixel stands for the background, which holds as long as the picture does
    // not reach that corner.
    const QRgb background = shown.pixel(shown.width() - 1, shown.height() - 1);
    int pictured = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const bool inPicture = x < picture.width() && y < picture.height();
            const QRgb own = inPicture ? picture.pixel(x, y) : 0;
            // Fully opaque pixels must match the picture and fully clear ones the background.
            // Pixels in between are blended, so they are not compared.
            if (inPicture && qAlpha(own) == 255) {
                ++pictured;
                EXPECT_EQ(shown.pixel(x, y), own) << x << "," << y;
            } else if (!inPicture || qAlpha(own) == 0) {
                EXPECT_EQ(shown.pixel(x, y), background) << x << "," << y;
            }
        }
    }
    // Without this count a picture with no opaque pixels, or a button too small to show them,
    // would pass the loop with nothing compared.
    EXPECT_GT(pictured, 20);
}

TEST_F(PresetGroupboxTest, DisclosureOfTheBoxIsReportedAndControlsFold)
{
    MakeBox();
    std::vector<bool> reported;
    QObject::connect(box, &PresetGroupbox::disclosureClicked, [&](bool open) { reported.push_back(open); });
    // Closed by default: the always-visible width control stays, the other folds away.
    EXPECT_TRUE(widthControl->isVisible());
    EXPECT_FALSE(sizeControl->isVisible());
    QTest::mouseClick(box->GetDisclosureLayout()->DisclosureButton(), Qt::LeftButton);
    EXPECT_TRUE(sizeControl->isVisible());
    // One click gives exactly one report, and it carries the new state, open, not the one before
    // the click.
    EXPECT_EQ(reported, std::vector<bool> { true });
}

TEST_F(PresetGroupboxTest, BareBoxHasNoMenusAndIgnoresOperations)
{
    // Built directly instead of through MakeBox, so it has no menus or disclosure layout. The
    // calls below must each cope with that; the test passes if they return without touching what
    // is not there.
    PresetGroupbox bare(QStringLiteral("Presets"));
    EXPECT_EQ(bare.title(), QStringLiteral("Presets"));
    EXPECT_EQ(bare.PresetMenu(), nullptr);
    bare.SetValueWithKey(0, QStringLiteral("Factory: Default"));
    bare.MakeModeCustom();
    bare.SavePresetSelected();
    bare.DeletePresetSelected();
    bare.SetPresetLabel(QStringLiteral("x"), QString());
    EXPECT_EQ(bare.GetDisclosureLayout(), nullptr);
}

} // namespace
