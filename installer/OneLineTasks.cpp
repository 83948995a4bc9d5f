// Plain tool runs.
#include "installer/OneLineTasks.h"

#include "installer/TaskOutputReader.h"

// Runs a tool to its end and turns the result into text plus an optional TaskError. The error is
// reset first, so a structure used for an earlier run cannot show that run's failure. Text on
// standard error sets the code but does not discard the output.
QString stringByLaunchingPath(const QString& toolPath, const QStringList& arguments, TaskError* error)
{
    if (error)
        *error = TaskError {};
    TaskOutputReader reader(toolPath, arguments);
    if (!reader.launchTaskAndRunSynchronous()) {
        if (error) {
            error->code = kTaskCouldNotStart;
            error->description = reader.startError();
        }
        return QString();
    }
    const QString errorText = QString::fromUtf8(reader.standardErrorData());
    if (error && !errorText.isEmpty()) {
        error->code = kTaskWroteToStandardError;
        error->standardError = errorText;
    }
    return QString::fromUtf8(reader.standardOutputData());
}
