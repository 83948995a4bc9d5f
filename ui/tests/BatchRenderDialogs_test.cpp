// The stand-alone batch's progress window and its error box, driven offscreen as a person would.
#include "ui/RenderErrorsDialog.h"
#include "ui/StandAloneProgressAbort.h"

#include "app/ProductIdentity.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// At namespace scope because QApplication refers to argc and argv throughout its life, and each
// test builds an application of its own.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

class BatchRenderDialogsTest : public testing::Test {
protected:
    QApplication application { argc, argv };
};

// Layouts give the children their final geometry only once the window is shown, so tests that
// compare positions call this first. A failed ASSERT leaves only this helper; the calling test
// goes on.
void ShowAndSettle(QWidget& widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

TEST_F(BatchRenderDialogsTest, OneImageHasOneBarSeveralHaveTheImageBarAboveTheOverallBar)
{
    // The constructor's flag says whether there are several images. With false there is no overall
    // bar, and OverallBar() is null.
    StandAloneProgressAbort single(false);
    ShowAndSettle(single);
    EXPECT_EQ(single.findChildren<QProgressBar*>().size(), 1);
    EXPECT_EQ(single.OverallBar(), nullptr);
    single.SetOverallProgress(0.5); // no bar: nothing happens

    StandAloneProgressAbort several(true);
    ShowAndSettle(several);
    ASSERT_EQ(several.findChildren<QProgressBar*>().size(), 2);
    ASSERT_NE(several.OverallBar(), nullptr);
    EXPECT_LT(several.ImageBar()->geometry().bottom(), several.OverallBar()->geometry().top());
    EXPECT_LT(several.OverallBar()->geometry().bottom(), several.CancelButton()->geometry().top());
    // No progress shown before the first report.
    EXPECT_LT(several.ImageBar()->value(), several.ImageBar()->minimum());
    // A QProgressBar whose value lies below its minimum counts as reset and shows no percentage,
    // which sets "nothing reported yet" apart from a reported 0 %.
    EXPECT_LT(several.OverallBar()->value(), several.OverallBar()->minimum());

    // A title bar without buttons, at least 250 by 50, Cancel centred below the bars.
    EXPECT_TRUE(several.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(several.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_GE(several.width(), 250);
    EXPECT_GE(several.height(), 50);
    EXPECT_EQ(several.CancelButton()->text(), QStringLiteral("Cancel"));
    // One pixel of tolerance, because the centres are whole numbers and an odd and an even width
    // cannot share one exactly.
    EXPECT_NEAR(several.CancelButton()->geometry().center().x(), several.rect().center().x(), 1);
}

TEST_F(BatchRenderDialogsTest, BarsShowTheFractionInWholePercentTruncated)
{
    StandAloneProgressAbort dialog(true);
    struct Case {
        double fraction;
        int shown;
    };
    // Truncating keeps 100 for finished work: 0.999 shows 99, where rounding would show 100. The
    // order matters for -0.25: both bars stand at 100 by then, and QProgressBar ignores a value
    // outside its range, so an unlimited -25 would leave 100 standing instead of 0.
    for (const Case c : { Case { 0.0, 0 }, Case { 0.5, 50 }, Case { 0.999, 99 }, Case { 1.0, 100 },
             Case { 1.5, 100 }, Case { -0.25, 0 } }) {
        dialog.SetProgress(c.fraction);
        dialog.SetOverallProgress(c.fraction);
        EXPECT_EQ(dialog.ImageBar()->value(), c.shown) << c.fraction;
        EXPECT_EQ(dialog.OverallBar()->value(), c.shown) << c.fraction;
    }
}

TEST_F(BatchRenderDialogsTest, CancelAsksToStopOnceAndKeepsTheWindow)
{
    StandAloneProgressAbort dialog(false);
    ShowAndSettle(dialog);
    EXPECT_FALSE(dialog.ShouldAbort());
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.ShouldAbort());
    // The second click must not take the request back: once set, ShouldAbort() stays true. The
    // window stays open and the button enabled meanwhile.
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.ShouldAbort());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.CancelButton()->isEnabled());
}

TEST_F(BatchRenderDialogsTest, EscapeClosesTheWindowWithoutCancelling)
{
    StandAloneProgressAbort dialog(true);
    ShowAndSettle(dialog);
    dialog.SetProgress(0.4);
    // Escape only hides the dialog. The object lives on, so progress can still be reported to it,
    // and ShouldAbort() stays false because only the Cancel button asks for a stop.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.ShouldAbort());
    // Reports still land after the window is gone.
    dialog.SetProgress(0.8);
    EXPECT_EQ(dialog.ImageBar()->value(), 80);
}

TEST_F(BatchRenderDialogsTest, ErrorBoxShowsTheWholeLogBelowAnOkButton)
{
    const QString log
        = QStringLiteral("Unable to load '/p/a.jpg': The file could not be read.\n"
                         "Unable to render '/p/b.jpg': Ran out of memory.\n"
                         "Unable to save '/p/c.tif'. Please verify that it is a valid TIFF image.\n");
    RenderErrorsDialog dialog(log);
    ShowAndSettle(dialog);
    EXPECT_EQ(dialog.windowTitle(), GetProductName());
    // The comparison is exact, down to the line break after the last entry, so the box may neither
    // trim nor reformat the log.
    EXPECT_EQ(dialog.LogView()->toPlainText(), log);
    EXPECT_TRUE(dialog.LogView()->isReadOnly());
    EXPECT_GE(dialog.LogView()->width(), 450);
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("OK"));
    // The button sits above the log, with its left edge in the right half of the window's log
    // area.
    EXPECT_LT(dialog.OkButton()->geometry().bottom(), dialog.LogView()->geometry().top());
    EXPECT_GT(dialog.OkButton()->geometry().left(), dialog.LogView()->geometry().center().x());

    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(BatchRenderDialogsTest, PresenterRunsTheBoxModallyUntilOk)
{
    const QString log = QStringLiteral("Unable to render '/p/b.jpg'.\n");
    QString seen;
    bool wasModal = false;
    // Polls until the box is up, so that it is answered however soon it appears.
    QTimer answer;
    answer.setInterval(5);
    // ShowErrorLog does not return until the box is answered, so the answer has to come from a
    // timer that fires inside the box's own event loop. The cast gives null while no modal widget
    // is up or it is of another type, and the next tick tries again.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<RenderErrorsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the click, so that no later tick answers a second time. What the test
        // needs is copied out here, while the dialog surely exists, and compared after the call
        // has returned.
        answer.stop();
        seen = dialog->LogView()->toPlainText();
        wasModal = dialog->isModal();
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    answer.start();
    DialogErrorLogPresenter().ShowErrorLog(log);
    EXPECT_EQ(seen, log);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // From a worker thread no box is opened: the log goes to the console, a line per entry.
    std::string written;
    // The lambda writes to the test's local variables by reference, so they may be read only after
    // wait() has reported the thread's end.
    QThread* const worker = QThread::create([&] {
        testing::internal::CaptureStderr();
        DialogErrorLogPresenter().ShowErrorLog(log + QStringLiteral("Unable to save '/p/c.tif'.\n"));
        written = testing::internal::GetCapturedStderr();
    });
    worker->start();
    // The limit keeps a worker that hangs from hanging the whole test run. The early return skips
    // the delete on purpose: destroying a QThread that is still running aborts the program.
    if (!worker->wait(10000)) {
        // Left running: it waits in a box of its own, which is the fault.
        ADD_FAILURE() << "the worker had not returned after 10 s";
        return;
    }
    delete worker;
    EXPECT_EQ(written, "Unable to render '/p/b.jpg'.\nUnable to save '/p/c.tif'.\n");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
