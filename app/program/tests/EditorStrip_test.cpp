// The batch strip as a user meets it when a file given after the first good one turns out not to
// be a photograph: the box that names it comes over the window, and the strip no longer shows it.
#include "app/program/tests/EditorRun.h"

#include "testing/TemporaryHomes.h"

#include <QListWidgetItem>
#include <QPushButton>
#include <QMessageBox>

#include <gtest/gtest.h>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace editor_run;
using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

class EditorStrip : public EditorRun { };

// The names of the strip's items that can be seen.
QStringList ShownNames(MultipleThumbnailsWidget& strip)
{
    QStringList names;
    for (int row = 0; row < strip.count(); ++row) {
        if (!strip.isRowHidden(row))
            names << strip.item(row)->toolTip();
    }
    return names;
}

TEST_F(EditorStrip, AFileThatFailsToLoadLeavesTheStripBeforeItsBox)
{
    const QString garbage = folder.filePath(QStringLiteral("garbage.jpg"));
    ASSERT_TRUE(WriteFile(garbage, "not a photograph"));
    QStringList shownDuringBox;
    QString boxText;
    const int code = RunEditor(
        [&](TolvanDialog& dialog) {
            MultipleThumbnailsWidget& strip = *dialog.BatchList();
            boxes->Then([&](QWidget* box) {
                shownDuringBox = ShownNames(strip);
                boxText = static_cast<QMessageBox*>(box)->text() + static_cast<QMessageBox*>(box)->informativeText();
                ModalWidgetDriver::PressButton(box, QStringLiteral("OK"));
            });
            // The strip's thumbnails are made a tick at a time; the failing file's comes soon.
            EXPECT_TRUE(ProcessEventsUntil([&] { return !boxes->AllShown().empty(); }, 5000)) << "no box named the file";
            EXPECT_TRUE(ProcessEventsUntil([&] { return strip.count() == 1; }));
            EXPECT_EQ(ShownNames(strip), QStringList { "photo.jpg" });
            QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        },
        { garbage });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(boxText.contains("garbage.jpg")) << boxText.toStdString();
    EXPECT_EQ(shownDuringBox, QStringList { "photo.jpg" }) << "the strip showed the failed file under its box";
    EXPECT_EQ(ReadFile(photograph), original);
}

} // namespace
