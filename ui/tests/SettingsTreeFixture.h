// The settings trees as the filter window stacks them (factory over user, in a splitter), over
// a real process-wide filter object and a fake host, with the settings folders, the preference
// store and the locale in a temporary home. Message boxes are answered through the settings
// seam; the properties dialog and menus by a ModalWidgetDriver.
#pragma once

#include "base/ParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingDragPayload.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "settings/tests/SettingsTestSupport.h"
#include "testing/FakeHostAdapter.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/EditSettingsDlg.h"
#include "ui/SettingsMessageBox.h"
#include "ui/SettingsTreeWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this hook up by its fixed name, hence the C linkage. Each line of the
    // returned text is one suppression, matched against the module, function and source file names
    // in a leak's stack.
    return "leak:libqoffscreen.so\n";
}

namespace SettingsTreeTesting {

using namespace ParameterKeys;
using namespace SettingsTestSupport;

// QApplication takes the count by reference and keeps using it, so it must outlive the application
// object. A function static does, and an inline function gives the whole program one copy.
inline int& ArgumentCount()
{
    static int count = 1;
    return count;
}

// The strings sit in writable static arrays because Qt may edit the argument list and keeps
// pointers into it. The list ends in a null pointer, which is not part of the count of 1.
inline char** Arguments()
{
    static char name[] = "test";
    static char* arguments[] = { name, nullptr };
    return arguments;
}

// What a run of the properties dialog showed, and what the test types into it.
struct PropertiesShown {
    QString name;
    QString choice; // "None", "Existing" or "New"
    QString existing; // the list's current text
    QString typedCategory;
    // Filled by appending, in list order, so a struct used for two dialog runs would hold both
    // lists; pass a fresh one for each run.
    QStringList categories;
    QString description;
    // Stays empty when the dialog has no such check box, which tells "absent" from "unchecked".
    std::optional<bool> autoRotate;
};

// An unset optional leaves its field as the dialog showed it, while a set but empty string clears
// the field. With cancel set, none of the other members is used.
struct PropertiesInput {
    std::optional<QString> name;
    enum class Category { Keep, None, Existing, New } category = Category::Keep;
    QString categoryText; // the entry to choose, or the text to type
    std::optional<QString> description;
    std::optional<bool> autoRotate;
    bool cancel = false;
};

// Goes through key events rather than setText, so the field reacts as it does to a user,
// textEdited included. The old text is deleted first and separately because an empty text sends no
// keys at all and would otherwise leave it standing.
inline void TypeInto(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// An action for the driver: notes what the dialog shows, types the input as a person would and
// presses OK or Cancel.
inline ModalWidgetDriver::Action FillProperties(PropertiesInput input, PropertiesShown* shown = nullptr)
{
    // The driver runs this later, when the dialog is up, so the input is copied in. The shown
    // struct is only pointed to and must live until then.
    return [input, shown](QWidget* widget) {
        auto* dialog = qobject_cast<EditSettingsDlg*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
        auto* list = dialog->findChild<QComboBox*>(QStringLiteral("categoryList"));
        auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("newCategoryName"));
        auto* description = dialog->findChild<QTextEdit*>(QStringLiteral("description"));
        auto* autoRotate = dialog->findChild<QCheckBox*>(QStringLiteral("autoRotate"));
        auto* none = dialog->findChild<QRadioButton*>(QStringLiteral("noCategory"));
        auto* existing = dialog->findChild<QRadioButton*>(QStringLiteral("existingCategory"));
        auto* fresh = dialog->findChild<QRadioButton*>(QStringLiteral("newCategory"));
        if (shown) {
            shown->name = name->text();
            // "New" is the remaining case: it is reported whenever neither of the other two
            // buttons is checked.
            shown->choice = none->isChecked() ? "None" : existing->isChecked() ? "Existing" : "New";
            shown->existing = list->currentText();
            shown->typedCategory = typed->text();
            for (int i = 0; i < list->count(); ++i)
                shown->categories << list->itemText(i);
            shown->description = description->toPlainText();
            if (autoRotate)
                shown->autoRotate = autoRotate->isChecked();
        }
        // Comes after the state is noted, so a cancelled run still reports what the dialog showed.
        if (input.cancel) {
            ModalWidgetDriver::PressButton(dialog, QStringLiteral("Cancel"));
            return;
        }
        if (input.name)
            TypeInto(name, *input.name);
        switch (input.category) {
        case PropertiesInput::Category::Keep:
            break;
        case PropertiesInput::Category::None:
            QTest::mouseClick(none, Qt::LeftButton);
            break;
        case PropertiesInput::Category::Existing:
            QTest::mouseClick(existing, Qt::LeftButton);
            // The match is exact and case-sensitive. A text that is not in the list gives index
            // -1, which leaves the list with no current entry.
            list->setCurrentIndex(list->findText(input.categoryText));
            break;
        case PropertiesInput::Category::New:
            // The button is clicked before the typing, so the text arrives even if the field takes
            // input only while its button is chosen.
            QTest::mouseClick(fresh, Qt::LeftButton);
            TypeInto(typed, input.categoryText);
            break;
        }
        if (input.description) {
            description->selectAll();
            QTest::keyClick(description, Qt::Key_Delete);
            // Line feeds are typed as the Return key.
            const QStringList lines = input.description->split(QLatin1Char('\n'));
            // Return goes between lines, not after each one: "a\nb" types a, Return, b, and "a\n"
            // types a, Return. An empty description splits into one empty line, so the field just
            // stays cleared.
            for (int i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    QTest::keyClick(description, Qt::Key_Return);
                QTest::keyClicks(description, lines.at(i));
            }
        }
        // Space toggles the box, so it is pressed only when the present state differs from the
        // wanted one.
        if (input.autoRotate && autoRotate && autoRotate->isChecked() != *input.autoRotate)
            QTest::keyClick(autoRotate, Qt::Key_Space);
        ModalWidgetDriver::PressButton(dialog, QStringLiteral("OK"));
    };
}

// Google Test builds a new object of this class for each test, so the application, temporary home,
// filter and event list are never shared between tests. Tests store their files first or later as
// they need, call MakeTrees for the widgets, then read events, asked and the trees.
class SettingsTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The folders are redirected before the filter is created, so that it finds the temporary
        // ones from its first lookup on.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        // QSettings works out its default paths once per process, so the environment variable
        // alone would not move the store for a second test in the same run.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath(QStringLiteral("config")));
        factoryRoot = home.filePath(QStringLiteral("factory"));
        ASSERT_TRUE(QDir().mkpath(factoryRoot + QStringLiteral("/Tolvan")));
        qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(factoryRoot));

        generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
        // The same filter as its concrete class, which gives the tests the signals and calls that
        // the interface pointer is not used for here. It is read only after creation has
        // succeeded.
        object = gGeneralFilter;
        userRoot = object->UserSettingsFolder();
        ASSERT_FALSE(userRoot.isEmpty());
        ASSERT_TRUE(QDir().mkpath(userRoot + QStringLiteral("/Tolvan")));
        // The connection has no context object and captures the fixture, so it lasts until the
        // filter is destroyed; TearDown does that while events still exists.
        QObject::connect(object, &GeneralFilter::newSettingLoaded, [this] { events.push_back("filter:loaded"); });

        previousAnswerer = SetSettingsMessageBoxAnswerer([this](const SettingsMessageBoxRequest& request) {
            asked.push_back(request);
            // Answers are used up in order and then default to OK: with No and Yes queued, three
            // boxes get No, Yes, OK. Each request is recorded either way, so a test can check that
            // no extra box was asked.
            if (answers.empty())
                return QMessageBox::Ok;
            const QMessageBox::StandardButton answer = answers.front();
            answers.pop_front();
            return answer;
        });
        // Events made by hand belong to no running drag and so have no source widget of their own;
        // a test names one through dropSource. It reads as null once that object is deleted.
        previousLookup = SetDropSourceLookup([this](const QDropEvent&) { return dropSource.data(); });
    }

    void TearDown() override
    {
        // The trees go first, with their splitter, then the model they view, and the filter that
        // the model was built on last. From here factory and user point to deleted widgets.
        splitter.reset();
        library.reset();
        // Both hooks capture this fixture, so the earlier ones are put back before it is
        // destroyed.
        SetDropSourceLookup(previousLookup);
        SetSettingsMessageBoxAnswerer(previousAnswerer);
        DestroyGeneralFilter(generalFilter);
        qunsetenv("TOLVAN_SHARE_DIR");
        EXPECT_EQ(driver.Pending(), 0) << "a dialog or menu the test expected never appeared";
        EXPECT_EQ(driver.UnexpectedCount(), 0) << "a dialog or menu appeared that the test did not expect";
    }

    // Stores a setting with English texts (and any others given) under its library file name,
    // or under fileName when given. Returns the path.
    QString Store(const QString& root, const QString& category, const QString& name,
        const QString& description = QString(), FilterParameters values = ProductDefaults(),
        const QString& fileName = QString())
    {
        // Existing translations are kept: the maps are read from the values, given their en_US
        // entry and written back. A missing map starts out empty, and an en_US text already
        // present is replaced.
        QVariantMap names = values.value(kLocalizedSettingNames).toMap();
        QVariantMap categories = values.value(kLocalizedCategoryNames).toMap();
        QVariantMap descriptions = values.value(kLocalizedDescriptions).toMap();
        names.insert(QStringLiteral("en_US"), name);
        categories.insert(QStringLiteral("en_US"), category);
        descriptions.insert(QStringLiteral("en_US"), description);
        values.insert(kLocalizedSettingNames, names);
        values.insert(kLocalizedCategoryNames, categories);
        values.insert(kLocalizedDescriptions, descriptions);
        // With an explicit fileName the category and name go only into the file's contents, so a
        // test can store a file whose name disagrees with them.
        const QString path = fileName.isEmpty() ? SettingFilePath(category, name, root, QStringLiteral("Tolvan"))
                                                : root + QStringLiteral("/Tolvan/") + fileName;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
        EXPECT_TRUE(SettingsFile::Write(path, values, QStringLiteral("Tolvan")));
        return path;
    }

    // Builds both trees as the filter window does, two views of one library, and shows them.
    void MakeTrees(const QString& folderName = QStringLiteral("Tolvan"))
    {
        // On a second call this assignment deletes the old trees while their old model still
        // exists; the next line then replaces the model.
        splitter = std::make_unique<QSplitter>(Qt::Vertical);
        library = std::make_unique<SettingsLibraryModel>(object);
        factory = new SettingsTreeWidget(SettingsTreeWidget::FactoryTree, false, library.get());
        user = new SettingsTreeWidget(SettingsTreeWidget::UserTree, true, library.get());
        factory->SetFilterFolder(folderName);
        user->SetFilterFolder(folderName);
        // The splitter becomes the parent and owner of both trees; the raw pointers only borrow
        // them.
        splitter->addWidget(factory);
        splitter->addWidget(user);
        splitter->setChildrenCollapsible(false);
        splitter->resize(320, 700);
        // The trees must be shown and laid out, since clicks, drags and menus are aimed at real
        // item rectangles.
        splitter->show();
        QApplication::setActiveWindow(splitter.get());
        // Connected after the folders are set, so whatever the trees emit while first filling is
        // not in events.
        Listen(factory, "factory");
        Listen(user, "user");
    }

    // Both trees and the filter write to the same list, so a test can check the order across them,
    // for instance "user:undo" before "filter:loaded". A save is recorded with its name, as in
    // "user:saved Warm".
    void Listen(SettingsTreeWidget* tree, const std::string& label)
    {
        QObject::connect(tree, &SettingsTreeWidget::AddUndoStep, [this, label] { events.push_back(label + ":undo"); });
        QObject::connect(tree, &SettingsTreeWidget::SettingLoadedFromControl,
            [this, label] { events.push_back(label + ":fromControl"); });
        QObject::connect(tree, &SettingsTreeWidget::SettingSaved,
            [this, label](const QString& name) { events.push_back(label + ":saved " + name.toStdString()); });
    }

    // The tree as one line: "A | B | Cat[x, y]".
    static QString Shape(const QTreeWidget* tree)
    {
        QStringList top;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = tree->topLevelItem(i);
            // An item without children is written as a bare name, so an empty category looks the
            // same as a setting outside any category.
            if (item->childCount() == 0) {
                top << item->text(0);
                continue;
            }
            QStringList children;
            for (int j = 0; j < item->childCount(); ++j)
                children << item->child(j)->text(0);
            top << item->text(0) + "[" + children.join(", ") + "]";
        }
        return top.join(" | ");
    }

    // Scrolls first, because an item out of view has a rectangle outside the viewport and a click
    // there would miss it. Scrolling also expands collapsed parents, so the call can change the
    // tree's state.
    static QPoint Centre(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        tree->scrollToItem(item);
        return tree->visualItemRect(item).center();
    }

    // A point of the viewport below every item.
    static QPoint EmptySpace(QTreeWidget* tree) { return QPoint(20, tree->viewport()->height() - 4); }

    static void Click(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        // Sent to the viewport, not the tree: item rectangles are in viewport coordinates and that
        // is the widget which receives the mouse.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(tree, item));
    }

    // Opens the tree's context menu over the item and chooses an entry; the dialogs the command
    // then runs get the follow-up actions.
    void RunContextCommand(SettingsTreeWidget* tree, QTreeWidgetItem* item, const QString& entry,
        std::vector<ModalWidgetDriver::Action> followUps = {})
    {
        // Everything is queued before the menu opens, because a modal menu or dialog holds up the
        // event call until it closes. TearDown fails the test if a queued action was never used.
        driver.ThenChooseMenuEntry(entry);
        for (ModalWidgetDriver::Action& action : followUps)
            driver.Then(std::move(action));
        OpenContextMenu(tree, item);
    }

    static void OpenContextMenu(SettingsTreeWidget* tree, QTreeWidgetItem* item)
    {
        const QPoint at = Centre(tree, item);
        // The event carries the point twice, in viewport coordinates to find the item and in
        // screen coordinates to place the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &event);
    }

    // Sends enter, move and (with drop) drop events of a setting drag to the tree at `at`.
    // Answers whether the move was accepted.
    static bool DragOver(SettingsTreeWidget* tree, const QByteArray& payload, const QPoint& at, bool drop)
    {
        // The events hold only a pointer to this data, so it is declared first and outlives them.
        QMimeData data;
        data.setData(QLatin1String(SettingDragPayload::kMimeType), payload);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        // The drop is sent even when the move was refused, which a real drag would not do; this
        // lets a test check that the tree itself turns it down. The result covers enter and move
        // only, so the drop's effect must be read from the tree, the files or events.
        if (drop) {
            QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &dropped);
        }
        return enter.isAccepted() && move.isAccepted();
    }

    // Builds the bytes without a drag having started, so a test can also describe a setting that
    // no tree shows.
    static QByteArray Payload(
        SettingDragPayload::Source source, const QString& category, const QString& name, const QString& path)
    {
        SettingDragPayload payload;
        payload.source = source;
        payload.category = category;
        payload.name = name;
        payload.path = path;
        return payload.Encode();
    }

    FilterParameters Current() const { return object->CurrentParameters(); }
    QString CurrentName() const { return GetStringParameter(object->CurrentParameters(), kSettingName); }
    // Compares whole entries: "user:saved" does not count "user:saved Warm".
    int Count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

    // Members in order of construction: the application first, the trees last.
    QApplication application { ArgumentCount(), Arguments() };
    ModalWidgetDriver driver;
    QTemporaryDir home;
    QString factoryRoot;
    QString userRoot;
    FakeHostAdapter host;
    IGeneralFilter* generalFilter = nullptr;
    GeneralFilter* object = nullptr;
    // In place before SetUp creates the filter, and the same locale under which Store writes its
    // texts, so the trees show the names a test passed in.
    ScopedSystemLocale locale { QStringLiteral("en_US") };
    std::vector<std::string> events;
    std::vector<SettingsMessageBoxRequest> asked;
    std::deque<QMessageBox::StandardButton> answers;
    QPointer<QObject> dropSource;
    SettingsMessageBoxAnswerer previousAnswerer;
    DropSourceLookup previousLookup;
    std::unique_ptr<SettingsLibraryModel> library;
    std::unique_ptr<QSplitter> splitter;
    // Null until MakeTrees runs.
    SettingsTreeWidget* factory = nullptr;
    SettingsTreeWidget* user = nullptr;
};

} // namespace SettingsTreeTesting
