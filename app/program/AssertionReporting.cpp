// Assertion reporting: console line, forwarding from workers and the question box.
#include "app/program/AssertionReporting.h"

#include "base/ConsoleWriter.h"
#include "base/DebugUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QThread>

#include <atomic>

namespace {

// Set by "No"; never cleared. Covers every thread.
std::atomic<bool> gAssertionsMuted { false };
std::atomic<bool> gBoxesShown { true };
// Held by a worker for the whole of one forwarded assertion, the user's answer included, so
// that at most one box is pending. The GUI thread never takes it.
QMutex gAssertionMutex;

QString Latin1OrEmpty(const char* text)
{
    return text ? QString::fromLatin1(text) : QString();
}

QString AssertionText(const char* file, unsigned line, const char* function)
{
    return QCoreApplication::translate("QObject", "Assertion failed on line %1 in file %2 (function %3).")
        .arg(QString::number(line), Latin1OrEmpty(file), Latin1OrEmpty(function));
}

bool Windowless(QCoreApplication* application)
{
    return !gBoxesShown.load() || !qobject_cast<QApplication*>(application);
}

// The question box on the GUI thread; the code of the pressed button.
int AskAboutAssertion(const QString& text)
{
    QMessageBox box(QApplication::activeWindow());
    box.setText(text);
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setIcon(QMessageBox::Warning);
    box.setInformativeText(QCoreApplication::translate("QObject", "Continue viewing failed assertions?"));
    QPushButton* debuggerButton = nullptr;
    if (DebuggerAttached())
        debuggerButton
            = box.addButton(QCoreApplication::translate("QObject", "Debugger"), QMessageBox::ActionRole);
    box.exec();

    // A box closed without an answer (a termination signal) is No, as every question is.
    QAbstractButton* const clicked = box.clickedButton();
    if (!clicked)
        return kAssertAnswerNo;
    if (clicked == debuggerButton)
        return kAssertAnswerDebugger;
    return box.standardButton(clicked) == QMessageBox::No ? kAssertAnswerNo
        : box.standardButton(clicked) == QMessageBox::Yes ? kAssertAnswerYes
                                                          : 0;
}

void ActOnAnswer(int answer)
{
    if (answer == kAssertAnswerNo)
        gAssertionsMuted.store(true);
    else if (answer == kAssertAnswerDebugger)
        InvokeDebugger();
}

// A worker's assertion: carried to the GUI thread, one worker at a time, and acted on here.
void ForwardFromWorker(QCoreApplication* application, const char* file, unsigned line, const char* function)
{
    QMutexLocker lock(&gAssertionMutex);
    if (gAssertionsMuted.load())
        return;
    int answer = 0;
    const bool invoked = QMetaObject::invokeMethod(application, "QVAssertFailed",
        Qt::BlockingQueuedConnection, Q_ARG(QString, Latin1OrEmpty(file)), Q_ARG(uint, line),
        Q_ARG(QString, Latin1OrEmpty(function)), Q_ARG(void*, static_cast<void*>(&answer)));
    if (!invoked) {
        // An application object that cannot take the call: the assertion is at least recorded.
        WriteAssertionToConsole(AssertionText(file, line, function));
        return;
    }
    ActOnAnswer(answer);
}

} // namespace

void WriteAssertionToConsole(const QString& text)
{
    QV_WriteToConsole(text.toUtf8().constData());
}

void AssertFailedHandler(const char* file, unsigned line, const char* function, int* answer)
{
    QCoreApplication* const application = QCoreApplication::instance();
    const bool onGuiThread = application && QThread::currentThread() == application->thread();

    if (application && Windowless(application)) {
        WriteAssertionToConsole(AssertionText(file, line, function));
        if (answer)
            *answer = kAssertAnswerYes;
        return;
    }
    if (!application || onGuiThread)
        WriteAssertionToConsole(AssertionText(file, line, function));
    if (gAssertionsMuted.load())
        return;
    if (!application) {
        BasicAssert(file, line, function, answer);
        return;
    }
    if (!onGuiThread) {
        ForwardFromWorker(application, file, line, function);
        return;
    }

    const int pressed = AskAboutAssertion(AssertionText(file, line, function));
    if (answer) {
        *answer = pressed;
        return;
    }
    ActOnAnswer(pressed);
}

void InstallAssertFailedHandler()
{
    DebugUtil::Instance().setAssertHandler(AssertFailedHandler);
}

void SetAssertionBoxesShown(bool shown)
{
    gBoxesShown.store(shown);
}

void ResumeAssertionBoxes()
{
    gAssertionsMuted.store(false);
}

void RunForwardedAssertion(
    const QString& fileName, unsigned lineNumber, const QString& function, void* result)
{
    const QByteArray file = fileName.toLatin1();
    const QByteArray functionName = function.toLatin1();
    DebugUtil::Instance().assertFailed(
        file.constData(), lineNumber, functionName.constData(), static_cast<int*>(result));
}
