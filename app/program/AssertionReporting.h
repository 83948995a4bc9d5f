// The application's assertion handler: a console line, then a question box on the GUI thread.
#pragma once

#include <QString>

// The answers a forwarded assertion gets back (QMessageBox's codes); the "Debugger" button gives
// kAssertAnswerDebugger; a box closed without a button (its title bar, a termination signal)
// answers kAssertAnswerNo, as every question of the program does.
constexpr int kAssertAnswerYes = 0x4000;
constexpr int kAssertAnswerNo = 0x10000;
constexpr int kAssertAnswerDebugger = 1;

// The handler the application installs in DebugUtil. Writes "Assertion failed on line L in file F
// (function G)." to the console and asks whether to go on ("Yes"), to stop showing assertions
// ("No", for the rest of the process and every thread) or, when a debugger is attached, to enter
// it ("Debugger"). Only the GUI thread shows the box: a worker thread's assertion is carried there
// by a blocking call to the application object's QVAssertFailed slot, one worker at a time, and
// waits for the answer. The GUI thread must therefore keep its event loop turning while it waits
// for a worker that may assert.
//
// answer null: the handler acts on the user's answer itself. answer set: it only stores the code
// of the pressed button there. file and function may be null (empty texts). Before the
// application object exists, or after it is gone, the imaging core's BasicAssert answers instead.
// In a windowless run (SetAssertionBoxesShown(false), or an application object without widgets)
// the handler only writes its console line and carries on as after "Yes".
void AssertFailedHandler(const char* file, unsigned line, const char* function, int* answer);

// Makes AssertFailedHandler the handler of the process's DebugUtil.
void InstallAssertFailedHandler();

// False for a run without windows: assertions then only write their console line.
void SetAssertionBoxesShown(bool shown);

// Undoes a "No": the next assertion asks again. For a process that starts the editor more than
// once (the editor's tests run every row in one process when run as one executable).
void ResumeAssertionBoxes();

// Writes text as one UTF-8 line to the console.
void WriteAssertionToConsole(const QString& text);

// What the application object's QVAssertFailed slot does on the GUI thread: runs the installed
// handler again with the file and function (Latin-1), the line and the answer pointer.
void RunForwardedAssertion(
    const QString& fileName, unsigned lineNumber, const QString& function, void* result);
