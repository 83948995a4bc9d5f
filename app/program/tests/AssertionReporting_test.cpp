// The application's assertion handler with real threads and real boxes: the console line, the
// box on the GUI thread, workers forwarded one at a time, "No" for the rest of the process, the
// windowless run and the native alert before the application object exists.
//
// "No" mutes the process for good, so the tests run in this order and the one that answers "No"
// comes last.
#include "app/program/AssertionReporting.h"

#include "app/program/BaseGraphicsApplication.h"
#include "base/AlertPresenter.h"
#include "base/DebugUtil.h"
#include "testing/TemporaryHomes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

TemporaryHomes* const gHomes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// The application object, made on first use and destroyed after the last test.
class ApplicationHolder : public testing::Environment {
public:
    static BaseGraphicsApplication& Get()
    {
        if (!application)
            application = new BaseGraphicsApplication(argc, argv);
        return *application;
    }
    void TearDown() override
    {
        delete application;
        application = nullptr;
    }

private:
    static inline BaseGraphicsApplication* application = nullptr;
};

testing::Environment* const gApplicationHolder = testing::AddGlobalTestEnvironment(new ApplicationHolder);

BaseGraphicsApplication& Application()
{
    return ApplicationHolder::Get();
}

class RecordingAlertPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        requests.push_back(request);
        return 0;
    }
    std::vector<AlertRequest> requests;
};

struct ShownBox {
    QString title;
    QString text;
    QString informativeText;
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Watches for assertion boxes from the GUI thread's event loop (also inside a box's own loop),
// records each, notes the most that were open at once, and presses a button in each once
// `ready` allows it.
class BoxWatcher {
public:
    // The button to press in the n-th box (0-based); Yes when the list is shorter. NoButton
    // closes the box without a button, as a termination signal closes it.
    std::vector<QMessageBox::StandardButton> answers;
    std::function<bool()> ready = [] { return true; };
    // Timer turns a box stays open after `ready`, so that a faulty second box could appear.
    int settleTurns = 10;

    std::vector<ShownBox> shown;
    int mostOpenAtOnce = 0;

    BoxWatcher()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
        timer.start();
    }

private:
    void Poll()
    {
        std::vector<QMessageBox*> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible())
                open.push_back(box);
        }
        mostOpenAtOnce = std::max(mostOpenAtOnce, static_cast<int>(open.size()));
        for (QMessageBox* box : open) {
            // Boxes come and go at the same address, so a seen one carries a mark.
            if (!box->property("seenByWatcher").toBool()) {
                box->setProperty("seenByWatcher", true);
                ShownBox record;
                record.title = box->windowTitle();
                record.text = box->text();
                record.informativeText = box->informativeText();
                for (QAbstractButton* button : box->buttons())
                    record.buttons << button->text().remove(QLatin1Char('&'));
                if (box->defaultButton())
                    record.defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
                record.icon = box->icon();
                shown.push_back(record);
                turnsOpen = 0;
            }
        }
        if (open.empty() || !ready() || ++turnsOpen < settleTurns)
            return;
        const size_t index = shown.size() - 1;
        const QMessageBox::StandardButton answer = index < answers.size() ? answers[index] : QMessageBox::Yes;
        if (answer == QMessageBox::NoButton)
            open.front()->reject();
        else
            QTest::mouseClick(open.front()->button(answer), Qt::LeftButton);
    }

    QTimer timer;
    int turnsOpen = 0;
};

// Two worker threads that assert at the same moment, at lines 1 and 2 of "worker.cpp".
class TwoFailingWorkers {
public:
    TwoFailingWorkers()
    {
        for (unsigned line : { 1u, 2u }) {
            threads.emplace_back(QThread::create([this, line] {
                ++waiting;
                while (waiting.load() < 2)
                    QThread::yieldCurrentThread();
                DebugUtil::Instance().assertFailed("worker.cpp", line, "Work", nullptr);
                ++done;
            }));
        }
        for (auto& thread : threads)
            thread->start();
    }
    ~TwoFailingWorkers()
    {
        for (auto& thread : threads)
            thread->wait();
    }
    bool BothAsserting() const { return waiting.load() == 2; }
    // Turns the GUI thread's events until both workers are through; false when they never were.
    bool Finish()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (done.load() < 2) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        for (auto& thread : threads)
            thread->wait();
        return true;
    }

private:
    std::atomic<int> waiting { 0 };
    std::atomic<int> done { 0 };
    std::vector<std::unique_ptr<QThread>> threads;
};

std::string Line(unsigned line, const char* file, const char* function)
{
    return "Assertion failed on line " + std::to_string(line) + " in file " + file + " (function " + function
        + ").";
}

// The assertion lines of captured console output, in order (the platform plug-in may add others).
std::vector<std::string> AssertionLines(const std::string& console)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < console.size()) {
        size_t end = console.find('\n', start);
        if (end == std::string::npos)
            end = console.size();
        const std::string line = console.substr(start, end - start);
        if (line.rfind("Assertion failed", 0) == 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST(AssertionReporting, BeforeTheApplicationObjectTheNativeAlertAnswers)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    auto presenter = std::make_shared<RecordingAlertPresenter>();
    SetAlertPresenter(presenter);
    testing::internal::CaptureStderr();
    AssertFailedHandler("early.cpp", 3, "Start", nullptr);
    const std::string console = testing::internal::GetCapturedStderr();
    SetAlertPresenter(nullptr);

    EXPECT_EQ(console, Line(3, "early.cpp", "Start") + "\n");
    ASSERT_EQ(presenter->requests.size(), 1u);
    EXPECT_TRUE(presenter->requests.front().informativeText.contains(QStringLiteral("early.cpp")));
}

TEST(AssertionReporting, GuiThreadBoxWithEmptyTextsForNullPointers)
{
    Application();
    BoxWatcher watcher;
    int answer = 0;
    testing::internal::CaptureStderr();
    AssertFailedHandler(nullptr, 7, nullptr, &answer);
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(AssertionLines(console), Lines { "Assertion failed on line 7 in file  (function )." });
    ASSERT_EQ(watcher.shown.size(), 1u);
    const ShownBox& box = watcher.shown.front();
    EXPECT_EQ(box.text, QStringLiteral("Assertion failed on line 7 in file  (function )."));
    EXPECT_EQ(box.informativeText, QStringLiteral("Continue viewing failed assertions?"));
    EXPECT_EQ(box.title, QStringLiteral("tolvan3"));
    EXPECT_EQ(box.buttons.size(), 2); // "Debugger" only with a debugger attached
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("Yes")));
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("No")));
    EXPECT_EQ(box.defaultButton, QStringLiteral("Yes"));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(answer, kAssertAnswerYes);
}

// A box closed without a button (a termination signal) answers No, as every question does.
TEST(AssertionReporting, ABoxClosedWithoutAnAnswerIsNo)
{
    Application();
    BoxWatcher watcher;
    watcher.answers = { QMessageBox::NoButton };
    int answer = 0;
    AssertFailedHandler("closed.cpp", 9, "Ended", &answer);
    ASSERT_EQ(watcher.shown.size(), 1u);
    EXPECT_EQ(answer, kAssertAnswerNo);
}

TEST(AssertionReporting, WorkersFailingTogetherAreShownOneAfterTheOther)
{
    Application();
    InstallAssertFailedHandler();
    BoxWatcher watcher;
    testing::internal::CaptureStderr();
    {
        TwoFailingWorkers workers;
        watcher.ready = [&workers] { return workers.BothAsserting(); };
        ASSERT_TRUE(workers.Finish());
    }
    const std::string console = testing::internal::GetCapturedStderr();

    ASSERT_EQ(watcher.shown.size(), 2u);
    EXPECT_EQ(watcher.mostOpenAtOnce, 1);
    EXPECT_NE(watcher.shown[0].text, watcher.shown[1].text);
    for (const ShownBox& box : watcher.shown)
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Assertion failed on line "))) << qPrintable(box.text);
    // Each written once, on the GUI thread when its box came up.
    Lines lines = AssertionLines(console);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines { Line(1, "worker.cpp", "Work"), Line(2, "worker.cpp", "Work") })) << console;
}

TEST(AssertionReporting, WindowlessRunOnlyWritesTheConsoleLine)
{
    Application();
    InstallAssertFailedHandler();
    SetAssertionBoxesShown(false);
    BoxWatcher watcher;
    int answer = 0;
    testing::internal::CaptureStderr();
    AssertFailedHandler("quiet.cpp", 5, "Batch", &answer);
    {
        TwoFailingWorkers workers;
        ASSERT_TRUE(workers.Finish());
    }
    const std::string console = testing::internal::GetCapturedStderr();
    SetAssertionBoxesShown(true);

    EXPECT_TRUE(watcher.shown.empty());
    EXPECT_EQ(answer, kAssertAnswerYes);
    Lines lines = AssertionLines(console);
    ASSERT_EQ(lines.size(), 3u) << console;
    EXPECT_EQ(lines[0], Line(5, "quiet.cpp", "Batch"));
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines[1], Line(1, "worker.cpp", "Work"));
    EXPECT_EQ(lines[2], Line(2, "worker.cpp", "Work"));
}

// Last: "No" holds for the rest of the process.
TEST(AssertionReporting, NoStopsEveryLaterBoxButNotTheGuiThreadsConsoleLine)
{
    Application();
    InstallAssertFailedHandler();
    BoxWatcher watcher;
    watcher.answers = { QMessageBox::No };
    {
        TwoFailingWorkers workers;
        watcher.ready = [&workers] { return workers.BothAsserting(); };
        ASSERT_TRUE(workers.Finish());
    }
    EXPECT_EQ(watcher.shown.size(), 1u);

    testing::internal::CaptureStderr();
    QV_ASSERT(1 + 1 == 3);
    const unsigned assertLine = __LINE__ - 1;
    {
        TwoFailingWorkers workers; // no longer forwarded, so not written either
        ASSERT_TRUE(workers.Finish());
    }
    const std::string console = testing::internal::GetCapturedStderr();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    EXPECT_EQ(watcher.shown.size(), 1u);
    EXPECT_EQ(AssertionLines(console), Lines { Line(assertLine, __FILE__, __func__) }) << console;
}

} // namespace
