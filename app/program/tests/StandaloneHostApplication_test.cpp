// The application object in process, as a person drives it: two files accepted or cancelled in the
// window, the box about unusable files, file-open requests, the system's quit command, a window
// that cannot be made, and the top-level failures of a run, each shown after the application
// object is gone.
#include "app/program/StandaloneHostApplication.h"

#include "app/IHostAdapter.h"
#include "app/program/ProgramMain.h"
#include "app/program/StandaloneHostApplicationInitException.h"
#include "base/AlertPresenter.h"
#include "base/RenderException.h"
#include "base/TolvanParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingsFile.h"
#include "testing/ImageFileFixtures.h"
#include "testing/ProgramArguments.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/FilterWindow.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileOpenEvent>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace ImageFileFixtures;

TemporaryHomes* const gHomes = TemporaryHomes::Install();
// Raised here, SIGHUP reaches the program's handler even when the test runs under nohup.
const bool gHangupAtItsDefault = std::signal(SIGHUP, SIG_DFL) != SIG_ERR;

using Arguments = ProgramArguments;

// A run that has not ended 5 s after its start (a passing one needs well under a second) fails the
// test and ends with 99.
void EndTheRunAfter5s(QCoreApplication& application)
{
    QTimer::singleShot(5000, &application, [] {
        ADD_FAILURE() << "the run had not ended 5 s after its start";
        QCoreApplication::exit(99);
    });
}

// Runs action once the application's main window is up with its strip filled (polled on the event
// loop).
void WhenWindowShown(StandaloneHostApplication& application, std::function<void(FilterWindow&)> action)
{
    auto* poll = new QTimer(&application);
    QObject::connect(poll, &QTimer::timeout, [poll, &application, action] {
        auto* const window = qobject_cast<FilterWindow*>(application.MainWindow());
        if (!window || !window->isVisible() || !window->OkButton() || !window->BatchList()
            || window->BatchList()->count() < application.HostAdapter()->GetImageCount())
            return;
        poll->stop();
        poll->deleteLater();
        action(*window);
    });
    poll->start(10);
}

// The application with the generic filter window, which starts every image with the remembered
// setting (the product's editor opens each at its own size).
class GenericWindowApplication : public StandaloneHostApplication {
public:
    using StandaloneHostApplication::StandaloneHostApplication;
    std::shared_ptr<QMainWindow> CreateMainWindow(QWidget* parent, bool) override
    {
        return StandaloneHostApplication::CreateMainWindow(parent, true);
    }
};

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void TearDown() override { StandaloneHostApplication::SetCriticalBoxRunner(nullptr); }

    QString WriteJpeg(const QString& name, int width, int height)
    {
        JpegSpec spec;
        spec.width = width;
        spec.height = height;
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(WriteFile(path, MakeJpeg(spec)));
        return path;
    }

    // Records the application's critical boxes instead of showing them.
    void RecordBoxes()
    {
        StandaloneHostApplication::SetCriticalBoxRunner([this](QWidget*, const QString& text) { boxes << text; });
    }

    QTemporaryDir folder;
    QStringList boxes;
};

TEST_F(ApplicationTest, OkInTheWindowRendersEveryFileOverItsSourceThenQuits)
{
    const QString first = WriteJpeg("first.jpg", 40, 30);
    const QString second = WriteJpeg("second.jpg", 40, 30);
    Arguments arguments({ first, second });
    GenericWindowApplication application(arguments.argc(), arguments.argv());
    EXPECT_TRUE(QFile::exists(":/product_logo.png")) << "the product's resources are registered";
    EXPECT_NE(std::dynamic_pointer_cast<MessageBoxAlertPresenter>(CurrentAlertPresenter()), nullptr);

    // The window starts with the remembered setting, which doubles a 40 x 30 photograph.
    FilterParameters lastUsed;
    lastUsed.insert(TolvanParameterKeys::kWidth, 80.0);
    lastUsed.insert(TolvanParameterKeys::kHeight, 60.0);
    QString text;
    ASSERT_TRUE(SettingsFile::WriteString(text, lastUsed, QStringLiteral("Tolvan")));
    QSettings().setValue(QStringLiteral("FilterDialog/Tolvan/last used"), text);
    QSettings().sync();

    WhenWindowShown(application, [](FilterWindow& window) { QTest::mouseClick(window.OkButton(), Qt::LeftButton); });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_EQ(application.HostAdapter()->GetImageCount(), 2);
    for (const QString& path : { first, second }) {
        const JpegInfo rendered = ReadJpeg(path);
        EXPECT_EQ(rendered.width, 80) << path.toStdString();
        EXPECT_EQ(rendered.height, 60) << path.toStdString();
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no other file";
}

TEST_F(ApplicationTest, CancelInTheWindowOrTheQuitCommandChangesNoFile)
{
    const QString image = WriteJpeg("image.jpg", 40, 30);
    const QByteArray before = ReadFile(image);
    // Closed by the user the run ends with 0; told to end by a signal, as cancelled (130).
    struct Way {
        const char* what;
        std::function<void(FilterWindow&)> close;
        int exitCode;
    };
    const std::vector<Way> ways = {
        { "Cancel", [](FilterWindow& window) { QTest::mouseClick(window.CancelButton(), Qt::LeftButton); }, 0 },
        { "the title bar's close", [](FilterWindow& window) { window.close(); }, 0 },
        { "SIGTERM", [](FilterWindow&) { std::raise(SIGTERM); }, 130 },
        { "SIGINT", [](FilterWindow&) { std::raise(SIGINT); }, 130 },
        { "SIGHUP", [](FilterWindow&) { std::raise(SIGHUP); }, 130 },
        // A box over the window waits for a person; the signal closes it without a choice.
        { "SIGTERM under a box",
            [](FilterWindow& window) {
                QTimer::singleShot(0, [] { std::raise(SIGTERM); });
                QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Replace it?"),
                    QMessageBox::Yes | QMessageBox::No, &window);
                box.setDefaultButton(QMessageBox::Yes);
                EXPECT_NE(box.exec(), QMessageBox::Yes);
            },
            130 },
    };
    for (const auto& [what, close, exitCode] : ways) {
        SCOPED_TRACE(what);
        Arguments arguments({ image });
        StandaloneHostApplication application(arguments.argc(), arguments.argv());
        EndTheRunAfter5s(application);
        bool cancelled = false;
        QObject::connect(&application, &StandaloneHostApplication::filterDialogCanceled, [&] { cancelled = true; });
        WhenWindowShown(application, close);
        const int code = application.exec();
        // A run that hung has failed already; the ways after it would only wait as long again.
        if (code == 99)
            return;
        EXPECT_EQ(code, exitCode);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(ReadFile(image), before);
    }
}

// An exception out of a slot ends the run with -1 and the photograph as it was, whichever way the
// window was on its way out: cancelled, or accepted with its close still going on (the
// application releases the window a little later, when the failure is already known).
TEST_F(ApplicationTest, AnExceptionWhileTheWindowEndsNeverWritesThePhotograph)
{
    const QString image = WriteJpeg("image.jpg", 40, 30);
    const QByteArray before = ReadFile(image);
    const std::vector<std::pair<const char*, std::function<void(FilterWindow&)>>> ways = {
        // The button's clicked signal, queued: a click through the button's own press handling
        // would carry the exception through the toolkit's frames, which are built without
        // unwinding and so keep what they hold (a leak the sanitizer reports).
        { "Cancel",
            [](FilterWindow& window) {
                QObject::connect(&window, &FilterWindow::rerunFilterComingSoon,
                    [] { throw std::runtime_error("slot failure"); });
                QMetaObject::invokeMethod(window.CancelButton(), "clicked", Qt::QueuedConnection);
            } },
        { "OK",
            [](FilterWindow& window) {
                QObject::connect(&window, &FilterWindow::mainWindowClosed,
                    [] { throw std::runtime_error("slot failure"); });
                QTest::mouseClick(window.OkButton(), Qt::LeftButton);
            } },
        { "an idle window",
            [](FilterWindow& window) {
                QTimer::singleShot(0, &window, [] { throw std::runtime_error("slot failure"); });
            } },
    };
    for (const auto& [what, end] : ways) {
        SCOPED_TRACE(what);
        Arguments arguments({ image });
        StandaloneHostApplication application(arguments.argc(), arguments.argv());
        EndTheRunAfter5s(application);
        bool accepted = false;
        QObject::connect(
            &application, &StandaloneHostApplication::filterDialogAccepted, [&] { accepted = true; });
        WhenWindowShown(application, end);
        const int code = application.exec();
        // A run that hung has failed already; the ways after it would only wait as long again.
        if (code == 99)
            return;
        EXPECT_EQ(code, -1);
        EXPECT_NE(application.PendingFailure(), nullptr);
        // A loop that runs after the failed one (a box that the code below a nested loop opens
        // next) delivers what the failed loop left behind, the window's deferred release among it.
        QEventLoop later;
        QTimer::singleShot(100, &later, &QEventLoop::quit);
        later.exec();
        EXPECT_FALSE(accepted);
        EXPECT_EQ(ReadFile(image), before);
    }
}

// A box that one of the window's own methods runs (an unreadable batch file's, say) is still on
// the stack when the window is closed from inside it: the window lives until the box has
// returned, then goes as usual.
TEST_F(ApplicationTest, AWindowClosedUnderItsOwnBoxLivesUntilTheBoxReturns)
{
    const QString image = WriteJpeg("image.jpg", 40, 30);
    Arguments arguments({ image });
    StandaloneHostApplication application(arguments.argc(), arguments.argv());
    bool cancelled = false;
    QObject::connect(&application, &StandaloneHostApplication::filterDialogCanceled, [&] { cancelled = true; });
    bool aliveAfterBox = false;
    WhenWindowShown(application, [&](FilterWindow& window) {
        const QPointer<FilterWindow> guard(&window);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Batch"), QStringLiteral("A file cannot be read."));
        // Inside the box's loop: the window is cancelled, and the box stays up well past the
        // application's first attempt to release the window.
        QTimer::singleShot(0, &window, [&window] { QTest::mouseClick(window.CancelButton(), Qt::LeftButton); });
        QTimer::singleShot(100, &box, &QMessageBox::accept);
        box.exec();
        aliveAfterBox = !guard.isNull();
    });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_TRUE(aliveAfterBox);
    EXPECT_TRUE(cancelled);
}

TEST_F(ApplicationTest, UnusableFilesAreNamedInOneBoxAndTheOthersOpen)
{
    const QString first = WriteJpeg("first.jpg", 16, 16);
    const QString picture = folder.filePath("picture.png");
    ASSERT_TRUE(WriteFile(picture, "a png"));
    const QString second = WriteJpeg("second.jpg", 16, 16);
    RecordBoxes();

    Arguments arguments({ first, picture, second });
    StandaloneHostApplication application(arguments.argc(), arguments.argv());
    EXPECT_EQ(boxes, QStringList { "Cannot process these files, they are in the wrong file format:\n\npicture.png\n" });
    EXPECT_EQ(application.InputFiles(), (QStringList { first, second }));
    WhenWindowShown(application, [](FilterWindow& window) { window.reject(); });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_EQ(application.HostAdapter()->GetImageCount(), 2);
}

TEST_F(ApplicationTest, OnlyUnusableFilesQuitAfterTheBox)
{
    const QString picture = folder.filePath("picture.png");
    ASSERT_TRUE(WriteFile(picture, "a png"));
    RecordBoxes();
    Arguments arguments({ picture });
    StandaloneHostApplication application(arguments.argc(), arguments.argv());
    bool windowShown = false;
    application.SetWindowShownRecord(&windowShown);
    EXPECT_EQ(boxes, QStringList { "Cannot process these files, they are in the wrong file format:\n\npicture.png\n"
                                   "\nThere is no image left to open." });
    EXPECT_EQ(application.exec(), 1);
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(application.HostAdapter(), nullptr) << "no mode was started";
}

// Files that cannot be opened, wherever they stand in the list, are named with the system's
// reason in the one box, and the window opens on the others.
TEST_F(ApplicationTest, FilesThatCannotBeOpenedAreNamedWithTheirReasonAndTheOthersOpen)
{
    const QString first = WriteJpeg("first.jpg", 16, 16);
    const QString second = WriteJpeg("second.jpg", 16, 16);
    const QString missing = folder.filePath("missing.jpg");
    // Below a file: unreachable even for root.
    const QString below = first + "/inner.jpg";
    const QString picture = folder.filePath("picture.png");
    ASSERT_TRUE(WriteFile(picture, "a png"));
    RecordBoxes();

    Arguments arguments({ missing, first, "-f:" + below, picture, second });
    StandaloneHostApplication application(arguments.argc(), arguments.argv());
    EXPECT_EQ(boxes,
        QStringList { "Cannot open these files:\n\n" + missing + ": No such file or directory\n" + below
            + ": Not a directory\n\nCannot process these files, they are in the wrong file format:\n\npicture.png\n" });
    EXPECT_EQ(application.InputFiles(), (QStringList { first, second }));
    WhenWindowShown(application, [](FilterWindow& window) { window.reject(); });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_EQ(application.HostAdapter()->GetImageCount(), 2);
}

TEST_F(ApplicationTest, WithNoFileLeftToOpenTheRunSaysSoAndEndsWithOne)
{
    const QString missing = folder.filePath("missing.jpg");
    RecordBoxes();
    Arguments arguments({ missing });
    StandaloneHostApplication application(arguments.argc(), arguments.argv());
    bool windowShown = false;
    application.SetWindowShownRecord(&windowShown);
    EXPECT_EQ(boxes, QStringList { "Cannot open these files:\n\n" + missing
                                   + ": No such file or directory\n\nThere is no image left to open." });
    EXPECT_EQ(application.exec(), 1);
    EXPECT_FALSE(windowShown);
}

// Files whose content cannot be loaded, all there is: the one box names each of them and says that
// nothing is left, with no window behind it, and the run ends with 1 as for files that are missing.
TEST_F(ApplicationTest, WhenNoFileCanBeLoadedTheRunSaysSoWithoutAWindowAndEndsWithOne)
{
    const QString garbage = folder.filePath("garbage.jpg");
    ASSERT_TRUE(WriteFile(garbage, "not a photograph"));
    const QString empty = folder.filePath("empty.tif");
    ASSERT_TRUE(WriteFile(empty, ""));
    bool windowBehindTheBox = true;
    StandaloneHostApplication* running = nullptr;
    StandaloneHostApplication::SetCriticalBoxRunner([&](QWidget*, const QString& text) {
        boxes << text;
        windowBehindTheBox = running->MainWindow() && running->MainWindow()->isVisible();
    });
    Arguments arguments({ garbage, empty });
    StandaloneHostApplication application(arguments.argc(), arguments.argv());
    running = &application;
    bool windowShown = false;
    application.SetWindowShownRecord(&windowShown);
    ModalWidgetDriver driver;
    EndTheRunAfter5s(application);
    EXPECT_EQ(application.exec(), 1);
    EXPECT_FALSE(windowShown);
    EXPECT_FALSE(windowBehindTheBox);
    EXPECT_EQ(driver.AllShown().size(), 0u) << "one box for all of it";
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Unable to load '" + garbage + "'")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("Unable to load '" + empty + "'")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith("\n\nThere is no image left to open.")) << boxes[0].toStdString();
}

// A photograph whose content cannot be loaded, first or later in the list: after its warning the
// strip and the preview show the others, the first of them current, and OK writes each of them
// at the size shown for it; the run ends with 1, since not every photograph given was written.
TEST_F(ApplicationTest, AFileThatCannotBeLoadedLeavesTheStripWhereverItStands)
{
    for (const bool garbageFirst : { true, false }) {
        SCOPED_TRACE(garbageFirst ? "garbage first" : "garbage second");
        const QString photo = WriteJpeg("photo.jpg", 40, 30);
        const QString garbage = folder.filePath("garbage.jpg");
        ASSERT_TRUE(WriteFile(garbage, "not a photograph"));
        Arguments arguments(garbageFirst ? QStringList { garbage, photo } : QStringList { photo, garbage });
        StandaloneHostApplication application(arguments.argc(), arguments.argv());
        ModalWidgetDriver driver;
        bool windowBehindTheBox = true;
        driver.Then([&](QWidget* box) {
            windowBehindTheBox = application.MainWindow() && application.MainWindow()->isVisible();
            ModalWidgetDriver::PressButton(box, QStringLiteral("OK"));
        });
        int rows = -1;
        QString current;
        WhenWindowShown(application, [&](FilterWindow& window) {
            // Once the warning has been answered and the strip is down to the photograph.
            auto* settle = new QTimer(&window);
            QObject::connect(settle, &QTimer::timeout, [&, settle] {
                if (driver.AllShown().empty() || QApplication::activeModalWidget() || window.BatchList()->count() != 1)
                    return;
                settle->stop();
                rows = window.BatchList()->count();
                IHostAdapter* const host = application.HostAdapter();
                current = QFileInfo(host->GetImagePath(host->GetCurrentImageID())).fileName();
                QTest::mouseClick(window.OkButton(), Qt::LeftButton);
            });
            settle->start(10);
        });
        EXPECT_EQ(application.exec(), 1);
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(current, "photo.jpg");
        ASSERT_EQ(driver.AllShown().size(), 1u);
        EXPECT_TRUE(driver.AllShown()[0].text.contains("garbage.jpg")) << driver.AllShown()[0].text.toStdString();
        // First in the list it is loaded before the window is shown: its box comes alone. Second,
        // it is read for its thumbnail, in front of the finished window.
        EXPECT_EQ(windowBehindTheBox, !garbageFirst);
        const JpegInfo written = ReadJpeg(photo);
        EXPECT_EQ(written.width, 40);
        EXPECT_EQ(written.height, 30);
    }
}

TEST_F(ApplicationTest, FileOpenRequestsAddFoldersAndSupportedFilesAndRefuseOthers)
{
    const QString image = WriteJpeg("image.jpg", 16, 16);
    WriteJpeg("more/one.jpg", 16, 16);
    WriteJpeg("more/two.JPEG", 16, 16);
    const QString single = WriteJpeg("single.jpg", 16, 16);
    const QString text = folder.filePath("notes.txt");
    ASSERT_TRUE(WriteFile(text, "notes"));

    Arguments arguments({ image });
    StandaloneHostApplication application(arguments.argc(), arguments.argv());
    // Before the start slot there is no adapter: the request is dropped.
    QFileOpenEvent early(single);
    EXPECT_TRUE(QCoreApplication::sendEvent(&application, &early));

    ModalWidgetDriver driver;
    driver.ThenPress(QMessageBox::Ok);
    int countAfterRequests = 0;
    QTimer done;
    WhenWindowShown(application, [&](FilterWindow& window) {
        QCoreApplication::postEvent(&application, new QFileOpenEvent(folder.filePath("more")));
        QCoreApplication::postEvent(&application, new QFileOpenEvent(single));
        QCoreApplication::postEvent(&application, new QFileOpenEvent(text));
        // Once the box of the unsupported file has been answered, the window is closed.
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (driver.AllShown().empty() || QApplication::activeModalWidget())
                return;
            done.stop();
            countAfterRequests = application.HostAdapter()->GetImageCount();
            window.reject();
        });
        done.start(10);
    });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_EQ(countAfterRequests, 1 + 2 + 1);
    QStringList paths;
    for (const int id : application.HostAdapter()->GetImageIDs())
        paths << QFileInfo(application.HostAdapter()->GetImagePath(id)).fileName();
    EXPECT_EQ(paths, (QStringList { "image.jpg", "one.jpg", "two.JPEG", "single.jpg" }));
    ASSERT_EQ(driver.AllShown().size(), 1u);
    EXPECT_EQ(driver.AllShown()[0].title, "Tolvan");
    EXPECT_EQ(driver.AllShown()[0].text, "Cannot process this file, wrong file format:\n\nnotes.txt");
    EXPECT_EQ(driver.AllShown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(driver.UnexpectedCount(), 0);
}

// A window that cannot be made.
class FailingWindowApplication : public StandaloneHostApplication {
public:
    using StandaloneHostApplication::StandaloneHostApplication;
    std::shared_ptr<QMainWindow> CreateMainWindow(QWidget*, bool) override
    {
        throw std::runtime_error("no window today");
    }
};

TEST_F(ApplicationTest, AWindowThatCannotBeMadeIsReportedAndEndsTheRunWithOne)
{
    const QString image = WriteJpeg("image.jpg", 16, 16);
    RecordBoxes();
    Arguments arguments({ image });
    FailingWindowApplication application(arguments.argc(), arguments.argv());
    bool failed = false;
    QObject::connect(&application, &StandaloneHostApplication::filterDialogFailed, [&] { failed = true; });
    EXPECT_EQ(application.exec(), 1);
    EXPECT_TRUE(failed);
    EXPECT_EQ(boxes, QStringList { "The operation failed." });
}

// ---------------------------------------------------------------------------------------------
// Top-level failures

struct Shown {
    QString text;
    bool windowShown = false;
    bool applicationGone = false;
};

// Runs the program with a slot that throws once the event loop runs.
Shown RunWithThrowingSlot(const std::function<void()>& thrower, int& result, const QStringList& extra = {})
{
    Shown shown;
    Arguments arguments(QStringList { "-no-ui" } + extra);
    ProgramHooks hooks;
    hooks.constructed = [&](StandaloneHostApplication& application) {
        QTimer::singleShot(0, &application, thrower);
    };
    hooks.alert = [&](const QString& text, bool windowShown) {
        shown.text = text;
        shown.windowShown = windowShown;
        shown.applicationGone = QCoreApplication::instance() == nullptr;
    };
    result = RunTolvanApp(arguments.argc(), arguments.argv(), hooks);
    return shown;
}

TEST(TopLevelFailure, EachKindIsShownByItsRowAfterTheApplicationIsGone)
{
    const QString runtimeText = "   A general error occurred at runtime. Please try again.";
    const struct {
        const char* what;
        std::function<void()> thrower;
        QString expected;
    } cases[] = {
        { "runtime error", [] { throw std::runtime_error("Coms are broken"); }, "Coms are broken" + runtimeText },
        { "runtime error without text", [] { throw std::runtime_error(""); }, runtimeText },
        { "out of memory", [] { throw std::bad_alloc(); },
            "Application ran out of memory. Please reduce the size of your image or install more memory. If you "
            "are using a 32-bit OS, upgrade to a 64-bit OS." },
        { "render exception", [] { throw RenderException(); },
            "A general error occurred while starting the application.  Reinstalling may fix the problem." },
        { "not an exception class", [] { throw 7; },
            "A general error occurred while starting the application.  Reinstalling may fix the problem." },
        { "start step's own", [] { throw StandaloneHostApplicationInitException("The folder is gone."); },
            "The folder is gone." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        const Shown shown = RunWithThrowingSlot(c.thrower, result);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(shown.text, c.expected);
        EXPECT_TRUE(shown.applicationGone);
        EXPECT_FALSE(shown.windowShown);
    }
}

TEST(TopLevelFailure, AWindowlessRunWritesTheAlertLineHeadedByTheCompany)
{
    testing::internal::CaptureStderr();
    ShowTopLevelAlert("   A general error occurred at runtime. Please try again.", false);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "Quorvane:    A general error occurred at runtime. Please try again.\n");
}

} // namespace
