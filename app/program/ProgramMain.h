// The program's start and its top-level failures: the guarded region around the application
// object and its event loop.
#pragma once

#include "app/program/UsageText.h"

#include <QString>

#include <exception>
#include <functional>

class StandaloneHostApplication;

// What a run may be given besides the command line; the defaults are the program's own.
struct ProgramHooks {
    // Called once the application object is built, before the event loop runs.
    std::function<void(StandaloneHostApplication&)> constructed;
    // Shows a top-level failure; called after the application object is gone. windowShown: the
    // run had shown a window. Default: ShowTopLevelAlert.
    std::function<void(const QString& text, bool windowShown)> alert;
};

// The box of a start with nothing to open: what to give the program, and its usage. Uses the
// application object there is, else one of its own for the box. GUI thread.
void ShowNothingToOpenBox();

// The whole program: "--help" (or "-h") prints the usage on stdout and ends with 0; no argument
// at all prints it on stderr (and, with a display that answers, says so in a box) and ends with 2,
// as does the editor where no window system is set (NoDisplayText) or where the displays set do
// not answer (DisplayUnreachableText), both judged before the toolkit starts (JudgeWindowSystem).
// Otherwise prepares assertion reporting, the termination signals and a font substitution, and
// without XDG_RUNTIME_DIR leaves out the toolkit's warning about the runtime folder it then makes; with "-no-ui" sets an unset QT_QPA_PLATFORM to "offscreen"; builds the
// application object and runs its event loop. Returns the loop's exit code, or -1 after a
// top-level failure: an exception from the application's construction or one that left an event
// handler (rethrown after the loop, as is the remote host adapter's), reported through the
// alert once the application object is destroyed.
int RunTolvanApp(int& argc, char** argv, const ProgramHooks& hooks = ProgramHooks());

// The text of a top-level failure, by the first matching row: the start step's own message; a
// runtime error's text, three blanks and the runtime text; the out-of-memory text; else the
// general start-up text.
QString TopLevelFailureText(std::exception_ptr failure);

// One stderr line headed by the company name ("Quorvane: <text>"); after a run that showed a
// window, the same text in a message box too (through a short-lived application object), since a
// desktop user sees no stderr.
void ShowTopLevelAlert(const QString& text, bool windowShown);
