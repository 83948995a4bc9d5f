// QMessageBox-backed alerts for processes that have a GUI.
#include "ui/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <vector>

// Puts a question to the user in a modal box and returns the index of the chosen button in the
// request's list. Qt widgets may be used only on the application's thread, so Present checks for
// that first and otherwise hands the request to the console member. A request without buttons gets
// a single OK, which answers 0.
int MessageBoxAlertPresenter::Present(const AlertRequest& request)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread())
        return console.Present(request);

    QMessageBox box;
    box.setIcon(request.warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (!request.windowTitle.isEmpty())
        box.setWindowTitle(request.windowTitle);
    if (!request.messageText.isEmpty())
        box.setText(request.messageText);
    box.setInformativeText(request.informativeText);

    std::vector<QAbstractButton*> buttons;
    if (request.buttons.isEmpty()) {
        buttons.push_back(box.addButton(QMessageBox::Ok));
    } else {
        for (const QString& title : request.buttons)
            buttons.push_back(box.addButton(title, QMessageBox::AcceptRole));
    }
    // The list has at least one button here. All of them share one role, so the answer is found by
    // comparing pointers, not roles.
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.exec();

    const QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i] == clicked)
            return static_cast<int>(i);
    }
    return 0; // closed without a button: the first (continue) answer
}

void MessageBoxAlertPresenter::Install()
{
    SetAlertPresenter(std::make_shared<MessageBoxAlertPresenter>());
}
