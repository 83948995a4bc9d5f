// Alert routing and the console fallback presenter.
#include "base/AlertPresenter.h"

#include "base/ConsoleWriter.h"

#include <mutex>

// Turns alerts into single console lines and keeps the process-wide presenter in one slot guarded
// by a mutex. Callers receive their own shared pointer and present outside the lock, so a
// presenter replaced meanwhile lives until they let go of it.
AlertPresenter::~AlertPresenter() = default;

QString ConsoleAlertPresenter::FormatLine(const AlertRequest& request)
{
    QString line = request.messageText;
    if (!request.informativeText.isEmpty()) {
        if (!line.isEmpty())
            line += QStringLiteral(": ");
        line += request.informativeText;
    }
    // One line, whatever the texts hold.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

int ConsoleAlertPresenter::Present(const AlertRequest& request)
{
    QV_WriteToConsole(FormatLine(request));
    return 0;
}

namespace {

std::mutex gPresenterMutex;

std::shared_ptr<AlertPresenter>& PresenterSlot()
{
    // Built on first use, so an alert raised while other globals are still being constructed finds
    // a presenter. Callers must hold gPresenterMutex while they use the reference.
    static std::shared_ptr<AlertPresenter> presenter = std::make_shared<ConsoleAlertPresenter>();
    return presenter;
}

} // namespace

void SetAlertPresenter(std::shared_ptr<AlertPresenter> presenter)
{
    if (!presenter)
        presenter = std::make_shared<ConsoleAlertPresenter>();
    std::lock_guard<std::mutex> lock(gPresenterMutex);
    PresenterSlot() = std::move(presenter);
}

std::shared_ptr<AlertPresenter> CurrentAlertPresenter()
{
    std::lock_guard<std::mutex> lock(gPresenterMutex);
    return PresenterSlot();
}
