// The application as the filter plug-in's tests run it: TolvanApp's own start, plus a hand that
// answers the main window's dialog. TOLVAN_TWIN_ANSWER says what it presses: "ok" or "cancel"
// (any letter case); "wait" presses nothing but says on standard output when the window is up
// ("TolvanApp twin: window up"); "box" says so too, then opens a question with Yes and No over
// the window, says "TolvanApp twin: box up" once it is shown and "TolvanApp twin: box closed: "
// with "yes", "no" or "no choice" once it is gone, and presses nothing. Unset or anything else, it
// presses nothing and the program is TolvanApp.
//
// Every main window the application's factory builds is answered once, as soon as it is visible
// and the chosen button is enabled: the filter window and the windows built over it (the product's
// editor), or any other window with a push button of that text. Never installed.
#include "base/posix/ProcessSignals.h"
#include "app/program/ProgramMain.h"
#include "app/program/StandaloneHostApplication.h"
#include "ui/FilterWindow.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

enum class Answer { None, Ok, Cancel, Wait, Box };

Answer AnswerFromEnvironment()
{
    const QByteArray text = QByteArray(std::getenv("TOLVAN_TWIN_ANSWER")).trimmed().toLower();
    if (text == "ok")
        return Answer::Ok;
    if (text == "cancel")
        return Answer::Cancel;
    if (text == "wait")
        return Answer::Wait;
    if (text == "box")
        return Answer::Box;
    return Answer::None;
}

void Say(const QString& line)
{
    std::printf("TolvanApp twin: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// A question over the window that nobody answers; its loop runs until something closes it.
void AskOverTheWindow(QMainWindow* window)
{
    QMessageBox question(QMessageBox::Question, QStringLiteral("TolvanApp twin"), QStringLiteral("Go on?"),
        QMessageBox::Yes | QMessageBox::No, window);
    QTimer::singleShot(0, &question, [] { Say(QStringLiteral("box up")); });
    question.exec();
    QAbstractButton* const clicked = question.clickedButton();
    Say(QStringLiteral("box closed: %1")
            .arg(clicked == nullptr                                ? QStringLiteral("no choice")
                    : clicked == question.button(QMessageBox::Yes) ? QStringLiteral("yes")
                                                                   : QStringLiteral("no")));
}

QString ButtonText(const QPushButton& button)
{
    return button.text().remove(QLatin1Char('&')).trimmed();
}

// The window's OK or Cancel button, or null while it has none.
QPushButton* FindButton(QMainWindow& window, Answer answer)
{
    const bool ok = answer == Answer::Ok;
    if (auto* filterWindow = qobject_cast<FilterWindow*>(&window))
        return ok ? filterWindow->OkButton() : filterWindow->CancelButton();
    const QString wanted = ok ? QStringLiteral("OK") : QStringLiteral("Cancel");
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (ButtonText(*button).compare(wanted, Qt::CaseInsensitive) == 0)
            return button;
    return nullptr;
}

// Polls the application's main window on its event loop and presses the answer once per window.
void AnswerEveryMainWindow(StandaloneHostApplication& application, Answer answer)
{
    auto* poll = new QTimer(&application);
    auto answered = std::make_shared<QPointer<QMainWindow>>();
    QObject::connect(poll, &QTimer::timeout, &application, [&application, answer, answered] {
        QMainWindow* const window = application.MainWindow();
        if (window == nullptr || window == answered->data() || !window->isVisible())
            return;
        if (answer == Answer::Wait || answer == Answer::Box) {
            *answered = window;
            Say(QStringLiteral("window up"));
            if (answer == Answer::Box)
                AskOverTheWindow(window);
            return;
        }
        QPushButton* const button = FindButton(*window, answer);
        if (button == nullptr || !button->isVisible() || !button->isEnabled())
            return;
        *answered = window;
        std::fprintf(stderr, "TolvanApp twin: pressing %s\n", qPrintable(ButtonText(*button)));
        button->click();
    });
    poll->start(20);
}

} // namespace

int main(int argc, char** argv)
{
    // As TolvanApp's own main.
    IgnoreWriteFailureSignals();
    ProgramHooks hooks;
    const Answer answer = AnswerFromEnvironment();
    if (answer != Answer::None)
        hooks.constructed = [answer](StandaloneHostApplication& application) {
            AnswerEveryMainWindow(application, answer);
        };
    return RunTolvanApp(argc, argv, hooks);
}
