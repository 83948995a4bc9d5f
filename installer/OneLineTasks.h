// Running a tool plainly: its standard output as text, and an error for a failed start or a warning.
#pragma once

#include <QString>
#include <QStringList>

struct TaskError {
    // -2: the tool wrote to its standard error (it may still have succeeded);
    // -1: the tool could not be started.
    int code = 0;
    QString description;
    QString standardError;
};

constexpr int kTaskWroteToStandardError = -2;
constexpr int kTaskCouldNotStart = -1;

// Runs toolPath with arguments (each one argument, never a shell line) and answers its standard
// output decoded as UTF-8. error, when given, is cleared on success, set to -2 with the error
// text when the tool wrote to its standard error (the output is still answered), and set to -1
// with the reason when the tool could not be started (the answer is then a null string).
QString stringByLaunchingPath(const QString& toolPath, const QStringList& arguments, TaskError* error);
