// Collects a tool's output streams until it ends.
#include "installer/TaskOutputReader.h"

TaskOutputReader::TaskOutputReader(const QString& toolPath, const QStringList& arguments)
{
    task.setProgram(toolPath);
    task.setArguments(arguments);
    task.setProcessChannelMode(QProcess::SeparateChannels);
}

bool TaskOutputReader::launchTaskAndRunSynchronous()
{
    task.start(QIODevice::ReadOnly);
    if (!task.waitForStarted(-1)) {
        startErrorText = task.errorString();
        return false;
    }
    // Both pipes are drained while waiting, so a tool that writes much never blocks on them.
    while (!task.waitForFinished(100)) {
        if (task.state() == QProcess::NotRunning)
            break;
        standardOutput += task.readAllStandardOutput();
        standardError += task.readAllStandardError();
    }
    standardOutput += task.readAllStandardOutput();
    standardError += task.readAllStandardError();
    complete = true;
    return true;
}
