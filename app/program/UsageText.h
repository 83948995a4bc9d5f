// What the program says about how it is started: its usage, and the lines of a start that cannot
// go on.
#pragma once

#include <QString>

// The exit code of a command line the program cannot use.
constexpr int kUsageExitCode = 2;

// How to start the program, the editor's and the windowless batch's command lines.
QString UsageText();

// What a start with nothing to open says, before the usage.
QString NothingToOpenText();

// The one line of an editor started where no window can be shown: it needs a display, and
// "-no-ui" renders without one.
QString NoDisplayText();

// The one line of an editor whose display is set but does not answer (WindowSystemReach):
// displays says which could not be opened and why (WindowSystemJudgement::unreachable).
QString DisplayUnreachableText(const QString& displays);

// The problem of an argument that starts with '-' and is no option of the program: never read as
// a file name.
QString UnknownOptionText(const QString& option);
