// The upgrade as the preferences run it: no box when an automatic run finds nothing, the real
// report box otherwise (its title, layout and text), closed by a click on OK, and the cursor.
#include "ui/UserSettingsUpgrade.h"

#include "settings/GeneralFilter.h"
#include "settings/SettingsUpgrade.h"
#include "settings/tests/SettingsTestSupport.h"
#include "ui/SettingsUpgradeReportDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace SettingsTestSupport;

// QApplication keeps a reference to argc and reads argv for as long as it lives, so these have
// static storage and outlast the application object of each test.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// What the report box showed when it came up.
struct SeenBox {
    QString title;
    QString text;
    // Only compared with the address of the fixture's widget, never dereferenced.
    QWidget* parent = nullptr;
    Qt::WindowFlags flags;
    bool readOnly = false;
    bool okAboveView = false;
    bool okAtTheRight = false;
    int viewWidth = 0;
    bool cursorRestored = false;
};

// UpgradeUserSettings blocks while its box is open, so the test body cannot inspect the box
// itself. A timer does it from inside the box's event loop, stores a SeenBox and clicks OK; the
// test then checks the record after the call returns.
class UserSettingsUpgradeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        const QString config = home.filePath(QStringLiteral("config"));
        // The environment, the QSettings path and the application names are set before
        // CreateGeneralFilter, so that paths derived from them fall inside the temporary home.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("tolvan3"));
        // Nothing creates this folder, so the share directory names a place that does not exist.
        qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(home.filePath(QStringLiteral("no-factory"))));
        generalFilter = CreateGeneralFilter(nullptr, 0);
        ASSERT_NE(generalFilter, nullptr);

        // Looks for the box as the event loop of its exec() runs, then clicks OK like a person.
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            // Null both when no modal widget is up and when it is of another type; the timer
            // simply tries again at its next tick.
            auto* box = qobject_cast<SettingsUpgradeReportDialog*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (!boxes.empty()) { // the click did not close it
                // Ends exec() from code, so the test goes on instead of hanging.
                box->reject();
                return;
            }
            SeenBox seen;
            seen.title = box->windowTitle();
            seen.text = box->ReportView()->toPlainText();
            seen.parent = box->parentWidget();
            seen.flags = box->windowFlags();
            seen.readOnly = box->ReportView()->isReadOnly();
            // geometry() is relative to the parent widget, so comparing the two rectangles relies
            // on the button and the view sharing one parent.
            const QRect ok = box->OkButton()->geometry();
            const QRect view = box->ReportView()->geometry();
            // bottom() is the last row inside the rectangle: a button at y 0 with height 20 gives
            // 19, so a view starting at 20 passes.
            seen.okAboveView = ok.bottom() < view.top();
            // Allows two pixels of slack at the right edge; the width limit rejects a button
            // stretched across the row. For a view at x 0 and 450 wide, the button must reach x
            // 447 and be at most 224 wide.
            seen.okAtTheRight = ok.right() >= view.right() - 2 && ok.width() < view.width() / 2;
            seen.viewWidth = view.width();
            seen.cursorRestored = QGuiApplication::overrideCursor() == nullptr;
            // Stored before the click, because the click can close the box, and a non-empty list
            // is what tells the next tick that OK was already tried.
            boxes.push_back(seen);
            QTest::mouseClick(box->OkButton(), Qt::LeftButton);
        });
        watcher.start(10);
    }

    void TearDown() override
    {
        watcher.stop();
        DestroyGeneralFilter(generalFilter);
        qunsetenv("TOLVAN_SHARE_DIR");
    }

    // Declared first so that it is built before the widget and the timer and destroyed after them;
    // a QWidget needs a living QApplication.
    QApplication application { argc, argv };
    QTemporaryDir home;
    IGeneralFilter* generalFilter = nullptr;
    const ScopedSystemLocale locale { QStringLiteral("en_US") };
    QWidget parent;
    QTimer watcher;
    std::vector<SeenBox> boxes;
};

TEST_F(UserSettingsUpgradeTest, AutomaticRunWithNothingToDoShowsNoBox)
{
    EXPECT_FALSE(UpgradeUserSettings(&parent, gGeneralFilter->GetFilter().get()));
    QTest::qWait(50); // a box would have been seen by now
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(UserSettingsImported());
}

TEST_F(UserSettingsUpgradeTest, ButtonRunShowsTheReportBox)
{
    // With the flag already set, the run counts as asked for, so it reports even when it finds
    // nothing.
    SetUserSettingsImported(true);
    EXPECT_FALSE(UpgradeUserSettings(&parent, gGeneralFilter->GetFilter().get()));
    ASSERT_EQ(boxes.size(), 1u);
    const SeenBox& box = boxes.front();
    EXPECT_EQ(box.title, QStringLiteral("Tolvan"));
    EXPECT_EQ(box.text, QStringLiteral("Results for folder \"Tolvan\":\nNo new settings were found."));
    EXPECT_EQ(box.parent, &parent);
    EXPECT_TRUE(box.flags & Qt::WindowTitleHint);
    EXPECT_TRUE(box.flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(box.flags & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(box.readOnly);
    EXPECT_TRUE(box.okAboveView);
    EXPECT_TRUE(box.okAtTheRight);
    EXPECT_GE(box.viewWidth, 450);
    EXPECT_TRUE(box.cursorRestored);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(UserSettingsUpgradeTest, WrittenSettingsAreReportedAndAnswered)
{
    // The file name is appended below without a separator, so the returned path has to end with
    // one.
    const QString legacy = gGeneralFilter->GetFilter()->LegacySettingsFolder(QStringLiteral("Tolvan"));
    ASSERT_TRUE(QDir().mkpath(legacy));
    const QString fixture = QDir::cleanPath(
        QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../../settings/tests/data/legacy/Soft.f1s"));
    ASSERT_TRUE(QFile::copy(fixture, legacy + QStringLiteral("Soft.f1s")));

    // The imported flag is not set here: an automatic run also shows the box once it has written
    // something.
    EXPECT_TRUE(UpgradeUserSettings(&parent, gGeneralFilter->GetFilter().get()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().text,
        QStringLiteral(
            "Results for folder \"Tolvan\":\nThe following settings were automatically upgraded:\n\n"
            "Soft.f1s\n\n"));
}

} // namespace
