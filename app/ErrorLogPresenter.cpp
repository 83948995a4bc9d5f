// The error log slot and the console presenter.
#include "app/ErrorLogPresenter.h"

#include "base/ConsoleWriter.h"

#include <QStringList>

// Keeps one process-wide presenter in a function-local slot, which starts as the console one; the
// setter swaps it, the getter shares it.
ErrorLogPresenter::~ErrorLogPresenter() = default;

void ConsoleErrorLogPresenter::ShowErrorLog(const QString& log)
{
    // The closing line break would otherwise yield an empty last entry: "a\nb\n" prints two lines,
    // not three.
    for (const QString& entry : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QV_WriteToConsole(entry);
}

namespace {

std::shared_ptr<ErrorLogPresenter>& PresenterSlot()
{
    static std::shared_ptr<ErrorLogPresenter> presenter = std::make_shared<ConsoleErrorLogPresenter>();
    return presenter;
}

} // namespace

void SetErrorLogPresenter(std::shared_ptr<ErrorLogPresenter> presenter)
{
    PresenterSlot() = presenter ? std::move(presenter) : std::make_shared<ConsoleErrorLogPresenter>();
}

std::shared_ptr<ErrorLogPresenter> CurrentErrorLogPresenter()
{
    // Returned as a copy, so a presenter replaced while showing a log lives until its caller lets
    // go.
    return PresenterSlot();
}
