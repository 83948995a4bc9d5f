// The QMessageBox presenter: a box on the GUI thread of a widget application, a stderr line elsewhere.
#include "base/PlatformHelpers.h"
#include "ui/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

struct SeenBox {
    QString text;
    QString informativeText;
    QStringList buttons;
};

// Waits for the modal box, records it and clicks the button titled buttonText.
void ClickWhenShown(const QString& buttonText, SeenBox* seen)
{
    QTimer::singleShot(10, [buttonText, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ClickWhenShown(buttonText, seen);
            return;
        }
        seen->text = box->text();
        seen->informativeText = box->informativeText();
        for (QAbstractButton* button : box->buttons()) {
            seen->buttons << button->text();
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == buttonText) {
                button->click();
                return;
            }
        }
    });
}

} // namespace

TEST(MessageBoxAlertPresenter, WithoutWidgetApplicationWritesOneLine)
{
    QCoreApplication application(argc, argv);
    MessageBoxAlertPresenter presenter;
    AlertRequest request;
    request.messageText = "Headline";
    request.informativeText = "Body";
    request.buttons = QStringList { "Yes", "No" };
    testing::internal::CaptureStderr();
    EXPECT_EQ(presenter.Present(request), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Headline: Body\n");
}

TEST(MessageBoxAlertPresenter, ShowsABoxAndAnswersTheButtonIndex)
{
    QApplication application(argc, argv);
    MessageBoxAlertPresenter::Install();

    SeenBox seen;
    ClickWhenShown("No", &seen);
    AlertRequest request;
    request.messageText = "Assertion failed. Continue displaying assertions?";
    request.informativeText = "details";
    request.buttons = QStringList { "Yes", "No", "Debug" };
    EXPECT_EQ(CurrentAlertPresenter()->Present(request), 1);
    EXPECT_EQ(seen.text, request.messageText);
    EXPECT_EQ(seen.informativeText, "details");
    EXPECT_EQ(seen.buttons.size(), 3);

    SeenBox plain;
    ClickWhenShown("OK", &plain);
    DisplayAlert("", "Only a message", 0);
    EXPECT_EQ(plain.informativeText, "Only a message");
    EXPECT_TRUE(plain.text.isEmpty());
    EXPECT_EQ(plain.buttons, QStringList { "OK" });

    // A worker thread never opens a box: it falls back to the console.
    std::atomic<int> workerAnswer { -1 };
    QThread* worker = QThread::create([&] {
        testing::internal::CaptureStderr();
        workerAnswer = CurrentAlertPresenter()->Present(request);
        testing::internal::GetCapturedStderr();
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(workerAnswer.load(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    SetAlertPresenter(nullptr);
}
