// Message boxes with their notices on stderr, held back while the editor fills.
#include "app/program/EditorAlertPresenter.h"

#include "app/ProductIdentity.h"
#include "base/ConsoleWriter.h"

#include <QApplication>
#include <QThread>

int EditorAlertPresenter::Present(const AlertRequest& request)
{
    // Off the GUI thread the base writes the console line itself.
    const QCoreApplication* const application = QCoreApplication::instance();
    const bool boxes = qobject_cast<const QApplication*>(application)
        && QThread::currentThread() == application->thread();
    if (!boxes || !request.buttons.isEmpty())
        return MessageBoxAlertPresenter::Present(request);
    QV_WriteToConsole(GetProductName() + QStringLiteral(": ") + ConsoleAlertPresenter::FormatLine(request));
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (holding) {
            held.push_back(request);
            return 0;
        }
    }
    return MessageBoxAlertPresenter::Present(request);
}

void EditorAlertPresenter::HoldBack()
{
    std::lock_guard<std::mutex> lock(mutex);
    holding = true;
}

std::vector<AlertRequest> EditorAlertPresenter::TakeHeldBack()
{
    std::lock_guard<std::mutex> lock(mutex);
    holding = false;
    std::vector<AlertRequest> taken;
    taken.swap(held);
    return taken;
}
