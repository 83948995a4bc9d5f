// The setting properties dialog: its rows and texts, the category choice, the name rule and the
// auto-rotate option.
#include "ui/EditSettingsDlg.h"

#include "base/TolvanParameterKeys.h"
#include "ui/SettingsMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using TolvanParameterKeys::kAutoRotate;

// QApplication refers to these for as long as it lives, so they must outlast each test's fixture.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// Every test gets its own application, and message boxes are answered by code instead of being
// shown. Requests collect in one list, which a test must clear between steps if it counts them.
class EditSettingsDlgTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A real message box would wait for a user and hang the test. This answers Ok at once and
        // keeps the request for inspection.
        previous = SetSettingsMessageBoxAnswerer([this](const SettingsMessageBoxRequest& request) {
            asked.push_back(request);
            return QMessageBox::Ok;
        });
    }
    // The installed answerer captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    void TearDown() override { SetSettingsMessageBoxAnswerer(previous); }

    // Finds a widget at any depth by object name and type, so the dialog's object names are part
    // of what these tests rely on. The check is non-fatal because googletest's ASSERT macros need
    // a function returning void. The message names the missing widget.
    template <typename T> static T* Child(const QDialog& dialog, const char* name)
    {
        T* child = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Row, column, row span and column span of a widget in the dialog's grid.
    static std::tuple<int, int, int, int> Cell(const QDialog& dialog, QWidget* widget)
    {
        auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        // These values are returned unchanged for a widget that is not directly in the grid, such
        // as one in a nested layout. No expected cell has row -1, so the comparison then fails.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        const int index = grid->indexOf(widget);
        if (index >= 0)
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        return { row, column, rowSpan, columnSpan };
    }

    // Returns null for an empty cell and for one that holds something other than a label.
    static QLabel* LabelAt(const QDialog& dialog, int row, int column)
    {
        auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        QLayoutItem* item = grid->itemAtPosition(row, column);
        return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    }

    // Declared first so that it is created before, and destroyed after, the other members.
    QApplication application { argc, argv };
    std::vector<SettingsMessageBoxRequest> asked;
    SettingsMessageBoxAnswerer previous;
};

TEST_F(EditSettingsDlgTest, RowsTextsAndTips)
{
    // The last two arguments turn on the category part and the auto-rotate option, in that order.
    // The text before them is the description.
    EditSettingsDlg dialog(nullptr, "Soft", "", { "Portrait" }, "Light", true, true);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings Properties"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // The window follows the layout's size hint and cannot be resized by the user.
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);

    auto* name = Child<QLineEdit>(dialog, "name");
    auto* description = Child<QTextEdit>(dialog, "description");
    auto* autoRotate = Child<QCheckBox>(dialog, "autoRotate");
    auto* ok = Child<QPushButton>(dialog, "ok");
    auto* cancel = Child<QPushButton>(dialog, "cancel");
    // Cells read as row, column, row span, column span. The name covers columns 2 to 4 and so ends
    // at the same column as the category box, which covers 0 to 4.
    EXPECT_EQ(Cell(dialog, name), std::make_tuple(0, 2, 1, 3));
    EXPECT_EQ(Cell(dialog, Child<QGroupBox>(dialog, "category")), std::make_tuple(1, 0, 1, 5));
    EXPECT_EQ(Cell(dialog, description), std::make_tuple(5, 2, 1, 3));
    EXPECT_EQ(Cell(dialog, autoRotate), std::make_tuple(7, 2, 1, 1));
    EXPECT_EQ(Cell(dialog, ok), std::make_tuple(8, 3, 1, 1));
    EXPECT_EQ(Cell(dialog, cancel), std::make_tuple(8, 4, 1, 1));
    // Fatal because the next line dereferences the label.
    ASSERT_NE(LabelAt(dialog, 0, 0), nullptr);
    EXPECT_EQ(LabelAt(dialog, 0, 0)->text(), QStringLiteral("Setting Name:    "));
    EXPECT_EQ(LabelAt(dialog, 5, 0)->text(), QStringLiteral("Description:     "));
    EXPECT_EQ(LabelAt(dialog, 7, 0)->text(), QStringLiteral("Auto-rotate size"));
    // Label and check box carry the same tip, so hovering over either explains the option.
    EXPECT_EQ(LabelAt(dialog, 7, 0)->toolTip(), autoRotate->toolTip());
    EXPECT_EQ(autoRotate->toolTip(),
        QStringLiteral("Automatically rotate the paper size so that it best matches the orientation of the "
                       "original document"));
    EXPECT_EQ(name->toolTip(),
        QStringLiteral("You can edit the setting name here.\nThe setting name is displayed on the Settings tab."));
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(ok->toolTip(), QStringLiteral("Close the dialog and apply changes"));
    EXPECT_EQ(cancel->toolTip(), QStringLiteral("Close the dialog and discard changes"));
    EXPECT_EQ(description->maximumHeight(), 70);
    EXPECT_EQ(description->toPlainText(), QStringLiteral("Light"));

    // Without the option the buttons move up a row; without the category part its box is hidden.
    EditSettingsDlg plain(nullptr, "Soft", "", {}, "", false, false);
    // Searched without a name, so this holds only if no check box was created at all; a hidden one
    // would fail it.
    EXPECT_EQ(plain.findChild<QCheckBox*>(), nullptr);
    // The buttons take row 7, where the option would have been, instead of row 8.
    EXPECT_EQ(Cell(plain, Child<QPushButton>(plain, "ok")), std::make_tuple(7, 3, 1, 1));
    EXPECT_EQ(Cell(plain, Child<QPushButton>(plain, "cancel")), std::make_tuple(7, 4, 1, 1));
    EXPECT_FALSE(plain.HasAutoRotate());
    // Before this call every child is invisible anyway, so the check on the category box would
    // prove nothing.
    plain.show();
    EXPECT_FALSE(Child<QGroupBox>(plain, "category")->isVisible());
    dialog.show();
    EXPECT_TRUE(Child<QGroupBox>(dialog, "category")->isVisible());
}

// The starting choice follows from the category and the list. An empty category selects none, a
// listed one selects its entry, and any other is treated as new and put in the text field.
// Matching respects case: "portrait" is not "Portrait", so it becomes a new category while the
// list stays on its first entry, "Land".
TEST_F(EditSettingsDlgTest, InitialCategoryChoice)
{
    const struct {
        const char* category;
        QStringList categories;
        // Object name of the radio button that must be checked.
        const char* choice;
        const char* listed;
        const char* typed;
        // The choice of an existing category is offered only when there is at least one, whatever
        // the starting category is.
        bool existingEnabled;
        // The list and the text field are enabled only while their own radio button is checked, so
        // at most one of these two flags is true in a row.
        bool listEnabled;
        bool fieldEnabled;
    } rows[] = {
        { "", { "Land", "Portrait" }, "noCategory", "Land", "", true, false, false },
        { "Portrait", { "Land", "Portrait" }, "existingCategory", "Portrait", "", true, true, false },
        { "portrait", { "Land", "Portrait" }, "newCategory", "Land", "portrait", true, false, true },
        { "Sea", {}, "newCategory", "", "Sea", false, false, true },
        { "", {}, "noCategory", "", "", false, false, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.category);
        EditSettingsDlg dialog(nullptr, "Soft", row.category, row.categories, "", true, false);
        EXPECT_TRUE(Child<QRadioButton>(dialog, row.choice)->isChecked());
        auto* list = Child<QComboBox>(dialog, "categoryList");
        EXPECT_EQ(list->currentText(), QString::fromLatin1(row.listed));
        EXPECT_EQ(list->count(), row.categories.size());
        EXPECT_EQ(Child<QLineEdit>(dialog, "newCategoryName")->text(), QString::fromLatin1(row.typed));
        EXPECT_EQ(Child<QRadioButton>(dialog, "existingCategory")->isEnabled(), row.existingEnabled);
        EXPECT_EQ(list->isEnabled(), row.listEnabled);
        EXPECT_EQ(Child<QLineEdit>(dialog, "newCategoryName")->isEnabled(), row.fieldEnabled);
        // A dialog nobody has touched gives back the category it was given, including one that is
        // not in the list.
        EXPECT_EQ(dialog.Category(), QString::fromLatin1(row.category));
    }
}

TEST_F(EditSettingsDlgTest, ChoicesEnableTheirFields)
{
    // Two categories, so that the list has an entry to pick other than the one it starts on.
    EditSettingsDlg dialog(nullptr, "Soft", "", { "Land", "Portrait" }, "", true, false);
    dialog.show();
    auto* list = Child<QComboBox>(dialog, "categoryList");
    auto* field = Child<QLineEdit>(dialog, "newCategoryName");

    QTest::mouseClick(Child<QRadioButton>(dialog, "newCategory"), Qt::LeftButton);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_FALSE(list->isEnabled());
    QTest::keyClicks(field, "Sea");
    EXPECT_EQ(dialog.Category(), QStringLiteral("Sea"));

    QTest::mouseClick(Child<QRadioButton>(dialog, "existingCategory"), Qt::LeftButton);
    EXPECT_TRUE(list->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    // The list starts on "Land" at index 0, so reading "Portrait" shows that the current entry is
    // used and not the initial one.
    list->setCurrentIndex(1);
    EXPECT_EQ(dialog.Category(), QStringLiteral("Portrait"));

    QTest::mouseClick(Child<QRadioButton>(dialog, "noCategory"), Qt::LeftButton);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    // Empty although a name was typed and an entry picked before: the checked button alone decides
    // which source counts.
    EXPECT_EQ(dialog.Category(), QString());
}

TEST_F(EditSettingsDlgTest, NameEmptyAfterTrimmingIsRefused)
{
    EditSettingsDlg dialog(nullptr, "Soft", "", {}, "", true, false);
    dialog.show();
    // focusWidget() returns null while no window of the application is active, so the dialog is
    // activated by hand.
    QApplication::setActiveWindow(&dialog);
    auto* name = Child<QLineEdit>(dialog, "name");
    // The focus starts in the name, its text selected, so typing replaces it.
    EXPECT_EQ(QApplication::focusWidget(), name);
    EXPECT_EQ(name->selectedText(), QStringLiteral("Soft"));

    // The first round types nothing and leaves the field empty. The second types spaces only,
    // which are empty after trimming.
    for (const char* typed : { "", "   " }) {
        SCOPED_TRACE(typed);
        name->clear();
        QTest::keyClicks(name, typed);
        QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        // The request is recorded during the click, so it is here as soon as the click returns.
        // Fatal because the lines below read its first element.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, QStringLiteral("The Name cannot be empty"));
        EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
        EXPECT_EQ(asked[0].title, QStringLiteral("Tolvan"));
        EXPECT_EQ(asked[0].parent, &dialog);
        EXPECT_TRUE(dialog.isVisible());
        // Emptied so that the next round, and the accepted name after it, count only their own
        // requests.
        asked.clear();
    }

    name->clear();
    QTest::keyClicks(name, " Soft ");
    QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Trimming serves only the check for emptiness, so callers receive the spaces as typed.
    EXPECT_EQ(dialog.Name(), QStringLiteral(" Soft ")); // untrimmed

    // The result is still Accepted from the first closing, so reading Rejected below proves that
    // Cancel sets it.
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(EditSettingsDlgTest, AutoRotateFollowsTheSettingAndIsStored)
{
    EditSettingsDlg dialog(nullptr, "Soft", "", {}, "", true, true);
    auto* box = Child<QCheckBox>(dialog, "autoRotate");
    const FilterParameters off { { kAutoRotate, false } };
    const FilterParameters on { { kAutoRotate, true } };

    // The second argument says whether the setting is new. For an existing one the box takes the
    // stored value, and a missing key leaves it unchecked.
    dialog.SetAutoRotateFromParameters(on, false);
    EXPECT_TRUE(box->isChecked());
    dialog.SetAutoRotateFromParameters(off, false);
    EXPECT_FALSE(box->isChecked());
    dialog.SetAutoRotateFromParameters(FilterParameters(), false);
    EXPECT_FALSE(box->isChecked());
    // The parameters hold false here, so the flag for a new setting wins over the stored value.
    dialog.SetAutoRotateFromParameters(off, true); // a new setting starts checked
    EXPECT_TRUE(box->isChecked());

    // Starts as true, so the false read back below must have been written by StoreAutoRotate over
    // an existing key.
    FilterParameters stored = on;
    box->setChecked(false);
    dialog.StoreAutoRotate(stored);
    EXPECT_EQ(stored.value(kAutoRotate), QVariant(false));

    // Without the box nothing is read or stored.
    EditSettingsDlg plain(nullptr, "Soft", "", {}, "", true, false);
    FilterParameters untouched;
    // The key is not added even with a default, so a setting without this option keeps its
    // parameters as they were.
    plain.StoreAutoRotate(untouched);
    EXPECT_TRUE(untouched.isEmpty());
    EXPECT_FALSE(plain.AutoRotate());
}

} // namespace
