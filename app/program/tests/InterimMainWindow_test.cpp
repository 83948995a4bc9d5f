// The interim main window driven as a person would: OK hands the current settings to every image;
// Cancel, Escape, the title bar and the platform's quit command all cancel; each close is reported
// once. Also the colour dialog as the adapters' picker.
#include "app/program/InterimMainWindow.h"

#include "app/StandaloneHostAdapter.h"
#include "app/program/BaseGraphicsApplication.h"
#include "app/program/ColorDialogPicker.h"
#include "settings/GeneralFilter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QApplication keeps references to argc and argv, so they live at namespace scope and outlast
// every application built from them, in the fixture and in the picker test.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

class InterimMainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        imagePath = folder.filePath(QStringLiteral("harbour.tif"));
        TiffSpec spec;
        spec.width = 64;
        spec.height = 48;
        ASSERT_TRUE(WriteTiff(imagePath, spec));
        // The same file goes in twice, giving the images 0 and 1, so a test can tell settings
        // handed to every image from settings handed only to the current one.
        adapter.AddImageFiles({ imagePath, imagePath });
        generalFilter = CreateGeneralFilter(&adapter, 0);
        ASSERT_NE(generalFilter, nullptr);
        // A value of its own keeps the current settings from being empty, so the comparison after
        // OK cannot pass on an image that was handed nothing.
        SetParameter(gGeneralFilter->CurrentParameters(), 0x53456E61, QStringLiteral("Portrait"));

        window = std::dynamic_pointer_cast<InterimMainWindow>(application.CreateMainWindow(nullptr, false));
        ASSERT_NE(window, nullptr);
        // Connected before the window is initialised and shown, so no close goes uncounted.
        QObject::connect(window.get(), &InterimMainWindow::mainWindowClosed, [this] { ++closes; });
        window->Initialize();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // Released here because the member itself would be destroyed only after TearDown, when the
        // filter is already gone.
        window.reset();
        DestroyGeneralFilter(generalFilter);
    }

    // Declared first so that it is built before the other members and destroyed after them; Qt
    // widgets need a living application.
    BaseGraphicsApplication application { argc, argv };
    QTemporaryDir folder;
    QString imagePath;
    StandaloneHostAdapter adapter;
    IGeneralFilter* generalFilter = nullptr;
    std::shared_ptr<InterimMainWindow> window;
    int closes = 0;
};

TEST_F(InterimMainWindowTest, ShowsTheFirstImageAndItsSize)
{
    EXPECT_EQ(adapter.GetCurrentImageID(), 0);
    EXPECT_EQ(window->windowTitle(), "Tolvan 3 - harbour.tif");
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    bool described = false;
    bool pictured = false;
    for (const QLabel* label : labels) {
        // The text and the picture may sit on different labels, so each flag is gathered over all
        // of them. A label without a pixmap returns a null one, whose size does not match.
        described = described || label->text() == QString::fromUtf8("harbour.tif, 64 \u00d7 48 pixels");
        pictured = pictured || label->pixmap(Qt::ReturnByValue).size() == QSize(64, 48);
    }
    EXPECT_TRUE(described);
    EXPECT_TRUE(pictured);
    EXPECT_EQ(window->OkButton()->text(), "OK");
    EXPECT_EQ(window->CancelButton()->text(), "Cancel");
    EXPECT_TRUE(window->OkButton()->isDefault());
}

TEST_F(InterimMainWindowTest, OkHandsTheCurrentSettingsToEveryImage)
{
    QTest::mouseClick(window->OkButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(window->CancelledFlag(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(adapter.GetImageParameters(0), gGeneralFilter->CurrentParameters());
    EXPECT_EQ(adapter.GetImageParameters(1), gGeneralFilter->CurrentParameters());
}

TEST_F(InterimMainWindowTest, EveryOtherWayOutCancels)
{
    // The Cancel button.
    QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    // The window is reused and the count runs on: Cancel 1, Escape 2, OK 3, reject 4, close 5.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(window->CancelledFlag(), 1);
    // Checked before the OK further down, which hands settings to the images.
    EXPECT_TRUE(adapter.GetImageParameters(0).isEmpty());

    // Escape.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(window->CancelledFlag(), 1);

    // The title bar's close button after an OK that was not the last word.
    window->show();
    // Brings the flag back to 0, so the 1 expected after reject has to come from reject itself.
    QTest::mouseClick(window->OkButton(), Qt::LeftButton);
    EXPECT_EQ(window->CancelledFlag(), 0);
    window->show();
    window->reject();
    EXPECT_EQ(window->CancelledFlag(), 1);
    EXPECT_EQ(closes, 4);
    window->show();
    window->close();
    EXPECT_EQ(closes, 5);
    EXPECT_EQ(window->CancelledFlag(), 1);
}

TEST_F(InterimMainWindowTest, ThePlatformsQuitCommandCancelsTheWindow)
{
    // A new event starts out accepted, so finding it unaccepted shows that the application refused
    // it.
    QCloseEvent quit;
    QCoreApplication::sendEvent(&application, &quit);
    EXPECT_FALSE(quit.isAccepted()); // the application does not end by itself
    EXPECT_EQ(closes, 0);
    // The cancel is deferred: sendEvent returns with no close counted, and the window closes only
    // when the event loop runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(window->CancelledFlag(), 1);
    EXPECT_FALSE(window->isVisible());
}

TEST(ColorDialogPickerTest, TheDialogsChoiceOrItsCancel)
{
    BaseGraphicsApplication application(argc, argv);
    ColorDialogPicker picker;
    // PickColor blocks while its dialog is open, so the answer is scheduled beforehand. The
    // function captures itself by reference to rearm the timer, and must therefore outlive each
    // pending shot.
    std::function<void(bool)> answerWhenShown = [&answerWhenShown](bool accept) {
        QTimer::singleShot(1, [accept, &answerWhenShown] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            // The dialog is not up yet, so try again a millisecond later with the same answer.
            if (!dialog) {
                answerWhenShown(accept);
                return;
            }
            if (accept) {
                dialog->setCurrentColor(QColor(12, 34, 56));
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
    };

    QColor colour(200, 100, 50);
    answerWhenShown(false);
    EXPECT_FALSE(picker.PickColor(colour));
    // Cancel must leave the caller's colour untouched, not merely return false.
    EXPECT_EQ(colour, QColor(200, 100, 50));

    answerWhenShown(true);
    EXPECT_TRUE(picker.PickColor(colour));
    EXPECT_EQ(colour, QColor(12, 34, 56));
}

} // namespace
