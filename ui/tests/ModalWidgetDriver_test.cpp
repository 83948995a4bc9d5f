// The test helper that answers modal widgets: boxes, dialogs and menus it answers, and the ones
// it closes because the test did not expect them or left them open.
#include "testing/ui/ModalWidgetDriver.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both sit at
// namespace scope and outlive every fixture.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

class ModalWidgetDriverTest : public testing::Test {
protected:
    // Declared first because members are built in this order and destroyed in reverse: the widget
    // below needs a living QApplication at both ends.
    QApplication application { argc, argv };
    ModalWidgetDriver driver;
    QWidget parent;
};

TEST_F(ModalWidgetDriverTest, AnswersABoxAndRecordsWhatItShowed)
{
    QMessageBox box(QMessageBox::Question, "Title", "Replace it?", QMessageBox::Yes | QMessageBox::No, &parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Queued before exec(), which blocks until the box is closed; an answer given after it would
    // come too late.
    driver.ThenPress(QMessageBox::No);
    EXPECT_EQ(box.exec(), QMessageBox::No);

    ASSERT_EQ(driver.AllShown().size(), 1u);
    const ModalWidgetDriver::Shown& shown = driver.AllShown()[0];
    EXPECT_EQ(shown.className, QStringLiteral("QMessageBox"));
    EXPECT_EQ(shown.title, QStringLiteral("Title"));
    EXPECT_EQ(shown.text, QStringLiteral("Replace it?"));
    EXPECT_EQ(shown.icon, QMessageBox::Question);
    EXPECT_EQ(shown.defaultButton, QStringLiteral("Yes"));
    EXPECT_EQ(shown.parent, &parent);
    EXPECT_TRUE(shown.buttons.contains("No"));
    EXPECT_EQ(driver.Pending(), 0);
    EXPECT_EQ(driver.UnexpectedCount(), 0);
}

TEST_F(ModalWidgetDriverTest, PressesADialogButtonAndChoosesAMenuEntry)
{
    QDialog dialog(&parent);
    // The ampersand marks the shortcut letter. The driver is asked for "Apply" below, so its match
    // leaves the ampersand out.
    auto* apply = new QPushButton("&Apply", &dialog);
    (new QVBoxLayout(&dialog))->addWidget(apply);
    // A plain push button does not end a dialog. This connection turns the press into accept(),
    // which makes exec() return Accepted.
    QObject::connect(apply, &QPushButton::clicked, &dialog, &QDialog::accept);
    driver.ThenPress(QStringLiteral("Apply"));
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);

    QMenu menu;
    int triggered = 0;
    menu.addAction("First");
    // The separator is an action of the menu too, yet menuEntries lists two entries only.
    menu.addSeparator();
    QAction* second = menu.addAction("Second", [&] { ++triggered; });
    driver.ThenChooseMenuEntry("Second");
    EXPECT_EQ(menu.exec(QPoint(10, 10)), second);
    EXPECT_EQ(triggered, 1);
    ASSERT_EQ(driver.AllShown().size(), 2u);
    EXPECT_EQ(driver.AllShown()[1].menuEntries, QStringList({ "First", "Second" }));
    EXPECT_EQ(driver.UnexpectedCount(), 0);
}

TEST_F(ModalWidgetDriverTest, ClosesWhatNoActionWaitsForOrWhatStaysOpen)
{
    QDialog surprise(&parent);
    // Nothing is queued here, so the driver has to end exec() by itself. Rejected shows that it
    // closes the dialog instead of accepting it.
    EXPECT_EQ(surprise.exec(), QDialog::Rejected);
    EXPECT_TRUE(driver.AllShown()[0].unexpected);

    QDialog stuck(&parent);
    driver.Then([](QWidget*) {}); // presses nothing
    EXPECT_EQ(stuck.exec(), QDialog::Rejected);
    EXPECT_TRUE(driver.AllShown()[1].leftOpen);
    // One for the dialog no action waited for and one for the dialog its action left open: both
    // kinds go into the same count.
    EXPECT_EQ(driver.UnexpectedCount(), 2);
}

} // namespace
