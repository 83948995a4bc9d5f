// The running-host page's model.
#include "installer/RunningHostViewModel.h"

#include "installer/InstallerStrings.h"

using InstallerStrings::Localized;

// Keeps two text templates and the texts filled from them, and picks title and text by one running
// flag. The controller sets the name first and then the flag; each call sends textsChanged.
RunningHostViewModel::RunningHostViewModel(QObject* parent)
    : StepModel(parent)
    , runningTitle(Localized(QStringLiteral("host_running_title")))
    , stepIndicatorLabel(Localized(QStringLiteral("running_blue_dot")))
    , runningFormatString(InstallerStrings::ResourceText(QStringLiteral("host_running.html")))
    , notRunningFormatString(InstallerStrings::ResourceText(QStringLiteral("proceed.html")))
    , thank_you(Localized(QStringLiteral("thank_you")))
{
}

QString RunningHostViewModel::mainLabelText() const
{
    return host_running ? runningTitle : thank_you;
}

QString RunningHostViewModel::informativeText() const
{
    return host_running ? runningText : notRunningText;
}

void RunningHostViewModel::setHostName(const QString& name)
{
    // The texts are rich text; a process name is shown as written, never read as markup.
    runningText = QString(runningFormatString).replace(QStringLiteral("%HOSTNAME%"), name.toHtmlEscaped());
    // replace() changes its string in place, so it works on a copy and the placeholder survives
    // for the next call. Both texts stay empty until setHostName has run once.
    notRunningText
        = QString(notRunningFormatString)
              .replace(QStringLiteral("%PRODUCTNAME%"), InstallerStrings::ProductName().toHtmlEscaped());
    emit textsChanged();
}

void RunningHostViewModel::setHostIsRunning(bool running)
{
    // Switches only which title and text are shown; neither text is rebuilt here.
    host_running = running;
    emit textsChanged();
}
